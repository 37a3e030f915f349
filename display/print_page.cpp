/*
 * Builds the page's plot target from the plot options and composes the page through the 1D or the
 * 2D plot. While drawing, an unusable view size is replaced by a 1200 x 800 virtual view and
 * restored afterwards. The SVG writer draws into an SvgSurface and saves it.
 */
#include "display/print_page.h"

#include "core/workspace.h"
#include "display/plot_2d.h"
#include "display/svg_surface.h"

namespace vt {

namespace {

constexpr double virtual_view_width = 1200.0;
constexpr double virtual_view_height = 800.0;

} // namespace

PlotTarget page_target(const Workspace& ws)
{
  const auto& v = ws.display;
  const auto& p = ws.plot;
  const bool usable = v.view_width > 0.0 && v.view_height > 20.0;
  const double view_height = usable ? v.view_height : virtual_view_height;
  PlotTarget t;
  t.medium = PlotMedium::page;
  t.width = p.length;
  t.height = p.height;
  t.x0 = p.origin_x;
  t.y0 = p.origin_y;
  // With a height of -18000 and a view height of 800, the factor is 18000 / 780, about 23.08 page
  // units per screen pixel.
  t.factor = -static_cast<double>(p.height) / (view_height - 20.0);
  return t;
}

void draw_plot_page(Workspace& ws, Surface& page)
{
  auto& v = ws.display;
  const double width = v.view_width;
  const double height = v.view_height;
  // The axis and the inset read the view size too: they see the same view as the factor.
  const bool usable = v.view_width > 0.0 && v.view_height > 20.0;
  // The substitution is made on the workspace itself so that every reader of the view size sees
  // the same view during drawing; the saved size is restored after drawing.
  if (!usable) {
    v.view_width = virtual_view_width;
    v.view_height = virtual_view_height;
  }
  if (ws.data.Display2D == 1) draw_plot_2d(ws, page, page_target(ws));
  else draw_plot_1d(ws, page, page_target(ws));
  v.view_width = width;
  v.view_height = height;
}

int write_plot_svg(Workspace& ws, const std::filesystem::path& path)
{
  SvgSurface page;
  draw_plot_page(ws, page);
  // On failure an error message is shown and 0 is returned.
  if (!page.save(path)) {
    ws.platform.message(Icon::error, "Cannot write plot file: " + path.string());
    return 0;
  }
  return 1;
}

} // namespace vt
