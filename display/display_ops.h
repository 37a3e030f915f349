#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace vt {

struct Workspace;

// Operations on the display state and the trace store. Each works on the open data set and ends
// with a redraw request; refusals are message boxes and leave the state as it was.

// --- Displayed region ---

// The two cursors become the region (either order); in the 2D map (outside phase mode) the F1
// cursors likewise. The cursors are cleared on every path.
void zoom_to_cursors(Workspace& ws);
// The region part of it, for callers with their own refusals: false, changing nothing, when the
// cursors do not span a region (along F1 too when f1_too); no redraw, the cursors stay.
bool zoom_cursor_region(Workspace& ws, bool f1_too);
void clear_cursors(Workspace& ws);
// The whole spectrum along F2 and F1.
void show_full(Workspace& ws);
// Narrows the region to three quarters / widens it to five quarters about its middle.
void expand(Workspace& ws);
void shrink(Workspace& ws);
// Region from two ppm values (SF of F2Data).
void set_fixed_limits(Workspace& ws, double left_ppm, double right_ppm);
// Keeps the left limit and makes the printed plot hz_per_cm wide per centimetre of plot length.
void set_fixed_scale(Workspace& ws, double hz_per_cm);

struct FixedLimitsChoice {
  const char* menu_text;
  double left_ppm;
  double right_ppm;
};
// The View menu's survey ranges; the proton item's text says 9 but the range starts at 9.5.
inline constexpr std::array<FixedLimitsChoice, 4> fixed_limits_choices{{
  {"9 to -0.5 ppm (proton survey)", 9.5, -0.5},
  {"220 to -5 ppm (carbon survey)", 220.0, -5.0},
  {"150 to -150 ppm (phosphorus survey)", 150.0, -150.0},
  {"80 to -50 ppm (phosporus survey - narrow)", 80.0, -50.0},
}};

struct FixedScaleChoice {
  const char* menu_text;
  double hz_per_cm;
};
inline constexpr std::array<FixedScaleChoice, 3> fixed_scale_choices{{
  {"5 Hz/cm", 5.0},
  {"10 Hz/cm", 10.0},
  {"20 Hz/cm", 20.0},
}};

// --- Switches, scales and offsets ---

void toggle_units(Workspace& ws);      // Hz <-> ppm
void toggle_simulated(Workspace& ws);  // ShowSimulated
void toggle_inset(Workspace& ws);      // ShowInset
// Experimental, stacked and active 2D trace scales (only while the 2D display flag is 0 or 1).
void scale_expt(Workspace& ws, double factor);
// A row (row mode) or column (column mode) picked on the 2D map joins the stacked display at the
// experimental scale and becomes the active trace; one already there only becomes active. The
// 33rd is refused (false) and the list left as it was, so that "Clear" decides what goes.
bool pick_2d_trace(Workspace& ws, std::int32_t index);
// Simulated scale (not while the 2D map is displayed).
void scale_sim(Workspace& ws, double factor);
// Fit Vertical: the part of the room above the base line that the tallest displayed point fills.
inline constexpr double fit_vertical_fraction = 0.9;
// The scale (pixels per intensity unit) at which the largest of values rises fraction x room
// pixels; nullopt when no value lies above zero or there is no room.
std::optional<double> fit_scale(std::span<const std::int32_t> values, double room,
                                double fraction = fit_vertical_fraction);
// Scales the experimental trace (and with it the stacked traces, as "Expt +" does) so that its
// tallest point in the displayed region fills fit_vertical_fraction of the room above its base
// line on the screen plot. Not on the 2D map.
void fit_vertical(Workspace& ws);
// ExptOffset += step, or in the 2D map the active trace moves by one while it can.
void shift_expt(Workspace& ws, std::int32_t step);
void shift_sim(Workspace& ws, std::int32_t step);

// --- Stacked traces #2 to #4 (k outside 2..4 does nothing) ---

void copy_expt_to_trace(Workspace& ws, int k);
void copy_sim_to_trace(Workspace& ws, int k);
// Trace #2 += trunc(simulated x AddFactor), point by point.
void add_sim_to_trace2(Workspace& ws);
void delete_trace(Workspace& ws, int k);
// Real spectrum -= trace #2, then the Auto Save of the processed data.
void subtract_trace2(Workspace& ws);
// The panel's "Add Factor:" edit on "Apply"; false (value ignored) when it is not a finite number.
bool set_add_factor(Workspace& ws, double factor);

// --- Inset and 2D reference traces ---

// The experimental spectrum between the cursors goes into the inset box. True when it did, so
// that the shell opens the stacked/inset traces panel.
bool copy_to_inset(Workspace& ws);

enum class RefAxis { f2, f1 };
// Copies the real spectrum, with the 1D F2 frequency scale, as the reference trace of that axis.
void copy_expt_to_2d_ref(Workspace& ws, RefAxis axis);

// --- Stacked/inset traces panel ---

// Request codes of the panel, in the order of its buttons. Scales step by x2 and x0.5 like the
// other "+"/"-" scale commands; "up"/"down" move a trace by 5 pixels.
enum StackStep : int {
  stack_trace2_larger = 1,
  stack_trace2_smaller = 2,
  stack_trace3_larger = 3,
  stack_trace3_smaller = 4,
  stack_trace4_larger = 5,
  stack_trace4_smaller = 6,
  stack_trace2_up = 7,
  stack_trace2_down = 8,
  stack_trace3_up = 9,
  stack_trace3_down = 10,
  stack_trace4_up = 11,
  stack_trace4_down = 12,
  stack_inset_times_2 = 13,
  stack_inset_divide_2 = 14,
  stack_inset_times_10 = 15,
  stack_inset_divide_10 = 16,
  stack_inset_reset = 17,  // back to ExptScale, as "Copy to box" sets it
  stack_all_larger = 18,   // all three stacked traces
  stack_all_smaller = 19,
};
inline constexpr std::int32_t stack_shift_step = 5;

// One panel request; codes outside 1..19 do nothing.
void stack_panel_step(Workspace& ws, int code);

// --- X,Y dump ---

// Asks for the file ("Dump X,Y Pairs As:", starting in the "Default Folder" preference) and
// writes the displayed region to it. Returns the lines written, or -1 (cancelled, no data, or
// the file could not be written).
int dump_xy(Workspace& ws);
// The same to a given file, without asking.
int dump_xy(Workspace& ws, const std::filesystem::path& path);
// One row (F2 axis) or column (F1 axis) of the real 2D matrix over the displayed region of that
// axis, in the same X,Y form (X in Hz of the trace's own axis). Lines written, or -1 after the
// message (no 2D data, a row or column outside the matrix, a file that cannot be written).
int dump_xy_trace(Workspace& ws, const std::filesystem::path& path, RefAxis axis, long long index);

} // namespace vt
