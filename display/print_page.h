#pragma once

#include "display/plot_1d.h"

#include <filesystem>

namespace vt {

struct Workspace;

// The printed page of a 1D plot: the plot area of the plot options on the page (0.01 mm, y up),
// with the screen's pixel offsets and scales carried over by the plot factor
// -plot height / (view height - 20). The view size is ws.display.view_width and view_height;
// a program without a window sets them to its virtual view (the CLI uses 1200 x 800) before it
// processes, so that update_scale and the page agree. A view of no usable size (width <= 0 or
// height <= 20) is taken as 1200 x 800 here.
PlotTarget page_target(const Workspace& ws);

// Composes the printed page, the 2D map while the 2D display flag is 1 and else the 1D plot, on
// a page surface (0.01 mm, y up, the sheet's top left corner at the origin), whatever the
// surface draws on: an SVG file, a printer, a PDF or an image.
void draw_plot_page(Workspace& ws, Surface& page);

// Writes the printed page (1D: spectrum, traces, axis, integrals, peak labels, parameter block,
// frame, title; 2D: the map with its axes and block) as a standalone A4 landscape SVG file. Returns 1 when written; 0 when the file
// could not be written (reported as an error).
int write_plot_svg(Workspace& ws, const std::filesystem::path& path);

} // namespace vt
