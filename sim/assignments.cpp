/*
 * Writes and reads the assigned-transitions text, and turns a read file into the fit's assignment
 * and observed-line lists. get_trans parses each line into an assignment (a frequency followed by
 * "line=n") or an unassigned frequency. read_assignments calls it on asn_trans in the working
 * folder, drops near-zero frequencies and collects distinct observed frequencies sorted upward. It
 * then removes repeated transition numbers and stores both lists in ws.sim, reporting counts to
 * the SimReport.
 */
#include "sim/assignments.h"

#include "core/text_file.h"
#include "core/workspace.h"
#include "sim/sim_report.h"
#include "sim/text_input.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

namespace vt {
namespace {

// Assignments with |hz| at or below this are left out of the written text.
constexpr double unwritten_hz = 0.0001;
// Frequencies with |hz| at or below this are ignored when filling the fit's lists.
constexpr double zero_frequency_hz = 1e-7;

} // namespace

std::string asn_trans_text(const AssignedTransitions& asn)
{
  std::string t;
  for (const AssignedTransition& a : asn.assigned)
    if (std::abs(a.hz) > unwritten_hz) t += c_format("%f   line=%-d \n", a.hz, a.line);
  // Unassigned frequencies are written whatever their value, zero included.
  for (double hz : asn.unassigned) t += c_format("%f\n", hz);
  t += "\n";
  return t;
}

int write_asn_trans(const AssignedTransitions& asn, const std::filesystem::path& path)
{
  return write_file_atomically(path, asn_trans_text(asn)) ? 1 : 0;
}

int get_trans(Workspace& ws, const std::filesystem::path& path, AssignedTransitions& read)
{
  SimReport out(ws);
  out.put("\nReading assigned transitions\n\n");
  CutLineReader in(path, sim_line_chars);
  if (!in.is_open()) {
    out.printf("*** Error: get_trans(): cannot open assigned transition file: %s\n", path.c_str());
    return -1;
  }
  AssignedTransitions r;
  std::string line;
  // Reading stops as soon as either list reaches its cap, so any later lines are never looked at.
  while (r.assigned.size() < max_assignments && r.unassigned.size() < max_unassigned && in.next(line)) {
    std::size_t pos = 0;
    const auto hz = scan_double(line, pos);
    if (!hz) continue;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::optional<std::int32_t> number;
    // "line=" may follow only spaces or tabs. Without it, or when no integer follows, the
    // frequency is kept as unassigned: "123.4   line=7" gives {7, 123.4}, while "123.4 7" gives
    // 123.4 alone.
    if (std::string_view(line).substr(pos, 5) == "line=") {
      pos += 5;
      number = scan_int(line, pos);
    }
    if (number) {
      r.assigned.push_back({*number, *hz});
    } else {
      r.unassigned.push_back(*hz);
    }
  }
  out.printf("%d assigned transitions read \n", static_cast<int>(r.assigned.size()));
  if (!r.unassigned.empty())
    out.printf("%d frequencies with no assignments read \n", static_cast<int>(r.unassigned.size()));
  // read is replaced only after the whole file is parsed; on an open failure it is left untouched.
  read = std::move(r);
  return static_cast<int>(read.assigned.size());
}

void drop_duplicate_assignments(SimReport& out, std::vector<Assignment>& list)
{
  // The stable sort keeps list order among equal numbers, so the first one of each run is the one
  // kept.
  std::stable_sort(list.begin(), list.end(), [](const Assignment& x, const Assignment& y) { return x.line < y.line; });
  std::vector<Assignment> kept;
  kept.reserve(list.size());
  bool reported_kept = false;
  for (const Assignment& a : list) {
    if (!kept.empty() && kept.back().line == a.line) {
      if (!reported_kept) {
        out.printf("\n***  Ignored duplicate transition %8d with freq %11.3f\n", kept.back().line,
                   kept.back().observed_hz);
        reported_kept = true;
      }
      out.printf("\n***  Ignored duplicate transition %8d with freq %11.3f\n", a.line, a.observed_hz);
      continue;
    }
    kept.push_back(a);
    reported_kept = false;
  }
  list = std::move(kept);
}

int read_assignments(Workspace& ws)
{
  AssignedTransitions read;
  if (get_trans(ws, ws.work_dir / "asn_trans", read) < 0) return -1;

  SpinModel& m = ws.sim;
  std::vector<Assignment> assignments;
  std::vector<ObservedLine> observed;
  std::set<double> seen;
  // Distinctness is by exact double value. The cap counts distinct frequencies, each given weight
  // 1.0.
  auto observe = [&](double hz) {
    if (observed.size() < max_observed_lines && seen.insert(hz).second) observed.push_back({hz, 1.0});
  };
  for (const AssignedTransition& a : read.assigned) {
    if (std::abs(a.hz) <= zero_frequency_hz) continue;
    // Assignments past the cap are not stored, but their frequencies still count as observed.
    if (assignments.size() < max_assignments) assignments.push_back({a.line, a.hz, 0.0, 0.0, 1.0});
    observe(a.hz);
  }
  for (double hz : read.unassigned)
    if (std::abs(hz) > zero_frequency_hz) observe(hz);
  std::sort(observed.begin(), observed.end(), [](const ObservedLine& x, const ObservedLine& y) { return x.hz < y.hz; });

  SimReport out(ws);
  // Duplicates are removed after capping, so repeated numbers count against the cap.
  drop_duplicate_assignments(out, assignments);
  m.assignments = std::move(assignments);
  m.observed = std::move(observed);

  out.printf("\n   Observed transitions read =  %8d\n", static_cast<int>(m.observed.size()));
  out.printf("   Total asigned line numbers = %8d\n", static_cast<int>(m.assignments.size()));
  // Too few assignments is fatal unless autoassign is set; in that case it is only reported.
  if (static_cast<int>(m.assignments.size()) < m.param_count) {
    out.printf("\n***  The number of assigned frequencies is less than the number of variables: %4d\n", m.param_count);
    if (!m.settings.autoassign) return -1;
    out.put("    an initial auto assignment will be done\n");
  }
  return 0;
}

} // namespace vt
