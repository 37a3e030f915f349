#pragma once

#include "core/workspace.h"
#include "support/recording_platform.h"

namespace vt::test {

// A workspace with a recording platform, a settings file and a working folder of its own.
struct WorkspaceFixture {
  TempDir tmp;
  RecordingPlatform platform;
  SettingsStore store{tmp / "settings.ini"};
  Workspace ws{platform, store, tmp.path()};
};

} // namespace vt::test
