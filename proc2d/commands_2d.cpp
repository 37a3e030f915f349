/*
 * Implements the 2D panel's commands: the transform, phase and magnitude passes, row navigation,
 * the map toggle and the contour and reference-trace display settings. A successful pass ends in
 * finish_2d_command, which sets up the 2D scale, shows row 0 as the 1D trace, posts the status,
 * saves the matrices when Auto Save is on and rescales. Commands that one code shares between
 * several buttons read the button the panel recorded through take_panel_button, which also resets
 * it to none. apply_phase_map writes the trial constants into the Proc records for the length of
 * the 2D phasing pass and restores or accumulates them afterwards.
 */
#include "proc2d/commands_2d.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "import/processed_files.h"
#include "proc1d/commands.h"
#include "proc2d/contours.h"
#include "proc2d/proc2d.h"

#include <algorithm>
#include <utility>

namespace vt {
namespace {

// The presence of the RR matrix is what counts as processed data; without it the user gets an
// error box and the command stops.
bool processed(Workspace& ws)
{
  if (ws.data.RR.present()) return true;
  ws.platform.message(Icon::error, "No processed data");
  return false;
}

// Phasing needs both F1 parts, which a single-quadrant (COSY type) result does not keep.
bool phasable(Workspace& ws)
{
  if (!processed(ws)) return false;
  // Only an F1Proc.MC2 of 0 is refused; any other value lets phasing go ahead.
  if (ws.data.F1Proc.MC2 != 0) return true;
  ws.platform.message(Icon::error, "Can't phase magnitude mode data");
  return false;
}

// Switches the display back to the 1D trace (Display2D 0) and copies row r of the matrices into
// the spectrum arrays; the row is narrowed to 32 bits for the display state.
void show_row(Workspace& ws, long long r)
{
  ws.display.current_row = static_cast<std::int32_t>(r);
  ws.data.Display2D = 0;
  row_to_spectrum(ws, r);
}

void step_row(Workspace& ws, int step)
{
  const auto& rr = ws.data.RR;
  // With no matrix, or one with no rows, there is no row to step to, so nothing changes and
  // nothing is redrawn.
  if (!rr.present() || rr.rows() == 0) return;
  const long long last = static_cast<long long>(rr.rows()) - 1;
  // The step is clamped to the matrix, so it stops at either end: on a 256-row matrix, "+" at row
  // 255 shows row 255 again and "-" at row 0 shows row 0 again.
  show_row(ws, std::clamp<long long>(static_cast<long long>(ws.display.current_row) + step, 0, last));
  ws.platform.redraw();
}

PanelButton2d take_panel_button(Workspace& ws)
{
  // Resetting the recorded button to none means a click is used once; a code sent later from
  // elsewhere sees none and takes the default branch.
  return std::exchange(ws.display.panel_button_2d, PanelButton2d::none);
}

// A display setting that redraws only when it changes.
template <class T>
void change_setting(Workspace& ws, T& setting, T value)
{
  // An unchanged value returns before the redraw, so repeating a setting costs nothing.
  if (setting == value) return;
  setting = value;
  ws.platform.redraw();
}

// The status text, the matrices saved when "Auto Save" is on, and a rescale.
void report_2d_command(Workspace& ws, std::string_view status)
{
  ws.platform.status(status);
  // The saved message replaces the command's status only when write_processed_2d reports a
  // positive result; the rescale happens in every case.
  if (ws.live.auto_save != 0 && write_processed_2d(ws) > 0) ws.platform.status("Processed data saved to disk");
  ws.platform.rescale();
}

} // namespace

void finish_2d_command(Workspace& ws, std::string_view status)
{
  setup_2d_scale(ws);
  show_row(ws, 0);
  report_2d_command(ws, status);
}

void apply_phase_map(Workspace& ws)
{
  auto& s = ws.phasing;
  // Applies only to an active session that was started on the map and that
  // phase_session_applicable still accepts; otherwise the call does nothing.
  if (!s.active || !s.on_map || !phase_session_applicable(ws)) return;
  auto& d = ws.data;
  auto& data = s.columns ? d.F1Data : d.F2Data;
  auto& proc = s.columns ? d.F1Proc : d.F2Proc;
  // The applied constants are kept so that a failed or cancelled pass can put them back unchanged.
  const float applied0 = proc.PHC0;
  const float applied1 = proc.PHC1;
  const auto trial0 = static_cast<float>(s.ph0);
  const auto trial1 = static_cast<float>(s.ph1);
  // The 2D phasing rotates by the Proc constants: the trial ones stand there while it runs.
  proc.PHC0 = trial0;
  proc.PHC1 = trial1;
  const bool done = s.columns ? phase_2d_f1(ws) : phase_2d_f2(ws);
  // Copied before end_phase_mode so the status text chosen below does not depend on the session's
  // state once it has ended.
  const bool columns = s.columns;
  if (!done) {
    proc.PHC0 = applied0;
    proc.PHC1 = applied1;
    cancel_phase(ws);
    return;
  }
  end_phase_mode(ws);
  // Trial constants add to the ones already applied: for example, an applied PHC0 of 10 with a
  // trial of 5 gives 15, and Proc is then set to the totals.
  data.PHC0 += trial0;
  data.PHC1 += trial1;
  proc.PHC0 = data.PHC0;
  proc.PHC1 = data.PHC1;
  setup_2d_scale(ws);
  report_2d_command(ws, columns ? "F1 phasing complete" : "F2 phasing complete");
}

void cmd_transform_f2(Workspace& ws)
{
  // A failed pass returns without a status text, rescale or save.
  if (proc_rows(ws)) finish_2d_command(ws, "F2 Processing complete");
}

void cmd_transform_f1(Workspace& ws)
{
  if (proc_columns(ws)) finish_2d_command(ws, "F1 Processing complete");
}

void cmd_transform_both(Workspace& ws)
{
  // The F1 pass runs on whatever the F2 pass stored, even after it failed.
  proc_rows(ws);
  // Only the F1 pass's result decides whether the command finishes.
  if (proc_columns(ws)) finish_2d_command(ws, "2D Processing complete");
}

void cmd_phase_2d_f2(Workspace& ws)
{
  if (!phasable(ws)) return;
  // The phasing result is not checked: the command finishes and reports completion in every case.
  phase_2d_f2(ws);
  finish_2d_command(ws, "F2 phasing complete");
}

void cmd_phase_2d_f1(Workspace& ws)
{
  if (!phasable(ws)) return;
  phase_2d_f1(ws);
  finish_2d_command(ws, "F1 phasing complete");
}

void cmd_magnitude_2d_f1(Workspace& ws)
{
  if (!processed(ws)) return;
  magnitude_2d_f1(ws);
  finish_2d_command(ws, "F1 MC complete");
}

void cmd_show_row_trace(Workspace& ws)
{
  auto& d = ws.data;
  const auto& v = ws.display;
  // A picked trace counts only in row selection mode, and only when its index lies inside the
  // matrix; otherwise the current row is shown.
  const auto* picked = v.selection_mode == select_rows ? v.active_2d_trace() : nullptr;
  long long row = v.current_row;
  if (d.RR.present() && picked && picked->index >= 0 && static_cast<std::size_t>(picked->index) < d.RR.rows())
    row = picked->index;
  if (d.RR.present()) {
    show_row(ws, row);
  } else {
    // Before processing the row is the raw FID, as a 2D load shows row 0.
    ws.display.current_row = static_cast<std::int32_t>(row);
    // The spectrum arrays are freed and allocated again before the raw row is copied into them.
    free_spectrum_arrays(d);
    alloc_spectrum_arrays(ws);
    raw_row_to_spectrum(d, row);
  }
  ws.platform.redraw();
}

void cmd_show_2d_map(Workspace& ws)
{
  if (!ws.data.RR.present()) {
    ws.platform.message(Icon::information, "You have no processed 2D data!");
    return;
  }
  // Selects the map view and asks the next redraw to rescale it.
  ws.data.Display2D = 1;
  ws.display.RedrawRescale = 1;
  ws.platform.redraw();
}

void cmd_selection_mode(Workspace& ws)
{
  auto& v = ws.display;
  const PanelButton2d button = take_panel_button(ws);
  // A mode button switches only when it comes from the other mode; pressed in its own mode it
  // returns without clearing the traces, while Clear or no recorded button falls through to the
  // clear.
  if (button == PanelButton2d::row_mode && v.selection_mode == select_columns) v.selection_mode = select_rows;
  else if (button == PanelButton2d::col_mode && v.selection_mode == select_rows) v.selection_mode = select_columns;
  else if (button == PanelButton2d::row_mode || button == PanelButton2d::col_mode) return;
  v.clear_2d_traces();
  ws.platform.redraw();
}

void cmd_move_floor(Workspace& ws, double factor)
{
  move_floor(ws.contours, factor);
  ws.platform.redraw();
}

void cmd_move_ceiling(Workspace& ws, double factor)
{
  move_ceiling(ws.contours, factor);
  ws.platform.redraw();
}

void cmd_contour_sign(Workspace& ws)
{
  auto& c = ws.contours;
  const PanelButton2d button = take_panel_button(ws);
  // Without a recorded button the sign toggles; an explicit "Pos Only" or "Pos/Neg" button sets
  // that sign. An unchanged sign returns before the levels are rebuilt.
  std::uint16_t sign = c.sign == contour_positive_only ? contour_positive_negative : contour_positive_only;
  if (button == PanelButton2d::pos_only) sign = contour_positive_only;
  if (button == PanelButton2d::pos_neg) sign = contour_positive_negative;
  if (sign == c.sign) return;
  set_contour_sign(c, sign);
  contour_levels_from_data(ws);
  ws.platform.redraw();
}

void cmd_image_display(Workspace& ws)
{
  // The explicit type argument makes T match the style field rather than the type of the constant.
  change_setting<std::uint16_t>(ws, ws.contours.style, contour_style_image);
}

void cmd_contour_display(Workspace& ws)
{
  auto& c = ws.contours;
  switch (take_panel_button(ws)) {
    // Coarse traces every second level in contour_map, fine traces every level; any other recorded
    // button selects the contour line style.
    case PanelButton2d::coarse: change_setting(ws, c.spacing, 2); break;
    case PanelButton2d::fine: change_setting(ws, c.spacing, 1); break;
    default: change_setting<std::uint16_t>(ws, c.style, contour_style_lines); break;
  }
}

void cmd_reference_scale(Workspace& ws, bool f1, double factor)
{
  (f1 ? ws.traces.ref_f1 : ws.traces.ref_f2).scale *= factor;
  ws.platform.redraw();
}

void cmd_show_reference(Workspace& ws)
{
  const PanelButton2d button = take_panel_button(ws);
  // A button other than the two trace boxes, or no recorded button, leaves both reference traces
  // as they are.
  if (button != PanelButton2d::f2_trace && button != PanelButton2d::f1_trace) return;
  auto& trace = button == PanelButton2d::f1_trace ? ws.traces.ref_f1 : ws.traces.ref_f2;
  trace.shown = !trace.shown;
  ws.platform.redraw();
}

void cmd_previous_row(Workspace& ws)
{
  step_row(ws, -1);
}

void cmd_next_row(Workspace& ws)
{
  step_row(ws, 1);
}

} // namespace vt
