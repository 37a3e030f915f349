/*
 * Decides where the main window shows each router action: the menu group and, when the action is
 * grouped further, the submenu heading under which its item goes. It also gives each menu its
 * title and gives the toolbar buttons their short labels. Actions mapped to MenuGroup::none are
 * panel requests and outside messages, which get no menu item. All returned text points at string
 * literals, so each string_view stays valid after the call.
 */
#include "shell/qt/menu_layout.h"

namespace vt {

// Every enumerator is listed and there is no default label, so an action added to Action but not
// listed here reaches the final return and gets no menu item. An empty submenu puts the item
// directly in the group's menu.
MenuPlace menu_place(Action action)
{
  using A = Action;
  using G = MenuGroup;
  // Cases that share a return form one block, so moving an action to another menu means moving its
  // case label into another block.
  switch (action) {
    case A::open:
    case A::read_experiment:
    case A::select_varian_block:
    case A::save_jdx:
    case A::save_jdx_as:
    case A::save_jdx_full:
    case A::save_jdx_columns:
    case A::save_jdx_rows:
    case A::dump_xy: return {G::file, {}};

    case A::format_bruker:
    case A::format_disnmr:
    case A::format_dismsl:
    case A::format_varian:
    case A::format_jeol:
    case A::format_tecmag:
    case A::format_jcamp:
    case A::format_jeol_delta:
    case A::format_winnmr:
    case A::mode_1d:
    // The data format choices and the 1D/2D mode share one "Data Format" submenu under Options.
    case A::mode_2d: return {G::options, "Data Format"};
    case A::preferences:
    case A::debug_mode: return {G::options, {}};
    case A::peaks_and_match_on:
    // Each on/off pair shares a submenu, so the two states appear as two entries under one
    // heading.
    case A::peaks_and_match_off: return {G::options, "Peaks and Match"};
    case A::tracking_cursor_on:
    case A::tracking_cursor_off: return {G::options, "Tracking Cursor"};

    case A::processing_parameters_1d:
    case A::processing_parameters_2d:
    case A::hogwash_parameters:
    case A::oversampling_parameters:
    case A::plot_options:
    case A::plot_title: return {G::edit, {}};

    case A::ft:
    case A::em_ft:
    case A::gm_ft:
    case A::traf_ft:
    case A::em_ft_pk:
    case A::gm_ft_pk:
    case A::em:
    case A::gm:
    case A::traf:
    case A::trafs:
    case A::reverse:
    case A::lp_forward:
    case A::lp_backward:
    case A::hogwash:
    case A::start_processing_panel:
    // The launchers of the processing panel and the command line sit in the Process menu alongside
    // the transforms.
    case A::open_command_line: return {G::process, {}};
    // The forward fit over the last input points, kept for checking the 2D F1 prediction.
    case A::lp_forward_window: return {G::process, "Developer"};

    case A::phase_last:
    case A::auto_phase:
    // Phase correction that needs interaction runs through the phase panel's requests (apply,
    // cancel, preview), which are listed below with no menu item.
    case A::phase_mode: return {G::phase, {}};

    case A::baseline_least_squares:
    case A::baseline_svd:
    case A::baseline_fully_automatic:
    case A::drift_correction:
    case A::define_baseline_points:
    case A::clear_baseline_points:
    // Until the baseline-points dialog exists, its "Return" is offered here.
    case A::leave_baseline_points: return {G::baseline, {}};

    case A::pick_peaks:
    case A::pick_peaks_in_region:
    case A::clear_peak_list:
    case A::clear_peaks_in_region:
    case A::list_peaks:
    case A::calibrate: return {G::peaks, {}};
    case A::interpolation_on:
    case A::interpolation_off: return {G::peaks, "Interpolation"};
    case A::peak_units_hz:
    case A::peak_units_ppm: return {G::peaks, "Units"};

    case A::integrate:
    case A::define_integral:
    case A::integrals_double:
    case A::integrals_half:
    case A::calibrate_integrals:
    case A::delete_all_integrals:
    case A::delete_current_integral:
    case A::list_integrals:
    case A::read_integrals:
    // Until the integration dialog exists, its "Close" is offered here.
    case A::close_integration: return {G::integrals, {}};

    case A::zoom:
    case A::clear_cursors:
    case A::display_full:
    case A::expand:
    case A::shrink:
    case A::toggle_units:
    case A::fit_vertical:
    case A::show_simulated:
    case A::show_inset:
    case A::copy_to_box: return {G::view, {}};
    case A::limits_proton:
    case A::limits_carbon:
    case A::limits_phosphorus:
    // Each fixed range for one nucleus has its own item under "Set Fixed Limits".
    case A::limits_phosphorus_narrow: return {G::view, "Set Fixed Limits"};
    case A::scale_5_hz_per_cm:
    case A::scale_10_hz_per_cm:
    case A::scale_20_hz_per_cm: return {G::view, "Set Fixed Scale"};
    case A::expt_larger:
    case A::expt_smaller:
    case A::calc_larger:
    case A::calc_smaller:
    case A::expt_shift_up:
    case A::expt_shift_down:
    case A::calc_shift_up:
    case A::calc_shift_down: return {G::view, "Scale and Shift"};
    case A::copy_expt_to_2:
    case A::copy_expt_to_3:
    case A::copy_expt_to_4:
    case A::copy_sim_to_2:
    case A::copy_sim_to_3:
    case A::copy_sim_to_4:
    case A::add_sim_to_2:
    case A::delete_trace_2:
    case A::delete_trace_3:
    case A::delete_trace_4:
    case A::subtract_trace2:
    case A::copy_expt_to_f2:
    // Trace copies, deletions and subtraction for the stacked trace slots 2 to 4 share one
    // submenu.
    case A::copy_expt_to_f1: return {G::view, "Stacked Traces"};

    case A::start_simulation_panel:
    case A::run_nummrit:
    case A::edit_shifts:
    case A::edit_j:
    case A::edit_d:
    case A::edit_simulation:
    case A::edit_dnmr:
    case A::edit_mechanism:
    case A::run_dnmr:
    case A::run_mexico:
    case A::run_user_program:
    case A::read_simulation_output:
    case A::save_spin_system:
    case A::read_spin_system:
    case A::read_assignments:
    case A::save_assignments:
    case A::load_optimized:
    case A::auto_assign_region:
    case A::delete_assignments_region: return {G::simulation, {}};
    case A::spin_system_1:
    case A::spin_system_2:
    case A::spin_system_3:
    // Selecting one of the four spin systems is a submenu of choices, apart from the editing
    // commands above.
    case A::spin_system_4: return {G::simulation, "Active Spin System"};

    case A::smooth_2d:
    case A::baseline_f1:
    case A::baseline_f2:
    case A::drift_f1:
    case A::drift_f2:
    case A::symmetrize_magnitude:
    case A::symmetrize_phase_sensitive:
    // The 2D group holds only whole-matrix operations; the 2D panel's buttons are listed below as
    // panel requests.
    case A::hogwash_f1: return {G::two_d, {}};

    case A::user_guide: return {G::help, {}};

    // Requests of the modeless panels and dialogs, and messages from outside.
    case A::process_panel:
    case A::process_panel_closed:
    case A::apply_phase:
    case A::cancel_phase:
    case A::phase_preview:
    case A::integral_hidden_control:
    case A::close_2d_panel:
    case A::transform_f2:
    case A::transform_f1:
    case A::transform_both:
    case A::show_row_trace:
    case A::show_2d_map:
    case A::previous_row:
    case A::next_row:
    case A::selection_mode:
    case A::floor_down:
    case A::floor_up:
    case A::ceiling_down:
    case A::ceiling_up:
    case A::phase_f1_constants:
    case A::phase_f2_constants:
    case A::magnitude_f1:
    case A::contour_sign:
    case A::image_display:
    case A::contour_display:
    case A::f1_trace_smaller:
    case A::f1_trace_larger:
    case A::read_f1_trace:
    case A::f2_trace_smaller:
    case A::f2_trace_larger:
    case A::read_f2_trace:
    case A::show_external_traces:
    case A::progress_2d:
    case A::simulation_panel_closed:
    case A::panel_nummrit:
    case A::panel_dnmr3:
    case A::panel_mexico:
    case A::assign_line:
    case A::delete_assignment:
    case A::chi_squared:
    case A::find_cursor:
    case A::stacked_traces_step:
    case A::stacked_traces_closed:
    case A::command_line_closed:
    case A::unknown_command:
    // These are sent by the modeless panels, closing windows or outside messages, so a menu item
    // would have nothing to do.
    case A::file_update: return {G::none, {}};
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to Action;
  // that action gets no menu item.
  return {G::none, {}};
}

// The '&' comes before the accelerator letter; for example "Pea&ks" underlines k, so Alt+K opens
// the Peaks menu.
std::string_view menu_title(MenuGroup group)
{
  switch (group) {
    case MenuGroup::file: return "&File";
    case MenuGroup::edit: return "&Edit";
    case MenuGroup::options: return "&Options";
    case MenuGroup::process: return "&Process";
    case MenuGroup::phase: return "P&hase";
    case MenuGroup::baseline: return "&Baseline";
    case MenuGroup::peaks: return "Pea&ks";
    case MenuGroup::integrals: return "&Integrals";
    case MenuGroup::view: return "&View";
    case MenuGroup::simulation: return "&Simulation";
    case MenuGroup::two_d: return "&2D";
    case MenuGroup::help: return "&Help";
    // MenuGroup::none has no menu, so it gets the same empty title as any value outside the enum.
    case MenuGroup::none: break;
  }
  return {};
}

// Only the eight scale and shift buttons get shortened labels. Every other action, including zoom
// and the other toolbar actions, shows its action_name as the button text.
std::string_view toolbar_text(Action action)
{
  switch (action) {
    case Action::expt_larger: return "Expt +";
    case Action::expt_smaller: return "Expt -";
    case Action::calc_larger: return "Calc +";
    case Action::calc_smaller: return "Calc -";
    case Action::expt_shift_up: return "Expt up";
    case Action::expt_shift_down: return "Expt down";
    case Action::calc_shift_up: return "Calc up";
    case Action::calc_shift_down: return "Calc down";
    // Covers all remaining actions, so asking for an action that is not on the toolbar still
    // returns its name.
    default: return action_name(action);
  }
}

} // namespace vt
