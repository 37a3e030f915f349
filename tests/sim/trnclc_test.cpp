/*
 * Tests the transition stage of the spin simulation by running the parameter reader, basis, hamil
 * and trnclc in turn on a written spin system, then reading the per-species scratch files trnclc
 * leaves. Line positions and intensities are checked against the AB closed form, first-order
 * multiplets, species totals and a dense product-basis reference, after merging coincident lines.
 * Further tests cover dropping of weak lines unless assigned while fitting, frequency derivatives
 * in scratch.4, an unwritable species file, the debug dump and trace, and refusal of damaged
 * scratch files. The last group drives final_lines, which reads those scratch files, lists lines
 * per species and rewrites TRANS01.
 */
#include "sim/trnclc.h"

#include "sim/basis.h"
#include "sim/hamil.h"
#include "sim/sim_parameters.h"
#include "sim/sim_report.h"
#include "sim/spectrum_synthesis.h"
#include "tests/sim/dense_reference.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vt {
namespace {

using namespace test;

// A run up to and including the transitions.
struct SimRun : WorkspaceFixture {
  // Outputs of each stage, handed to the next: groups and couplings from the parameter reader,
  // basis_out from basis and result from trnclc.
  RunGroups groups;
  RunCouplings couplings;
  BasisOutput basis_out;
  TrnclcResult result;
  // Settings the run reads from the spin system file, changed after reading.
  std::function<void(Workspace&)> adjust;

  // Runs the stages in the order each consumes the one before; adjust runs between reading and
  // basis, so its changes reach every later stage.
  void go(const TestSystem& s, bool derivatives = false)
  {
    write_bytes(tmp / "spin_system", spin_system_text(s));
    ASSERT_EQ(read_sim_parameters(ws, groups, couplings), 0);
    if (adjust) adjust(ws);
    ASSERT_EQ(basis(ws, groups, basis_out), 0);
    ASSERT_EQ(hamil(ws, groups, couplings, basis_out, true, derivatives), 0);
    result = trnclc(ws, groups, basis_out, true, derivatives);
    ASSERT_EQ(result.status, 0);
  }
  // Reads the scratch file trnclc wrote for species s and expects it to open and parse cleanly.
  std::vector<TransitionRecord> species(int s) const
  {
    const auto contents = read_transition_scratch(isoscr_path(ws, s));
    EXPECT_TRUE(contents.opened);
    EXPECT_FALSE(contents.malformed);
    return contents.records;
  }
};

// Transitions of equal frequency merged, ascending; lines weaker than 1e-6 left out.
std::vector<std::pair<double, double>> merged(const std::vector<TransitionRecord>& records)
{
  std::vector<std::pair<double, double>> out;
  std::vector<TransitionRecord> sorted = records;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.hz < b.hz; });
  for (const TransitionRecord& r : sorted) {
    // Weak lines are dropped before merging, so they never join a run.
    if (r.intensity < 1e-6) continue;
    // Closeness is measured from the first line of the current run, not the last one merged in.
    if (!out.empty() && std::fabs(out.back().first - r.hz) < 1e-6)
      out.back().second += r.intensity;
    else
      out.push_back({r.hz, r.intensity});
  }
  return out;
}

// Counts and order must match; frequencies within 1e-6 Hz, intensities within 1e-9.
void expect_lines(const std::vector<std::pair<double, double>>& got, const std::vector<std::pair<double, double>>& want)
{
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-6) << "line " << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << "line " << i;
  }
}

TEST(Trnclc, AbLinesFollowTheClosedForm)
{
  struct Case {
    double na, nb, J;
  };
  // A negative coupling is included: the expected lines depend only on |J|.
  for (const Case c : {Case{100.0, 80.0, 0.0}, Case{100.0, 80.0, 12.0}, Case{30.0, 28.0, -7.5}}) {
    SCOPED_TRACE(c.J);
    SimRun r;
    r.go({{{"A", c.na}, {"B", c.nb}}, {{{1, 2}, c.J}}, {}});
    const double centre = (c.na + c.nb) / 2.0;
    // For 100, 80 and J = 12: centre 90, D = √544 ≈ 23.32, |sin 2θ| ≈ 0.515, so the outer lines
    // near 72.34 and 107.66 carry 0.485 and the inner ones near 84.34 and 95.66 carry 1.515.
    const double D = std::sqrt((c.na - c.nb) * (c.na - c.nb) + c.J * c.J);
    const double s2 = c.J / D;  // sin 2θ
    const double inner = 1.0 + std::fabs(s2);
    const double outer = 1.0 - std::fabs(s2);
    const double hj = std::fabs(c.J) / 2.0;
    std::vector<std::pair<double, double>> got;
    // Records are used unmerged, so for J = 0 both coincident lines at 80 Hz and both at 100 Hz
    // must be present.
    for (const TransitionRecord& t : r.species(1)) got.push_back({t.hz, t.intensity});
    std::sort(got.begin(), got.end());
    expect_lines(got, {{centre - D / 2 - hj, outer},
                                        {centre - D / 2 + hj, inner},
                                        {centre + D / 2 - hj, inner},
                                        {centre + D / 2 + hj, outer}});
    // Four transitions whatever J, including zero.
    EXPECT_EQ(r.result.transitions, 4);
  }
}

TEST(Trnclc, EquivalentAndWeaklyCoupledMultiplets)
{
  struct Case {
    const char* name;
    TestSystem system;
    std::vector<std::vector<std::pair<double, double>>> lines;  // per species
  };
  // Expected lines are per species after merging equal frequencies; e.g. in A3X with J = 6 the X
  // line splits 1:3:3:1 at ±3 and ±9 Hz around -40.
  const std::vector<Case> cases = {
    {"A2: the composite spin 1 only", {{{"A", 50.0, 2}}, {}, {}}, {{{50.0, 4.0}}}},
    {"AX heteronuclear",
     {{{"A", 100.0}, {"X", -40.0, 1, false, "13C"}}, {{{1, 2}, 8.0}}, {}},
     {{{96.0, 1.0}, {104.0, 1.0}}, {{-44.0, 1.0}, {-36.0, 1.0}}}},
    {"A2X heteronuclear",
     {{{"A", 100.0, 2}, {"X", -40.0, 1, false, "13C"}}, {{{1, 2}, 8.0}}, {}},
     {{{96.0, 4.0}, {104.0, 4.0}}, {{-48.0, 1.0}, {-40.0, 2.0}, {-32.0, 1.0}}}},
    {"A3X heteronuclear",
     {{{"A", 100.0, 3}, {"X", -40.0, 1, false, "13C"}}, {{{1, 2}, 6.0}}, {}},
     {{{97.0, 12.0}, {103.0, 12.0}}, {{-49.0, 1.0}, {-43.0, 3.0}, {-37.0, 3.0}, {-31.0, 1.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRun r;
    r.go(c.system);
    for (std::size_t s = 0; s < c.lines.size(); ++s) {
      SCOPED_TRACE(s + 1);
      // Species are numbered from 1, the expected list from 0.
      expect_lines(merged(r.species(static_cast<int>(s + 1))), c.lines[s]);
    }
  }
}

TEST(Trnclc, A2HasOnlyTheTwoTransitionsOfSpinOne)
{
  SimRun r;
  // Each of the two transitions carries 2.0 at 50 Hz; merged they give the 4.0 of the A2 case
  // above.
  r.go({{{"A", 50.0, 2}}, {}, {}});
  const auto records = r.species(1);
  ASSERT_EQ(records.size(), 2u);
  for (const TransitionRecord& t : records) {
    EXPECT_NEAR(t.hz, 50.0, 1e-9);
    EXPECT_NEAR(t.intensity, 2.0, 1e-12);
  }
  // Transition numbers start at 1 in the order the records were written.
  EXPECT_EQ(records[0].number, 1);
  EXPECT_EQ(records[1].number, 2);
}

TEST(Trnclc, IntensitiesSumToTheSpeciesTotal)
{
  const std::vector<std::pair<const char*, TestSystem>> cases = {
    {"ABC", {{{"A", 0.0}, {"B", 10.0}, {"C", 25.0}}, {{{1, 2}, 8.0}, {{1, 3}, -3.0}, {{2, 3}, 5.0}}, {}}},
    {"A3B2", {{{"A", 0.0, 3}, {"B", 6.0, 2}}, {{{1, 2}, 7.0}}, {}}},
    {"AA'BB' pair groups",
     {{{"A", 0.0, 1, true}, {"B", 12.0, 1, true}}, {{{1, 1}, 9.0}, {{1, 2}, 4.0}, {{2, 1}, 1.5}, {{2, 2}, 6.0}}, {}}},
    {"two species", {{{"A", 20.0, 2}, {"B", 25.0}, {"X", -30.0, 1, false, "19F"}}, {{{1, 2}, 6.0}, {{2, 3}, 40.0}}, {}}},
  };
  for (const auto& [name, system] : cases) {
    SCOPED_TRACE(name);
    SimRun r;
    r.go(system);
    // Each species' record intensities must add up to basis_out.intensity_value[s] within a
    // relative 1e-6.
    for (int s = 1; s <= r.groups.species_count; ++s) {
      double sum = 0.0;
      for (const TransitionRecord& t : r.species(s)) sum += t.intensity;
      EXPECT_NEAR(sum, r.basis_out.intensity_value[at(s)], 1e-6 * r.basis_out.intensity_value[at(s)]) << s;
    }
  }
}

using Lines = std::vector<std::pair<double, double>>;  // frequency, intensity

// Lines within `tolerance` of the first of their run summed into it, ascending, then lines weaker
// than 1e-6 dropped. Degenerate copies of a transition are split differently by the two
// calculations; only their sum is defined.
Lines merged_within(Lines lines, double tolerance)
{
  std::sort(lines.begin(), lines.end());
  Lines out;
  for (const auto& [hz, intensity] : lines) {
    // Distance is taken from the first line of the run, so a chain of close lines cannot creep
    // into one merge.
    if (!out.empty() && hz - out.back().first <= tolerance)
      out.back().second += intensity;
    else
      out.push_back({hz, intensity});
  }
  // Weak lines are removed after summing, unlike merged(), so split copies that are each weak
  // still count together.
  std::erase_if(out, [](const auto& l) { return l.second < 1e-6; });
  return out;
}

std::string listing(const Lines& lines)
{
  std::ostringstream text;
  // Twelve significant digits so near-equal lines can be told apart in a failure message.
  text.precision(12);
  for (const auto& [hz, intensity] : lines) text << "  " << hz << "  " << intensity << "\n";
  return text.str();
}

TEST(Trnclc, LinesMatchTheDenseProductBasis)
{
  struct Case {
    const char* name;
    TestSystem system;
  };
  const std::vector<Case> cases = {
    {"AX2", {{{"A", 100.0}, {"X", 160.0, 2}}, {{{1, 2}, 7.0}}, {}}},
    {"ABX", {{{"A", 100.0}, {"B", 112.0}, {"X", 300.0}}, {{{1, 2}, 12.0}, {{1, 3}, 6.5}, {{2, 3}, 2.5}}, {}}},
    {"ABC", {{{"A", 50.0}, {"B", 58.0}, {"C", 71.0}}, {{{1, 2}, 9.0}, {{1, 3}, -2.5}, {{2, 3}, 6.0}}, {}}},
    // Same-half and crossed couplings differ; each pair's halves are coupled too.
    {"AA'BB' pair groups",
     {{{"A", 100.0, 1, true}, {"B", 130.0, 1, true}}, {{{1, 1}, 11.0}, {{2, 2}, 8.0}, {{1, 2}, 7.0}, {{2, 1}, 1.5}}, {}}},
    // With a third pair group, which coupling joins the same halves is no longer a relabelling.
    {"[ABC]2 pair groups",
     {{{"A", 0.0, 1, true}, {"B", 10.0, 1, true}, {"C", 24.0, 1, true}},
      {{{1, 1}, 8.0}, {{2, 2}, 5.0}, {{3, 3}, 3.0}, {{1, 2}, 7.0}, {{2, 1}, 1.5}, {{1, 3}, -2.0}, {{3, 1}, 0.5},
       {{2, 3}, 6.0}, {{3, 2}, 2.5}},
      {}}},
    {"[A2]2B: pair halves of two nuclei",
     {{{"A", 0.0, 2, true}, {"B", 9.0}}, {{{1, 1}, 4.0}, {{1, 2}, 6.0}}, {}}},
    {"A2B with 19F",
     {{{"A", 20.0, 2}, {"B", 35.0}, {"X", -30.0, 1, false, "19F"}}, {{{1, 2}, 7.0}, {{1, 3}, 45.0}, {{2, 3}, 12.0}}, {}}},
    // Dipolar couplings inside a group, between protons, and to a carbon (secular part only).
    {"A2B with 13C, dipolar",
     {{{"A", 0.0, 2}, {"B", 14.0}, {"X", 40.0, 1, false, "13C"}},
      {{{1, 2}, 6.0}, {{1, 3}, 4.0}},
      {{{1, 1}, 1.5}, {{1, 2}, 0.9}, {{1, 3}, 2.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRun r;
    r.go(c.system);
    // The reference gives one list of lines per species, built from the full product basis.
    const auto reference = test::product_basis_transitions(c.system);
    ASSERT_EQ(r.groups.species_count, static_cast<int>(reference.size()));
    for (int s = 1; s <= r.groups.species_count; ++s) {
      SCOPED_TRACE(::testing::Message() << "species " << s);
      Lines engine;
      for (const TransitionRecord& t : r.species(s)) engine.push_back({t.hz, t.intensity});
      Lines dense;
      for (const test::DenseLine& l : reference[at(s - 1)]) dense.push_back({l.hz, l.intensity});
      // Frequency tolerance scales with the largest |frequency| found in either list.
      double largest_hz = 0.0;
      for (const Lines* side : {&engine, &dense})
        for (const auto& l : *side) largest_hz = std::max(largest_hz, std::fabs(l.first));
      // Both sides are merged the same way before their counts are compared.
      engine = merged_within(engine, 1e-9 * largest_hz);
      dense = merged_within(dense, 1e-9 * largest_hz);
      ASSERT_EQ(engine.size(), dense.size()) << "engine:\n" << listing(engine) << "dense:\n" << listing(dense);
      double largest_intensity = 0.0;
      // Intensity tolerance is relative to the strongest reference line.
      for (const auto& l : dense) largest_intensity = std::max(largest_intensity, l.second);
      for (std::size_t i = 0; i < dense.size(); ++i) {
        EXPECT_NEAR(engine[i].first, dense[i].first, 1e-9 * largest_hz) << "line " << i;
        EXPECT_NEAR(engine[i].second, dense[i].second, 1e-9 * largest_intensity) << "line " << i;
      }
    }
  }
}

TEST(Trnclc, WeakLinesAreDroppedUnlessAssigned)
{
  // Without couplings the three combination lines between the M = 1 and M = -1 blocks vanish.
  const TestSystem abc{{{"A", 0.0}, {"B", 10.0}, {"C", 25.0}}, {}, {}};
  SimRun r;
  r.go(abc);
  // 15 - 3 = 12 records written.
  EXPECT_EQ(r.result.transitions, 15);
  EXPECT_EQ(r.result.kept, 12);
  std::vector<int> numbers;
  for (const TransitionRecord& t : r.species(1)) numbers.push_back(t.number);
  int dropped = 0;
  // Takes the highest missing number; any dropped line serves.
  for (int n = 1; n <= 15; ++n)
    if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) dropped = n;
  ASSERT_NE(dropped, 0);

  // The same run while fitting, with the dropped line and a strong one assigned.
  SimRun f;
  f.adjust = [&](Workspace& ws) {
    ws.sim.settings.optimize = 1;
    // optimize = 1 makes this a fitting run; the assignments are kept sorted by line number.
    ws.sim.assignments = {{1, 1.0, 0.0, 0.0, 1.0}, {dropped, 2.0, 0.0, 0.0, 1.0}};
    std::sort(ws.sim.assignments.begin(), ws.sim.assignments.end(),
              [](const Assignment& a, const Assignment& b) { return a.line < b.line; });
  };
  f.go(abc);
  // The assigned weak line is written despite its intensity: 12 + 1.
  EXPECT_EQ(f.result.kept, 13);
  const auto records = f.species(1);
  for (const Assignment& a : f.ws.sim.assignments) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const auto& t) { return t.number == a.line; });
    ASSERT_NE(it, records.end()) << a.line;
    // trnclc writes each assigned line's frequency back into calculated_hz.
    EXPECT_DOUBLE_EQ(a.calculated_hz, it->hz);
  }
  EXPECT_NEAR(f.result.assigned_intensity, 1.0, 1e-12);  // line 1 is a full line, the other none
}

TEST(Trnclc, FrequencyDerivativesOfKeptLines)
{
  SimRun r;
  // The extra list names the parameters: derivative 1 is v(A), derivative 2 j(A,X), and a third
  // slot is checked to stay 0.
  r.go({{{"A", 100.0}, {"X", -40.0, 1, false, "13C"}}, {{{1, 2}, 8.0}}, {}, {"v(A)", "j(A,X)"}}, true);
  const auto a_lines = r.species(1);
  const auto x_lines = r.species(2);
  // One entry per written line, matched to its species by transition number.
  TransitionDerivativeReader reader(r.tmp / "scratch.4");
  ASSERT_TRUE(reader.is_open());
  TransitionDerivatives d;
  int count = 0;
  while (reader.next(d)) {
    ++count;
    auto find = [&](const std::vector<TransitionRecord>& v) {
      return std::find_if(v.begin(), v.end(), [&](const auto& t) { return t.number == d.number; });
    };
    const bool is_a = find(a_lines) != a_lines.end();
    const auto it = is_a ? find(a_lines) : find(x_lines);
    ASSERT_TRUE(is_a || it != x_lines.end()) << d.number;
    // A lines move one for one with v(A); X lines do not move.
    EXPECT_NEAR(d.d[1], is_a ? 1.0 : 0.0, 1e-9);
    // Each line of the doublet moves with half the coupling, away from its centre.
    const double centre = is_a ? 100.0 : -40.0;
    EXPECT_NEAR(d.d[2], it->hz > centre ? 0.5 : -0.5, 1e-9);
    EXPECT_EQ(d.d[3], 0.0);
  }
  // Two doublets: four entries.
  EXPECT_EQ(count, 4);
}

TEST(Trnclc, ReportsAnUnwritableSpeciesFile)
{
  SimRun r;
  // A directory in place of species 1's file makes opening it fail.
  std::filesystem::create_directory(r.tmp / "isoscr.1");
  write_bytes(r.tmp / "spin_system", spin_system_text({{{"A", 10.0}, {"B", 20.0}}, {}, {}}));
  ASSERT_EQ(read_sim_parameters(r.ws, r.groups, r.couplings), 0);
  ASSERT_EQ(basis(r.ws, r.groups, r.basis_out), 0);
  ASSERT_EQ(hamil(r.ws, r.groups, r.couplings, r.basis_out, true, false), 0);
  EXPECT_EQ(trnclc(r.ws, r.groups, r.basis_out, true, false).status, -1);
  EXPECT_TRUE(contains(sim_out(r.ws), "*** cannot open isotopic species 1 scratch file\n"));
}

TEST(TrnclcDebug, DumpsTheQuantumNumbersAndTracesTheStage)
{
  SimRun r;
  write_bytes(r.tmp / "spin_system", spin_system_text({{{"A", 100.0}, {"B", 130.0}}, {}, {}, {"v(A)"}}));
  ASSERT_EQ(read_sim_parameters(r.ws, r.groups, r.couplings), 0);
  ASSERT_EQ(basis(r.ws, r.groups, r.basis_out), 0);
  ASSERT_EQ(hamil(r.ws, r.groups, r.couplings, r.basis_out, true, true), 0);
  // Without debug mode: no dump, no trace.
  write_bytes(r.tmp / "sim_out.txt", "");
  ASSERT_EQ(trnclc(r.ws, r.groups, r.basis_out, true, true).status, 0);
  EXPECT_FALSE(std::filesystem::exists(r.tmp / "quant_trn.txt"));
  EXPECT_EQ(sim_out(r.ws), "");

  // Debug mode from the transitions on: what this stage writes, and only that.
  r.ws.sim.debug = true;
  ASSERT_EQ(trnclc(r.ws, r.groups, r.basis_out, true, true).status, 0);
  // With shifts 100 and 130 and no coupling the energies are ±115 and ±15: half the shift sum and
  // half the shift difference.
  const std::string quant = read_text(r.tmp / "quant_trn.txt");
  // J = 0: the energies are exact, each M block one function or the two of M = 0.
  EXPECT_TRUE(in_order(quant, {"***  Quantum number read by trnclc():\n", "TRNCLC: reading quant, m3b = 3\n",
                               "km2= 1  ne2= 4, nm32= 3, wgt2= 1, sym2= 0\n", "TRNCLC: read from QUANT (scratch1)\n",
                               "km32= 1, m= 2, nm43= 1, ne3= 1\n", "tr_le43[1]=1, tr_miso43[1]=4;\n", "tr_agp[1]=",
                               "mg[1][1]=1\n", "mg[2][1]=1\n", "km32= 2, m= 0, nm43= 1, ne3= 2\n",
                               "km32= 3, m= -2, nm43= 1, ne3= 1\n",
                               "TRNCLC: energies and eigenvectors generated by HAMIL for", "ne3b = 1, nu3b = 1 \n",
                               "total bytes read after E3 = 8, error = 0, eof = 0 \n",
                               "total bytes read after U3 = 16, error = 0, eof= 0 \n", "1  115.000000\n", "1  1.000000\n",
                               "ne3b = 2, nu3b = 4 \n", "1  15.000000\n", "2  -15.000000\n", "ne3b = 1, nu3b = 1 \n",
                               "1  -115.000000\n"}))
    << quant;
  // The trace entries are expected in this sequence.
  const std::string trace = sim_out(r.ws);
  EXPECT_TRUE(in_order(trace, {"***  trnclc(): entering routine\n", "***  trnclc(): opening scratch files\n",
                               "***  trnclc(): scratch files opened\n",
                               "***  trnclc(): quantum numbers read from scratch1\n",
                               "***  trnclc(): more quantum numbers read from scratch1\n",
                               "***  trnclc(): more quantum numbers read from scratch1\n",
                               "***  trnclc(): all quantum numbers read\n",
                               "***** nu3b = 1,   error code = 0   0\n", "***** nu3b = 4,   error code = 0   0\n",
                               "***  trnclc(): energy and eigenvector dump complete\n\n",
                               "***  trnclc(): isotopic species 1\n", "\n***  trnclc(): md = 1    nd = 1    nv = 1\n",
                               "       edif[1][1][1] = ", "***  trnclc(): dump line 1 to lines\n",
                               "km2 writen to isoscr.[1]\n", "km32m1 writen to isoscr.[1]\n",
                               "***  trnclc(): finished writing to isoscr.[1]\n",
                               "***  trnclc(): at end of species loop\n", "***  trnclc(): closing scratch files\n",
                               "***  trnclc(): exiting, return code = 0\n"}))
    << trace;
  // Four lines, each written once.
  std::size_t dumped = 0;
  // Counts the "to lines" entries, one per written line; this loop's at is a position and hides
  // the function at.
  for (auto at = trace.find("to lines\n"); at != std::string::npos; at = trace.find("to lines\n", at + 1)) ++dumped;
  EXPECT_EQ(dumped, 4u);
}

TEST(TransitionScratch, DamagedFilesAreRefused)
{
  WorkspaceFixture f;
  TransitionScratchWriter w;
  ASSERT_TRUE(w.open(f.tmp / "iso"));
  TransitionRecord rec;
  rec.number = 7;
  rec.hz = 12.5;
  // A value above 32 bits shows that upper_id survives at full width.
  rec.upper_id = 1LL << 40;
  ASSERT_TRUE(w.write(rec));
  ASSERT_TRUE(w.close());
  auto back = read_transition_scratch(f.tmp / "iso");
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0].number, 7);
  EXPECT_EQ(back.records[0].upper_id, 1LL << 40);

  std::string bytes = read_text(f.tmp / "iso");
  // Dropping the last three bytes leaves a partial record; the whole file is refused and no
  // records are returned.
  write_bytes(f.tmp / "cut", bytes.substr(0, bytes.size() - 3));
  back = read_transition_scratch(f.tmp / "cut");
  EXPECT_TRUE(back.malformed);
  EXPECT_TRUE(back.records.empty());
  // Replacing the first four bytes spoils the leading tag.
  write_bytes(f.tmp / "tag", "XXXX" + bytes.substr(4));
  EXPECT_TRUE(read_transition_scratch(f.tmp / "tag").malformed);
  // A missing file is reported as not opened.
  EXPECT_FALSE(read_transition_scratch(f.tmp / "none").opened);
}

// ----- the final stage ------------------------------------------------------------------------

TEST(FinalLines, ListsSortedLinesAndWritesTheLineList)
{
  SimRun r;
  // Amplitude scale and shape factor are set after reading, so the final stage sees these values.
  r.adjust = [](Workspace& ws) {
    ws.sim.settings.ampscale = 2.0;
    ws.sim.settings.shapefactor = 1.5;
  };
  r.go({{{"A", 100.0}, {"X", -40.0, 1, false, "13C"}}, {{{1, 2}, 8.0}}, {}});
  // species has one more entry than species_count, so species s sits at index s.
  const FinalResult f = final_lines(r.ws, r.groups.species_count);
  ASSERT_EQ(f.status, 0);
  ASSERT_EQ(f.species.size(), 3u);
  EXPECT_EQ(f.species[1].count, 2);
  EXPECT_NEAR(f.species[2].intensity_sum, 2.0, 1e-9);

  const std::string trans = read_text(r.tmp / "TRANS01");
  auto record = [&](int s, double hz) {
    for (const TransitionRecord& t : r.species(s))
      if (std::fabs(t.hz - hz) < 1e-6) return t;
    ADD_FAILURE() << hz;
    return TransitionRecord{};
  };
  const TransitionRecord a_low = record(1, 96.0), a_high = record(1, 104.0);
  const TransitionRecord x_low = record(2, -44.0), x_high = record(2, -36.0);
  auto row = [](const TransitionRecord& t) {
    // Each TRANS01 row: frequency, intensity times ampscale, shape factor and transition number.
    return c_format("%12.4f     %10.5f      %10.5f     %11d\n", t.hz, 2.0 * t.intensity, 1.5, t.number);
  };
  // Species 1 before species 2, each ascending in frequency.
  EXPECT_EQ(trans, row(a_low) + row(a_high) + row(x_low) + row(x_high));
  // Fixes the column layout: 12 characters of frequency, five spaces, then 10 of intensity.
  EXPECT_EQ(row(a_low).substr(0, 30), "     96.0000        2.00000   ");

  const std::string out = sim_out(r.ws);
  EXPECT_TRUE(in_order(out, {"\n Transitions for isotopic species 1\n\n",
                             c_format(" %6d  %9.3f %9.3f \n", a_low.number, 96.0, 1.0),
                             c_format(" %6d  %9.3f %9.3f \n", a_high.number, 104.0, 1.0),
                             "\n***  2 transitions for species 1 written to plot file\n",
                             "\n Transitions for isotopic species 2\n\n",
                             "\n***  2 transitions for species 2 written to plot file\n"}));

  // A second final stage starts the line list anew.
  ASSERT_EQ(final_lines(r.ws, r.groups.species_count).status, 0);
  // The second run rewrites TRANS01 rather than appending, so the content is unchanged.
  EXPECT_EQ(read_text(r.tmp / "TRANS01"), trans);
}

TEST(FinalLines, WindowThresholdAndMissingFiles)
{
  WorkspaceFixture f;
  TransitionScratchWriter w;
  // Writes species 1's scratch file directly, with no earlier stage run.
  ASSERT_TRUE(w.open(isoscr_path(f.ws, 1)));
  auto put = [&](int number, double hz, double intensity) {
    TransitionRecord rec;
    rec.number = number;
    rec.hz = hz;
    rec.intensity = intensity;
    ASSERT_TRUE(w.write(rec));
  };
  put(1, 50.0, 1.0);    // at the low edge: listed
  put(2, 80.0, 1.0);    // at the high edge: not listed
  put(3, 60.0, 0.05);   // at the threshold: listed
  put(4, 55.0, 0.0499); // below it
  put(5, 40.0, 3.0);    // below the window
  ASSERT_TRUE(w.close());
  // One entry per species index; only species 1 gets a window.
  std::vector<SpeciesListing> listing(3);
  listing[1].low = 50.0;
  listing[1].high = 80.0;
  const FinalResult r = final_lines(f.ws, 2, listing);  // species 2 has no file
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.species[1].count, 2);
  // Listed intensities 1.0 + 0.05 = 1.05.
  EXPECT_NEAR(r.species[1].intensity_sum, 1.05, 1e-12);
  EXPECT_EQ(r.species[2].count, 0);
  // read_synthesis_lines sorts by frequency, so this checks which lines were written, not their
  // order.
  const auto lines = read_synthesis_lines(f.tmp / "TRANS01");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[1].number, 3);
  EXPECT_TRUE(contains(sim_out(f.ws), "\n***  0 transitions for species 2 written to plot file\n"));
}

TEST(FinalLines, FittingListingShowsAssignedLines)
{
  WorkspaceFixture f;
  f.ws.sim.settings.optimize = 1;
  f.ws.sim.assignments = {{2, 20.5, 20.25, 0.0, 0.8}};
  TransitionScratchWriter w;
  ASSERT_TRUE(w.open(isoscr_path(f.ws, 1)));
  TransitionRecord a;
  a.number = 1;
  a.hz = 10.0;
  a.intensity = 1.0;
  TransitionRecord b = a;
  b.number = 2;
  b.hz = 20.25;
  // Written out of frequency order; the listing puts 10 Hz first.
  ASSERT_TRUE(w.write(b));
  ASSERT_TRUE(w.write(a));
  ASSERT_TRUE(w.close());
  ASSERT_EQ(final_lines(f.ws, 1).status, 0);
  // The assigned row shows 20.5, 20.25, their difference 0.25, the line's intensity 1.0 and the
  // assignment's 0.8.
  EXPECT_TRUE(in_order(sim_out(f.ws), {c_format(" %6d             %9.3f            %9.5f \n", 1, 10.0, 1.0),
                                       c_format(" %6d  %9.3f  %9.3f %9.3f %9.5f %9.5f\n", 2, 20.5, 20.25, 0.25,
                                                1.0, 0.8)}));
}

TEST(FinalLines, ShellSortOrdersByFrequency)
{
  std::vector<FinalLine> lines;
  // 17 and 37 share no factor, so i·17 mod 37 runs through 0..36 once: 37 distinct frequencies
  // from -10 to 26.
  for (int i = 0; i < 37; ++i) lines.push_back({i + 1, std::fmod(i * 17.0, 37.0) - 10.0, 1.0});
  sort_lines_by_frequency(lines);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.hz < b.hz; }));
  EXPECT_EQ(lines.size(), 37u);
}

} // namespace
} // namespace vt
