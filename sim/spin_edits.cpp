/*
 * Reads and edits the active spin system for the editing panels. The shift, J, D, spin and option
 * tables are built from ws.sim.system() and written back into it. Each edit that is applied ends
 * in finish_edit, which recounts the varied parameters and rewrites the working spin file, and
 * callers receive its return code. Groups are numbered from 1 in the system, while panel rows
 * count from 0. J may hold cells on or below the diagonal for pair groups, whereas D keeps only
 * the upper triangle, smaller index first.
 */
#include "sim/spin_edits.h"

#include "core/workspace.h"
#include "sim/sim_report.h"
#include "sim/spin_file.h"
#include "sim/spin_system.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

constexpr int spin_choice_count = 9;  // 1/2 .. 9/2: a larger spin exceeds the total spin limit

int finish_edit(Workspace& ws)
{
  // param_count is recomputed from the edited system before the working file is written.
  ws.sim.param_count = count_varied(ws.sim.system());
  return write_working_spins(ws);
}

int displayed_system(const Workspace& ws)
{
  // active_index is 0-based; messages show the system 1-based.
  return static_cast<int>(ws.sim.active_index()) + 1;
}

bool shown_in_j_table(const SpinSystem& s, int a, int b)
{
  const bool pa = is_pair_label(s.groups[a].label);
  const bool pb = is_pair_label(s.groups[b].label);
  // A J row is shown for every a < b, for the diagonal only for a pair group, and below it only
  // when both groups are pairs. For example, two pair groups give rows (1,1), (1,2), (2,1) and
  // (2,2).
  return a < b || (a == b && pa) || (a > b && pa && pb);
}

std::vector<CouplingRow> coupling_rows(const SpinSystem& s, char kind)
{
  const int n = group_count(s);
  std::vector<CouplingRow> rows;
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b) {
      // The D table shows every a <= b, including each diagonal cell.
      const bool shown = kind == 'J' ? shown_in_j_table(s, a, b) : a <= b;
      if (!shown) continue;
      const double v = kind == 'J' ? s.J[a][b] : s.D[a][b];
      const int vary = kind == 'J' ? s.vary_J[a][b] : s.vary_D[a][b];
      // Each row keeps its indices, so an edit writes back to the same cell; its text shows both
      // numbers and both group names.
      rows.push_back({a, b,
                      c_format("%c(%d,%d) %c(%s,%s) = %f   ", kind, a, b, kind, s.groups[a].name.c_str(),
                               s.groups[b].name.c_str(), v),
                      v, vary});
    }
  return rows;
}

} // namespace

int select_spin_system(Workspace& ws, int number)
{
  // A number outside the selectable range is ignored and returns 0 without writing the file.
  if (number < 1 || number > spin_systems_selectable) return 0;
  ws.sim.active = number - 1;
  return finish_edit(ws);
}

ShiftTable shift_table(Workspace& ws)
{
  if (ws.sim.debug) ws.platform.message(Icon::none, c_format("loading shifts for system %d", displayed_system(ws)));
  const SpinSystem& s = ws.sim.system();
  ShiftTable rows;
  // Every slot is returned, empty ones included, so row k always holds group k + 1.
  for (int g = 1; g <= max_groups; ++g) {
    const SpinGroup& grp = s.groups[g];
    rows[g - 1] = {grp.label, grp.name, grp.species, grp.shift, grp.vary};
  }
  return rows;
}

std::string shift_table_problem(const ShiftTable& rows)
{
  for (int k = 0; k < max_groups; ++k) {
    const ShiftRow& row = rows[k];
    // A row whose cleaned label is empty is unused and skips every check, including the name
    // comparison.
    const std::string label = clean_label(row.label);
    if (label.empty()) continue;
    const bool count = std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Accepted labels are all digits, such as "3", or exactly "2*1", "2*2" or "2*3".
    const bool pair = label.size() == 3 && label[0] == '2' && label[1] == '*' && label[2] >= '1' && label[2] <= '3';
    if (!count && !pair)
      return c_format("Group %d: the multiplicity must be a number of nuclei or 2*n (n = 1, 2 or 3)", k + 1);
    // Lengths are measured on the raw text, before cleaning.
    if (row.name.size() > group_name_chars) return c_format("Group %d: the name is longer than 15 characters", k + 1);
    if (row.species.size() > species_chars) return c_format("Group %d: the species is longer than 19 characters", k + 1);
    const std::string name = clean_group_name(row.name);
    // A name is compared only with earlier used rows, so a duplicate is reported with the lower
    // row first.
    for (int j = 0; j < k && !name.empty(); ++j)
      if (!clean_label(rows[j].label).empty() && clean_group_name(rows[j].name) == name)
        return c_format("Groups %d and %d have the same name %s", j + 1, k + 1, name.c_str());
  }
  return {};
}

int edit_shift_table(Workspace& ws, const ShiftTable& rows)
{
  for (int k = 0; k < max_groups; ++k) {
    const std::string label = clean_label(rows[k].label);
    // Only the first character is checked here. A failure shows an error and returns 0 with the
    // system unchanged.
    if (!label.empty() && (label[0] < '0' || label[0] > '9')) {
      ws.platform.message(Icon::error,
                          c_format("Group %d: the multiplicity must be a number of nuclei or 2*n", k + 1));
      return 0;
    }
  }

  SpinSystem& old = ws.sim.system();
  SpinSystem s;
  // s starts as a default SpinSystem; only dipolar is carried over from the old one.
  s.dipolar = old.dipolar;
  // Slot of each old group in the edited system, 0 when its row lost its label.
  std::array<int, max_groups + 1> moved{};
  int n = 0;
  for (int k = 0; k < max_groups; ++k) {
    const ShiftRow& row = rows[k];
    const std::string label = clean_label(row.label);
    if (label.empty()) continue;
    const int from = k + 1;
    // Used rows are packed down in order: with rows 1 and 3 labelled, moved[1] is 1 and moved[3]
    // is 2.
    moved[from] = ++n;
    SpinGroup& g = s.groups[n];
    g.label = label;
    g.name = clean_group_name(row.name);
    g.species = clean_species(row.species);
    g.shift = std::isfinite(row.shift) ? row.shift : 0.0;
    // The spin comes from the old group at this row's position, not from the row itself.
    g.spin = old.groups[from].spin;
    g.vary = row.vary ? 1 : 0;
  }
  for (int a = 1; a <= max_groups; ++a)
    for (int b = 1; b <= max_groups; ++b) {
      const int na = moved[a], nb = moved[b];
      // Couplings that involve a dropped group are discarded.
      if (!na || !nb) continue;
      // Moving groups up keeps their order, so D stays smaller index first.
      s.J[na][nb] = old.J[a][b];
      s.D[na][nb] = old.D[a][b];
      s.vary_J[na][nb] = old.vary_J[a][b];
      s.vary_D[na][nb] = old.vary_D[a][b];
    }
  // Assigning into the reference replaces the active system wholesale.
  old = s;
  return finish_edit(ws);
}

std::vector<CouplingRow> j_table(Workspace& ws)
{
  if (ws.sim.debug)
    ws.platform.message(Icon::none, c_format("loading J couplings for system %d\n n_shifts = %d", displayed_system(ws),
                                             group_count(ws.sim.system())));
  return coupling_rows(ws.sim.system(), 'J');
}

std::vector<CouplingRow> d_table(Workspace& ws)
{
  if (ws.sim.debug)
    ws.platform.message(Icon::none, c_format("loading D couplings for system %d\n n_shifts = %d", displayed_system(ws),
                                             group_count(ws.sim.system())));
  return coupling_rows(ws.sim.system(), 'D');
}

int edit_j_table(Workspace& ws, const std::vector<CouplingRow>& rows)
{
  SpinSystem& s = ws.sim.system();
  const int n = group_count(s);
  for (const CouplingRow& r : rows) {
    // Rows with indices outside the current groups, or with a non-finite value, are skipped
    // silently; the rest are written as given, below-diagonal J cells included.
    if (r.a < 1 || r.a > n || r.b < 1 || r.b > n || !std::isfinite(r.value)) continue;
    s.J[r.a][r.b] = r.value;
    s.vary_J[r.a][r.b] = r.vary ? 1 : 0;
  }
  return finish_edit(ws);
}

int edit_d_table(Workspace& ws, const std::vector<CouplingRow>& rows)
{
  SpinSystem& s = ws.sim.system();
  const int n = group_count(s);
  for (const CouplingRow& r : rows) {
    if (r.a < 1 || r.a > n || r.b < 1 || r.b > n || !std::isfinite(r.value)) continue;
    // D rows are folded into the upper triangle, so a row (3,1) writes D[1][3].
    const int a = std::min(r.a, r.b), b = std::max(r.a, r.b);
    s.D[a][b] = r.value;
    s.vary_D[a][b] = r.vary ? 1 : 0;
  }
  return finish_edit(ws);
}

std::vector<std::string> spin_choices()
{
  std::vector<std::string> choices;
  for (int doubled = 1; doubled <= spin_choice_count; ++doubled)
    choices.push_back(doubled % 2 ? std::to_string(doubled) + "/2" : std::to_string(doubled / 2));
  return choices;
}

std::array<int, max_groups> spin_table(const Workspace& ws)
{
  std::array<int, max_groups> choices{};
  const SpinSystem& s = ws.sim.system();
  // spin stores choice index + 1 (1 for 1/2), so the panel index is spin - 1.
  for (int g = 1; g <= max_groups; ++g) choices[g - 1] = s.groups[g].spin - 1;
  return choices;
}

int edit_spin_table(Workspace& ws, const std::array<int, max_groups>& choices)
{
  SpinSystem& s = ws.sim.system();
  for (int g = 1; g <= max_groups; ++g) {
    const int c = choices[g - 1];
    // An index outside the nine choices leaves that group's spin as it was.
    if (c >= 0 && c < spin_choice_count) s.groups[g].spin = c + 1;
  }
  return finish_edit(ws);
}

int edit_option_table(Workspace& ws, const std::array<OptionSlot, option_slot_count>& options)
{
  for (int k = 0; k < option_slot_count; ++k) {
    // Every slot is overwritten with cleaned text, empty ones included.
    ws.sim.options[k].name = clean_option_text(options[k].name);
    ws.sim.options[k].value = clean_option_text(options[k].value);
  }
  return finish_edit(ws);
}

int set_panel_rate_constant(Workspace& ws, double k12)
{
  // A non-finite rate is ignored and others are clamped to [0, 1e7]. The file is rewritten either
  // way, without recounting varied parameters.
  if (std::isfinite(k12)) ws.sim.exchange.RC[1][2] = std::clamp(k12, 0.0, 1.0e7);
  return write_working_spins(ws);
}

bool adopt_working_spins(Workspace& ws)
{
  const auto path = ws.work_dir / "spin_system";
  // The file is adopted only when the workspace holds no system and the file has groups; the
  // read's status then decides the result.
  if (!holds_no_system(ws.sim) || !spin_file_has_groups(path)) return false;
  return read_spin_system(ws, path, 1, 0) == 0;
}

int load_optimized_parameters(Workspace& ws)
{
  const FittedParameters& f = ws.sim.fitted;
  // Without fitted values the status line says so, nothing changes and 0 is returned.
  if (!f.present) {
    ws.platform.status("No optimized parameters: run a simulation with optimize on first");
    return 0;
  }
  SpinSystem& s = ws.sim.system();
  const int n = group_count(s);
  for (int a = 1; a <= n; ++a) {
    s.groups[a].shift = f.shift[a];
    for (int b = 1; b <= n; ++b) {
      s.J[a][b] = f.J[a][b];
      // Shifts and all J cells come from the fit, but D only where b >= a, matching its
      // upper-triangle storage; the vary flags are kept.
      if (b >= a) s.D[a][b] = f.D[a][b];
    }
  }
  return finish_edit(ws);
}

} // namespace vt
