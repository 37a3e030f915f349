/*
 * Builds and diagonalizes the spin Hamiltonian block by block for one calculation. hamil walks the
 * mat(2) records of scratch.1, and for each mat(3) record decode_spins unpacks every basis
 * function's doubled pair spin F and z-component m per group. For each mat(4) block, element_terms
 * lists the shift, J and D terms of each upper-triangle element, and element_value sums them with
 * the working couplings WJ and WD. eigen diagonalizes the block, largest level first; its levels
 * go to scratch.2 and to the BasisOutput stores, whose positions run across all blocks. With
 * derivatives, each element's terms become per-parameter coefficients through ParameterLinks and
 * are combined with the eigenvectors into dE/dp records for scratch.3.
 */
#include "sim/hamil.h"

#include "core/workspace.h"
#include "sim/eigen.h"
#include "sim/hamil_scratch.h"
#include "sim/dump_file.h"
#include "sim/sim_report.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace vt {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

bool is_pair(const HamilSystem& s, int g) { return s.pair[at(g)] != 0; }

void add(std::vector<HamilTerm>& terms, HamilTermKind kind, int a, int b, double coefficient)
{
  // Zero coefficients are dropped, so an element whose terms all vanish yields an empty list and
  // no collected coefficients.
  if (coefficient != 0.0) terms.push_back({kind, a, b, coefficient});
}

// Couplings between the halves' differences of two pair groups sit below the diagonal.
void add_difference(std::vector<HamilTerm>& terms, int g, int h, double j_coefficient, double d_coefficient)
{
  // The larger group is the row, so these terms read WJ and WD below the diagonal, while the z-z
  // products of diagonal_terms read above it.
  add(terms, HamilTermKind::j, std::max(g, h), std::min(g, h), j_coefficient);
  add(terms, HamilTermKind::d, std::max(g, h), std::min(g, h), d_coefficient);
}

void diagonal_terms(const HamilSystem& s, const Mat2Header& h, const GroupInts& F, const GroupInts& m,
                    std::vector<HamilTerm>& terms)
{
  for (int g = 1; g <= s.n; ++g) {
    const double mg = m[at(g)];
    const double fg = F[at(g)];
    // m is doubled, so mg * 0.5 is the z-component: m = -1 gives -0.5 times the shift.
    add(terms, HamilTermKind::shift, g, 0, mg * 0.5);
    if (is_pair(s, g)) {
      // The halves' coupling, up to a constant of the mat(2): (F^2 - F1^2 - F2^2) / 2.
      const double c = (fg + 2.0) * fg * 0.125;
      // Example: F = 2 gives c = 4 * 2 * 0.125 = 1 for J and 2 for D.
      add(terms, HamilTermKind::j, g, g, c);
      add(terms, HamilTermKind::d, g, g, 2.0 * c);
    } else {
      // A non-pair group adds to its own D through m squared: m = 2 gives 4 * 0.375 = 1.5.
      add(terms, HamilTermKind::d, g, g, mg * mg * 0.375);
    }
    for (int k = 1; k < g; ++k) {
      // Product of the two z-components, for example m = 1 and -1 give -0.25; with k < g it reads
      // the element above the diagonal.
      const double zz = mg * m[at(k)] * 0.25;
      add(terms, HamilTermKind::j, k, g, zz);
      add(terms, HamilTermKind::d, k, g, 2.0 * zz);
      if (is_pair(s, g) && is_pair(s, k)) {
        // Within a pair spin the difference of the halves is diag(F) times the total spin.
        const double c = h.diag_factor(F[at(k)], k) * h.diag_factor(F[at(g)], g) * zz;
        // Placed at [g][k] with g > k, below the diagonal.
        add(terms, HamilTermKind::j, g, k, c);
        add(terms, HamilTermKind::d, g, k, 2.0 * c);
      }
    }
  }
}

// The side of a pair group whose pair spin changes between two functions.
struct PairStep {
  int larger = 0;  // doubled pair spin of the function with the larger one
  int m_large = 0; // z-component there
  int m_small = 0; // z-component in the function with the smaller pair spin
  // The z-component of the group differs between the two functions.
  bool flips() const { return m_small != m_large; }
  // The function with the smaller pair spin has m one quantum (2 doubled) higher.
  bool rises() const { return m_small == m_large + 2; }
  // Squared matrix element of the halves' difference between the two pair spins: of its
  // z-component when m stays, of its raising or lowering part when m moves by one quantum.
  double squared(const Mat2Header& h, int g) const
  {
    const double f = larger;
    const double ml = m_large;
    // Example: larger = 4, m_large = 2 gives q = 12 without a flip, 0 for a rise and 24 for a
    // fall, each then scaled by off_factor.
    double q = f * f - ml * ml;
    if (flips()) q = rises() ? (f - ml - 2.0) * (f - ml) : (f + ml - 2.0) * (f + ml);
    return q * h.off_factor(larger, g);
  }
};

PairStep pair_step(int g, const GroupInts& Fi, const GroupInts& mi, const GroupInts& Fj, const GroupInts& mj)
{
  // Callers pass only groups whose F differs between the functions, so one side is strictly
  // larger.
  const bool i_larger = Fi[at(g)] > Fj[at(g)];
  PairStep p;
  p.larger = i_larger ? Fi[at(g)] : Fj[at(g)];
  p.m_large = i_larger ? mi[at(g)] : mj[at(g)];
  p.m_small = i_larger ? mj[at(g)] : mi[at(g)];
  return p;
}

} // namespace

HamilSystem hamil_system(const RunGroups& groups, const RunCouplings& couplings, const PackingRadices& radices)
{
  HamilSystem s;
  s.n = std::clamp(groups.n, 0, max_groups);
  for (int g = 1; g <= s.n; ++g) {
    const bool pair = groups.symmetry[at(g)] == 2;
    s.pair[at(g)] = pair ? 1 : 0;
    s.agpb[at(g)] = radices.agpb[at(g)];
    // F of group g is a digit 0..radix - 1 of the packed code; total_spin 3 gives radix 7 for a
    // pair group and 4 otherwise.
    s.radix[at(g)] = groups.total_spin[at(g)] * (pair ? 2 : 1) + 1;
    s.shift[at(g)] = groups.shift[at(g)];
  }
  s.WJ = couplings.WJ;
  s.WD = couplings.WD;
  return s;
}

bool decode_spins(const HamilSystem& s, const Mat2Header& h, const Mat3Record& r, Mat3Spins& out)
{
  // The outputs are sized first; on failure they keep whatever had been decoded.
  out.F.assign(at(r.ne3) + 1, GroupInts{});
  out.m.assign(at(r.ne3) + 1, GroupInts{});
  // agp must cover functions 1..ne3 and mg groups 1..n, otherwise the record is rejected.
  if (static_cast<int>(r.agp.size()) < r.ne3 + 1 || static_cast<int>(r.mg.size()) < s.n + 1) return false;
  for (int i = 1; i <= r.ne3; ++i) {
    const long long code = r.agp[at(i)];
    long long again = 0;
    int total_m = 0;
    for (int g = 1; g <= s.n; ++g) {
      if (s.agpb[at(g)] < 1 || s.radix[at(g)] < 1 || code < 0) return false;
      // Example: agpb 1 and 3, radix 3 for both groups and code 7 give F = 7 % 3 = 1 for group 1
      // and (7 / 3) % 3 = 2 for group 2. Recomposing gives 1 * 1 + 3 * 2 = 7, which matches the
      // code.
      const int F = static_cast<int>((code / s.agpb[at(g)]) % s.radix[at(g)]);
      const int m = r.mg[at(g)][at(i)];
      // F must lie in the header's range with amin's parity, and m in -F..F with F's parity.
      if (F < h.amin[at(g)] || F > h.amax[at(g)] || (F - h.amin[at(g)]) % 2 != 0 || m < -F || m > F ||
          (F - m) % 2 != 0)
        return false;
      again += static_cast<long long>(s.agpb[at(g)]) * F;
      total_m += m;
      out.F[at(i)][at(g)] = F;
      out.m[at(i)][at(g)] = m;
    }
    // Recomposing catches digits beyond the groups, and the z-components must add up to the
    // record's total m.
    if (again != code || total_m != r.m) return false;
  }
  return true;
}

void element_terms(const HamilSystem& s, const Mat2Header& h, const Mat3Spins& spins, int i, int j,
                   std::vector<HamilTerm>& terms)
{
  terms.clear();
  const GroupInts& Fi = spins.F[at(i)];
  const GroupInts& Fj = spins.F[at(j)];
  const GroupInts& mi = spins.m[at(i)];
  const GroupInts& mj = spins.m[at(j)];
  if (i == j) {
    diagonal_terms(s, h, Fi, mi, terms);
    return;
  }

  int changed_F[3];
  int n_changed_F = 0;
  int changed_m[3];
  int n_changed_m = 0;
  // At most two groups may differ in F and at most two in m; a third difference returns no terms,
  // a zero element.
  for (int g = 1; g <= s.n; ++g) {
    if (Fi[at(g)] != Fj[at(g)]) {
      if (n_changed_F == 2) return;
      changed_F[n_changed_F++] = g;
    }
    if (mi[at(g)] != mj[at(g)]) {
      if (n_changed_m == 2) return;
      changed_m[n_changed_m++] = g;
    }
  }

  auto flip_root = [&](int g) {
    const double f = Fi[at(g)];
    // Example: f = 1 with mi = 1 and mj = -1 gives sqrt(3 + 1) = 2.
    return std::sqrt((f + 2.0) * f - static_cast<double>(mi[at(g)]) * mj[at(g)]);
  };

  if (n_changed_F == 0) {
    // Flip-flop of two groups within their pair spins.
    if (n_changed_m != 2) return;
    const int k = changed_m[0];
    const int g = changed_m[1];
    const int dg = mj[at(g)] - mi[at(g)];
    // Both m changes must be one quantum and opposite, which keeps the total m.
    if (std::abs(dg) != 2 || mj[at(k)] - mi[at(k)] != -dg) return;
    // For two spin-1/2 groups both roots are 2, so x = 0.5 and the element is 0.5 J - 0.5 D.
    const double x = flip_root(g) * flip_root(k) * 0.125;
    add(terms, HamilTermKind::j, k, g, x);
    add(terms, HamilTermKind::d, k, g, -x);
    if (is_pair(s, g) && is_pair(s, k)) {
      const double y = x * h.diag_factor(Fi[at(k)], k) * h.diag_factor(Fi[at(g)], g);
      add_difference(terms, g, k, y, -y);
    }
    return;
  }

  // A pair spin changes only through the difference of the halves, which couples to the
  // difference of another pair group's halves.
  for (int c = 0; c < n_changed_F; ++c) {
    const int g = changed_F[c];
    // Every changed pair spin must belong to a pair group and move by one unit (2 doubled);
    // otherwise the element is zero.
    if (!is_pair(s, g) || std::abs(Fi[at(g)] - Fj[at(g)]) != 2) return;
  }

  if (n_changed_F == 1) {
    const int g = changed_F[0];
    const PairStep step = pair_step(g, Fi, mi, Fj, mj);
    const double f = step.squared(h, g);
    if (!step.flips()) {
      // Its z-part meets the z-part of every other pair group's difference; a z-z product
      // takes J + 2D, as on the diagonal.
      if (n_changed_m != 0 || f == 0.0) return;
      const double root = std::sqrt(f);
      for (int k = 1; k <= s.n; ++k) {
        if (k == g || !is_pair(s, k)) continue;
        // The other group's difference enters through diag_factor times its z-component m / 2.
        const double z = root * h.diag_factor(Fi[at(k)], k) * mi[at(k)] * 0.5;
        add_difference(terms, g, k, z, 2.0 * z);
      }
      return;
    }
    // Its raising or lowering part meets the opposite part of one pair group at equal pair spin.
    if (std::abs(step.m_small - step.m_large) != 2 || n_changed_m != 2) return;
    // k is the other group whose m changed; it must be a pair group with the opposite change.
    const int k = changed_m[0] == g ? changed_m[1] : changed_m[0];
    if (!is_pair(s, k) || mj[at(k)] - mi[at(k)] != -(mj[at(g)] - mi[at(g)])) return;
    // The sign follows the direction of the flip at g: + when the side with the smaller pair spin
    // has the higher m.
    const double sign = step.rises() ? 0.5 : -0.5;
    // Example: flip_root(k) = 2 and f = 16 give sqrt(4 * 16 * 0.25) = 4, then the sign's 0.5 and
    // diag_factor scale it.
    const double e = sign * std::sqrt(flip_root(k) * flip_root(k) * f * 0.25) * h.diag_factor(Fi[at(k)], k);
    add_difference(terms, g, k, e, -e);
    return;
  }

  // Two pair groups change their pair spins together; nothing else may change.
  const int g = changed_F[0];
  const int k = changed_F[1];
  for (int c = 0; c < n_changed_m; ++c)
    if (changed_m[c] != g && changed_m[c] != k) return;
  const PairStep sg = pair_step(g, Fi, mi, Fj, mj);
  const PairStep sk = pair_step(k, Fi, mi, Fj, mj);
  const double product = sg.squared(h, g) * sk.squared(h, k);
  // Neither m moves: a z-z product taking J + 2D, as on the diagonal.
  if (!sg.flips() && !sk.flips()) {
    const double e = std::sqrt(product);
    add_difference(terms, g, k, e, 2.0 * e);
    return;
  }
  // Otherwise both groups must flip by one quantum in opposite directions, keeping the total m.
  if (!sg.flips() || !sk.flips() || std::abs(sg.m_small - sg.m_large) != 2 ||
      mj[at(k)] - mi[at(k)] != -(mj[at(g)] - mi[at(g)]))
    return;
  // Pair-spin steps in the same direction give +, opposite directions give -.
  const double sign = sg.rises() == sk.rises() ? 0.5 : -0.5;
  const double e = sign * std::sqrt(product);
  add_difference(terms, g, k, e, -e);
}

double element_value(const HamilSystem& s, const std::vector<HamilTerm>& terms)
{
  // Each coefficient times the stage's shift or working coupling element; an empty list gives 0.
  double v = 0.0;
  for (const HamilTerm& t : terms) {
    switch (t.kind) {
    case HamilTermKind::shift: v += t.coefficient * s.shift[at(t.a)]; break;
    case HamilTermKind::j: v += t.coefficient * s.WJ[at(t.a)][at(t.b)]; break;
    case HamilTermKind::d: v += t.coefficient * s.WD[at(t.a)][at(t.b)]; break;
    }
  }
  return v;
}

namespace {

// Which varied parameters each shift and working coupling element depends on, and how much.
// Parameters are couplings as the file gives them; between two pair groups the working mean
// and half difference each take half of J[a][b] and of +-J[b][a].
struct ParameterLink {
  // Parameter number, 1-based.
  int k = 0;
  // Scale of dp_k within this shift or element.
  double factor = 1.0;
};
struct ParameterLinks {
  int count = 0;
  std::array<std::vector<ParameterLink>, max_groups + 1> shift;
  std::array<std::array<std::vector<ParameterLink>, max_groups + 1>, max_groups + 1> j;
  std::array<std::array<std::vector<ParameterLink>, max_groups + 1>, max_groups + 1> d;

  // Shift terms fall through to the shift table of their group a.
  const std::vector<ParameterLink>& of(const HamilTerm& t) const
  {
    switch (t.kind) {
    case HamilTermKind::j: return j[at(t.a)][at(t.b)];
    case HamilTermKind::d: return d[at(t.a)][at(t.b)];
    case HamilTermKind::shift: break;
    }
    return shift[at(t.a)];
  }
};

ParameterLinks parameter_links(const ParameterMap& map, int param_count, const HamilSystem& s)
{
  ParameterLinks links;
  links.count = std::clamp(std::min(param_count, static_cast<int>(map.entries.size()) - 1), 0, max_varied_parameters);
  auto valid = [&](int g) { return g >= 1 && g <= s.n; };
  for (int k = 1; k <= links.count; ++k) {
    const ParamMapEntry& e = map.entries[at(k)];
    const int a = e.group1;
    const int b = e.group2;
    if (e.kind == ParamKind::shift) {
      if (valid(a)) links.shift[at(a)].push_back({k, 1.0});
      continue;
    }
    if (!valid(a) || !valid(b)) continue;
    auto& table = e.kind == ParamKind::j ? links.j : links.d;
    // Within one group, or unless both groups are pairs, both sides of the diagonal take the
    // parameter with factor 1, so a term at either position finds it.
    if (a == b || !(is_pair(s, a) && is_pair(s, b))) {
      table[at(a)][at(b)].push_back({k, 1.0});
      if (a != b) table[at(b)][at(a)].push_back({k, 1.0});
      continue;
    }
    // Between pair groups the mean above the diagonal takes half of each file element, and the
    // half difference below takes plus half of J[lo][hi] and minus half of J[hi][lo]. Example: a
    // parameter for J[3][1] links to [1][3] with 0.5 and to [3][1] with -0.5.
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    table[at(lo)][at(hi)].push_back({k, 0.5});
    table[at(hi)][at(lo)].push_back({k, a < b ? 0.5 : -0.5});
  }
  return links;
}

class HamilStage {
public:
  HamilStage(Workspace& ws, const RunGroups& groups, const RunCouplings& couplings, BasisOutput& basis, bool no_dump,
             bool derivatives)
    : ws_(ws), groups_(groups), couplings_(couplings), basis_(basis), no_dump_(no_dump), derivatives_(derivatives),
      debug_(ws.sim.debug)
  {
  }

  int run();
  // Positions start at 1, so u3_pos_ - 1 entries have been stored; clamped to fit an int.
  int u3_used() const { return static_cast<int>(std::min<long>(u3_pos_ - 1, INT_MAX)); }

private:
  int fail(const std::string& text)
  {
    SimReport(ws_).put(text);
    return -1;
  }
  int damaged() { return fail("SIMULATION: hamil(): ERROR: cannot read scratch file scratch.1\n"); }
  int cannot_write(const char* name)
  {
    return fail(c_format("SIMULATION: hamil(): ERROR: cannot write scratch file %s\n", name));
  }

  int mat2(const Mat2Record& record);
  int mat4(const Mat2Record& record, const Mat3Record& block, int k, Mat3Levels& levels);
  void collect_coefficients(int row, int col);
  int energy_derivatives(const Mat3Record& block, int k, int size);

  void dump_mat2_header(const Mat2Header& h);
  void dump_mat3(const Mat3Record& r);
  void dump_levels(const Mat3Record& r, const Mat3Levels& levels);

  Workspace& ws_;
  const RunGroups& groups_;
  const RunCouplings& couplings_;
  BasisOutput& basis_;
  bool no_dump_;
  bool derivatives_;
  bool debug_;

  HamilSystem system_;
  PackingRadices radices_;
  ParameterLinks links_;
  Mat3Spins spins_;
  std::vector<HamilTerm> terms_;

  DoubleMatrix h_;
  DoubleVector d_;
  DoubleVector e_;

  LevelScratchWriter levels_out_;
  EnergyDerivativeWriter derivatives_out_;
  CoefficientSpill spill_;

  // Coefficients of the current block, when it is small enough to keep them here.
  bool spilling_ = false;
  std::vector<int> coefficient_rows_;
  std::vector<int> coefficient_cols_;
  std::vector<double> coefficients_;  // parameters per element, parameter 1 first
  std::vector<double> element_c_;     // 0..parameters - 1 for the element being built
  std::vector<double> de_;            // [k - 1][i - 1]: dE_i / dp_k of the block

  // Next 1-based positions in the energy and eigenvector stores, running across all blocks of the
  // run.
  long e3_pos_ = 1;
  long u3_pos_ = 1;

  std::optional<DumpFile> quant_;
  std::optional<DumpFile> energies_;
  std::optional<DumpFile> matdump_;
};

int HamilStage::run()
{
  // The group count must fit max_groups and match the couplings, and check_basis_groups must pass,
  // before radices are computed.
  const bool sound = groups_.n >= 1 && groups_.n <= max_groups && couplings_.n == groups_.n &&
                     check_basis_groups(groups_).error == BasisError::none;
  if (sound) radices_ = packing_radices(groups_);
  if (!sound || radices_.overflow)
    return fail("SIMULATION: hamil(): ERROR: the groups of the spin system cannot be handled\n");
  system_ = hamil_system(groups_, couplings_, radices_);
  // Without derivatives the parameter count is 0, so there are no links, no coefficients and no
  // scratch.3.
  links_ = parameter_links(ws_.sim.map, derivatives_ ? ws_.sim.param_count : 0, system_);

  BasisScratchReader reader(ws_.work_dir / "scratch.1");
  // scratch.1 must hold as many groups as this run.
  if (!reader.is_open() || reader.groups() != groups_.n) return damaged();
  if (!levels_out_.open(ws_.work_dir / "scratch.2")) return cannot_write("scratch.2");
  if (derivatives_ && !derivatives_out_.open(ws_.work_dir / "scratch.3", links_.count))
    return cannot_write("scratch.3");

  // Allocated once at the largest block size; each block uses the leading size x size part. An
  // AllocationFailed thrown during the run becomes -1 in hamil.
  h_ = matrix(ws_.platform, 1, max_mat4_functions, 1, max_mat4_functions);
  d_ = dvector(ws_.platform, 1, max_mat4_functions);
  e_ = dvector(ws_.platform, 1, max_mat4_functions);
  element_c_.assign(at(links_.count), 0.0);
  // One stretch of max_mat4_functions values per parameter.
  de_.assign(at(links_.count) * max_mat4_functions, 0.0);

  if (debug_) {
    quant_.emplace(ws_.work_dir / "quant_hamil.txt");
    matdump_.emplace(ws_.work_dir / "matdump.txt");
    if (!no_dump_) energies_.emplace(ws_.work_dir / "energies.txt");
  }

  for (;;) {
    Mat2Record record;
    const ScratchRead got = reader.next(record);
    // end finishes the loop normally; a malformed record is reported as unreadable scratch.1.
    if (got == ScratchRead::end) break;
    if (got == ScratchRead::malformed) return damaged();
    if (quant_) quant_->put("HAMIL: reading quant\n");
    if (const int code = mat2(record); code != 0) return code;
  }
  // A failed close counts as a write failure.
  if (!levels_out_.close()) return cannot_write("scratch.2");
  if (derivatives_ && !derivatives_out_.close()) return cannot_write("scratch.3");
  return 0;
}

int HamilStage::mat2(const Mat2Record& record)
{
  const Mat2Header& h = record.header;
  dump_mat2_header(h);
  for (const Mat3Record& r : record.mat3) {
    dump_mat3(r);
    // Fills spins_ for every function of this mat(3); the element terms of all its blocks read it.
    if (!decode_spins(system_, h, r, spins_)) return damaged();
    Mat3Levels levels;
    levels.ne3 = r.ne3;
    levels.energies.assign(at(r.ne3) + 1, 0.0);
    // Sized by the last of eigenvector_offsets, the offsets from which mat4 stores each block's
    // vectors.
    levels.vectors.assign(at(eigenvector_offsets(r).back()), 0.0);
    if (energies_) energies_->put(c_format("  mat(3) = %d\n", r.km32));
    for (int k = 1; k <= r.nm43; ++k)
      if (const int code = mat4(record, r, k, levels); code != 0) return code;
    // All blocks of the mat(3) go to scratch.2 as one levels record.
    if (!levels_out_.write(levels)) return cannot_write("scratch.2");
    dump_levels(r, levels);
    if (debug_) SimReport(ws_).printf("***  hamil(): end of mat(3) km43 = %d   nm43 = %d\n", r.nm43, r.nm43);
  }
  return 0;
}

int HamilStage::mat4(const Mat2Record& record, const Mat3Record& block, int k, Mat3Levels& levels)
{
  // Block k spans functions first..last of the mat(3).
  const int first = block.block_first(k);
  const int size = block.block_last(k) - first + 1;
  if (size < 1 || size > max_mat4_functions) return damaged();

  // Coefficients are spilled to scratch.4 only for blocks larger than coefficients_in_memory;
  // smaller blocks keep them in the vectors.
  spilling_ = derivatives_ && links_.count > 0 && size > coefficients_in_memory;
  coefficient_rows_.clear();
  coefficient_cols_.clear();
  coefficients_.clear();
  if (spilling_) {
    // The spill file is opened at the first spilling block and reused afterwards.
    if (!spill_.is_open() && !spill_.open(ws_.work_dir / "scratch.4", links_.count)) return cannot_write("scratch.4");
    if (!spill_.begin_block()) return cannot_write("scratch.4");
  }

  // Only the upper triangle is built and mirrored, so coefficients are collected once per element;
  // energy_derivatives doubles the off-diagonal ones.
  for (int r = 1; r <= size; ++r)
    for (int c = r; c <= size; ++c) {
      element_terms(system_, record.header, spins_, first + r - 1, first + c - 1, terms_);
      const double v = element_value(system_, terms_);
      h_[r][c] = v;
      h_[c][r] = v;
      if (derivatives_ && links_.count > 0 && !terms_.empty()) collect_coefficients(r, c);
    }
  // Switched to reading before eigen, so energy_derivatives can replay the block.
  if (spilling_ && !spill_.begin_reading()) return cannot_write("scratch.4");

  // Dumped before eigen, which overwrites h_ with the eigenvectors.
  if (matdump_) matdump_->put(matrix_dump_text("dh (Hamiltonian)", h_, size));

  std::string message;
  // sort 1 with direction 0 orders levels largest first; on success column i of h_ is the
  // eigenvector of d_[i].
  if (eigen(max_mat4_functions, size, h_, d_, e_, 1, 0, &message) != 0) {
    SimReport out(ws_);
    out.put(message);
    out.put("\nSIMULATION: hamil(): diagonalization failed!\n");
    out.printf("  M(2,3,4), level =   %d   %d   %d\n\n", record.header.nm2, block.km32, k);
    return -1;
  }

  // Must follow eigen, because the derivatives use the eigenvectors now held in h_.
  if (derivatives_)
    if (const int code = energy_derivatives(block, k, size); code != 0) return code;

  // The stores and the scratch record keep the levels of the block, largest first.
  const long need_e = e3_pos_ + size - 1;
  // Example: size 3 with both positions at 1 needs energy slots 1..3 and eigenvector slots 1..9.
  const long need_u = u3_pos_ + static_cast<long>(size) * size - 1;
  if (!basis_.energies.present() || !basis_.eigenvectors.present() || need_e > basis_.energies.upper() ||
      need_u > basis_.eigenvectors.upper())
    return fail("SIMULATION: hamil(): ERROR: the energy and eigenvector stores do not fit scratch.1\n");
  const int offset = eigenvector_offsets(block)[at(k)];
  for (int i = 1; i <= size; ++i) {
    levels.energies[at(first + i - 1)] = d_[i];
    basis_.energies[e3_pos_++] = d_[i];
    for (int r = 1; r <= size; ++r) {
      // Eigenvector i is stored contiguously from offset + (i - 1) * size, with component r at r -
      // 1.
      levels.vectors[at(offset + (i - 1) * size + r - 1)] = h_[r][i];
      basis_.eigenvectors[u3_pos_++] = h_[r][i];
    }
  }

  if (energies_) {
    std::string line = c_format("   mat(4)=%6d  ", k);
    const int code = block.miso43[at(k)];
    for (int sp = 1; sp <= groups_.species_count; ++sp) {
      const int radix = 2 * radices_.misopa[at(sp)] + 1;
      // The species' z-value is a digit of miso43 with radix 2 * misopa + 1, shifted down by
      // misopa; misopa 1, misopb 1 and code 2 give 2 % 3 - 1 = 1. A zero stride or radix prints 0.
      const int z = radices_.misopb[at(sp)] > 0 && radix > 0
                      ? (code / radices_.misopb[at(sp)]) % radix - radices_.misopa[at(sp)]
                      : 0;
      line += c_format("%d ", z);
    }
    for (int i = 1; i <= size; ++i) line += c_format("  %f", d_[i]);
    energies_->put(line + "\n");
  }
  return 0;
}

void HamilStage::collect_coefficients(int row, int col)
{
  std::fill(element_c_.begin(), element_c_.end(), 0.0);
  // Elements whose terms link to no varied parameter are not stored.
  bool any = false;
  for (const HamilTerm& t : terms_)
    for (const ParameterLink& link : links_.of(t)) {
      // k is 1-based and element_c_ 0-based; several terms or links can add into the same
      // parameter.
      element_c_[at(link.k - 1)] += t.coefficient * link.factor;
      any = true;
    }
  if (!any) return;
  if (spilling_) {
    spill_.put(row, col, element_c_);
    return;
  }
  coefficient_rows_.push_back(row);
  coefficient_cols_.push_back(col);
  // Flat layout: links_.count values per stored element, in the order of the row and column
  // vectors.
  coefficients_.insert(coefficients_.end(), element_c_.begin(), element_c_.end());
}

int HamilStage::energy_derivatives(const Mat3Record& block, int k, int size)
{
  const int params = links_.count;
  std::fill(de_.begin(), de_.end(), 0.0);
  // dE_i = (U^T dH U)_ii, summed over the nonzero elements of dH.
  auto accumulate = [&](int row, int col, const double* c) {
    // Only one triangle was collected, so an off-diagonal element counts for itself and its
    // mirror.
    const double twice = row == col ? 1.0 : 2.0;
    for (int p = 0; p < params; ++p) {
      // A zero coefficient skips the loop over the levels.
      if (c[p] == 0.0) continue;
      double* out = &de_[at(p) * max_mat4_functions];
      // h_[row][i] and h_[col][i] are components of eigenvector i, so each element adds c *
      // U_row,i * U_col,i to dE_i.
      for (int i = 1; i <= size; ++i) out[i - 1] += c[p] * twice * h_[row][i] * h_[col][i];
    }
  };
  if (spilling_) {
    ElementCoefficients element;
    for (;;) {
      const ScratchRead got = spill_.next(size, element);
      if (got == ScratchRead::end) break;
      if (got == ScratchRead::malformed) return fail("SIMULATION: hamil(): ERROR: cannot read scratch file scratch.4\n");
      // Spilled coefficients are 1-based, hence the + 1.
      accumulate(element.row, element.col, element.c.data() + 1);
    }
  } else {
    for (std::size_t e = 0; e < coefficient_rows_.size(); ++e)
      accumulate(coefficient_rows_[e], coefficient_cols_[e], &coefficients_[e * at(params)]);
  }
  for (int p = 1; p <= params; ++p) {
    const std::span<const double> values(&de_[at(p - 1) * max_mat4_functions], at(size));
    // One scratch.3 record per parameter, holding dE/dp of the block's levels in eigen's order,
    // largest first.
    if (!derivatives_out_.write(block.block_first(k), block.block_last(k), p, values)) return cannot_write("scratch.3");
  }
  return 0;
}

void HamilStage::dump_mat2_header(const Mat2Header& h)
{
  if (quant_)
    quant_->put(c_format("   km2= %d  ne2= %d, nm32= %d, wgt2= %d, sym2= %d\n", h.nm2, h.ne2, h.nm32, h.wgt2, h.sym2));
  if (!energies_) return;
  std::string text = "********************************\n\n";
  text += c_format(" Mat(2): %3d", h.nm2);
  text += c_format(" Weight: %3d", h.wgt2);
  if (h.sym2 < 0) text += " Anti";
  if (h.sym2 == 0) text += " Not ";
  text += " Symmetric\n";
  text += " Group F Values (*2):";
  for (int g = 1; g <= system_.n; ++g) text += "  " + c_format("%d", h.amax[at(g)]);
  text += "\n  Matrix(3) Matrix(4) Isotopic species  Z-spins E-levels\n";
  energies_->put(text);
}

void HamilStage::dump_mat3(const Mat3Record& r)
{
  if (!quant_) return;
  std::string text = "HAMIL: read QUANT (scratch1)\n";
  text += c_format("  km32= %d, m= %d, nm43= %d, ne3= %d\n", r.km32, r.m, r.nm43, r.ne3);
  for (int k = 1; k <= r.nm43; ++k) text += c_format("  le43[%d]=%d, miso43[%d]=%d;  ", k, r.le43[at(k)], k, r.miso43[at(k)]);
  text += "\n";
  for (int i = 1; i <= r.ne3; ++i) text += c_format("  agp[%d]=%d", i, r.agp[at(i)]);
  text += "\n";
  for (int g = 1; g <= system_.n; ++g) {
    for (int i = 1; i <= r.ne3; ++i) text += c_format("  mg[%d][%d]=%d", g, i, r.mg[at(g)][at(i)]);
    text += "\n";
  }
  quant_->put(text);
}

void HamilStage::dump_levels(const Mat3Record& r, const Mat3Levels& levels)
{
  if (!quant_) return;
  int largest = 0;
  // The dump's ne4 is the largest block of the record.
  for (int k = 1; k <= r.nm43; ++k) largest = std::max(largest, r.block_last(k) - r.block_first(k) + 1);
  std::string text = "\n***  hamil(): dumping to eu:\n";
  text += c_format("   ne3 = %d,   ne4 = %d,   nu3 = %d\n", levels.ne3, largest, levels.vector_count());
  for (int i = 1; i <= levels.ne3; ++i) text += c_format(" %d %f\n", i, levels.energies[at(i)]);
  for (int i = 1; i <= levels.vector_count(); ++i) text += c_format(" %d %f\n", i, levels.vectors[at(i)]);
  text += c_format("  objects written = %d\n", LevelScratchWriter::object_count(levels));
  quant_->put(text);
}

} // namespace

int hamil(Workspace& ws, const RunGroups& groups, const RunCouplings& couplings, BasisOutput& basis, bool no_dump,
          bool derivatives)
{
  HamilStage stage(ws, groups, couplings, basis, no_dump, derivatives);
  int code = -1;
  try {
    code = stage.run();
  } catch (const AllocationFailed&) {
    code = -1;
  }
  if (ws.sim.debug) {
    SimReport out(ws);
    out.printf("\n***  hamil(): exiting, return code = %d\n", code);
    // Printed even after a failure; the count is what had reached the eigenvector store.
    out.printf("***  hamil(): u3 size = %d words\n", stage.u3_used());
  }
  return code;
}

} // namespace vt
