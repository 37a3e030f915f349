/*
 * Turns the active spin system into the per-run group and coupling tables and appends each table
 * to the simulation report. load_shifts checks every group and fills a local RunGroups, moving it
 * into the caller's only when no group failed; load_couplings then reads display names and pair
 * flags from that result, so it runs after a successful load_shifts.
 */
#include "sim/load_shifts.h"

#include "core/workspace.h"
#include "sim/sim_report.h"
#include "sim/spin_system.h"

#include <algorithm>
#include <climits>
#include <string>

namespace vt {
namespace {

// Compared against the doubled spin times the nuclei count: three spin-1/2 nuclei give 3 and pass,
// ten give 10 and fail.
constexpr int max_total_spin = 9;
constexpr std::size_t display_name_chars = 12;

// The multiplicity of a plain label: its leading digits, 0 (or no digit) read as 1.
int plain_multiplicity(const std::string& label)
{
  long long v = 0;
  for (char c : label) {
    if (c < '0' || c > '9') break;
    // Clamping at each step keeps a long run of digits from overflowing; "3CH3" gives 3, while
    // "CH" and "0" both give 1.
    v = std::min<long long>(v * 10 + (c - '0'), INT_MAX);
  }
  return v == 0 ? 1 : static_cast<int>(v);
}

} // namespace

int load_shifts(Workspace& ws, RunGroups& groups)
{
  const SpinSystem& s = ws.sim.system();
  const int n = group_count(s);
  SimReport out(ws);

  int species_n = 0;
  // A new species is counted each time a group's species differs from the previous group's, so
  // groups of one species share a number only when they are consecutive; species A, B, A counts
  // three.
  for (int g = 1; g <= n; ++g)
    if (g == 1 || s.groups[g].species != s.groups[g - 1].species) ++species_n;

  RunGroups r;
  r.resize(n, species_n);
  int result = 0;
  int pairs = 0;
  int last_pair = 0;
  int species = 0;
  for (int g = 1; g <= n; ++g) {
    const SpinGroup& grp = s.groups[g];
    if (g == 1 || grp.species != s.groups[g - 1].species) {
      ++species;
      r.species_spin[species] = grp.spin;
    }
    r.species[g] = species;

    const std::string& label = grp.label;
    if (is_pair_label(label)) {
      // Accepts only three-character labels that start with 2 and end in a digit from 1 to 3; for
      // example "2*3" gives nuclei 3, a pair of 3 + 3 nuclei.
      if (label[0] != '2' || label.size() != 3 || label[2] < '1' || label[2] > '3') {
        out.printf("SIMULATION ERROR: load_shifts():  incorrect symmetry %s\n", label.c_str());
        out.put("         only a value of 2*n is supported\n");
        result = -1;
        // Continuing instead of returning lets every bad group be listed before the -1.
        continue;
      }
      r.nuclei[g] = label[2] - '0';
      r.symmetry[g] = 2;
      ++pairs;
      last_pair = g;
    } else {
      r.nuclei[g] = plain_multiplicity(label);
      r.symmetry[g] = 1;
    }

    r.display_name[g] = grp.name.empty() ? c_format("%2d", g) : grp.name.substr(0, display_name_chars);
    const long long total = static_cast<long long>(grp.spin) * r.nuclei[g];
    r.total_spin[g] = static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
    // The checks are exclusive, so each group gets at most one error: too much total spin, a spin
    // below 1/2, or more than one nucleus with a spin above 1/2.
    if (total > max_total_spin) {
      out.printf("SIMULATION: ERROR:  total spin limit for group %d exceeded\n", g);
      result = -1;
    } else if (grp.spin < 1 || (grp.spin > 1 && r.nuclei[g] > 1)) {
      // The basis splits only groups of spin-1/2 nuclei into their total spins.
      out.printf("SIMULATION ERROR: load_shifts():  group %d: %d nuclei of spin %d/2 are not supported\n", g,
                 r.nuclei[g], grp.spin);
      result = -1;
    }
    r.shift[g] = grp.shift;
    r.shift_low[g] = grp.shift - preset_limit_hz;
    r.shift_high[g] = grp.shift + preset_limit_hz;
  }
  // r is discarded here, so the caller's groups stay as they were.
  if (result != 0) return -1;

  if (pairs == 1)
    out.printf("/n***  Note: pair %2d is %2d magnetically equivalent nuclei\n", last_pair, 2 * r.nuclei[last_pair]);

  out.put("\n\nGroups and chemical shifts:\n\n");
  out.put("  #\tname\tshift\t\tspins\tspecies\tspin\tsym \n\n");
  for (int g = 1; g <= n; ++g)
    out.printf(" %2d\t %6s\t %9.3f\t %2d\t %2d\t %3d\t %2d \n", g, r.display_name[g].c_str(), r.shift[g], r.nuclei[g],
               r.species[g], s.groups[g].spin, r.symmetry[g]);
  groups = std::move(r);
  return 0;
}

int load_couplings(Workspace& ws, const RunGroups& groups, RunCouplings& couplings)
{
  const SpinSystem& s = ws.sim.system();
  // Clamping bounds the matrix loops even when groups.n is out of range; with 0, only the headings
  // are printed.
  const int n = std::clamp(groups.n, 0, max_groups);
  RunCouplings c;
  c.n = n;
  c.dipolar = s.dipolar;
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b) {
      c.J[a][b] = s.J[a][b];
      c.D[a][b] = s.D[a][b];
      c.J_low[a][b] = c.D_low[a][b] = -preset_limit_hz;
      c.J_high[a][b] = c.D_high[a][b] = preset_limit_hz;
    }

  SimReport out(ws);
  auto name = [&](int g) { return groups.display_name[static_cast<std::size_t>(g)].c_str(); };
  auto pair = [&](int g) { return groups.symmetry[static_cast<std::size_t>(g)] == 2; };
  out.put("\n\nScalar coupling constants:\n\n");
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      if (a < b || (pair(a) && pair(b)))
        out.printf("   j[%2d,%2d] =  \tj[%s,%s] = \t%f\n", a, b, name(a), name(b), c.J[a][b]);
  out.put("\n\nDipolar coupling constants:\n\n");
  for (int a = 1; a <= n; ++a)
    for (int b = 1; b <= n; ++b)
      if (c.D[a][b] != 0.0) out.printf("   d[%2d,%2d] = \td[%s,%s] = \t%f\n", a, b, name(a), name(b), c.D[a][b]);
  couplings = c;
  return 0;
}

} // namespace vt
