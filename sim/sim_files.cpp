/*
 * Runs the File-menu commands for spin systems and assigned transitions: each asks choose for a
 * path, reads or writes through the spin-file and assignment routines, and reports through the
 * status line or a message box.
 */
#include "sim/sim_files.h"

#include "core/settings.h"
#include "core/workspace.h"
#include "sim/assignments.h"
#include "sim/spin_file.h"

#include <optional>
#include <string>

namespace vt {
namespace {

std::optional<std::string> choose(Workspace& ws, const char* title, bool save)
{
  FileChoice choice;
  choice.title = title;
  choice.filter = "all files (*.*)";
  choice.start_folder = get_setting_text(ws, "Default Folder");
  choice.save = save;
  auto path = ws.platform.choose_file(choice);
  // An empty path is treated like Cancel, so callers only need to test for a value.
  if (path && path->empty()) return std::nullopt;
  return path;
}

} // namespace

int save_spin_system_as(Workspace& ws)
{
  const auto path = choose(ws, "Save Spin System As:", true);
  if (!path) return 0;
  if (!write_spins(ws, *path)) return 0;
  ws.platform.status("Spin system written");
  return 1;
}

int read_spin_system_file(Workspace& ws)
{
  const auto path = choose(ws, "Read Spin System File:", false);
  if (!path) return 0;
  const bool read = read_spin_system(ws, *path, 1, 0) == 0;
  if (read) {
    ws.platform.status("Spin system loaded");
  } else {
    ws.platform.message(Icon::error, "Cannot read spin system file");
  }
  (void)write_working_spins(ws);
  return read ? 1 : 0;
}

int read_assigned_transitions(Workspace& ws)
{
  const auto path = choose(ws, "Read Assigned Transitions:", false);
  if (!path) return 0;
  // Reading into a local copy means a refused file leaves ws.sim.asn untouched.
  AssignedTransitions read;
  const int n = get_trans(ws, *path, read);
  if (n <= 0) {
    ws.platform.message(Icon::error, "Cannot read assigned transition file");
  } else {
    ws.sim.asn = std::move(read);
    ws.platform.status("Assigned transitions loaded");
  }
  ws.platform.redraw();
  return n > 0 ? 1 : 0;
}

int save_assigned_transitions_as(Workspace& ws)
{
  const auto path = choose(ws, "Save Assigned Transitions As:", true);
  if (!path) return 0;
  if (!write_asn_trans(ws.sim.asn, *path)) {
    ws.platform.message(Icon::error, "Cannot write assigned transition file");
    return 0;
  }
  ws.platform.status("Assigned transitions written");
  return 1;
}

} // namespace vt
