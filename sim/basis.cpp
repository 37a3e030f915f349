/*
 * Builds the spin basis for a run and writes it block by block to scratch.1. The groups are
 * checked first, then mixed-radix weights are computed for the pair and species codes. Next, the
 * composite-spin combinations of the spin-1/2 groups are stepped through. For each kept
 * combination, product functions are enumerated and sorted by total M and species code. They are
 * then cut into mat(3) blocks of equal total M and mat(4) sub-blocks of equal species code, while
 * transition counts and storage sizes are tallied. basis() drives this in that order, reports the
 * per-species totals and sizes the eigenvector and energy stores from them.
 */
#include "sim/basis.h"

#include "core/workspace.h"
#include "sim/dump_file.h"
#include "sim/sim_report.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace vt {
namespace {

// Held as 64-bit so comparisons against 64-bit products cannot overflow.
constexpr std::int64_t int_max = INT_MAX;

// Multiplicities of the composite spins of n equivalent spin-1/2 nuclei, row 2F/2 + 1 counted
// from the smallest composite spin.
constexpr int multiplicity_table[10][6] = {
  {0, 0, 0, 0, 0, 0},
  {0, 1, 0, 0, 0, 0},
  {0, 1, 1, 0, 0, 0},
  {0, 2, 1, 0, 0, 0},
  {0, 2, 3, 1, 0, 0},
  {0, 5, 4, 1, 0, 0},
  {0, 5, 9, 5, 1, 0},
  {0, 14, 14, 6, 1, 0},
  {0, 14, 28, 20, 7, 1},
  {0, 42, 48, 27, 8, 1},
};

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Clamps a 64-bit count to INT_MAX for printing; values at or below it pass unchanged.
int saturate(std::int64_t v) { return v > int_max ? INT_MAX : static_cast<int>(v); }

std::int64_t saturating_multiply(std::int64_t a, std::int64_t b)
{
  // Division is compared first so a·b is never formed when it would exceed INT_MAX. For example, a
  // = 2^30 and b = 4 gives INT_MAX, and b = 0 gives 0.
  return b != 0 && a > int_max / b ? int_max : std::min(a * b, int_max);
}

// Doubled spin of the group's species; every group of a species shares it.
int group_spin(const RunGroups& groups, int g) { return groups.species_spin[at(groups.species[at(g)])]; }
// Symmetry 2 marks a pair group made of two equivalent halves with composite spins f1 and f2.
bool is_pair(const RunGroups& groups, int g) { return groups.symmetry[at(g)] == 2; }

void append_report(const Workspace& ws, const std::string& text)
{
  SimReport report(ws);
  report.put(text);
}

// block_limit and none yield empty text, so fail() appends nothing for them.
std::string error_text(BasisError error, const RunGroups& groups, int group)
{
  switch (error) {
  case BasisError::group_count:
    return c_format("SIMULATION: basis(): ERROR: %d groups, at most %d can be handled\n  check your input\n\n",
                         groups.n, basis_max_groups);
  case BasisError::invalid_group:
    // group 0 means the failure came from the array sizes or the species count rather than from a
    // particular group.
    if (group < 1) return "SIMULATION: basis(): ERROR: the group data are incomplete\n  check your input\n\n";
    return c_format("SIMULATION: basis(): ERROR: group %d has inconsistent nuclei, spin or species\n"
                         "  check your input\n\n",
                         group);
  case BasisError::quadrupolar_group:
    return c_format("SIMULATION: basis(): ERROR: group %d holds %d equivalent nuclei of spin %s\n"
                         "  a group (or half of a symmetric pair) with spin above 1/2 must hold one nucleus\n\n",
                         group, groups.nuclei[at(group)], doubled_spin_text(group_spin(groups, group)).c_str());
  case BasisError::packing_overflow: return "SIMULATION: basis(): internal packing overflow\n";
  case BasisError::too_many_levels:
    return c_format("SIMULATION: basis(): limit is  %d levels in a mat(2)\n", max_mat2_functions);
  case BasisError::too_many_functions: return "***  Too many basis functions! simulation exiting\n";
  case BasisError::no_mat2: return "SIMULATION: basis(): ERROR: nm2 = 0\n  check your input\n\n";
  case BasisError::scratch_io: return "SIMULATION: basis(): ERROR: cannot write scratch file scratch.1\n";
  case BasisError::block_limit:
  case BasisError::none: break;
  }
  return {};
}

void dump_setup(DumpFile& dump, const RunGroups& groups, const PackingRadices& radices)
{
  dump.put("***** initial basis setup\n");
  for (int sp = 1; sp <= groups.species_count; ++sp) dump.put(c_format("  misopa[%d] = %d\n", sp, radices.misopa[at(sp)]));
  for (int sp = 1; sp <= groups.species_count; ++sp)
    dump.put(c_format("  lgiso[%d] = %d\n", sp, radices.last_group[at(sp)]));
  for (int sp = 1; sp <= groups.species_count; ++sp) dump.put(c_format("  misopb[%d] = %d\n", sp, radices.misopb[at(sp)]));
  for (int g = 1; g <= groups.n; ++g) dump.put(c_format("  agpb[%d] = %d\n", g, radices.agpb[at(g)]));
  const Combination top = first_combination(groups);
  for (int g = 1; g <= groups.n; ++g)
    dump.put(c_format("  fg[1][%d] = %d      fg[2][%d] = %d\n", g, top.f1[at(g)], g, top.f2[at(g)]));
  dump.put("****  finished dump of initial setup\n");
}

void dump_mat2(DumpFile& dump, const Mat2Record& record, int groups)
{
  const Mat2Header& h = record.header;
  dump.put("*** starting scratch1 file write\n");
  dump.put("       nm2, ne2, nm32, wgt2 and sym2 written\n");
  dump.put("       amaxg[] and aming[] written\n");
  dump.put("       fg[][] written\n");
  dump.put("       bfactf[] and bfactg[] written\n");
  dump.put(c_format(" nm2 = %d   ne2 = %d    nm32 = %d   wgt2 = %d   sym2 = %d\n", h.nm2, h.ne2, h.nm32, h.wgt2,
                         h.sym2));
  for (const Mat3Record& r : record.mat3) {
    dump.put("BASIS: writing QUANT (scratch1)\n");
    dump.put(c_format("  km32= %d, m= %d, nm43= %d, ne3= %d\n", r.km32, r.m, r.nm43, r.ne3));
    for (int k = 1; k <= r.nm43; ++k)
      dump.put(c_format("  le43[%d]=%d, miso43[%d]=%d;  ", k, r.le43[at(k)], k, r.miso43[at(k)]));
    dump.put("\n");
    for (int i = 1; i <= r.ne3; ++i) dump.put(c_format("  agp[%d]=%d", i, r.agp[at(i)]));
    dump.put("\n");
    for (int g = 1; g <= groups; ++g) {
      for (int i = 1; i <= r.ne3; ++i) dump.put(c_format("  mg[%d][%d]=%d", g, i, r.mg[at(g)][at(i)]));
      dump.put("\n");
    }
    dump.put(c_format("scratch1 objects written = %d\n\n", BasisScratchWriter::object_count(r, groups)));
  }
}

} // namespace

std::string doubled_spin_text(int doubled)
{
  // 3 gives "3/2", 4 gives "2", and -3 gives "-3/2", because -3 % 2 is -1, not 0.
  return doubled % 2 == 0 ? std::to_string(doubled / 2) : std::to_string(doubled) + "/2";
}

int composite_multiplicity(int nuclei, int doubled_f)
{
  // n spin-1/2 nuclei form only doubled spins of n's parity up to n, so other inputs return 0. The
  // column is doubled_f/2 + 1, e.g. nuclei 3 with doubled_f 3 reads column 2.
  if (nuclei < 1 || nuclei > 9 || doubled_f < 0 || doubled_f > nuclei || (nuclei - doubled_f) % 2 != 0) return 0;
  return multiplicity_table[nuclei][doubled_f / 2 + 1];
}

PairCoefficients pair_coefficients(int f1, int f2)
{
  PairCoefficients c;
  // With a = f1+f2+2, d = |f1-f2| and g = f1(f1+2) - f2(f2+2): for f1 = f2 = 1, slot 1 (f = 2)
  // gets off = 4·12/(12·4·4) = 0.25 and diag = 0. The divisor 4f²-4 is never zero because f ≥ 2.
  const double a = f1 + f2 + 2;
  const double d = std::abs(f1 - f2);
  const double g = static_cast<double>((f1 + 2) * f1 - (f2 + 2) * f2);
  for (int k = 1; k <= basis_coefficient_slots; ++k) {
    const int two_f = 2 * k;
    // Only even doubled pair spins get slots; slots outside the triangle range stay zero.
    if (two_f < d || two_f > f1 + f2) continue;
    const double f = two_f;
    c.off[at(k)] = (f * f - d * d) * (a * a - f * f) / ((4.0 * f * f - 4.0) * f * f * 4.0);
    c.diag[at(k)] = g / ((f + 2.0) * f);
  }
  return c;
}

GroupCheck check_basis_groups(const RunGroups& groups)
{
  const int n = groups.n;
  // No groups is accepted here; generate_basis later returns no_mat2 for it.
  if (n < 0 || n > basis_max_groups) return {BasisError::group_count, 0};
  if (n == 0) return {};
  const auto need = at(n + 1);
  const int s_count = groups.species_count;
  // Every per-group vector is 1-based, so it needs n + 1 entries.
  if (groups.nuclei.size() < need || groups.species.size() < need || groups.total_spin.size() < need ||
      groups.symmetry.size() < need || s_count < 1 || s_count > n || groups.species_spin.size() < at(s_count + 1))
    return {BasisError::invalid_group, 0};
  for (int g = 1; g <= n; ++g) {
    const int nuclei = groups.nuclei[at(g)];
    const int sp = groups.species[at(g)];
    const int previous = g == 1 ? 0 : groups.species[at(g - 1)];
    // Species numbers may only stay equal or rise by one from group to group, and group 1 must be
    // species 1.
    if (nuclei < 1 || (groups.symmetry[at(g)] != 1 && groups.symmetry[at(g)] != 2) || sp - previous < 0 ||
        sp - previous > 1 || sp < 1 || sp > s_count)
      return {BasisError::invalid_group, g};
    const int s = group_spin(groups, g);
    if (s < 1 || s > 9) return {BasisError::invalid_group, g};
    // Doubled spin above 1 means spin above 1/2; such a group may hold one nucleus only.
    if (s > 1 && nuclei > 1) return {BasisError::quadrupolar_group, g};
    // total_spin is the doubled largest composite spin, so it must equal s·nuclei and stay at most
    // 9.
    if (nuclei > 9 || groups.total_spin[at(g)] != s * nuclei || groups.total_spin[at(g)] > 9)
      return {BasisError::invalid_group, g};
  }
  // The last group must carry the highest species number, so every species has a group.
  if (groups.species[at(n)] != s_count) return {BasisError::invalid_group, n};
  return {};
}

PackingRadices packing_radices(const RunGroups& groups)
{
  PackingRadices r;
  const int n = groups.n;
  const int s_count = groups.species_count;
  r.misopa.assign(at(s_count + 1), 0);
  r.misopb.assign(at(s_count + 1), 0);
  r.last_group.assign(at(s_count + 1), 0);
  if (n < 1) return r;
  // A pair's largest doubled spin is the sum of both halves, 2·total_spin.
  auto largest_pair_spin = [&](int g) { return groups.total_spin[at(g)] * (is_pair(groups, g) ? 2 : 1); };
  for (int g = 1; g <= n; ++g) {
    const int sp = groups.species[at(g)];
    // misopa is the largest doubled M a species reaches: the sum of its groups' largest pair
    // spins.
    r.misopa[at(sp)] += largest_pair_spin(g);
    r.last_group[at(sp)] = g;
  }
  // Each weight is the next one times the next radix; the product must stay a 32-bit value.
  auto times = [&](std::int64_t weight, std::int64_t radix) {
    // Once overflow is set, all later weights and both ranges stay 0; basis() fails on the flag.
    if (weight > int_max / radix) r.overflow = true;
    return r.overflow ? 0 : weight * radix;
  };
  r.misopb[at(s_count)] = 1;
  for (int sp = s_count - 1; sp >= 1 && !r.overflow; --sp)
    r.misopb[at(sp)] = static_cast<int>(times(r.misopb[at(sp + 1)], 2 * r.misopa[at(sp + 1)] + 1));
  if (!r.overflow) r.species_range = times(r.misopb[1], 2 * r.misopa[1] + 1);
  r.agpb[at(n)] = 1;
  for (int g = n - 1; g >= 1 && !r.overflow; --g)
    r.agpb[at(g)] = static_cast<int>(times(r.agpb[at(g + 1)], largest_pair_spin(g + 1) + 1));
  if (!r.overflow) r.agp_range = times(r.agpb[1], largest_pair_spin(1) + 1);
  return r;
}

bool packing_range_fits(std::int64_t range, int nm2)
{
  return range >= 0 && range <= int_max && nm2 >= 0 && range * nm2 <= int_max;
}

Combination first_combination(const RunGroups& groups)
{
  Combination c;
  for (int g = 1; g <= groups.n; ++g) {
    // Each half starts at its largest composite spin; non-pair groups keep f2 = 0.
    c.f1[at(g)] = groups.total_spin[at(g)];
    c.f2[at(g)] = is_pair(groups, g) ? groups.total_spin[at(g)] : 0;
  }
  return c;
}

bool next_combination(const RunGroups& groups, Combination& c)
{
  for (int g = 1; g <= groups.n; ++g) {
    // Only spin-1/2 groups have more than one composite spin, so only they are stepped.
    if (group_spin(groups, g) != 1) continue;
    const int t = groups.total_spin[at(g)];
    int* halves[2] = {&c.f1[at(g)], &c.f2[at(g)]};
    for (int h = 0; h < (is_pair(groups, g) ? 2 : 1); ++h) {
      *halves[h] -= 2;
      if (*halves[h] >= 0) return true;
      *halves[h] = t;
    }
  }
  return false;
}

CombinationClass classify_combination(const RunGroups& groups, const Combination& c)
{
  CombinationClass cls;
  bool any_pair = false;
  bool all_equal = true;
  for (int g = 1; g <= groups.n; ++g) {
    if (!is_pair(groups, g)) continue;
    any_pair = true;
    // The first pair group with unequal halves decides the case; later pair groups are not
    // examined.
    if (c.f1[at(g)] > c.f2[at(g)]) {
      cls.skip = true;
      return cls;
    }
    if (c.f1[at(g)] < c.f2[at(g)]) {
      cls.weight = 2;
      all_equal = false;
      break;
    }
  }
  // sym2 is +1 only when at least one pair exists and every pair has equal halves.
  if (any_pair && all_equal) cls.sym2 = 1;
  std::int64_t weight = cls.weight;
  for (int g = 1; g <= groups.n; ++g) {
    const int nuclei = groups.nuclei[at(g)];
    // Groups of at most two nuclei, or of spin above 1/2, add no factor.
    if (group_spin(groups, g) != 1 || nuclei <= 2) continue;
    weight = saturating_multiply(weight, composite_multiplicity(nuclei, c.f1[at(g)]));
    if (is_pair(groups, g)) weight = saturating_multiply(weight, composite_multiplicity(nuclei, c.f2[at(g)]));
  }
  cls.weight = static_cast<int>(weight);
  return cls;
}

Mat2Header combination_header(const RunGroups& groups, const Combination& c)
{
  Mat2Header h;
  for (int g = 1; g <= groups.n; ++g) {
    const int f1 = c.f1[at(g)];
    // For non-pair groups f2 is 0, so amax = amin = f1 and the group has a single pair spin.
    const int f2 = is_pair(groups, g) ? c.f2[at(g)] : 0;
    h.f1[at(g)] = f1;
    h.f2[at(g)] = f2;
    h.amax[at(g)] = f1 + f2;
    h.amin[at(g)] = std::abs(f1 - f2);
    if (is_pair(groups, g)) {
      const PairCoefficients pc = pair_coefficients(f1, f2);
      h.off[at(g)] = pc.off;
      h.diag[at(g)] = pc.diag;
    }
  }
  return h;
}

Mat2Functions enumerate_mat2(const RunGroups& groups, const PackingRadices& radices, const Mat2Header& header,
                             int sym2)
{
  Mat2Functions out;
  const int n = groups.n;
  // pair_spin starts at amax. sign is the exchange sign, +1 at the top spin for pairs and 0 for
  // single groups, which the product skips.
  GroupInts pair_spin{};
  GroupInts sign{};
  for (int g = 1; g <= n; ++g) {
    pair_spin[at(g)] = header.amax[at(g)];
    sign[at(g)] = is_pair(groups, g) ? 1 : 0;
  }
  std::vector<std::int64_t> species_m(at(groups.species_count + 1));
  for (;;) {
    int product = 1;
    for (int g = 1; g <= n; ++g)
      if (is_pair(groups, g)) product *= sign[at(g)];
    // sym2 0 keeps every set of pair spins; otherwise only sets whose product of pair signs
    // matches sym2.
    if (sym2 == 0 || product == sym2) {
      std::int64_t count = 1;
      // The product is the number of m combinations; multiplying stops once it passes the limit,
      // so it cannot overflow.
      for (int g = 1; g <= n && count <= max_mat2_functions; ++g) count *= pair_spin[at(g)] + 1;
      if (count + static_cast<std::int64_t>(out.functions.size()) > max_mat2_functions) {
        out.error = BasisError::too_many_levels;
        return out;
      }
      std::int64_t pair_code = 0;
      // Mixed-radix code of the pair spins with the agpb weights.
      for (int g = 1; g <= n; ++g) pair_code += static_cast<std::int64_t>(radices.agpb[at(g)]) * pair_spin[at(g)];
      BasisFunction f;
      f.pair_code = static_cast<int>(pair_code);
      for (int g = 1; g <= n; ++g) f.m[at(g)] = pair_spin[at(g)];
      for (;;) {
        std::fill(species_m.begin(), species_m.end(), 0);
        f.total_m = 0;
        for (int g = 1; g <= n; ++g) {
          f.total_m += f.m[at(g)];
          species_m[at(groups.species[at(g)])] += f.m[at(g)];
        }
        std::int64_t code = 0;
        for (int sp = 1; sp <= groups.species_count; ++sp)
          code += (radices.misopa[at(sp)] + species_m[at(sp)]) * radices.misopb[at(sp)];
        f.species_code = static_cast<int>(code);
        out.functions.push_back(f);
        // Group 1 changes fastest.
        int g = 1;
        for (; g <= n; ++g) {
          // m steps down by 2 from +pair_spin to -pair_spin. After the last combination g passes n
          // and the inner loop ends.
          f.m[at(g)] -= 2;
          if (f.m[at(g)] >= -pair_spin[at(g)]) break;
          f.m[at(g)] = pair_spin[at(g)];
        }
        if (g > n) break;
      }
    }
    // Next set of pair spins; each step down flips the pair's exchange sign.
    int g = 1;
    // Pairs step from amax down to amin by 2. A pair with f1 = f2 = 1 gives spin 2 with sign +1,
    // then 0 with sign -1; sym2 = +1 keeps the first and -1 the second.
    for (; g <= n; ++g) {
      if (!is_pair(groups, g)) continue;
      pair_spin[at(g)] -= 2;
      sign[at(g)] = -sign[at(g)];
      if (pair_spin[at(g)] >= header.amin[at(g)]) break;
      pair_spin[at(g)] = header.amax[at(g)];
      sign[at(g)] = 1;
    }
    if (g > n) break;
  }
  return out;
}

void sort_functions(std::vector<BasisFunction>& functions)
{
  // Larger total M comes first, then larger species code. The swaps can reorder functions with
  // equal keys.
  auto ahead = [](const BasisFunction& a, const BasisFunction& b) {
    return a.total_m > b.total_m || (a.total_m == b.total_m && a.species_code > b.species_code);
  };
  std::vector<std::size_t> order(functions.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < order.size(); ++j)
      if (ahead(functions[order[j]], functions[order[best]])) best = j;
    std::swap(order[i], order[best]);
  }
  std::vector<BasisFunction> sorted;
  sorted.reserve(functions.size());
  for (std::size_t i : order) sorted.push_back(functions[i]);
  functions = std::move(sorted);
}

Mat2Blocks block_functions(const std::vector<BasisFunction>& sorted, int groups)
{
  Mat2Blocks out;
  const std::size_t total = sorted.size();
  std::size_t begin = 0;
  while (begin < total) {
    std::size_t end = begin;
    while (end < total && sorted[end].total_m == sorted[begin].total_m) ++end;
    const int ne3 = static_cast<int>(end - begin);
    if (ne3 > max_mat3_functions) {
      out.error = BasisError::too_many_functions;
      return out;
    }
    Mat3Record r;
    // mat(3) records are numbered from 1 within their mat(2).
    r.km32 = static_cast<int>(out.mat3.size()) + 1;
    r.m = sorted[begin].total_m;
    r.ne3 = ne3;
    // Slot 0 holds 0 and each later slot holds the end offset of a mat(4) within the mat(3).
    // Species codes 7, 7, 4 give le43 = {0, 2, 3} and miso43 = {0, 7, 4}.
    r.le43.push_back(0);
    r.miso43.push_back(0);
    std::int64_t squares = 0;
    for (std::size_t i = begin; i < end;) {
      std::size_t j = i;
      while (j < end && sorted[j].species_code == sorted[i].species_code) ++j;
      const std::int64_t size = static_cast<std::int64_t>(j - i);
      squares += size * size;
      r.le43.push_back(static_cast<int>(j - begin));
      r.miso43.push_back(sorted[i].species_code);
      // The limits are checked as each mat(4) is appended, so the first offending block stops the
      // cut.
      if (static_cast<int>(r.le43.size()) - 1 > max_mat4_per_mat3 || size > max_mat4_functions ||
          squares > max_mat3_elements) {
        out.error = BasisError::block_limit;
        return out;
      }
      i = j;
    }
    r.nm43 = static_cast<int>(r.le43.size()) - 1;
    // agp and mg are 1-based over functions, with slot 0 unused.
    r.agp.assign(at(ne3 + 1), 0);
    r.mg.assign(at(groups + 1), std::vector<int>(at(ne3 + 1), 0));
    for (int i = 1; i <= ne3; ++i) {
      const BasisFunction& f = sorted[begin + at(i - 1)];
      r.agp[at(i)] = f.pair_code;
      for (int g = 1; g <= groups; ++g) r.mg[at(g)][at(i)] = f.m[at(g)];
    }
    out.mat3.push_back(std::move(r));
    begin = end;
  }
  return out;
}

std::vector<std::int64_t> count_transitions(const std::vector<Mat3Record>& mat3, const PackingRadices& radices,
                                            int species_count)
{
  std::vector<std::int64_t> counts(at(species_count + 1), 0);
  // Only neighbouring mat(3) records are paired. Sorting puts the higher total M first, so k is
  // the upper record.
  for (std::size_t k = 0; k + 1 < mat3.size(); ++k) {
    const Mat3Record& upper = mat3[k];
    const Mat3Record& lower = mat3[k + 1];
    for (int u = 1; u <= upper.nm43; ++u)
      for (int l = 1; l <= lower.nm43; ++l) {
        const std::int64_t diff = static_cast<std::int64_t>(upper.miso43[at(u)]) - lower.miso43[at(l)];
        for (int sp = 1; sp <= species_count; ++sp) {
          // A difference of exactly 2·misopb[sp] means species sp is one quantum higher. The
          // weights strictly decrease by species, so at most one species matches.
          if (diff != 2 * static_cast<std::int64_t>(radices.misopb[at(sp)])) continue;
          const std::int64_t size_u = upper.block_last(u) - upper.block_first(u) + 1;
          const std::int64_t size_l = lower.block_last(l) - lower.block_first(l) + 1;
          counts[at(sp)] += size_u * size_l;
          break;
        }
      }
  }
  return counts;
}

std::vector<double> species_intensity(const RunGroups& groups)
{
  std::vector<double> out(at(groups.species_count + 1), 0.0);
  // The number of nuclear spin states of the whole system, exactly while it fits 64 bits.
  std::uint64_t states = 1;
  bool exact = true;
  long double states_ld = 1.0L;
  for (int g = 1; g <= groups.n; ++g) {
    const int s = group_spin(groups, g);
    // Pair groups count the nuclei of both halves.
    const int nuclei = groups.nuclei[at(g)] * groups.symmetry[at(g)];
    for (int i = 0; i < nuclei; ++i) {
      // exact turns false on the first overflow, while the long double product keeps going as the
      // fallback.
      exact = exact && !__builtin_mul_overflow(states, static_cast<std::uint64_t>(s + 1), &states);
      states_ld *= s + 1;
    }
  }
  for (int sp = 1; sp <= groups.species_count; ++sp) {
    std::uint64_t sum = 0;
    for (int g = 1; g <= groups.n; ++g) {
      if (groups.species[at(g)] != sp) continue;
      const int s = group_spin(groups, g);
      // With doubled spin s, s(s+2) is four times I(I+1) for I = s/2.
      sum += static_cast<std::uint64_t>(groups.nuclei[at(g)] * groups.symmetry[at(g)] * s * (s + 2));
    }
    std::uint64_t product = 0;
    // The exact path truncates with integer division; the fallback floors the long double
    // quotient.
    if (exact && !__builtin_mul_overflow(states, sum, &product))
      out[at(sp)] = static_cast<double>(product / 6);
    else
      out[at(sp)] = static_cast<double>(std::floor(states_ld * static_cast<long double>(sum) / 6.0L));
  }
  return out;
}

BasisError generate_basis(const RunGroups& groups, const PackingRadices& radices,
                          const std::function<bool(const Mat2Record&)>& emit, BasisTotals& totals)
{
  totals = BasisTotals{};
  totals.transitions.assign(at(groups.species_count + 1), 0);
  if (groups.n < 1) return BasisError::no_mat2;
  Combination c = first_combination(groups);
  do {
    const CombinationClass cls = classify_combination(groups, c);
    // continue in a do-while still evaluates the condition, so next_combination advances past a
    // skipped combination.
    if (cls.skip) continue;
    Mat2Header base = combination_header(groups, c);
    base.wgt2 = cls.weight;
    // Equal halves everywhere: the symmetric functions first, then the antisymmetric ones.
    const int passes = cls.sym2 == 1 ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      // Pass 0 uses the class's sym2 (0 or +1); the optional second pass takes the antisymmetric
      // functions.
      const int sym2 = pass == 0 ? cls.sym2 : -1;
      Mat2Functions fns = enumerate_mat2(groups, radices, base, sym2);
      if (fns.error != BasisError::none) return fns.error;
      sort_functions(fns.functions);
      int nm32 = 0;
      for (std::size_t i = 0; i < fns.functions.size(); ++i)
        if (i == 0 || fns.functions[i].total_m != fns.functions[i - 1].total_m) ++nm32;
      // A single M value holds no transitions.
      if (nm32 <= 1) continue;
      Mat2Blocks blocks = block_functions(fns.functions, groups.n);
      if (blocks.error != BasisError::none) return blocks.error;
      Mat2Record record;
      record.header = base;
      // nm2 numbers only the records actually emitted, from 1.
      record.header.nm2 = ++totals.nm2;
      record.header.ne2 = static_cast<int>(fns.functions.size());
      record.header.nm32 = nm32;
      record.header.sym2 = sym2;
      record.mat3 = std::move(blocks.mat3);
      for (const Mat3Record& r : record.mat3)
        for (int k = 1; k <= r.nm43; ++k) {
          const std::int64_t size = r.block_last(k) - r.block_first(k) + 1;
          totals.u3 += size * size;
          totals.e3 += size;
        }
      const auto counts = count_transitions(record.mat3, radices, groups.species_count);
      for (int sp = 1; sp <= groups.species_count; ++sp) totals.transitions[at(sp)] += counts[at(sp)];
      // Records emitted before a failed write stay in the scratch file.
      if (!emit(record)) return BasisError::scratch_io;
    }
  } while (next_combination(groups, c));
  return totals.nm2 == 0 ? BasisError::no_mat2 : BasisError::none;
}

int basis(Workspace& ws, const RunGroups& groups, BasisOutput& out, const BasisOptions& options)
{
  out = BasisOutput{};
  BasisScratchWriter scratch;
  // The scratch file is opened before the checks so every failure path can close it through
  // fail().
  if (!scratch.open(ws.work_dir / "scratch.1", groups.n)) {
    append_report(ws, "SIMULATION: basis(): ERROR: cannot create scratch file scratch.1\n");
    return -1;
  }
  // Reports the error text when there is any, closes the scratch file and returns -1.
  auto fail = [&](BasisError error, int group = 0) {
    const std::string text = error_text(error, groups, group);
    if (!text.empty()) append_report(ws, text);
    scratch.close();
    return -1;
  };

  const GroupCheck check = check_basis_groups(groups);
  if (check.error != BasisError::none) return fail(check.error, check.group);
  out.radices = packing_radices(groups);
  if (out.radices.overflow) return fail(BasisError::packing_overflow);

  std::optional<DumpFile> dump;
  if (options.debug) {
    dump.emplace(ws.work_dir / "quant_bas.txt");
    dump_setup(*dump, groups, out.radices);
  }

  const BasisError error = generate_basis(
    groups, out.radices,
    [&](const Mat2Record& record) {
      if (dump) dump_mat2(*dump, record, groups.n);
      return scratch.write(record);
    },
    out.totals);
  if (error != BasisError::none) return fail(error);
  // A failed close is reported as scratch_io.
  if (!scratch.close()) return fail(BasisError::scratch_io);

  out.packing_range = out.radices.species_range;
  // Level numbers range·nm2 + code must fit in an int for the later stages.
  if (!packing_range_fits(out.packing_range, out.totals.nm2)) return fail(BasisError::packing_overflow);

  out.intensity_value = species_intensity(groups);
  out.intensity.assign(out.intensity_value.size(), 0);
  // The reported integer intensity is clamped at INT_MAX; intensity_value keeps the unclamped
  // figure.
  for (std::size_t sp = 1; sp < out.intensity_value.size(); ++sp)
    out.intensity[sp] = out.intensity_value[sp] >= static_cast<double>(INT_MAX)
                          ? INT_MAX
                          : static_cast<int>(out.intensity_value[sp]);

  std::string report = "\nBasis functions generated, transition information:\n\n";
  for (int sp = 1; sp <= groups.species_count; ++sp)
    report += c_format("   Species %2d,  up to %7d transitions, intensity %7d\n", sp,
                            saturate(out.totals.transitions[at(sp)]), out.intensity[at(sp)]);
  report += c_format("\n   Total size of U3 matrix = %d double words\n", saturate(out.totals.u3));
  report += c_format("   Total sixe of E3 matrix = %d double words\n", saturate(out.totals.e3));
  append_report(ws, report);

  // Each store is sized from the totals plus one.
  out.eigenvectors = dvector(ws.platform, 1, static_cast<long>(out.totals.u3) + 1);
  out.energies = dvector(ws.platform, 1, static_cast<long>(out.totals.e3) + 1);
  out.companion_1 = matrix(ws.platform, 1, static_cast<long>(out.totals.e3) + 1, 1, 2);
  out.companion_2 = matrix(ws.platform, 1, static_cast<long>(out.totals.e3) + 1, 1, 2);
  return 0;
}

} // namespace vt
