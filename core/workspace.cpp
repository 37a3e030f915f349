/*
 * Binds a workspace to its platform and settings store and tells the platform its work folder.
 */
#include "core/workspace.h"

namespace vt {

Workspace::Workspace(Platform& platform_, SettingsStore& settings_, std::filesystem::path work_dir_)
  : platform(platform_), settings(settings_), work_dir(std::move(work_dir_))
{
  platform.set_work_dir(work_dir);
}

} // namespace vt
