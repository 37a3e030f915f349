#pragma once

namespace vt {

struct Workspace;

// The simulation file commands of the File menu. Each opens a file chooser (filter
// "all files (*.*)", starting in the "Default Folder" setting); Cancel does nothing and returns 0.

// "Save Spin System As...": writes the active spin system. Returns 1 when written.
int save_spin_system_as(Workspace& ws);
// "Read Spin System File...": reads the chosen file into the active system (clearing the option
// table, no parameter map), then writes the working "spin_system" whether or not the read
// succeeded. Returns 1 when the file was read.
int read_spin_system_file(Workspace& ws);
// "Read Assigned Transitions...": reads the chosen file into the assigned transitions of the
// model; a file that yields no assignment is refused and leaves them as they were. Returns 1
// when read.
int read_assigned_transitions(Workspace& ws);
// "Save Assigned Transitions As...": writes the assigned transitions of the model. Returns 1
// when written.
int save_assigned_transitions_as(Workspace& ws);

} // namespace vt
