#pragma once

#include <QImage>
#include <QString>

#include <filesystem>

class QPainter;
class QPrinter;

namespace vt {

struct Workspace;

// The printed page of the 1D plot on Qt devices: the composition of the SVG page, drawn through
// a QPainter. The page is A4 landscape unless the printer says otherwise.

// Draws the page on a painter whose origin is the sheet's top left corner, at device_per_unit
// device pixels per 0.01 mm.
void paint_plot_page(Workspace& ws, QPainter& painter, double device_per_unit);

// Sets a printer up for the plot: A4, landscape when the plot options force it, the whole
// sheet addressable (the plot's origin is measured from the sheet's corner).
void prepare_printer(const Workspace& ws, QPrinter& printer);
// Prints the page on a prepared printer (print, print preview, PDF through the print dialog).
void print_plot_page(Workspace& ws, QPrinter& printer);

// The page as an image at dpi dots per inch, white background.
QImage plot_page_image(Workspace& ws, double dpi = 150.0);

// Writes the page as a PDF (vector), PNG (150 dpi) or SVG file, chosen by the file's suffix.
// Returns true when written; a file that cannot be written or an unknown suffix is reported
// through the platform.
bool export_plot_file(Workspace& ws, const std::filesystem::path& path);

} // namespace vt
