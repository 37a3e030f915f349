#pragma once

#include "core/spin_model.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

struct Workspace;
class SimReport;

// The assigned-transitions file ("asn_trans"): one line "freq   line=n" per assignment (Hz, and
// the 1-based number of the calculated transition), one line with the frequency alone per
// observed line without assignment, then a blank line.

// The file text; assignments within 0.0001 Hz of zero are left out.
std::string asn_trans_text(const AssignedTransitions& asn);
// Writes asn to path (atomically). Returns 1, or 0 when the file could not be written.
[[nodiscard]] int write_asn_trans(const AssignedTransitions& asn, const std::filesystem::path& path);

// Reads an assigned-transitions file into read: two fields make an assignment, one an observed
// frequency without one, anything else is skipped; reading stops at 10000 of either. Appends the
// counts to sim_out.txt. Returns the number of assignments, or -1 when the file cannot be opened.
[[nodiscard]] int get_trans(Workspace& ws, const std::filesystem::path& path, AssignedTransitions& read);

// Sorts by transition number, keeping the first of equal numbers (in list order) and reporting
// every dropped one to the report.
void drop_duplicate_assignments(SimReport& out, std::vector<Assignment>& list);

// Fills the fit's assignment and observed lists from asn_trans in the working folder: non-zero
// frequencies only, at most 10000 assignments and 2000 distinct observed frequencies, observed
// list sorted by frequency, assignments by transition number without duplicates. Returns 0, or
// -1 when the file cannot be opened or, without autoassign, fewer lines are assigned than
// parameters are varied.
[[nodiscard]] int read_assignments(Workspace& ws);

} // namespace vt
