#pragma once

#include "core/platform.h"

#include <string>

namespace vt {

struct Workspace;

// The largest spectrum the DNMR3 run accepts.
inline constexpr int dnmr3_max_points = 65536;

// The command line of a run as a shell would read it, for showing in debug mode only: the
// program and its arguments quoted, then the redirections.
std::string command_line_text(const ProgramRun& run);

// "Run DNMR Simulation": checks the permutation vectors (mutual exchange) and the size, runs
// "dnmr3" of the module folder with dnmr.mch of the scratch folder on its standard input and the
// scratch folder as its current folder, its output replacing sim_out.txt in the working folder,
// and reads dnmr.out back. Returns 1 when a spectrum was read.
int run_dnmr3(Workspace& ws);

// "Run MEXICO simulation": checks the permutation vector, single-nucleus groups and two
// configurations, runs "mexico" with mexico.mch of the scratch folder as its argument and reads
// the binary "1r" it writes there. Returns 1 when a spectrum was read.
int run_mexico(Workspace& ws);

// "Run User Supplied External Simulation": the "Module Name" of the module folder with the
// "Input Name" file (redirected or as an argument, as "Input Redirect" says; "none" for no
// input), reading the "Output Name" file back. Returns 1 when a spectrum was read.
int run_user_program(Workspace& ws);

// "View or Edit MEXICO Mechanism File": opens mexico.mch of the scratch folder in the desktop's
// text editor ("Cannot run:\n %s" when it cannot be started).
int edit_mechanism_file(Workspace& ws);

// The Simulation panel's "k(1,2)=" value: it replaces K(1,2) (kept within 0 to 1e7) before a
// DNMR3 or MEXICO run.
void set_panel_rate(Workspace& ws, double k12);

} // namespace vt
