/*
 * Turns menu actions and numbered messages from the shell's panels and dialogs into calls on the
 * shared Workspace. Router keeps a handler table indexed by Action, filled from the wiring table
 * when it is built, and set_handler can replace entries later. send first clears the open flag of
 * any window the message reports as closing, then action_for looks the code up in that message's
 * code table, and run calls the handler, turns exceptions into reports and ends a phase session
 * made stale by the action. The open-window flags, kept by open_window, forget_window and
 * window_open, refuse second copies of panels and keep integration and baseline-point modes apart.
 */
#include "shell/router.h"

#include "core/open_data_set.h"
#include "core/settings.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "dnmr/dynamic_runs.h"
#include "dnmr/sim_output.h"
#include "display/display_ops.h"
#include "display/plot_options.h"
#include "dnmr/compare.h"
#include "import/integral_file.h"
#include "jcamp/jcamp_reader.h"
#include "jcamp/jcamp_writer.h"
#include "proc1d/apk.h"
#include "proc1d/baseline.h"
#include "proc1d/commands.h"
#include "proc1d/hogwash.h"
#include "proc1d/lp_ops.h"
#include "proc1d/measure.h"
#include "proc2d/commands_2d.h"
#include "proc2d/contours.h"
#include "proc2d/post_2d.h"
#include "shell/command_line.h"
#include "shell/user_guide.h"
#include "sim/run_simulation.h"
#include "sim/line_list.h"
#include "sim/sim_files.h"
#include "sim/spin_edits.h"
#include "sim/spin_file.h"
#include "sim/spin_system.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace vt {
namespace {

// Put back on the status line whenever a mode, panel or dialog that set its own status ends.
constexpr std::string_view idle_status = "for Help, press F1";

// One menu text per action, in the order of VT_ROUTER_ACTIONS and indexed by the Action's numeric
// value; action_name, action_by_name and the compile-time menu checks below all read it.
constexpr std::array<std::string_view, action_count> names = {
#define VT_ACTION_NAME(id, name) name,
  VT_ROUTER_ACTIONS(VT_ACTION_NAME)
#undef VT_ACTION_NAME
};

// Adapts an operation over the workspace (whatever it returns) to a handler.
template <auto F>
void call(Router& r, int)
{
  (void)F(r.workspace());
}

// The extra arguments are fixed for each table entry, so call_with<select_spin_system, 2> calls
// select_spin_system(ws, 2); the code that came with the message is ignored.
template <auto F, auto... Args>
void call_with(Router& r, int)
{
  (void)F(r.workspace(), Args...);
}

// Fixed factors are passed as references to constants: not every compiler takes floating-point
// template arguments yet.
template <auto F, const double& Factor>
void call_factor(Router& r, int)
{
  (void)F(r.workspace(), Factor);
}

// For example, f1_trace_smaller becomes cmd_reference_scale(ws, true, reference_scale_down).
template <auto F, bool Flag, const double& Factor>
void call_flag_factor(Router& r, int)
{
  (void)F(r.workspace(), Flag, Factor);
}

// Namespace-scope constexpr values have static storage, so they can bind to the const double&
// parameter of call_factor: expt_larger multiplies by 2.0 and expt_smaller by 0.5.
constexpr double trace_scale_up = 2.0;
constexpr double trace_scale_down = 0.5;

// Wired for actions that need no work, so that run reports them as done instead of "not
// available"; for the panel-closed codes, send has already cleared the window flag.
void nothing(Router&, int) {}

// Used when the 2D panel closes (VUZU_PROCESS2DMSG code 1), after send has cleared its flag.
void show_idle_status(Router& r, int)
{
  r.workspace().platform.status(idle_status);
}

// ProgramMode 1 selects the 2D panel, as elsewhere in this file; if that panel is already open,
// open_window shows its "Already Running" text and opens nothing.
void start_processing_panel(Router& r, int)
{
  r.open_window(r.workspace().data.ProgramMode == 1 ? ShellWindow::process_2d_panel : ShellWindow::process_panel);
}

// A second request while the dialog is up is ignored, and the dialog opens only when
// enter_phase_mode reports that the session started.
void enter_phasing(Router& r, int)
{
  if (r.window_open(ShellWindow::phasing_dialog)) return;
  if (enter_phase_mode(r.workspace())) r.open_window(ShellWindow::phasing_dialog);
}

// A session started on the 2D map phases the whole matrix (proc2d), any other the 1D spectrum.
void apply_phasing(Router& r, int)
{
  Workspace& ws = r.workspace();
  if (ws.phasing.on_map) apply_phase_map(ws);
  else apply_phase(ws);
}

// The phasing dialog's preview code only asks for a redraw, since the dialog has already changed
// the phase values.
void redraw_preview(Router& r, int)
{
  r.workspace().platform.redraw();
}

// An integral command; the regions are kept when it changed them (a result above 0, or always
// for one that returns nothing).
template <auto F>
void change_integrals(Router& r, int)
{
  Workspace& ws = r.workspace();
  // The branch is chosen at compile time from F's return type: a void command always saves, while
  // for example a define_integral that returns 0 saves nothing.
  if constexpr (std::is_void_v<decltype(F(ws))>) {
    F(ws);
    keep_integrals(ws);
  } else {
    if (F(ws) > 0) keep_integrals(ws);
  }
}

// Integration and baseline-point modes: at most one is on, each lasting as long as its dialog.
void enter_integration(Router& r, int)
{
  Workspace& ws = r.workspace();
  // ProgramMode 1 is the 2D mode; the message stops the user before either dialog is touched.
  if (ws.data.ProgramMode == 1) {
    ws.platform.message(Icon::information, "2D Integration not yet available");
    return;
  }
  // No message here: refusal_text gives none for the integration dialog, and this early return
  // keeps the mode as it is.
  if (r.window_open(ShellWindow::integration_dialog)) return;
  // The baseline-point dialog is closed and forgotten, so that its flag is not left set while its
  // mode is switched off.
  if (r.window_open(ShellWindow::baseline_dialog)) {
    ws.platform.close_panel(Panel::baseline_points);
    r.forget_window(ShellWindow::baseline_dialog);
  }
  // Both flags are written so that exactly one of the two modes is on when the dialog opens.
  ws.display.baseline_mode = 0;
  ws.display.integral_mode = 1;
  ws.platform.status("Integration Mode");
  r.open_window(ShellWindow::integration_dialog);
}

// From the menu (code 0) the dialog is still on screen and must go too; its own close request
// (LWIDINTmsg 5, LWIDBPTmsg 1) comes from a window that is already closing.
void close_integration(Router& r, int code)
{
  // When send delivers LWIDINTmsg 5, closing_window has already cleared the flag, so this test
  // fails and the closing dialog is not closed a second time; the mode still ends either way.
  if (code == 0 && r.window_open(ShellWindow::integration_dialog)) r.workspace().platform.close_panel(Panel::integration);
  r.workspace().display.integral_mode = 0;
  r.forget_window(ShellWindow::integration_dialog);
  r.workspace().platform.status(idle_status);
}

void enter_baseline_points(Router& r, int)
{
  Workspace& ws = r.workspace();
  if (r.window_open(ShellWindow::baseline_dialog)) return;
  if (r.window_open(ShellWindow::integration_dialog)) {
    ws.platform.close_panel(Panel::integration);
    r.forget_window(ShellWindow::integration_dialog);
  }
  ws.display.integral_mode = 0;
  ws.display.baseline_mode = 1;
  ws.platform.status("Define Baseline Points");
  r.open_window(ShellWindow::baseline_dialog);
}

// Mirrors close_integration: code 0 comes from the menu, while code 1 comes from the dialog
// itself, whose flag send has already cleared.
void leave_baseline_points(Router& r, int code)
{
  if (code == 0 && r.window_open(ShellWindow::baseline_dialog)) r.workspace().platform.close_panel(Panel::baseline_points);
  r.workspace().display.baseline_mode = 0;
  r.forget_window(ShellWindow::baseline_dialog);
  r.workspace().platform.status(idle_status);
}

template <std::size_t I>
void fixed_limits(Router& r, int)
{
  set_fixed_limits(r.workspace(), fixed_limits_choices[I].left_ppm, fixed_limits_choices[I].right_ppm);
}

template <std::size_t I>
void fixed_scale(Router& r, int)
{
  set_fixed_scale(r.workspace(), fixed_scale_choices[I].hz_per_cm);
}

// The menu items read as the choices offered.
constexpr bool menu_reads(Action action, const char* text)
{
  return names[static_cast<std::size_t>(action)] == std::string_view(text);
}
// Comparing string_views in a constant expression makes a mismatch between a menu text and its
// choice stop the build, instead of a menu item setting the wrong limits or scale.
static_assert(menu_reads(Action::limits_proton, fixed_limits_choices[0].menu_text) &&
              menu_reads(Action::limits_carbon, fixed_limits_choices[1].menu_text) &&
              menu_reads(Action::limits_phosphorus, fixed_limits_choices[2].menu_text) &&
              menu_reads(Action::limits_phosphorus_narrow, fixed_limits_choices[3].menu_text));
static_assert(menu_reads(Action::scale_5_hz_per_cm, fixed_scale_choices[0].menu_text) &&
              menu_reads(Action::scale_10_hz_per_cm, fixed_scale_choices[1].menu_text) &&
              menu_reads(Action::scale_20_hz_per_cm, fixed_scale_choices[2].menu_text));

// Nothing opens if copy_to_inset fails. Otherwise the status is set even when open_window finds
// the panel already open and returns false.
void copy_to_box(Router& r, int)
{
  if (!copy_to_inset(r.workspace())) return;
  r.open_window(ShellWindow::stacked_traces_panel);
  r.workspace().platform.status("Scale the stacked or inset traces");
}

// LWIDSTACKmsg codes 1 to 19 are passed straight through to stack_panel_step.
void stacked_traces_step(Router& r, int code)
{
  stack_panel_step(r.workspace(), code);
}

// For codes 99 and 999 send has already cleared the flag, so forgetting it again changes nothing;
// the line also covers calls that do not come through send.
void stacked_traces_closed(Router& r, int)
{
  r.forget_window(ShellWindow::stacked_traces_panel);
  r.workspace().platform.status(idle_status);
}

// plot_options_dialog is left empty in a shell without the desktop dialogs, and then only the
// status line changes.
void plot_options(Router& r, int)
{
  if (!r.plot_options_dialog) {
    r.workspace().platform.status("Plot Options and Parameters... needs the desktop program");
    return;
  }
  edit_plot_options(r.workspace(), r.plot_options_dialog);
}

// The desktop program replaces these with its dialogs.
template <Action A>
void needs_desktop(Router& r, int)
{
  // A is fixed per instance, so action_name(A) gives that menu item's text, for example "Edit J"
  // followed by " needs the desktop program".
  r.workspace().platform.status(std::string(action_name(A)) + " needs the desktop program");
}

void unknown_command(Router& r, int)
{
  r.workspace().platform.status("Unknown Command!");
}

void file_update(Router& r, int)
{
  r.workspace().platform.message(Icon::none, "Message Received!!!");
}

// One row of the wiring table; the Router constructor copies run into handlers_ at the index of
// action.
struct Wiring {
  Action action;
  Router::Handler run;
};

// One entry per action that this build can run.
void toggle_debug(Workspace& ws)
{
  // Flips the simulation debug flag on each call; no redraw or message follows.
  ws.sim.debug = !ws.sim.debug;
}

// The Simulation panel's "Assign" and "Delete" act on the line under the transition cursor, and
// only in NUMMRIT mode.
void panel_assign(Workspace& ws)
{
  if (ws.data.SimMode == 0) assign_line_to_nearest_peak(ws);
}

void panel_delete(Workspace& ws)
{
  if (ws.data.SimMode == 0) delete_line_assignment(ws);
}

// A dynamic-NMR run with nothing entered or read yet takes the working spin_system, as the
// NUMMRIT run does; reading it in this mode regenerates the input files.
template <int (*Run)(Workspace&)>
void dynamic_run(Workspace& ws)
{
  // The spin system is read only when the working system holds none and the file on disk has
  // groups; the read's result is discarded, so Run goes ahead either way.
  const auto path = ws.work_dir / "spin_system";
  if (holds_no_system(ws.sim) && spin_file_has_groups(path)) (void)read_spin_system(ws, path, 1, 0);
  Run(ws);
}

// The Simulation panel's "DNMR3" and "MEXICO": K(1,2) already holds the panel's "k(1,2)="
// (set_panel_rate); the spin system file is written, which regenerates the input files, then the
// run follows in the dynamic-NMR mode.
template <int (*Run)(Workspace&)>
void panel_dynamic_run(Workspace& ws)
{
  (void)write_working_spins(ws);
  // The spin file is written before the mode check, so it is updated even when the run is then
  // refused.
  if (ws.data.SimMode != 3) {
    ws.platform.message(Icon::information, "Not in DNMR/MEXICO mode");
    return;
  }
  Run(ws);
}

// "Edit DNMR/MEXICO Parameters" and the panel's "Dyn": after OK the spin system file is written.
void edit_exchange_parameters(Router& r, int)
{
  // exchange_dialog may be empty, as plot_options_dialog may; then only the status line reports
  // it.
  Workspace& ws = r.workspace();
  if (!r.exchange_dialog) {
    ws.platform.status("Edit DNMR/MEXICO Parameters needs the desktop program");
    return;
  }
  // The dialog edits a copy, so Cancel (a false result) leaves ws.sim.exchange and the file
  // unchanged.
  ExchangeParams x = ws.sim.exchange;
  if (!r.exchange_dialog(x)) return;
  ws.sim.exchange = x;
  (void)write_working_spins(ws);
}

// "Chi Squared": the agreement of the two spectra over the displayed region.
void chi_squared(Workspace& ws)
{
  // Compares over the displayed region, from PlotLeftHz to PlotRightHz; an empty result ends the
  // command with no message from here.
  const auto fit = compare_simulation(ws.data, ws.display.PlotLeftHz, ws.display.PlotRightHz, ws.platform);
  if (!fit) return;
  ws.platform.message(Icon::information, c_format("chi squared = %f   RMS = %f", fit->chi_squared, fit->rms));
}

// Field is a pointer to a member of DisplayState, and Value is 0 or 1 for the off and on menu
// items; the redraw makes the change visible at once.
template <auto Field, std::uint16_t Value>
void set_display_switch(Workspace& ws)
{
  ws.display.*Field = Value;
  ws.platform.redraw();
}

// Order does not matter, because each row goes to its Action's index; if an action appeared twice,
// the later row would win. An action with no row keeps its initial handler.
constexpr Wiring wiring[] = {
  {Action::run_dnmr, call<dynamic_run<run_dnmr3>>},
  {Action::run_mexico, call<dynamic_run<run_mexico>>},
  {Action::panel_dnmr3, call<panel_dynamic_run<run_dnmr3>>},
  {Action::panel_mexico, call<panel_dynamic_run<run_mexico>>},
  {Action::run_user_program, call<run_user_program>},
  {Action::edit_mechanism, call<edit_mechanism_file>},
  {Action::read_simulation_output, call<read_simulation_output>},
  {Action::edit_dnmr, edit_exchange_parameters},
  {Action::open, call<open_data_set>},
  {Action::save_jdx, call<save_jdx>},
  {Action::save_jdx_as, call<save_jdx_as>},
  {Action::save_jdx_full, call<save_jdx_full_as>},
  {Action::save_jdx_columns, call<save_jdx_columns>},
  {Action::save_jdx_rows, call<save_jdx_rows>},
  {Action::read_f1_trace, call<read_f1_trace>},
  {Action::read_f2_trace, call<read_f2_trace>},
  {Action::save_spin_system, call<save_spin_system_as>},
  {Action::read_spin_system, call<read_spin_system_file>},
  {Action::read_assignments, call<read_assigned_transitions>},
  {Action::save_assignments, call<save_assigned_transitions_as>},
  {Action::spin_system_1, call_with<select_spin_system, 1>},
  {Action::spin_system_2, call_with<select_spin_system, 2>},
  {Action::spin_system_3, call_with<select_spin_system, 3>},
  {Action::spin_system_4, call_with<select_spin_system, 4>},
  {Action::load_optimized, call<load_optimized_parameters>},
  {Action::debug_mode, call<toggle_debug>},
  {Action::auto_assign_region, call<auto_assign_displayed_region>},
  {Action::delete_assignments_region, call<delete_assignments_in_displayed_region>},
  {Action::chi_squared, call<chi_squared>},
  {Action::find_cursor, call<find_assigned_cursor>},
  {Action::processing_parameters_1d, needs_desktop<Action::processing_parameters_1d>},
  {Action::processing_parameters_2d, needs_desktop<Action::processing_parameters_2d>},
  {Action::edit_shifts, needs_desktop<Action::edit_shifts>},
  {Action::edit_j, needs_desktop<Action::edit_j>},
  {Action::edit_d, needs_desktop<Action::edit_d>},
  {Action::edit_simulation, needs_desktop<Action::edit_simulation>},
  {Action::peaks_and_match_on, call<set_display_switch<&DisplayState::peaks_and_match, 1>>},
  {Action::peaks_and_match_off, call<set_display_switch<&DisplayState::peaks_and_match, 0>>},
  {Action::tracking_cursor_on, call<set_display_switch<&DisplayState::tracking_cursor, 1>>},
  {Action::tracking_cursor_off, call<set_display_switch<&DisplayState::tracking_cursor, 0>>},
  {Action::assign_line, call<panel_assign>},
  {Action::delete_assignment, call<panel_delete>},
  {Action::read_experiment, call<read_experiment>},
  {Action::select_varian_block, call<select_varian_block>},
  {Action::format_bruker, call_with<set_data_format, format_bruker>},
  {Action::format_disnmr, call_with<set_data_format, format_disnmr>},
  {Action::format_dismsl, call_with<set_data_format, format_dismsl>},
  {Action::format_varian, call_with<set_data_format, format_varian>},
  {Action::format_jeol, call_with<set_data_format, format_jeol>},
  {Action::format_tecmag, call_with<set_data_format, format_tecmag>},
  {Action::format_jcamp, call_with<set_data_format, format_jcamp>},
  {Action::format_jeol_delta, call_with<set_data_format, format_jeol_delta>},
  {Action::format_winnmr, nothing},
  {Action::mode_1d, call<set_1d_mode>},
  {Action::mode_2d, call<set_2d_mode>},
  {Action::preferences, call<edit_preferences>},

  {Action::ft, call<cmd_ft>},
  {Action::em_ft, call<cmd_em_ft>},
  {Action::gm_ft, call<cmd_gm_ft>},
  {Action::traf_ft, call<cmd_traf_ft>},
  {Action::em_ft_pk, call<cmd_em_ft_pk>},
  {Action::gm_ft_pk, call<cmd_gm_ft_pk>},
  {Action::em, call<cmd_em>},
  {Action::gm, call<cmd_gm>},
  {Action::traf, call<cmd_traf>},
  {Action::trafs, call<cmd_trafs>},
  {Action::phase_last, call<cmd_phase_last>},
  {Action::reverse, call<cmd_reverse>},
  {Action::auto_phase, call<cmd_apk>},
  {Action::lp_forward, call<cmd_lp_forward>},
  {Action::lp_backward, call<cmd_lp_backward>},
  {Action::lp_forward_window, call<cmd_lp_forward_window>},
  {Action::baseline_least_squares, call<cmd_abs_least_squares>},
  {Action::baseline_svd, call<cmd_abs_svd>},
  {Action::baseline_fully_automatic, call<cmd_abs_auto>},
  {Action::define_baseline_points, enter_baseline_points},
  {Action::clear_baseline_points, call<clear_baseline_points>},
  {Action::leave_baseline_points, leave_baseline_points},
  {Action::hogwash, call<cmd_hogwash>},
  {Action::hogwash_parameters, needs_desktop<Action::hogwash_parameters>},

  {Action::pick_peaks, call<cmd_pick_peaks>},
  {Action::pick_peaks_in_region, call<cmd_pick_peaks>},
  {Action::clear_peak_list, call<clear_peak_list>},
  {Action::clear_peaks_in_region, call<clear_peaks_in_region>},
  {Action::list_peaks, call<list_peaks>},
  {Action::calibrate, call<calibrate>},
  {Action::interpolation_on, call_with<set_interpolation, true>},
  {Action::interpolation_off, call_with<set_interpolation, false>},
  {Action::peak_units_hz, call_with<set_peak_units, units_hz>},
  {Action::peak_units_ppm, call_with<set_peak_units, units_ppm>},
  {Action::integrate, enter_integration},
  {Action::define_integral, change_integrals<define_integral>},
  {Action::integral_hidden_control, nothing},
  {Action::integrals_double, call<integral_curves_double>},
  {Action::integrals_half, call<integral_curves_half>},
  {Action::calibrate_integrals, change_integrals<set_integral_reference>},
  {Action::close_integration, close_integration},
  {Action::delete_all_integrals, change_integrals<delete_all_integrals>},
  {Action::delete_current_integral, change_integrals<delete_current_integral>},
  {Action::list_integrals, call<list_integrals>},
  {Action::read_integrals, call<cmd_read_integrals>},

  {Action::start_processing_panel, start_processing_panel},
  {Action::process_panel, call<process_panel>},
  {Action::process_panel_closed, nothing},
  {Action::phase_mode, enter_phasing},
  {Action::apply_phase, apply_phasing},
  {Action::cancel_phase, call<cancel_phase>},
  {Action::phase_preview, redraw_preview},

  {Action::plot_options, plot_options},
  {Action::plot_title, call<edit_plot_title>},

  {Action::zoom, call<zoom_to_cursors>},
  {Action::clear_cursors, call<clear_cursors>},
  {Action::display_full, call<show_full>},
  {Action::expand, call<expand>},
  {Action::shrink, call<shrink>},
  {Action::toggle_units, call<toggle_units>},
  {Action::limits_proton, fixed_limits<0>},
  {Action::limits_carbon, fixed_limits<1>},
  {Action::limits_phosphorus, fixed_limits<2>},
  {Action::limits_phosphorus_narrow, fixed_limits<3>},
  {Action::scale_5_hz_per_cm, fixed_scale<0>},
  {Action::scale_10_hz_per_cm, fixed_scale<1>},
  {Action::scale_20_hz_per_cm, fixed_scale<2>},
  {Action::show_simulated, call<toggle_simulated>},
  {Action::show_inset, call<toggle_inset>},
  {Action::expt_larger, call_factor<scale_expt, trace_scale_up>},
  {Action::expt_smaller, call_factor<scale_expt, trace_scale_down>},
  {Action::calc_larger, call_factor<scale_sim, trace_scale_up>},
  {Action::calc_smaller, call_factor<scale_sim, trace_scale_down>},
  {Action::expt_shift_up, call_with<shift_expt, 10>},
  {Action::expt_shift_down, call_with<shift_expt, -10>},
  {Action::calc_shift_up, call_with<shift_sim, 10>},
  {Action::calc_shift_down, call_with<shift_sim, -10>},
  {Action::fit_vertical, call<fit_vertical>},
  {Action::copy_expt_to_2, call_with<copy_expt_to_trace, 2>},
  {Action::copy_expt_to_3, call_with<copy_expt_to_trace, 3>},
  {Action::copy_expt_to_4, call_with<copy_expt_to_trace, 4>},
  {Action::copy_sim_to_2, call_with<copy_sim_to_trace, 2>},
  {Action::copy_sim_to_3, call_with<copy_sim_to_trace, 3>},
  {Action::copy_sim_to_4, call_with<copy_sim_to_trace, 4>},
  {Action::add_sim_to_2, call<add_sim_to_trace2>},
  {Action::delete_trace_2, call_with<delete_trace, 2>},
  {Action::delete_trace_3, call_with<delete_trace, 3>},
  {Action::delete_trace_4, call_with<delete_trace, 4>},
  {Action::subtract_trace2, call<subtract_trace2>},
  {Action::copy_to_box, copy_to_box},
  {Action::copy_expt_to_f2, call_with<copy_expt_to_2d_ref, RefAxis::f2>},
  {Action::copy_expt_to_f1, call_with<copy_expt_to_2d_ref, RefAxis::f1>},
  {Action::dump_xy, call<static_cast<int (*)(Workspace&)>(dump_xy)>},
  {Action::stacked_traces_step, stacked_traces_step},
  {Action::stacked_traces_closed, stacked_traces_closed},

  {Action::close_2d_panel, show_idle_status},
  {Action::transform_f2, call<cmd_transform_f2>},
  {Action::transform_f1, call<cmd_transform_f1>},
  {Action::transform_both, call<cmd_transform_both>},
  {Action::phase_f2_constants, call<cmd_phase_2d_f2>},
  {Action::phase_f1_constants, call<cmd_phase_2d_f1>},
  {Action::magnitude_f1, call<cmd_magnitude_2d_f1>},
  {Action::smooth_2d, call<cmd_smooth_2d>},
  {Action::baseline_f1, call<cmd_baseline_f1>},
  {Action::baseline_f2, call<cmd_baseline_f2>},
  {Action::drift_f1, call<cmd_drift_f1>},
  {Action::drift_f2, call<cmd_drift_f2>},
  {Action::symmetrize_magnitude, call<cmd_symmetrize_magnitude>},
  {Action::symmetrize_phase_sensitive, call<cmd_symmetrize_phase_sensitive>},
  {Action::hogwash_f1, call<cmd_hogwash_f1>},
  {Action::show_row_trace, call<cmd_show_row_trace>},
  {Action::show_2d_map, call<cmd_show_2d_map>},
  {Action::previous_row, call<cmd_previous_row>},
  {Action::selection_mode, call<cmd_selection_mode>},
  {Action::floor_down, call_factor<cmd_move_floor, level_move_down>},
  {Action::floor_up, call_factor<cmd_move_floor, level_move_up>},
  {Action::ceiling_down, call_factor<cmd_move_ceiling, level_move_down>},
  {Action::ceiling_up, call_factor<cmd_move_ceiling, level_move_up>},
  {Action::contour_sign, call<cmd_contour_sign>},
  {Action::image_display, call<cmd_image_display>},
  {Action::contour_display, call<cmd_contour_display>},
  {Action::f1_trace_smaller, call_flag_factor<cmd_reference_scale, true, reference_scale_down>},
  {Action::f1_trace_larger, call_flag_factor<cmd_reference_scale, true, reference_scale_up>},
  {Action::f2_trace_smaller, call_flag_factor<cmd_reference_scale, false, reference_scale_down>},
  {Action::f2_trace_larger, call_flag_factor<cmd_reference_scale, false, reference_scale_up>},
  {Action::show_external_traces, call<cmd_show_reference>},
  {Action::next_row, call<cmd_next_row>},
  {Action::start_simulation_panel, [](Router& r, int) { r.open_window(ShellWindow::simulation_panel); }},
  {Action::simulation_panel_closed, nothing},
  {Action::run_nummrit, call<run_simulation>},
  {Action::panel_nummrit, call<run_simulation_in_nummrit_mode>},

  {Action::open_command_line, [](Router& r, int) { r.open_window(ShellWindow::command_window); }},
  {Action::command_line_closed, nothing},
  {Action::unknown_command, unknown_command},
  {Action::file_update, file_update},
  {Action::user_guide, call<open_user_guide>},
};

// A code that a panel or dialog sends, paired with the action it means for that message.
struct CodeEntry {
  int code;
  Action action;
};

// Codes of LWIDCMDmsg, the command line's message; window_closed goes to a handler that does
// nothing, since send has already forgotten the window.
constexpr CodeEntry command_codes[] = {
  {request::ft, Action::ft},
  {request::em_ft, Action::em_ft},
  {request::em_ft_pk, Action::em_ft_pk},
  {request::gm_ft, Action::gm_ft},
  {request::gm_ft_pk, Action::gm_ft_pk},
  {request::phase_last, Action::phase_last},
  {request::lp_forward, Action::lp_forward},
  {request::lp_backward, Action::lp_backward},
  {request::baseline_least_squares, Action::baseline_least_squares},
  {request::baseline_fully_automatic, Action::baseline_fully_automatic},
  {request::auto_phase, Action::auto_phase},
  {request::reverse, Action::reverse},
  {request::hogwash, Action::hogwash},
  {request::traf_ft, Action::traf_ft},
  {request::em, Action::em},
  {request::gm, Action::gm},
  {request::traf, Action::traf},
  {request::trafs, Action::trafs},
  // request::edit_processing depends on the program mode (action_for).
  {request::edit_hogwash, Action::hogwash_parameters},
  {request::edit_shifts, Action::edit_shifts},
  {request::edit_j, Action::edit_j},
  {request::edit_d, Action::edit_d},
  {request::edit_simulation, Action::edit_simulation},
  {request::edit_dnmr, Action::edit_dnmr},
  {request::edit_mechanism, Action::edit_mechanism},
  {request::run_nummrit, Action::run_nummrit},
  {request::run_dnmr, Action::run_dnmr},
  {request::run_mexico, Action::run_mexico},
  {request::open, Action::open},
  {request::read_experiment, Action::read_experiment},
  {request::format_bruker, Action::format_bruker},
  {request::format_varian, Action::format_varian},
  {request::format_jeol_delta, Action::format_jeol_delta},
  {request::unknown_command, Action::unknown_command},
  {request::window_closed, Action::command_line_closed},
};

constexpr CodeEntry process_codes[] = {
  {process_request::closed, Action::process_panel_closed},
  {process_request::process, Action::process_panel},
  {process_request::edit_parameters, Action::processing_parameters_1d},
};

// The 2D processing panel's buttons use codes 1 to 27; code 1 also appears in closing_window, so
// closing the panel clears its flag before show_idle_status runs.
constexpr CodeEntry process_2d_codes[] = {
  {1, Action::close_2d_panel},       {2, Action::transform_f2},        {3, Action::transform_f1},
  {4, Action::transform_both},       {5, Action::show_row_trace},      {6, Action::show_2d_map},
  {7, Action::previous_row},         {8, Action::next_row},            {9, Action::selection_mode},
  {10, Action::floor_down},          {11, Action::floor_up},           {12, Action::ceiling_down},
  {13, Action::ceiling_up},          {14, Action::phase_f1_constants}, {15, Action::phase_f2_constants},
  {16, Action::magnitude_f1},        {17, Action::contour_sign},       {18, Action::image_display},
  // 19 is shared by the "Contour" display button and the "Coarse"/"Fine" spacing buttons.
  {19, Action::contour_display},     {20, Action::f1_trace_smaller},   {21, Action::f1_trace_larger},
  {22, Action::read_f1_trace},       {23, Action::f2_trace_smaller},   {24, Action::f2_trace_larger},
  {25, Action::read_f2_trace},       {26, Action::show_external_traces},
  {27, Action::processing_parameters_2d},
};

// 999 marks the Simulation panel as closed, matching closing_window; the edit codes share actions
// with the command line.
constexpr CodeEntry simulation_codes[] = {
  {1, Action::panel_nummrit},   {2, Action::panel_dnmr3},     {3, Action::panel_mexico},
  {4, Action::assign_line},     {5, Action::delete_assignment}, {6, Action::chi_squared},
  {7, Action::find_cursor},     {8, Action::edit_j},          {9, Action::edit_d},
  {10, Action::edit_shifts},    {11, Action::edit_simulation}, {12, Action::edit_dnmr},
  {999, Action::simulation_panel_closed},
};

constexpr CodeEntry phase_codes[] = {
  {phase_request::apply_and_exit, Action::apply_phase},
  {phase_request::cancel, Action::cancel_phase},
};

// Code 5 both ends the mode (close_integration) and, in closing_window, clears the dialog's flag;
// code 1 is wired to nothing.
constexpr CodeEntry integration_codes[] = {
  {1, Action::integral_hidden_control}, {2, Action::integrals_double},     {3, Action::integrals_half},
  {4, Action::calibrate_integrals},     {5, Action::close_integration},    {6, Action::delete_all_integrals},
  {7, Action::delete_current_integral}, {8, Action::list_integrals},       {9, Action::read_integrals},
};

// A linear scan in table order where the first matching code wins; no match gives nullopt, which
// send turns into RunStatus::no_action.
template <std::size_t N>
std::optional<Action> find_code(const CodeEntry (&table)[N], int code)
{
  for (const auto& e : table)
    if (e.code == code) return e.action;
  return std::nullopt;
}

// The window a (message, code) pair reports as closed.
std::optional<ShellWindow> closing_window(Message message, int code)
{
  // The codes here must agree with the action tables: send clears the flag before the handler
  // runs, so handlers such as close_integration see the window as already gone.
  switch (message) {
    case Message::VUZU_PROCESSmsg:
      if (code == process_request::closed) return ShellWindow::process_panel;
      break;
    case Message::VUZU_PROCESS2DMSG:
      if (code == 1) return ShellWindow::process_2d_panel;
      break;
    case Message::VUZU_SIMmsg:
      if (code == 999) return ShellWindow::simulation_panel;
      break;
    case Message::LWIDCMDmsg:
      if (code == request::window_closed) return ShellWindow::command_window;
      break;
    case Message::LWIDPHASEmsg:
      if (code == phase_request::apply_and_exit || code == phase_request::cancel) return ShellWindow::phasing_dialog;
      break;
    case Message::LWIDINTmsg:
      if (code == 5) return ShellWindow::integration_dialog;
      break;
    case Message::LWIDBPTmsg:
      if (code == 1) return ShellWindow::baseline_dialog;
      break;
    case Message::LWIDSTACKmsg:
      if (code == 99 || code == 999) return ShellWindow::stacked_traces_panel;
      break;
    default: break;
  }
  return std::nullopt;
}

// Only the four panels give a message on a second open; for every other window the text is null,
// and open_window refuses without saying so.
const char* refusal_text(ShellWindow window)
{
  switch (window) {
    case ShellWindow::process_panel: return "Processing Panel Already Running";
    case ShellWindow::process_2d_panel: return "2D Processing Panel Already Running";
    case ShellWindow::simulation_panel: return "Simulation Panel Already Running";
    case ShellWindow::command_window: return "Command line already running";
    default: return nullptr;  // a second request is ignored
  }
}

} // namespace

void keep_integrals(Workspace& ws)
{
  // Auto-save must be on and a data directory known. The file path is DataDir joined by plain
  // string concatenation, so any separator must already be at the end of DataDir.
  if (!ws.live.auto_save || ws.data.DataDir.empty()) return;
  int written = 0;
  if (ws.integrals.entries.empty()) {
    // write_integrals leaves the file alone for an empty table, and "Read" would bring the
    // deleted regions back.
    const std::filesystem::path path = ws.data.DataDir + "1D_integ";
    std::error_code ec;
    // When the file is missing, or its existence cannot be checked, there is nothing to empty, so
    // nothing is written and no warning shows.
    if (!std::filesystem::exists(path, ec)) return;
    // The boolean result is mapped to the same convention as write_integrals: a negative value
    // means failure.
    written = write_file_atomically(path, "") ? 0 : -1;
  } else {
    written = write_integrals(ws);
  }
  if (written < 0) ws.platform.message(Icon::warning, "The integral regions could not be saved to 1D_integ");
}

std::string_view action_name(Action action)
{
  return names[static_cast<std::size_t>(action)];
}

std::optional<Action> action_by_name(std::string_view name)
{
  // A linear search in action order; the first action with that exact text wins, and an unknown
  // name gives nullopt.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Action>(i);
  return std::nullopt;
}

Router::Router(Workspace& ws) : ws_(ws)
{
  // Only the actions listed in wiring get a handler here; the desktop program can add or replace
  // entries afterwards through set_handler.
  for (const auto& w : wiring) handlers_[static_cast<std::size_t>(w.action)] = w.run;
}

bool Router::wired(Action action) const
{
  return handlers_[static_cast<std::size_t>(action)] != nullptr;
}

void Router::set_handler(Action action, Handler handler)
{
  // Also accepts a null handler, which makes wired return false and run report the action as not
  // available.
  handlers_[static_cast<std::size_t>(action)] = handler;
}

RunStatus Router::run(Action action, int code)
{
  const Handler handler = handlers_[static_cast<std::size_t>(action)];
  // The name is copied before the handler runs, so that the failure messages below can use it.
  const std::string name(action_name(action));
  // An unwired action changes only the status line and returns before the phase check, since
  // nothing ran.
  if (!handler) {
    ws_.platform.status(name + " is not available in this build");
    return RunStatus::not_available;
  }
  // The status stays failed unless the handler returns normally; an AllocationFailed is caught
  // without a second message.
  RunStatus status = RunStatus::failed;
  try {
    handler(*this, code);
    status = RunStatus::done;
  } catch (const AllocationFailed&) {
    // The allocator has told the user already.
  } catch (const std::exception& e) {
    ws_.platform.report_error(name + " was abandoned after an unexpected error: " + e.what());
  } catch (...) {
    ws_.platform.report_error(name + " was abandoned after an unexpected error");
  }
  // This runs after failed actions too, since a handler abandoned halfway may already have changed
  // the spectrum.
  end_stale_phase_mode();
  return status;
}

void Router::end_stale_phase_mode()
{
  // Phase mode keeps copies of the spectrum it started from; once an action has changed the
  // spectrum or opened another data set, "Apply and Exit" would write those copies back.
  if (!ws_.phasing.active || phase_session_current(ws_)) return;
  // The session is cancelled first; the dialog is closed and forgotten only if it is still marked
  // open, so a dialog already gone only loses its session.
  cancel_phase(ws_);
  if (window_open(ShellWindow::phasing_dialog)) {
    ws_.platform.close_panel(Panel::interactive_phasing);
    forget_window(ShellWindow::phasing_dialog);
  }
}

std::optional<Action> Router::action_for(Message message, int code) const
{
  switch (message) {
    case Message::LWIDCMDmsg:
      // The same command line code opens the 1D or the 2D processing parameters, chosen by
      // ProgramMode when the message arrives.
      if (code == request::edit_processing)
        return ws_.data.ProgramMode == 1 ? Action::processing_parameters_2d : Action::processing_parameters_1d;
      return find_code(command_codes, code);
    case Message::VUZU_PROCESSmsg: return find_code(process_codes, code);
    case Message::VUZU_PROCESS2DMSG: return find_code(process_2d_codes, code);
    case Message::VUZU_SIMmsg: return find_code(simulation_codes, code);
    case Message::LWIDPHASEmsg: return find_code(phase_codes, code);
    case Message::LWIDPHASEUPDATEmsg:
      if (code == phase_request::preview) return Action::phase_preview;
      return std::nullopt;
    case Message::LWIDINTmsg: return find_code(integration_codes, code);
    case Message::LWIDBPTmsg:
      if (code == 1) return Action::leave_baseline_points;
      return std::nullopt;
    case Message::LWIDSTACKmsg:
      // Stacked-traces codes 1 to 19 are steps handled with the code itself; 99 and 999 both mean
      // the panel closed.
      if (code >= 1 && code <= 19) return Action::stacked_traces_step;
      if (code == 99 || code == 999) return Action::stacked_traces_closed;
      return std::nullopt;
    case Message::VUZU_PROCESS2DINFOMSG:
      // progress_2d has no row in wiring, so run reports it as not available unless a handler has
      // been installed with set_handler.
      if (code >= 0 && code <= 5) return Action::progress_2d;
      return std::nullopt;
    // Any code of the file-update message leads to the same action.
    case Message::LWIDFILE_UPDATEmsg: return Action::file_update;
  }
  return std::nullopt;
}

RunStatus Router::send(Message message, int code)
{
  // The window's flag is cleared before the action is looked up, so a message that closes a window
  // still does so even when no action matches its code.
  if (const auto window = closing_window(message, code)) forget_window(*window);
  const auto action = action_for(message, code);
  if (!action) return RunStatus::no_action;
  return run(*action, code);
}

bool Router::open_window(ShellWindow window)
{
  // A reference into the flag array, so the test and the update below act on the same element.
  auto& open = open_windows_[static_cast<std::size_t>(window)];
  // A window already open is not opened again: the four panels show their "Already Running" text,
  // and all others are refused silently.
  if (open) {
    if (const char* text = refusal_text(window)) ws_.platform.message(Icon::none, text);
    return false;
  }
  open = true;
  // on_open_window is called only for a newly opened window, and only if it is set.
  if (on_open_window) on_open_window(window);
  return true;
}

void Router::forget_window(ShellWindow window)
{
  // Clears the flag only; closing the window on screen is left to the caller, as enter_integration
  // does with close_panel before forgetting.
  open_windows_[static_cast<std::size_t>(window)] = false;
}

bool Router::window_open(ShellWindow window) const
{
  return open_windows_[static_cast<std::size_t>(window)];
}

} // namespace vt
