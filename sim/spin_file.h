#pragma once

#include <filesystem>
#include <string>

namespace vt {

struct Workspace;

// The spin system file ("spin_system"). Sections are separated by blank lines: options,
// title, species blocks with their groups (one blank line between blocks, two after the last),
// couplings, varied parameters and, in the dynamic-NMR mode, the exchange keys ("##$T2=", …).

// The text write_spins writes for the active spin system.
std::string spin_file_text(const Workspace& ws);

// Writes the active spin system to path (atomically). Returns 1, or 0 when the file could not be
// written ("Cannot open spin system file for writing" is shown). In the dynamic-NMR mode the
// exchange programs' input files are regenerated afterwards.
[[nodiscard]] int write_spins(Workspace& ws, const std::filesystem::path& path);
// write_spins to "spin_system" in the working folder, except that a model holding no system at
// all (nothing entered or read yet) never replaces a working file that has groups: that file is
// kept and 1 returned.
[[nodiscard]] int write_working_spins(Workspace& ws);

// Whether the file holds groups, or is refused for holding more than the model's tables take.
// False when it cannot be opened.
bool spin_file_has_groups(const std::filesystem::path& path);

// Reads a spin system file into the active spin system, which it replaces as a whole: groups
// and couplings always; the option table and the vary flags only with clear = 1 (otherwise the
// file's options fill the free slots and the old vary flags stay). build_map = 1 numbers the
// varied parameters into the parameter map. Returns 0, or -1 when sim_out.txt or the file
// cannot be opened, or when the file asks for more groups (10), options (20) or varied
// parameters (78) than the model holds: that is shown as an error naming the limit and the line,
// and written to sim_out.txt. After -1 the model is unchanged. In the dynamic-NMR mode the exchange keys are
// read as well and the file is written back in normal form.
[[nodiscard]] int read_spin_system(Workspace& ws, const std::filesystem::path& path, int clear, int build_map);

// Regenerates the input files of the outside dynamic-NMR programs (mexico.mch and dnmr.mch in
// the scratch folder) from the active spin system.
void write_exchange_inputs(Workspace& ws);

} // namespace vt
