#pragma once

#include "core/spin_model.h"

#include <array>
#include <string>
#include <vector>

namespace vt {

struct Workspace;

// Edits of the active spin system as the simulation dialogs make them. Each edit that changes
// the model ends by writing "spin_system" in the working folder and returns write_spins' result
// (1 written, 0 not); an edit that is refused changes nothing and returns 0.

// Spin system 1..4 becomes the active one.
int select_spin_system(Workspace& ws, int number);

// The shift table: one row per slot 1..10.
struct ShiftRow {
  std::string label;    // multiplicity; empty for an unused slot
  std::string name;
  std::string species;
  double shift = 0.0;   // Hz
  int vary = 0;
};
using ShiftTable = std::array<ShiftRow, max_groups>;

ShiftTable shift_table(Workspace& ws);
// Why the spin system file could not carry the table, naming the first row at fault (a label
// other than n or 2*n with n = 1..3, a name over 15 or a species over 19 characters, a name that
// another group also has); empty when it can.
std::string shift_table_problem(const ShiftTable& rows);
// Texts are cleaned and cut to their fields; a non-finite shift becomes 0. Rows without a label
// are dropped and the groups after them move up, taking their couplings, spins and vary flags
// along. Refused, with a message, when a label does not start with a digit (the file could not
// carry it).
int edit_shift_table(Workspace& ws, const ShiftTable& rows);

// The J and D tables: one row per coupling the dialog shows (J for a < b, J(a,a) of a symmetric
// pair group and J(b,a) between two of them; D for a <= b).
struct CouplingRow {
  int a = 0;
  int b = 0;
  std::string text;     // "J(1,2) J(A,B) = 7.000000   "
  double value = 0.0;   // Hz
  int vary = 0;
};
std::vector<CouplingRow> j_table(Workspace& ws);
std::vector<CouplingRow> d_table(Workspace& ws);
// Rows naming groups outside 1..n or holding a non-finite value are skipped; D is stored with
// the smaller index first.
int edit_j_table(Workspace& ws, const std::vector<CouplingRow>& rows);
int edit_d_table(Workspace& ws, const std::vector<CouplingRow>& rows);

// The spin table: per group a choice among "1/2", "1", "3/2", … ; choice index + 1 is the doubled
// spin. Out-of-range choices leave the group's spin alone.
std::vector<std::string> spin_choices();
std::array<int, max_groups> spin_table(const Workspace& ws);
int edit_spin_table(Workspace& ws, const std::array<int, max_groups>& choices);

// The option table; names and values are cleaned and cut to 15 characters.
int edit_option_table(Workspace& ws, const std::array<OptionSlot, option_slot_count>& options);

// The Simulation panel's "k(1,2)=" before a DNMR3 or MEXICO run: the rate constant K(1,2)
// (clamped to 0 .. 1e7; a value that is not a number leaves it) and the spin system written.
int set_panel_rate_constant(Workspace& ws, double k12);

// With nothing entered or read yet, the system in the working "spin_system" (written by hand or
// left by an earlier session) is read first, so that the dialogs edit it rather than an empty
// one. True when it was read.
bool adopt_working_spins(Workspace& ws);

// Copies the shifts and couplings of the last fit into the active system. Returns 0 without a
// fit.
int load_optimized_parameters(Workspace& ws);

} // namespace vt
