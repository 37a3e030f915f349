#pragma once

#include "core/contour_settings.h"
#include "core/data_set.h"
#include "core/display_state.h"
#include "core/loaders.h"
#include "core/measure_lists.h"
#include "core/phasing_session.h"
#include "core/platform.h"
#include "core/plot_options.h"
#include "core/processing_settings.h"
#include "core/settings.h"
#include "core/settings_store.h"
#include "core/spin_model.h"
#include "core/trace_store.h"

#include <filesystem>

namespace vt {

// The one open data set with everything attached to it. Each program creates one and passes it
// by reference; every test builds its own.
struct Workspace {
  Workspace(Platform& platform_, SettingsStore& settings_, std::filesystem::path work_dir_);

  Platform& platform;
  SettingsStore& settings;
  std::filesystem::path work_dir;

  DataSet data;
  ProcessingSettings proc;
  DisplayState display;
  TraceStore traces;
  PlotOptions plot;
  ContourSettings contours;
  PhasingSession phasing;
  PeakList peaks;
  IntegralTable integrals;
  LiveSettings live;
  Loaders loaders;
  SpinModel sim;

  // Name of the calculated-transition file of the simulation.
  std::string trans_file = "TRANS01";
};

} // namespace vt
