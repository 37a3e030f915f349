#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

enum SelectionModeCode : std::int32_t {
  select_rows = 0,
  select_columns = 1,
};

// The 2D panel sends one code for several buttons (9: "Row Mode", "Col Mode", "Clear"; 17: "pos
// only", "pos + neg"; 19: "Contour", "Coarse", "Fine"; 26: the "F2:" and "F1:" boxes); it records
// the pressed one here first.
enum class PanelButton2d : std::uint8_t {
  none, row_mode, col_mode, clear, pos_only, pos_neg, contour, coarse, fine, f2_trace, f1_trace
};

// A position in view pixels, x from the left edge and y from the top edge.
struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// What part of the data set is shown and how large, plus the view's pointer and key state.
// Frequencies are Hz from the 0 ppm reference, a larger value further left. The region, scales
// and offsets carry over from one data set to the next.
// The most rows or columns a 2D stacked display holds.
inline constexpr std::size_t max_2d_traces = 32;

struct DisplayState {
  // Displayed regions; left > right except where a fixed scale makes them equal.
  double PlotLeftHz = 5000.0;
  double PlotRightHz = 0.0;
  double PlotF1LeftHz = 5000.0;
  double PlotF1RightHz = 0.0;
  std::uint16_t DisplayUnits = 3;  // 0 Hz, 3 ppm (Hz / SF of F2Data)

  // Cursors: 0, 1 or 2 set. The first click sets Cursor2Hz, the second Cursor1Hz.
  std::uint16_t CursorCount = 0;
  double Cursor1Hz = 0.0;
  double Cursor2Hz = 0.0;
  double F1Cursor1Hz = 0.0;  // F1 positions in a 2D plot
  double F1Cursor2Hz = 0.0;

  // Screen pixels per intensity unit of the experimental and the simulated spectrum.
  double ExptScale = 1.0;
  double SimScale = 1.0;
  // Vertical offsets of the traces' base lines, screen pixels.
  std::int32_t ExptOffset = 100;
  std::int32_t SimOffset = 150;
  std::uint16_t ShowSimulated = 1;
  std::uint16_t ShowInset = 0;
  // Set when the region changes; the drawing code recomputes its pixel mapping and clears it.
  std::uint16_t RedrawRescale = 1;
  // Factor of "Add Simulated to #2".
  double AddFactor = 1.0;

  // View size in device units; update_scale scales to the height.
  double view_width = 800.0;
  double view_height = 600.0;
  // Hz per pixel of the last 1D draw; frequency under column x is PlotLeftHz - x * hz_per_pixel.
  double hz_per_pixel = 0.0;
  // Height of the last 1D screen plot (the view less its pan strip); 0 before the first draw.
  double plot_height = 0.0;

  // Menu switches, 1 = on: snap to the nearest peak, draw picked peaks and assignments, draw a
  // line following the pointer.
  std::uint16_t interpolation = 0;
  std::uint16_t peaks_and_match = 1;
  std::uint16_t tracking_cursor = 0;
  // Index into the calculated line list; a larger index is further left. Not bounded here.
  std::int32_t transition_cursor = 0;
  // Ctrl held: arrow keys step the transition cursor by 5 and scale the simulation too.
  bool step_flag = false;

  // Click modes of the 1D view; at most one is on.
  std::uint16_t baseline_mode = 0;
  std::uint16_t integral_mode = 0;

  // Inset box on the screen: its two corner handles and its size in pixels.
  std::array<PixelPoint, 2> inset_corners{{{50, 50}, {450, 250}}};
  std::int32_t inset_box_width = 400;
  std::int32_t inset_box_height = 200;
  // y of the peak-picking level handle at the left edge.
  std::int32_t level_handle_y = 0;
  // Drags under way: the two inset corners, the level handle, panning in the bottom strip.
  std::array<bool, 2> dragging_inset_corner{};
  bool dragging_level_handle = false;
  bool panning = false;

  // 2D map: rows or columns are picked, and the row shown as the 1D trace.
  std::int32_t selection_mode = select_rows;
  std::int32_t current_row = 0;
  // Read and reset by the command of the code it came with.
  PanelButton2d panel_button_2d = PanelButton2d::none;
  // The 2D stacked display: the picked rows (row mode) or columns (column mode) in the order
  // picked, each with its own scale (screen pixels per intensity unit), one of them active.
  // Row and column 0 are pickable like any other.
  struct Trace2d {
    std::int32_t index = 0;
    double scale = 1.0;
  };
  std::vector<Trace2d> traces_2d;
  std::int32_t active_trace = 0;
  const Trace2d* active_2d_trace() const
  {
    if (active_trace < 0 || static_cast<std::size_t>(active_trace) >= traces_2d.size()) return nullptr;
    return &traces_2d[static_cast<std::size_t>(active_trace)];
  }
  void clear_2d_traces()
  {
    traces_2d.clear();
    active_trace = 0;
  }
};

} // namespace vt
