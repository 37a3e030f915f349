#pragma once

#include "shell/router.h"

class QWidget;

namespace vt {

class CMainFrame;

// Builds the window of one kind of the router's window registry over the main window: the
// Process panel, the 2D Processing and Display panel, interactive phasing, integration, baseline
// points, the command window, the stacked/inset traces panel and the Simulation panel. nullptr
// for a kind this build has no window for.
struct DialogFactory {
  QWidget* operator()(CMainFrame& frame, ShellWindow window) const;

  // Hooks every dialog into the main window: the modeless windows above, "Edit Start-Up
  // Defaults", "Plot and MetaFile Parameters", and the modal dialogs the router runs by action
  // (1D and 2D processing parameters, oversampling, HOGWASH, plot title, the spin system tables
  // and the simulation options).
  static void install(CMainFrame& frame);
};

// The main window whose router this is (the router's handlers are plain functions).
CMainFrame* frame_of(Router& router);

} // namespace vt
