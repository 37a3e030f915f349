/*
 * Draws the printed 1D plot page on Qt devices: a PDF writer, a printer or an image. Each device
 * path goes through paint_plot_page, which wraps the painter in a page QtSurface and lets
 * draw_plot_page compose the plot. Page units are 0.01 mm, so each caller passes its device
 * resolution divided by 2540 as the scale. The sheet is A4 with no margins, landscape only when
 * the plot options force it. export_plot_file picks PDF, PNG or SVG from the path's lowercased
 * suffix.
 */
#include "shell/qt/plot_export.h"

#include "core/workspace.h"
#include "display/print_page.h"
#include "shell/qt/qt_surface.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace vt {

namespace {

// At the PDF writer's 1200 dpi a page unit is 1200 / 2540 ≈ 0.47 device pixels.
constexpr double units_per_inch = 2540.0;  // page units are 0.01 mm

QPageLayout page_layout(const Workspace& ws)
{
  const auto orientation = ws.plot.force_landscape != 0 ? QPageLayout::Landscape : QPageLayout::Portrait;
  // Zero margins make the full rectangle the whole sheet, so drawing starts at the sheet's corner.
  return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

std::string lower_suffix(const std::filesystem::path& path)
{
  std::string s = path.extension().string();
  // Lowercasing lets ".PDF" or ".Png" match. The unsigned char parameter keeps bytes above 127
  // from reaching tolower as negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool write_pdf(Workspace& ws, const std::filesystem::path& path)
{
  // QPdfWriter writes in place; a temporary file renamed afterwards keeps a failed export from
  // leaving half a file.
  QSaveFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly)) return false;
  {
    // The writer and the painter live in an inner scope, so the PDF is finished before commit
    // renames the temporary file.
    QPdfWriter writer(&file);
    writer.setResolution(1200);
    writer.setPageLayout(page_layout(ws));
    writer.setTitle(QStringLiteral("Veltrosan plot"));
    writer.setCreator(QStringLiteral("Veltrosan"));
    QPainter painter;
    // Returning without commit leaves the QSaveFile uncommitted, and its destructor discards the
    // temporary file.
    if (!painter.begin(&writer)) return false;
    paint_plot_page(ws, painter, writer.resolution() / units_per_inch);
    painter.end();
  }
  return file.commit();
}

bool write_png(Workspace& ws, const std::filesystem::path& path)
{
  const QImage image = plot_page_image(ws);
  QSaveFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (!image.save(&file, "PNG")) {
    // Discards the partial temporary file so the target path is left as it was.
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

} // namespace

void paint_plot_page(Workspace& ws, QPainter& painter, double device_per_unit)
{
  // Saving and restoring keeps the caller's painter state unchanged by the page drawing.
  painter.save();
  QtSurface page = QtSurface::page(painter, device_per_unit);
  draw_plot_page(ws, page);
  painter.restore();
}

void prepare_printer(const Workspace& ws, QPrinter& printer)
{
  // Makes the whole sheet addressable, so drawing starts at the corner of the paper rather than
  // the printable area.
  printer.setFullPage(true);
  printer.setPageLayout(page_layout(ws));
  printer.setDocName(QStringLiteral("Veltrosan plot"));
}

void print_plot_page(Workspace& ws, QPrinter& printer)
{
  QPainter painter;
  // If begin fails, nothing is printed and nothing is reported.
  if (!painter.begin(&printer)) return;
  // With the whole sheet addressable the painter's origin is the sheet's corner.
  paint_plot_page(ws, painter, printer.resolution() / units_per_inch);
  painter.end();
}

QImage plot_page_image(Workspace& ws, double dpi)
{
  // A4 portrait at 150 dpi gives 210 / 25.4 × 150 ≈ 1240 by 297 / 25.4 × 150 ≈ 1754 pixels;
  // landscape swaps the two.
  const QSizeF mm = page_layout(ws).fullRect(QPageLayout::Millimeter).size();
  const QSize pixels(static_cast<int>(std::lround(mm.width() / 25.4 * dpi)),
                     static_cast<int>(std::lround(mm.height() / 25.4 * dpi)));
  QImage image(pixels, QImage::Format_RGB32);
  // 150 dpi is 150 / 0.0254 ≈ 5906 dots per metre, which is stored so viewers can show the image
  // at paper size.
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
  // An RGB32 image starts uninitialised, so it is filled white before drawing.
  image.fill(Qt::white);
  QPainter painter(&image);
  paint_plot_page(ws, painter, dpi / units_per_inch);
  painter.end();
  return image;
}

bool export_plot_file(Workspace& ws, const std::filesystem::path& path)
{
  const std::string suffix = lower_suffix(path);
  bool written = false;
  // The SVG writer's result counts as success only when it equals 1.
  if (suffix == ".svg") return write_plot_svg(ws, path) == 1;  // reports its own failure
  if (suffix == ".pdf") {
    written = write_pdf(ws, path);
  } else if (suffix == ".png") {
    written = write_png(ws, path);
  } else {
    // A path with no suffix also ends here; no file is created.
    ws.platform.message(Icon::error, "Plots are exported as .pdf, .png or .svg files: " + path.string());
    return false;
  }
  if (!written) ws.platform.message(Icon::error, "Cannot write plot file: " + path.string());
  return written;
}

} // namespace vt
