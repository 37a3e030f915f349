#pragma once

#include <string_view>

namespace vt {

struct Workspace;

// How every 2D command ends: the 2D scale set-up, row 0 as the 1D trace, the status text, the
// matrices saved when "Auto Save" is on, and a rescale.
void finish_2d_command(Workspace& ws, std::string_view status);

// The 2D panel's transform-side commands: each runs its operations, sets up the 2D scale, shows
// row 0 as the 1D trace, posts its status text and saves the matrices when "Auto Save" is on.
void cmd_transform_f2(Workspace& ws);
void cmd_transform_f1(Workspace& ws);
void cmd_transform_both(Workspace& ws);
void cmd_phase_2d_f2(Workspace& ws);
void cmd_phase_2d_f1(Workspace& ws);
void cmd_magnitude_2d_f1(Workspace& ws);
// "Apply and Exit" of a phase session started on the map: phase_2d_f2 (row mode) or
// phase_2d_f1 (column mode) with the trial constants, which join the applied PHC0/PHC1 of that
// axis. The map stays shown. Cancel at the question leaves the matrix and the constants.
void apply_phase_map(Workspace& ws);

// "1D": the active row of the stacked display (row mode) when inside the matrix, else the current
// row, as the 1D trace;
// "-" / "+": the row before / after it, only with processed data.
void cmd_show_row_trace(Workspace& ws);
// "2D": the map of the processed matrix; without it "You have no processed 2D data!".
void cmd_show_2d_map(Workspace& ws);
void cmd_previous_row(Workspace& ws);
// The display side of the 2D panel. Where a code stands for several buttons, the one the panel
// recorded in the display state decides; without one (a code sent from elsewhere): code 9 clears,
// 17 switches to the other sign, 19 is "Contour".
// 9: "Row Mode" (only from column mode) / "Col Mode" (only from row mode) switch the mode; both,
// and "Clear", empty the 2D stacked display.
void cmd_selection_mode(Workspace& ws);
// Floor / Ceiling "-" and "+" (factor 0.6667 / 1.5).
void cmd_move_floor(Workspace& ws, double factor);
void cmd_move_ceiling(Workspace& ws, double factor);
// 17: the sign with its level count, the levels rebuilt from the data; nothing when unchanged.
void cmd_contour_sign(Workspace& ws);
// 18: the image display; 19: the contour display, or the spacing 2 / 1 of "Coarse" / "Fine".
// Nothing when the setting holds already.
void cmd_image_display(Workspace& ws);
void cmd_contour_display(Workspace& ws);
// External 1D "-" / "+" (20 / 21 along F1, 23 / 24 along F2): the reference trace's scale.
void cmd_reference_scale(Workspace& ws, bool f1, double factor);
// 26: the "F2:" or "F1:" box shows or hides its reference trace; nothing without a box.
void cmd_show_reference(Workspace& ws);
void cmd_next_row(Workspace& ws);

} // namespace vt
