#pragma once

#include "display/plot_1d.h"

#include <cstdint>

namespace vt {

struct Workspace;

// Where the map of a 2D plot lies inside its plot area, in the y-down frame of the plot area
// (surface units). Room is kept on the right for the F1 axis and under the map for the F2 axis;
// the title, and the reference traces when they are shown, take a strip above and left of it.
struct MapArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t depth = 0;
  bool empty() const { return width < 2 || depth < 2; }
};
MapArea map_area(const Workspace& ws, const PlotTarget& target);

// Position of a point of RR (column along F2, row along F1, fractions allowed) in the map: F2
// falls from left to right, F1 from the bottom up.
struct MapScale {
  double x0 = 0.0, x_per_column = 0.0, x_at_column0 = 0.0;
  double y_at_row0 = 0.0, y_per_row = 0.0;
  double x(double column) const { return x_at_column0 + column * x_per_column; }
  double y(double row) const { return y_at_row0 + row * y_per_row; }
};
MapScale map_scale(const Workspace& ws, const MapArea& area);

// Composes the 2D plot of the displayed F1 x F2 region: the contour map (or the image with the
// "Image" style), negative contours in the "Negative 2D Contours" style, the 2D stacked display
// (the picked rows or columns, the active one in magenta) over the map, the reference traces when
// filled and shown, the F2 axis on the map's lower edge and the F1 axis on its right, and
// on the page the title and the parameter block (under the plot, or right of it with "2D
// Parameters on Right").
void draw_plot_2d(Workspace& ws, Surface& surface, const PlotTarget& target);

} // namespace vt
