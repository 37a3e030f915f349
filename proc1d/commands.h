#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vt {

struct Workspace;

// The 1D processing commands: each reads the FID unless the keep-FID flag is set, runs its
// steps, reports in the status line, saves the processed data when Auto Save is on and redraws.
void cmd_ft(Workspace& ws);
void cmd_em_ft(Workspace& ws);
void cmd_gm_ft(Workspace& ws);
void cmd_traf_ft(Workspace& ws);
void cmd_em_ft_pk(Workspace& ws);
void cmd_gm_ft_pk(Workspace& ws);
// Window-only commands: the windowed FID is shown and kept for the next transform.
void cmd_em(Workspace& ws);
void cmd_gm(Workspace& ws);
void cmd_traf(Workspace& ws);
void cmd_trafs(Workspace& ws);
// After a window-only command or linear prediction: the FID work buffer is kept for the next
// transform and shown in the real spectrum array (its first `values` values, by default as many
// as fid_to_spectrum shows), rescaled.
void show_kept_fid(Workspace& ws, std::optional<std::size_t> values = std::nullopt);

// "pk (phase with last constants)" and "Reverse Spectrum".
void cmd_phase_last(Workspace& ws);
void cmd_reverse(Workspace& ws);

// The Process panel's "Process": window and phasing as chosen in ws.proc, oversampled when the
// oversampling switch is on.
void process_panel(Workspace& ws);
// Oversampled block `block` of `factor`: zeroes the complex points before `block` and, from it on,
// all but the first of every `factor` points, over the first `length` values.
void oversampling_mask(std::span<double> values, std::size_t length, long long block, long long factor);

// Interactive phasing (headless): the desktop dialog drives these.
// Enters phase mode; false (with the refusal message) when it cannot.
bool enter_phase_mode(Workspace& ws);
// Slider value 0..360 of one of the four sliders; recomputes the trial constants.
void set_phase_slider(Workspace& ws, int slider, int value);
// "- 180" (sign -1) and "+ 180" (sign +1).
void add_phase_180(Workspace& ws, int sign);
// Trial-phased real value of point k, from the saved copies (the preview).
double phase_preview(const Workspace& ws, std::size_t k);
// "Apply and Exit" of a 1D session (a session started on the 2D map is left to proc2d's
// apply_phase_map) and closing the dialog without applying.
void apply_phase(Workspace& ws);
void cancel_phase(Workspace& ws);
// Phase mode is on and the spectrum arrays are still the ones it started from (same data set,
// same values). Anything that changed them ends phase mode as Cancel does.
bool phase_session_current(const Workspace& ws);
// For "Apply and Exit": true when the session is current; otherwise ends phase mode with the
// warning that nothing was applied.
bool phase_session_applicable(Workspace& ws);
// Ends phase mode, dropping the saved copies, without a message.
void end_phase_mode(Workspace& ws);

} // namespace vt
