/*
 * Builds a readable summary of the basis that the basis stage wrote to scratch.
 * describe_basis_scratch takes group names, species, pair flags and the number of spin states from
 * the run's groups, copies store sizes and transition counts from the stage, then reads each
 * mat(2) record, turns it into a Subspectrum with describe_mat2 and counts it into the totals with
 * add_subspectrum. block_structure_text formats the totals as labelled lines followed by one line
 * per subspectrum. Species without a name are shown by their number.
 */
#include "sim/block_structure.h"

#include "sim/sim_report.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

std::string trimmed(const std::string& text)
{
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // Trims spaces at both ends only; an all-space name becomes empty.
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string line(const char* label, const std::string& value)
{
  // The label is left-justified in 18 columns so the values line up.
  return c_format("%-18s %s\n", label, value.c_str());
}

std::string count_text(std::int64_t n)
{
  return c_format("%lld", static_cast<long long>(n));
}

std::string species_name(const BlockStructure& s, std::size_t sp)
{
  return sp < s.species_names.size() && !s.species_names[sp].empty() ? s.species_names[sp] : std::to_string(sp);
}

// "1H: A, B; 13C: C"
std::string groups_text(const BlockStructure& s)
{
  std::string t;
  for (std::size_t g = 1; g < s.group_names.size(); ++g) {
    const int sp = s.group_species[g];
    // Consecutive groups of one species share one heading; species 1, 1, 2 with groups A, B, C
    // give "1H: A, B; 13C: C".
    const bool new_species = g == 1 || sp != s.group_species[g - 1];
    if (new_species) {
      if (g > 1) t += "; ";
      t += species_name(s, at(sp)) + ": ";
    } else {
      t += ", ";
    }
    t += s.group_names[g];
  }
  return t;
}

// "1  weight 2, symmetric, 6 functions, F A=1/2 P=1+1; M 2 to -2: 1 2 1+1 2 1"
std::string subspectrum_text(const BlockStructure& s, const Subspectrum& sub)
{
  std::string t = c_format("  %d  weight %d, ", sub.number, sub.weight);
  if (sub.sym != 0) t += sub.sym > 0 ? "symmetric, " : "antisymmetric, ";
  t += c_format("%d functions, F", sub.functions);
  for (std::size_t g = 1; g < sub.f1.size() && g < s.group_names.size(); ++g) {
    t += " " + s.group_names[g] + "=" + doubled_spin_text(sub.f1[g]);
    // A pair group shows both halves as F1+F2.
    if (s.pair_group[g]) t += "+" + doubled_spin_text(sub.f2[g]);
  }
  if (sub.m_blocks.empty()) return t + "\n";
  // The first and last M are those of the first and last mat(3) in file order.
  t += "; M " + doubled_spin_text(sub.m_blocks.front().m) + " to " + doubled_spin_text(sub.m_blocks.back().m) + ":";
  for (const MBlock& m : sub.m_blocks) {
    t += " ";
    // The mat(4) sizes of one M block are joined by '+', so two blocks of one function read "1+1".
    for (std::size_t k = 0; k < m.blocks.size(); ++k) t += (k ? "+" : "") + std::to_string(m.blocks[k].size);
  }
  return t + "\n";
}

} // namespace

Subspectrum describe_mat2(const Mat2Record& record, const PackingRadices& radices, int groups, int species_count)
{
  const Mat2Header& h = record.header;
  Subspectrum sub;
  sub.number = h.nm2;
  sub.weight = h.wgt2;
  sub.sym = h.sym2;
  sub.functions = h.ne2;
  // Sized groups + 1 for 1-based indexing; groups above 12 stay 0.
  sub.f1.assign(at(groups + 1), 0);
  sub.f2.assign(at(groups + 1), 0);
  for (int g = 1; g <= groups && g <= basis_max_groups; ++g) {
    sub.f1[at(g)] = h.f1[at(g)];
    sub.f2[at(g)] = h.f2[at(g)];
  }
  for (const Mat3Record& r : record.mat3) {
    MBlock m;
    m.m = r.m;
    m.size = r.ne3;
    for (int k = 1; k <= r.nm43; ++k) {
      SpeciesBlock b;
      b.size = r.block_last(k) - r.block_first(k) + 1;
      // The species code is a mixed-radix number of (largest M + M) per species.
      b.species_m.assign(at(species_count + 1), 0);
      const int code = r.miso43[at(k)];
      for (int sp = 1; sp <= species_count; ++sp) {
        // Decodes M = code / misopb % (2 misopa + 1) - misopa; with misopa 1, misopb 3 and code 7:
        // 7 / 3 = 2, 2 % 3 = 2, minus 1 gives M 1. A non-positive radix or weight leaves 0.
        const int radix = 2 * radices.misopa[at(sp)] + 1;
        const int weight = radices.misopb[at(sp)];
        if (radix > 0 && weight > 0) b.species_m[at(sp)] = code / weight % radix - radices.misopa[at(sp)];
      }
      m.blocks.push_back(std::move(b));
    }
    sub.m_blocks.push_back(std::move(m));
  }
  return sub;
}

void add_subspectrum(BlockStructure& s, Subspectrum sub)
{
  s.functions += sub.functions;
  for (const MBlock& m : sub.m_blocks) {
    ++s.m_blocks;
    for (const SpeciesBlock& b : m.blocks) {
      ++s.species_blocks;
      // Strictly greater, so a later block of equal size keeps the first subspectrum and M.
      if (b.size > s.largest) {
        s.largest = b.size;
        s.largest_subspectrum = sub.number;
        s.largest_m = m.m;
      }
    }
  }
  s.subspectra.push_back(std::move(sub));
}

bool describe_basis_scratch(const std::filesystem::path& scratch, const RunGroups& groups, const BasisOutput& basis_out,
                            BlockStructure& out)
{
  BasisScratchReader in(scratch);
  if (!in.is_open()) return false;
  out.group_names.assign(at(groups.n + 1), {});
  out.group_species.assign(at(groups.n + 1), 0);
  out.pair_group.assign(at(groups.n + 1), false);
  // Product of (doubled spin + 1)^(nuclei x symmetry), so a pair group counts its nuclei twice;
  // three spin-1/2 nuclei in a plain group give 2^3 = 8.
  out.spin_states = 1.0;
  for (int g = 1; g <= groups.n; ++g) {
    out.group_names[at(g)] = trimmed(groups.display_name[at(g)]);
    out.group_species[at(g)] = groups.species[at(g)];
    out.pair_group[at(g)] = groups.symmetry[at(g)] == 2;
    const int spin = groups.species_spin[at(groups.species[at(g)])];
    out.spin_states *= std::pow(spin + 1.0, groups.nuclei[at(g)] * groups.symmetry[at(g)]);
  }
  out.u3 = basis_out.totals.u3;
  out.e3 = basis_out.totals.e3;
  out.transitions = basis_out.totals.transitions;
  // One record is reused; next overwrites it only on success.
  Mat2Record record;
  for (;;) {
    const ScratchRead r = in.next(record);
    if (r == ScratchRead::end) return true;
    // A malformed record returns false with out already holding the subspectra read before it.
    if (r == ScratchRead::malformed) return false;
    add_subspectrum(out, describe_mat2(record, basis_out.radices, groups.n, groups.species_count));
  }
}

std::string block_structure_text(const BlockStructure& s)
{
  std::string t;
  t += line("Groups:", groups_text(s));
  // Printed with 15 significant digits, since the count is a double that can exceed an int.
  t += line("Spin states:", c_format("%.15g", s.spin_states));
  t += line("Subspectra:", std::to_string(s.subspectra.size()));
  t += line("Basis functions:", count_text(s.functions));
  t += line("M blocks:", count_text(s.m_blocks));
  std::string blocks = count_text(s.species_blocks);
  // The largest block is named only when some mat(4) was counted.
  if (s.largest > 0)
    blocks += c_format(", the largest %d x %d (subspectrum %d, M = %s)", s.largest, s.largest, s.largest_subspectrum,
                       doubled_spin_text(s.largest_m).c_str());
  t += line("Diagonal blocks:", blocks);
  std::string transitions;
  for (std::size_t sp = 1; sp < s.transitions.size(); ++sp)
    transitions += (sp > 1 ? ", " : "") + species_name(s, sp) + " " + count_text(s.transitions[sp]);
  t += line("Transitions (max):", transitions);
  t += line("Stores:", "U3 " + count_text(s.u3) + " doubles, E3 " + count_text(s.e3) + " doubles");
  t += "\nSubspectra: weight, symmetry, functions, the composite spin F of each group (of each half\n"
       "of a pair group, as F1+F2), then the sizes of the M blocks from the highest M down, a block\n"
       "that splits by the M of each species written as its parts, 2+1:\n";
  for (const Subspectrum& sub : s.subspectra) t += subspectrum_text(s, sub);
  return t;
}

} // namespace vt
