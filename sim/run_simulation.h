#pragma once

namespace vt {

struct Workspace;
struct BlockStructure;

// One calculation: creates sim_out.txt anew with its header, reads the parameters from
// "spin_system" (and "asn_trans" when fitting), builds the basis, calculates the transitions and
// writes the listing and the line list ws.trans_file, closing the report with its footer. The
// scratch files are deleted whatever happens, an exception included. Returns 0, or -1 (an
// allocation failure, already reported by the allocator, also gives -1).
int simulate(Workspace& ws);

// A dry run: the first two stages of simulate only (the parameters from "spin_system" and, when
// fitting, "asn_trans"; the basis), with the same report in sim_out.txt and a footer saying so.
// Describes the basis into structure; no transitions are calculated and no line list is
// written. Returns 0, or -1 as simulate does.
int simulate_basis_only(Workspace& ws, BlockStructure& structure);

// "Run NUMMRIT Simulation": writes the assignments in memory to "asn_trans" and the active spin
// system to "spin_system" (with no system in memory at all, the working "spin_system" is read
// instead and run as it stands; a file the reader refuses stops the run), runs simulate, and after a successful run draws the calculated
// spectrum and reads the assignments back. Returns 1 after a successful run, else 0.
int run_simulation(Workspace& ws);

// The Simulation panel's "NUMMRIT": run_simulation in the NUMMRIT mode, the mode in force before
// being restored afterwards.
int run_simulation_in_nummrit_mode(Workspace& ws);

} // namespace vt
