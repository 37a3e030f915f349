#pragma once

#include "core/spin_model.h"
#include "display/plot_options.h"
#include "shell/messages.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vt {

struct Workspace;

// Every command the shell offers, named as its menu item (or panel button) reads. A menu item,
// a toolbar button, a panel request and a command word all end up as one of these.
#define VT_ROUTER_ACTIONS(X)                                                           \
  /* file, formats and modes */                                                        \
  X(open, "Open...")                                                                   \
  X(read_experiment, "Read Experiment")                                                \
  X(select_varian_block, "Select Block (Varian)")                                      \
  X(format_bruker, "Bruker (UXNMR/XwinNMR)")                                           \
  X(format_disnmr, "DISNMR")                                                           \
  X(format_dismsl, "DISMSL")                                                           \
  X(format_varian, "Varian (VNMR)")                                                    \
  X(format_jeol, "JEOL")                                                               \
  X(format_tecmag, "TECMAG")                                                           \
  X(format_jcamp, "JCAMP DX")                                                          \
  X(format_jeol_delta, "JEOL Delta")                                                   \
  X(format_winnmr, "WINNMR")                                                           \
  X(mode_1d, "1D")                                                                     \
  X(mode_2d, "2D")                                                                     \
  X(preferences, "Set Preferences...")                                                 \
  /* 1D processing commands */                                                         \
  X(ft, "ft")                                                                          \
  X(em_ft, "em + ft")                                                                  \
  X(gm_ft, "gm + ft")                                                                  \
  X(traf_ft, "TRAF + ft")                                                              \
  X(em_ft_pk, "em + ft +pk")                                                           \
  X(gm_ft_pk, "gm + ft + pk")                                                          \
  X(em, "em")                                                                          \
  X(gm, "gm")                                                                          \
  X(traf, "traf")                                                                      \
  X(trafs, "trafs")                                                                    \
  X(phase_last, "pk (phase with last constants)")                                      \
  X(reverse, "Reverse Spectrum")                                                       \
  X(auto_phase, "Automatic Phase Correction")                                          \
  X(baseline_least_squares, "Automatic Baseline (least squares)")                      \
  X(baseline_svd, "Automatic Baseline (SVD)")                                          \
  X(baseline_fully_automatic, "Fully Automatic Baseline")                              \
  X(drift_correction, "Drift Correction")                                              \
  X(define_baseline_points, "define baseline points")                                  \
  X(clear_baseline_points, "Clear the defined baseline points")                        \
  X(leave_baseline_points, "Return from Baseline Points")                              \
  X(lp_forward, "LP Process 1D (Forward)")                                             \
  X(lp_backward, "LP Process 1D (Backward)")                                           \
  X(lp_forward_window, "test2")                                                        \
  X(hogwash, "HOGWASH")                                                                \
  X(oversampling_parameters, "Oversampling Parameters")                                \
  /* Process panel and interactive phasing */                                          \
  X(start_processing_panel, "Start Processing Panel")                                  \
  X(process_panel, "Process")                                                          \
  X(process_panel_closed, "Close Processing Panel")                                    \
  X(phase_mode, "Phase")                                                               \
  X(apply_phase, "Apply and Exit")                                                     \
  X(cancel_phase, "Cancel Phasing")                                                    \
  X(phase_preview, "Phase Preview")                                                    \
  /* parameter dialogs */                                                              \
  X(processing_parameters_1d, "1D Processing Parameters...")                           \
  X(processing_parameters_2d, "2D Processing Parameters...")                           \
  X(hogwash_parameters, "HOGWASH Parameters...")                                       \
  X(plot_options, "Plot Options and Parameters...")                                    \
  X(plot_title, "Plot Title...")                                                       \
  /* peaks, integrals, calibration */                                                  \
  X(pick_peaks, "Pick Peaks and Append to List")                                       \
  X(pick_peaks_in_region, "Pick peaks in displayed region")                            \
  X(clear_peak_list, "Clear Peak List")                                                \
  X(clear_peaks_in_region, "Clear Peaks in Region")                                    \
  X(list_peaks, "List and possibly print peaks")                                       \
  X(calibrate, "Calibrate...")                                                         \
  X(interpolation_on, "Interpolation On")                                              \
  X(interpolation_off, "Interpolation Off")                                            \
  X(peaks_and_match_on, "Peaks and Match On")                                          \
  X(peaks_and_match_off, "Peaks and Match Off")                                        \
  X(tracking_cursor_on, "Tracking Cursor On")                                          \
  X(tracking_cursor_off, "Tracking Cursor Off")                                        \
  X(peak_units_hz, "Set units for plot peak picking to Hz.")                           \
  X(peak_units_ppm, "Set units for plot peak picking to PPM")                          \
  X(integrate, "Integrate")                                                            \
  X(define_integral, "Define Integral")                                                \
  X(integral_hidden_control, "Integration Request 1")                                  \
  X(integrals_double, "Integrals *2")                                                  \
  X(integrals_half, "Integrals /2")                                                    \
  X(calibrate_integrals, "Calibrate Integrals")                                        \
  X(close_integration, "Close Integration Dialog")                                     \
  X(delete_all_integrals, "Delete All Integrals")                                      \
  X(delete_current_integral, "Delete Current Integral")                                \
  X(list_integrals, "List Integrals")                                                  \
  X(read_integrals, "Read Integrals")                                                  \
  /* 2D processing and display */                                                      \
  X(close_2d_panel, "Close 2D Processing Panel")                                       \
  X(transform_f2, "2D Transform F2 (det.)")                                            \
  X(transform_f1, "2D Transform F1 (evol.)")                                           \
  X(transform_both, "2D Transform Both")                                               \
  X(show_row_trace, "2D Display Mode 1D")                                              \
  X(show_2d_map, "2D Display Mode 2D")                                                 \
  X(previous_row, "2D Previous Row")                                                   \
  X(next_row, "2D Next Row")                                                           \
  X(selection_mode, "2D Row / Column Mode")                                            \
  X(floor_down, "2D Floor -")                                                          \
  X(floor_up, "2D Floor +")                                                            \
  X(ceiling_down, "2D Ceiling -")                                                      \
  X(ceiling_up, "2D Ceiling +")                                                        \
  X(phase_f1_constants, "2D Phase F1 (evol.) Constants")                               \
  X(phase_f2_constants, "2D Phase F2 (det.) Constants")                                \
  X(magnitude_f1, "2D Magnitude")                                                      \
  X(contour_sign, "2D Contour Sign")                                                   \
  X(image_display, "2D Image Display")                                                 \
  X(contour_display, "2D Contour Display / Spacing")                                   \
  X(f1_trace_smaller, "2D F1 Trace Scale -")                                           \
  X(f1_trace_larger, "2D F1 Trace Scale +")                                            \
  X(read_f1_trace, "2D Read F1 Trace")                                                 \
  X(f2_trace_smaller, "2D F2 Trace Scale -")                                           \
  X(f2_trace_larger, "2D F2 Trace Scale +")                                            \
  X(read_f2_trace, "2D Read F2 Trace")                                                 \
  X(show_external_traces, "2D External Traces")                                        \
  X(progress_2d, "2D Progress")                                                        \
  X(smooth_2d, "Smooth")                                                               \
  X(baseline_f1, "Baseline Correct (F1)")                                              \
  X(baseline_f2, "Baseline Correct (F2)")                                              \
  X(drift_f1, "Drift Correct (F1)")                                                    \
  X(drift_f2, "Drift Correct (F2)")                                                    \
  X(symmetrize_magnitude, "Symmetrize (Magnitude)")                                    \
  X(symmetrize_phase_sensitive, "Symmetrize (Phase Sensitive)")                        \
  X(hogwash_f1, "HOGWASH   F1")                                                        \
  /* simulation and dynamic NMR */                                                     \
  X(start_simulation_panel, "Simulation")                                              \
  X(simulation_panel_closed, "Close Simulation Panel")                                 \
  X(run_nummrit, "Run NUMMRIT Simulation")                                             \
  X(panel_nummrit, "NUMMRIT")                                                          \
  X(panel_dnmr3, "DNMR3")                                                              \
  X(panel_mexico, "MEXICO")                                                            \
  X(assign_line, "Assign Line")                                                             \
  X(delete_assignment, "Delete Assignment")                                                       \
  X(chi_squared, "Chi Squared")                                                        \
  X(find_cursor, "Find Cursor")                                                        \
  X(edit_shifts, "Edit Chemical Shifts...")                                            \
  X(edit_j, "Edit Scalar (J) Couplings...")                                            \
  X(edit_d, "Edit Dipolar (D) Couplings...")                                           \
  X(edit_simulation, "Edit Simulation Parameters...")                                  \
  X(edit_dnmr, "Edit DNMR/MEXICO Parameters")                                          \
  X(edit_mechanism, "View or Edit MEXICO Mechanism File")                              \
  X(run_dnmr, "Run DNMR Simulation")                                                   \
  X(run_mexico, "Run MEXICO simulation")                                               \
  X(run_user_program, "Run User Supplied External Simulation")                         \
  X(read_simulation_output, "Read Simulation Output...")                               \
  X(debug_mode, "Debug mode")                                                          \
  X(save_spin_system, "Save Spin System As...")                                        \
  X(read_spin_system, "Read Spin System File...")                                      \
  X(read_assignments, "Read Assigned Transitions...")                                  \
  X(save_assignments, "Save Assigned Transitions As...")                               \
  X(spin_system_1, "Spin System 1")                                                    \
  X(spin_system_2, "Spin System 2")                                                    \
  X(spin_system_3, "Spin System 3")                                                    \
  X(spin_system_4, "Spin System 4")                                                    \
  X(load_optimized, "Load Optimized Parameters")                                       \
  X(auto_assign_region, "Auto Assign Displayed Region")                                \
  X(delete_assignments_region, "Delete Assignments in Displayed Region")               \
  /* exchange files */                                                                 \
  X(save_jdx, "Save (JDX Format)")                                                     \
  X(save_jdx_as, "Save As (JDX Format)")                                               \
  X(save_jdx_full, "Save As (JDX, full resolution)")                                   \
  X(save_jdx_columns, "Save Displayed Columns (JDX Format)")                           \
  X(save_jdx_rows, "Save Displayed Rows (JDX Format)")                                 \
  /* display */                                                                        \
  X(zoom, "Zoom")                                                                      \
  X(clear_cursors, "clear")                                                            \
  X(display_full, "Display full")                                                      \
  X(expand, "Expand")                                                                  \
  X(shrink, "Shrink")                                                                  \
  X(toggle_units, "Hz/ppm")                                                            \
  X(limits_proton, "9 to -0.5 ppm (proton survey)")                                    \
  X(limits_carbon, "220 to -5 ppm (carbon survey)")                                    \
  X(limits_phosphorus, "150 to -150 ppm (phosphorus survey)")                          \
  X(limits_phosphorus_narrow, "80 to -50 ppm (phosporus survey - narrow)")             \
  X(scale_5_hz_per_cm, "5 Hz/cm")                                                      \
  X(scale_10_hz_per_cm, "10 Hz/cm")                                                    \
  X(scale_20_hz_per_cm, "20 Hz/cm")                                                    \
  X(show_simulated, "Show Simulated")                                                  \
  X(show_inset, "Show Inset Box")                                                      \
  X(expt_larger, "Expt or active 2D trace +")                                          \
  X(expt_smaller, "Expt or active 2D trace -")                                         \
  X(calc_larger, "Calc +")                                                             \
  X(calc_smaller, "Calc -")                                                            \
  X(expt_shift_up, "Expt shift up (1D)  Select active trace (2D)")                     \
  X(expt_shift_down, "Expt shift down (1D)  Select active trace (2D)")                 \
  X(calc_shift_up, "Calc shift up")                                                    \
  X(calc_shift_down, "Calc shift down")                                                \
  X(fit_vertical, "Fit Vertical")                                                      \
  X(copy_expt_to_2, "Copy Experimental to # 2")                                        \
  X(copy_expt_to_3, "Copy Experimental to # 3")                                        \
  X(copy_expt_to_4, "Copy Experimental to # 4")                                        \
  X(copy_sim_to_2, "Copy Simulated to #2")                                             \
  X(copy_sim_to_3, "Copy Simulated to #3")                                             \
  X(copy_sim_to_4, "Copy Simulated to #4")                                             \
  X(add_sim_to_2, "Add Simulated to #2")                                               \
  X(delete_trace_2, "Delete Trace # 2")                                                \
  X(delete_trace_3, "Delete Trace # 3")                                                \
  X(delete_trace_4, "Delete Trace # 4")                                                \
  X(subtract_trace2, "Subtract Trace 2 from Experimental")                             \
  X(copy_to_box, "Copy to box")                                                        \
  X(copy_expt_to_f2, "Copy Experimental to 2D F2")                                     \
  X(copy_expt_to_f1, "Copy Experimental to 2D F1")                                     \
  X(dump_xy, "Dump X,Y data points to file")                                           \
  X(stacked_traces_step, "Scale and Shift Stacked or Inset Traces")                    \
  X(stacked_traces_closed, "Close Stacked Traces Panel")                               \
  /* command window and outside requests */                                            \
  X(open_command_line, "Open Command Line")                                            \
  X(command_line_closed, "Close Command Line")                                         \
  X(unknown_command, "Unknown Command")                                                \
  X(file_update, "File Update")                                                        \
  /* help */                                                                           \
  X(user_guide, "User Guide")

enum class Action {
#define VT_ACTION_ENUM(id, name) id,
  VT_ROUTER_ACTIONS(VT_ACTION_ENUM)
#undef VT_ACTION_ENUM
};

inline constexpr std::size_t action_count = 0
#define VT_ACTION_COUNT(id, name) +1
  VT_ROUTER_ACTIONS(VT_ACTION_COUNT)
#undef VT_ACTION_COUNT
  ;

// The menu name of an action, as the status line shows it.
std::string_view action_name(Action action);
// The action with this exact name.
std::optional<Action> action_by_name(std::string_view name);

// The modeless windows of the shell; at most one of each exists.
enum class ShellWindow {
  process_panel,
  process_2d_panel,
  simulation_panel,
  command_window,
  phasing_dialog,
  integration_dialog,
  baseline_dialog,
  stacked_traces_panel,
};

enum class RunStatus {
  done,           // the operation ran (its own failures are reported by it)
  not_available,  // the action has no operation in this build; the status line says so
  failed,         // the operation threw; reported and abandoned
  no_action,      // the (message, code) pair names no action: ignored
};

// Maps menu commands and (message, code) requests to operations, so that a panel button, a menu
// item and a command word run the same code. It is also the one place where an operation that
// throws is stopped: a failed allocation (already reported) or any other error (reported here)
// abandons the operation and the program goes on.
//
// Wiring an action: add one entry {Action::x, call<operation>} to the wiring table in router.cpp
// (call<f> adapts any `f(Workspace&)`, call_with<f, args...> passes fixed arguments, and a
// Handler taking (Router&, code) sees the request code). Actions without an entry answer with
// "<name> is not available in this build".
// To be called after every change of the integral regions: with Auto Save on they are written
// to 1D_integ beside the data set (an empty table empties an existing file), so that no region
// is lost with the session. A file that cannot be written is reported.
void keep_integrals(Workspace& ws);

class Router {
public:
  using Handler = void (*)(Router& router, int code);

  explicit Router(Workspace& ws);

  Workspace& workspace() { return ws_; }

  // Runs one action; code is the request code it came with (0 from a menu).
  RunStatus run(Action action, int code = 0);
  // A registered message with its request code: forgets a closing window, then runs the action.
  RunStatus send(Message message, int code);
  // The action a (message, code) pair asks for in the current program mode.
  std::optional<Action> action_for(Message message, int code) const;

  bool wired(Action action) const;
  // Replaces the operation of one action for this router (a shell that runs an action its own way).
  void set_handler(Action action, Handler handler);

  // Single instances: false, with the refusal text where there is one, when the window is
  // already open; otherwise records it and calls on_open_window so that the front end creates it.
  bool open_window(ShellWindow window);
  void forget_window(ShellWindow window);
  bool window_open(ShellWindow window) const;
  std::function<void(ShellWindow)> on_open_window;
  // The "Plot and MetaFile Parameters" dialog of the front end; without one the action says that
  // it needs the desktop program.
  PlotOptionsDialog plot_options_dialog;
  // The "Edit DNMR/MEXICO Parameters" dialog of the front end, filled with the exchange
  // parameters; true on OK with the edited values. Without one the action says that it needs the
  // desktop program.
  std::function<bool(ExchangeParams&)> exchange_dialog;

private:
  void end_stale_phase_mode();

  Workspace& ws_;
  std::array<Handler, action_count> handlers_{};
  std::array<bool, 8> open_windows_{};
};

} // namespace vt
