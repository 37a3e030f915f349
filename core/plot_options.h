#pragma once

#include <cstdint>
#include <string>

namespace vt {

enum NegativeContourCode : std::int32_t {
  negative_contours_dashed = 0,
  negative_contours_red = 1,
  negative_contours_green = 2,
};

// Shape of the printed plot and which elements it carries. Kept for the life of the program,
// not in the settings store. Page units are 0.01 mm with y pointing up.
struct PlotOptions {
  // Plot area: 25 cm by 17 cm; the height is negative because the page's y axis points up.
  std::int32_t length = 25000;
  std::int32_t height = -17000;
  // Top left corner of the plot area.
  std::int32_t origin_x = 1000;
  std::int32_t origin_y = -1000;

  // Printed elements, 1 = on.
  std::uint16_t title = 1;             // the title line with plot_title
  std::uint16_t parameters = 1;        // the parameter block
  std::uint16_t frame = 1;
  std::uint16_t peak_frequencies = 1;  // only while "Peaks and Match" is on and peaks exist
  std::uint16_t integrals = 1;         // only with a real spectrum and integrals
  std::uint16_t force_landscape = 1;   // switch the printer to landscape before printing

  // Scale factor of the metafile copies and of the trace clipping limits.
  double metafile_resolution = 2.0;
  // 2D plots print a one-column parameter block right of the plot instead of under it.
  std::int32_t params_2d_right = 0;
  // Dotted lines at the labelled axis ticks.
  std::int32_t grid = 0;
  std::int32_t negative_contours = negative_contours_dashed;

  std::string plot_title;
};

} // namespace vt
