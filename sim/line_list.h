#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vt {

struct Workspace;

// One calculated line of the last simulation with the observed frequency assigned to it
// (0.0: not assigned).
struct CalculatedLine {
  double hz = 0.0;
  double intensity = 0.0;
  double shape = 1.0;
  std::int32_t number = 0;  // transition number
  double assigned_hz = 0.0;
};

// The lines of ws.trans_file (ascending frequency, at most 30000), each with the first
// assignment ws.sim.asn holds for its transition number.
std::vector<CalculatedLine> load_line_list(const Workspace& ws);

// Puts the assignments of `lines` into ws.sim.asn (assignments of transitions not in the list
// and the unassigned observed frequencies are kept) and writes them to asn_trans in the working
// folder. Returns false when the file could not be written.
bool store_line_assignments(Workspace& ws, std::span<const CalculatedLine> lines);

// The transition cursor clamped to the list; -1 for an empty list.
std::int32_t cursor_line_index(std::int32_t cursor, std::size_t line_count);

// Status text of the transition cursor; empty for an empty list.
std::string transition_cursor_status(const Workspace& ws, std::span<const CalculatedLine> lines);
// The calculated frequency written beside the cursor mark; empty for an empty list.
std::string transition_cursor_label(const Workspace& ws, std::span<const CalculatedLine> lines);

// Whether frequency f lies on a spectrum point and on a pixel column (from 1) of the 1D view.
bool in_displayed_region(const Workspace& ws, double f);

// The assignment actions. Each acts on the line under the cursor (the cursor is first brought
// back into the list), stores and writes the assignments and redraws. They return false when
// nothing was done or asn_trans could not be written.
//
// "A": the nearest picked-peak position to the calculated frequency, 0.0 when none is near.
bool assign_line_to_nearest_peak(Workspace& ws);
// "D": clears the assignment.
bool delete_line_assignment(Workspace& ws);
// Right button at frequency hz: that frequency, or the peak near it with "Interpolation" on.
// Only in the 1D display with no cursor set and both spectra present.
bool assign_line_at(Workspace& ws, double hz);

// "Find Cursor": the transition cursor to the first assigned line of the list whose frequency
// lies in the displayed region, and a redraw. False, with the status line saying so, when there
// is none.
bool find_assigned_cursor(Workspace& ws);

// "Auto Assign Displayed Region" / "Delete Assignments in Displayed Region".
bool auto_assign_displayed_region(Workspace& ws);
bool delete_assignments_in_displayed_region(Workspace& ws);

} // namespace vt
