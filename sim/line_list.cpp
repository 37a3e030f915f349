/*
 * Keeps the calculated transitions and the user's frequency assignments in step for interactive
 * assignment on the displayed spectrum. Each action reloads the calculated lines from the
 * transition file and attaches the first stored assignment of each transition number. It then
 * changes assigned_hz on the cursor's line or on every line in the displayed region. Finally it
 * writes back through store_line_assignments, which merges the list into the workspace assignments
 * and rewrites asn_trans. The transition cursor is an index into that list and is clamped to its
 * length before each use.
 */
#include "sim/line_list.h"

#include "core/workspace.h"
#include "proc1d/measure.h"
#include "sim/assignments.h"
#include "sim/sim_report.h"
#include "sim/spectrum_synthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace vt {
namespace {

// trunc() of a ratio as an index; values that do not fit (or are not numbers) give nullopt-like
// sentinels far outside any range.
long long trunc_index(double v)
{
  // Non-finite values map to the lowest sentinel and values beyond ±9e18 saturate, so the range
  // checks reject them instead of the cast overflowing.
  if (!std::isfinite(v)) return std::numeric_limits<long long>::min();
  const double t = std::trunc(v);
  if (t >= 9.0e18) return std::numeric_limits<long long>::max();
  if (t <= -9.0e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(t);
}

double hz_per_pixel(const DisplayState& v)
{
  // Example: PlotLeftHz 1000, PlotRightHz 0 and view_width 500 give 2 Hz per pixel. A zero result
  // makes the pixel ratio non-finite, which trunc_index turns into a sentinel that is never inside
  // the view.
  if (std::isfinite(v.hz_per_pixel) && v.hz_per_pixel > 0.0) return v.hz_per_pixel;
  // Before the first draw the mapping follows from the region and the view width.
  return v.view_width > 0.0 ? (v.PlotLeftHz - v.PlotRightHz) / v.view_width : 0.0;
}

CalculatedLine* line_under_cursor(Workspace& ws, std::vector<CalculatedLine>& lines)
{
  const std::int32_t i = cursor_line_index(ws.display.transition_cursor, lines.size());
  if (i < 0) return nullptr;
  // The clamped index is written back so the stored cursor stays within the list.
  ws.display.transition_cursor = i;
  return &lines[static_cast<std::size_t>(i)];
}

// An action on the line under the cursor also shows that line's read-out.
bool finish(Workspace& ws, std::span<const CalculatedLine> lines, bool at_cursor = false)
{
  // The return value reports only whether the assignment file was written; the status line and
  // redraw happen either way.
  const bool written = store_line_assignments(ws, lines);
  if (at_cursor) ws.platform.status(transition_cursor_status(ws, lines));
  ws.platform.redraw();
  return written;
}

} // namespace

std::vector<CalculatedLine> load_line_list(const Workspace& ws)
{
  const std::vector<SynthesisLine> calculated = read_synthesis_lines(ws.work_dir / ws.trans_file);
  // The first assignment of each transition number.
  std::unordered_map<std::int32_t, double> first;
  // emplace leaves an existing key alone, so only the first assignment of a repeated transition
  // number is used.
  for (const AssignedTransition& a : ws.sim.asn.assigned) first.emplace(a.line, a.hz);
  std::vector<CalculatedLine> lines;
  lines.reserve(calculated.size());
  for (const SynthesisLine& s : calculated) {
    // Throughout this file, an assigned_hz of 0 means not assigned.
    CalculatedLine l{s.hz, s.intensity, s.shape, s.number, 0.0};
    if (const auto it = first.find(s.number); it != first.end()) l.assigned_hz = it->second;
    lines.push_back(l);
  }
  return lines;
}

bool store_line_assignments(Workspace& ws, std::span<const CalculatedLine> lines)
{
  std::unordered_set<std::int32_t> listed;
  for (const CalculatedLine& l : lines) listed.insert(l.number);

  std::vector<AssignedTransition> kept;
  // Assignments for transitions missing from `lines` are kept as they are. Transitions in `lines`
  // are replaced by their non-zero values, so a 0 removes the assignment and duplicates for a
  // listed number collapse to one.
  for (const AssignedTransition& a : ws.sim.asn.assigned)
    if (!listed.count(a.line)) kept.push_back(a);
  for (const CalculatedLine& l : lines)
    if (l.assigned_hz != 0.0) kept.push_back({l.number, l.assigned_hz});
  // After sorting by transition number, truncation to max_assignments drops the highest numbers.
  std::stable_sort(kept.begin(), kept.end(), [](const AssignedTransition& a, const AssignedTransition& b) { return a.line < b.line; });
  if (kept.size() > max_assignments) kept.resize(max_assignments);
  ws.sim.asn.assigned = std::move(kept);

  return write_asn_trans(ws.sim.asn, ws.work_dir / "asn_trans") == 1;
}

std::int32_t cursor_line_index(std::int32_t cursor, std::size_t line_count)
{
  if (line_count == 0) return -1;
  // The last index is capped at the int32 maximum for very long lists; a negative cursor clamps to
  // 0.
  const auto last = static_cast<std::int32_t>(std::min<std::size_t>(line_count - 1, std::numeric_limits<std::int32_t>::max()));
  return std::clamp(cursor, 0, last);
}

std::string transition_cursor_status(const Workspace& ws, std::span<const CalculatedLine> lines)
{
  const std::int32_t i = cursor_line_index(ws.display.transition_cursor, lines.size());
  if (i < 0) return {};
  const CalculatedLine& l = lines[static_cast<std::size_t>(i)];
  const DataSet& d = ws.data;
  // The right edge is the left edge minus (SI - 1) points: for example, 5000 Hz, SI 1024 and 2 Hz
  // per point give 2954 Hz.
  const double right_hz = d.F2LeftHz - static_cast<double>(std::max(d.F2Data.SI - 1, 0)) * d.F2HzPerPoint;
  if (l.hz > d.F2LeftHz || l.hz < right_hz) return "Transition Outside Spectral Window!";
  if (l.assigned_hz != 0.0) return c_format("trans. # %d    as. freq = %10.3f", l.number, l.assigned_hz);
  return c_format("trans. # %d    - not assigned -", l.number);
}

std::string transition_cursor_label(const Workspace& ws, std::span<const CalculatedLine> lines)
{
  const std::int32_t i = cursor_line_index(ws.display.transition_cursor, lines.size());
  if (i < 0) return {};
  return c_format("%10.3f", lines[static_cast<std::size_t>(i)].hz);
}

bool in_displayed_region(const Workspace& ws, double f)
{
  const DataSet& d = ws.data;
  // The frequency must fall on a data point and on a pixel from 1 to below view_width.
  const long long p = trunc_index((d.F2LeftHz - f) / d.F2HzPerPoint);
  if (p < 0 || p >= d.F2Data.SI) return false;
  const DisplayState& v = ws.display;
  const long long x = trunc_index((v.PlotLeftHz - f) / hz_per_pixel(v));
  return x >= 1 && static_cast<double>(x) < v.view_width;
}

bool assign_line_to_nearest_peak(Workspace& ws)
{
  std::vector<CalculatedLine> lines = load_line_list(ws);
  CalculatedLine* l = line_under_cursor(ws, lines);
  if (!l) return false;
  l->assigned_hz = find_nearest_peak(ws, l->hz);
  return finish(ws, lines, true);
}

bool delete_line_assignment(Workspace& ws)
{
  std::vector<CalculatedLine> lines = load_line_list(ws);
  CalculatedLine* l = line_under_cursor(ws, lines);
  if (!l) return false;
  l->assigned_hz = 0.0;
  return finish(ws, lines, true);
}

bool assign_line_at(Workspace& ws, double hz)
{
  const DataSet& d = ws.data;
  // Assignment by position is refused in 2D display, while cursors are active, or when either the
  // experimental or the simulated spectrum is absent.
  if (d.Display2D || ws.display.CursorCount != 0 || !d.SpecRe.present() || !d.SimSpec.present()) return false;
  if (!std::isfinite(hz)) return false;
  std::vector<CalculatedLine> lines = load_line_list(ws);
  CalculatedLine* l = line_under_cursor(ws, lines);
  if (!l) return false;
  // With interpolation on, the clicked frequency is replaced by the result of find_peak_near;
  // otherwise it is stored as given.
  l->assigned_hz = ws.display.interpolation ? find_peak_near(ws, hz) : hz;
  return finish(ws, lines, true);
}

bool find_assigned_cursor(Workspace& ws)
{
  const std::vector<CalculatedLine> lines = load_line_list(ws);
  // The search takes the first assigned line in file order whose calculated frequency lies in the
  // displayed region.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].assigned_hz != 0.0 && in_displayed_region(ws, lines[i].hz)) {
      ws.display.transition_cursor = static_cast<std::int32_t>(i);
      ws.platform.status(transition_cursor_status(ws, lines));
      ws.platform.redraw();
      return true;
    }
  ws.platform.status("No assigned line in the displayed region");
  return false;
}

bool auto_assign_displayed_region(Workspace& ws)
{
  std::vector<CalculatedLine> lines = load_line_list(ws);
  // Every line in the displayed region is reassigned to its nearest peak, overwriting earlier
  // assignments; lines outside it keep theirs.
  for (CalculatedLine& l : lines)
    if (in_displayed_region(ws, l.hz)) l.assigned_hz = find_nearest_peak(ws, l.hz);
  return finish(ws, lines);
}

bool delete_assignments_in_displayed_region(Workspace& ws)
{
  std::vector<CalculatedLine> lines = load_line_list(ws);
  for (CalculatedLine& l : lines)
    if (in_displayed_region(ws, l.hz)) l.assigned_hz = 0.0;
  return finish(ws, lines);
}

} // namespace vt
