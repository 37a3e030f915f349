#pragma once

#include "display/surface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

struct Workspace;
struct DataSet;

// One line of the parameter block: its top left corner in page units and its text.
struct BlockLine {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string text;
  friend bool operator==(const BlockLine&, const BlockLine&) = default;
};

// Where the block goes: the printed plot area (page units, y up, height negative).
struct BlockPlace {
  std::int32_t x0 = 1000;
  std::int32_t y0 = -1000;
  std::int32_t length = 25000;
  std::int32_t height = -17000;
};

// "window function: ..." for a WDW code; codes outside 0..6 read as NONE.
std::string window_function_name(std::int32_t wdw);

// The two-column block under a 1D plot.
std::vector<BlockLine> parameter_lines_1d(const Workspace& ws, const BlockPlace& place);
// The three-column block under a 2D plot.
std::vector<BlockLine> parameter_lines_2d(const Workspace& ws, const BlockPlace& place);
// The one-column block right of a 2D plot.
std::vector<BlockLine> parameter_lines_2d_right(const Workspace& ws, const BlockPlace& place);

// Draw the blocks on the page in the parameter font, each appending its trace to swlog.txt.
void print_parameters_1d(Workspace& ws, Surface& page, const BlockPlace& place);
void print_parameters_2d(Workspace& ws, Surface& page, const BlockPlace& place);
void print_parameters_2d_right(Workspace& ws, Surface& page, const BlockPlace& place);

// The lines in the parameter font, left/top aligned.
void draw_block_lines(Surface& page, const std::vector<BlockLine>& lines);

} // namespace vt
