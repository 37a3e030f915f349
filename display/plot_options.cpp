/*
 * Translates between the stored plot options and the dialog's fields. Stored options hold page
 * units of 0.01 mm with the height negative (y up) and the region in Hz; the fields hold cm with
 * the height positive and the region in ppm. plot_options_fields reads the fields,
 * apply_plot_options checks them and writes them back, and edit_plot_options runs the dialog
 * callback between the two. click_params_2d_right may change the stored option while the dialog is
 * still open. The title functions keep only the first line of what is typed.
 */
#include "display/plot_options.h"

#include "core/workspace.h"
#include "proc1d/kernels.h"

#include <cmath>
#include <utility>

namespace vt {
namespace {

bool map_displayed(const Workspace& ws)
{
  return ws.data.Display2D == 1;
}

// cm as typed -> 0.01 mm, truncated toward zero. The truncation is of the decimal value the user
// typed: 12.345 is 12344.999… in binary and must still give 12345.
std::int32_t cm_to_page_units(double cm)
{
  const double scaled = cm * 1000.0;
  // The nudge is a relative 1e-12 of the value and carries its sign, so negative inputs are pushed
  // away from zero as well; 0 stays 0.
  return truncate_to_int32(scaled + std::copysign(std::fabs(scaled) * 1e-12, scaled));
}

} // namespace

PlotOptionsFields plot_options_fields(const Workspace& ws)
{
  const auto& p = ws.plot;
  PlotOptionsFields f;
  f.length_cm = p.length * 0.001;
  // The stored height is negative, so it is negated to give the positive, downward height the user
  // types.
  f.height_cm = -(p.height * 0.001);
  if (map_displayed(ws)) {
    // In the 2D display the reserve is taken off here and added back in apply_plot_options, so a
    // round trip leaves the stored size unchanged.
    f.length_cm -= plot_2d_length_reserve_cm;
    f.height_cm -= plot_2d_height_reserve_cm;
  }
  const double sf = ws.data.F2Data.SF;
  // ppm is Hz divided by the spectrometer frequency SF.
  f.left_ppm = ws.display.PlotLeftHz / sf;
  f.right_ppm = ws.display.PlotRightHz / sf;
  f.title = p.title != 0;
  f.parameters = p.parameters != 0;
  f.frame = p.frame != 0;
  f.peak_frequencies = p.peak_frequencies != 0;
  f.integrals = p.integrals != 0;
  f.force_landscape = p.force_landscape != 0;
  f.metafile_resolution = p.metafile_resolution;
  f.params_2d_right = p.params_2d_right != 0;
  f.grid = p.grid != 0;
  f.negative_contours = p.negative_contours;
  return f;
}

void apply_plot_options(Workspace& ws, const PlotOptionsFields& f)
{
  auto& p = ws.plot;
  const bool map = map_displayed(ws);
  const std::int32_t length = cm_to_page_units(map ? f.length_cm + plot_2d_length_reserve_cm : f.length_cm);
  // The field height is negated back, so only a negative result is a usable height; for example 15
  // cm gives -15000.
  const std::int32_t height = cm_to_page_units(-(map ? f.height_cm + plot_2d_height_reserve_cm : f.height_cm));
  if (length > 0) p.length = length;
  if (height < 0) p.height = height;

  const double sf = ws.data.F2Data.SF;
  double left = sf * f.left_ppm;
  double right = sf * f.right_ppm;
  // A zero SF makes both limits 0, and they are rejected as equal.
  if (std::isfinite(left) && std::isfinite(right) && left != right) {
    // Left is kept as the higher frequency.
    if (left < right) std::swap(left, right);
    ws.display.PlotLeftHz = left;
    ws.display.PlotRightHz = right;
    ws.display.RedrawRescale = 1;
  }

  p.title = f.title ? 1 : 0;
  p.parameters = f.parameters ? 1 : 0;
  p.frame = f.frame ? 1 : 0;
  p.peak_frequencies = f.peak_frequencies ? 1 : 0;
  p.integrals = f.integrals ? 1 : 0;
  p.force_landscape = f.force_landscape ? 1 : 0;
  if (std::isfinite(f.metafile_resolution) && f.metafile_resolution > 0.0) p.metafile_resolution = f.metafile_resolution;
  p.params_2d_right = f.params_2d_right ? 1 : 0;
  p.grid = f.grid ? 1 : 0;
  // Out-of-range indices keep the old style.
  if (f.negative_contours >= 0 && f.negative_contours < static_cast<std::int32_t>(negative_contour_choices.size()))
    p.negative_contours = f.negative_contours;
  ws.platform.redraw();
}

void click_params_2d_right(Workspace& ws, PlotOptionsFields& fields)
{
  if (!map_displayed(ws)) {
    fields.params_2d_right = !fields.params_2d_right;
    return;
  }
  // This writes ws.plot directly, so the change stands even if the dialog is later cancelled.
  // Turning the option off leaves the sizes as they are.
  if (ws.plot.params_2d_right == 0) {
    ws.plot.params_2d_right = 1;
    fields.length_cm = 17.0;
    fields.height_cm = 17.0;
  } else {
    ws.plot.params_2d_right = 0;
  }
  fields.params_2d_right = ws.plot.params_2d_right != 0;
}

bool edit_plot_options(Workspace& ws, const PlotOptionsDialog& dialog)
{
  PlotOptionsFields fields = plot_options_fields(ws);
  // An empty callback counts as Cancel.
  if (!dialog || !dialog(fields)) return false;
  apply_plot_options(ws, fields);
  return true;
}

void apply_plot_title(Workspace& ws, std::string_view text)
{
  // One line is printed; anything after a line break would run into the plot.
  const auto end = text.find_first_of("\r\n");
  ws.plot.plot_title = std::string(text.substr(0, end));
  ws.platform.redraw();
}

bool edit_plot_title(Workspace& ws)
{
  const auto text = ws.platform.prompt_value("Plot Title Dialog", "Plot Title:", ws.plot.plot_title);
  // An empty result is Cancel, and the title is left as it was.
  if (!text) return false;
  apply_plot_title(ws, *text);
  return true;
}

} // namespace vt
