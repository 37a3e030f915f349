/*
 * Connects the Qt dialogs to the main window and its router. DialogFactory builds the modeless
 * window for each ShellWindow kind. install registers that factory for every kind in all_windows,
 * sets the preferences, plot-option and exchange callbacks, and binds the modal-dialog actions to
 * run_dialog. Those handlers receive only the router, so run_dialog recovers the main window
 * through frame_of.
 */
#include "shell/qt/dialogs.h"

#include "core/workspace.h"
#include "shell/qt/dialogs_2d.h"
#include "shell/qt/dialogs_exchange.h"
#include "shell/qt/dialogs_panels.h"
#include "shell/qt/dialogs_parameters.h"
#include "shell/qt/dialogs_simulation.h"
#include "shell/qt/main_frame.h"
#include "shell/qt/veltrosan_doc.h"

#include <QApplication>

#include <string>

namespace vt {

namespace {

// Each of these eight kinds has a case in DialogFactory::operator(), so the factory installed for
// them never returns nullptr.
constexpr ShellWindow all_windows[] = {
  ShellWindow::process_panel,      ShellWindow::process_2d_panel,   ShellWindow::simulation_panel,
  ShellWindow::command_window,     ShellWindow::phasing_dialog,     ShellWindow::integration_dialog,
  ShellWindow::baseline_dialog,    ShellWindow::stacked_traces_panel,
};

// A modal dialog run by the router for an action.
template <bool (*Run)(CMainFrame&)>
void run_dialog(Router& router, int)
{
  // Without a main window bound to this router the dialog is not run; only a status message is
  // reported.
  if (CMainFrame* frame = frame_of(router)) {
    Run(*frame);
    return;
  }
  router.workspace().platform.status("This dialog needs the main window");
}

} // namespace

QWidget* DialogFactory::operator()(CMainFrame& frame, ShellWindow window) const
{
  switch (window) {
    case ShellWindow::process_panel: return new ProcessPanel(frame);
    case ShellWindow::phasing_dialog: return new PhasingDialog(frame);
    case ShellWindow::integration_dialog: return new IntegrationDialog(frame);
    case ShellWindow::baseline_dialog: return new BaselinePointsDialog(frame);
    case ShellWindow::command_window: return new CommandWindow(frame);
    case ShellWindow::stacked_traces_panel: return new StackedTracesPanel(frame);
    case ShellWindow::process_2d_panel: return new Process2dPanel(frame);
    case ShellWindow::simulation_panel: return new SimulationPanel(frame);
  }
  // Reached only for a value outside the listed enumerators.
  return nullptr;
}

void DialogFactory::install(CMainFrame& frame)
{
  for (const auto w : all_windows) frame.set_window_factory(w, DialogFactory{});
  // These callbacks capture the frame by reference, so they must not be called after the frame is
  // destroyed.
  frame.platform().preferences_dialog = [&frame](Preferences& prefs) { return run_preferences_dialog(&frame, prefs); };
  Router& router = frame.document().router();
  router.plot_options_dialog = [&frame](PlotOptionsFields& fields) { return run_plot_options_dialog(frame, fields); };
  router.exchange_dialog = [&frame](ExchangeParams& x) { return run_exchange_parameters_dialog(frame, x); };
  router.set_handler(Action::processing_parameters_1d, run_dialog<run_processing_parameters_dialog>);
  router.set_handler(Action::processing_parameters_2d, run_dialog<run_2d_processing_parameters_dialog>);
  router.set_handler(Action::oversampling_parameters, run_dialog<run_oversampling_dialog>);
  router.set_handler(Action::hogwash_parameters, run_dialog<run_hogwash_parameters_dialog>);
  router.set_handler(Action::plot_title, run_dialog<run_plot_title_dialog>);
  router.set_handler(Action::edit_shifts, run_dialog<run_shifts_dialog>);
  router.set_handler(Action::edit_j, run_dialog<run_j_dialog>);
  router.set_handler(Action::edit_d, run_dialog<run_d_dialog>);
  router.set_handler(Action::edit_simulation, run_dialog<run_sim_parameters_dialog>);
}

CMainFrame* frame_of(Router& router)
{
  // Only top-level widgets are searched, and the first frame whose document owns this exact router
  // object is returned.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<CMainFrame*>(w);
    if (frame && &frame->document().router() == &router) return frame;
  }
  return nullptr;
}

} // namespace vt
