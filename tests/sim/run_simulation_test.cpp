#include "sim/run_simulation.h"

#include "sim/spectrum_synthesis.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::contains;
using test::group;
using test::read_text;
using test::sim_out;
using test::write_bytes;

// An AB system of two protons at 100 and 120 Hz with J = 10 Hz in the in-memory model.
struct RunFixture : test::WorkspaceFixture {
  static constexpr double nu_a = 100.0;
  static constexpr double nu_b = 120.0;
  static constexpr double j_ab = 10.0;

  RunFixture()
  {
    SpinSystem& s = ws.sim.system();
    s.groups[1] = group("1", nu_a, "1H", 1, "A");
    s.groups[2] = group("1", nu_b, "1H", 1, "B");
    s.J[1][2] = j_ab;
  }

  // Closed-form AB lines, ascending: outer, inner, inner, outer.
  static std::vector<std::pair<double, double>> ab_lines()
  {
    const double centre = (nu_a + nu_b) / 2.0;
    const double d = std::sqrt((nu_b - nu_a) * (nu_b - nu_a) + j_ab * j_ab);
    const double inner = 1.0 + j_ab / d;
    const double outer = 1.0 - j_ab / d;
    return {{centre - d / 2 - j_ab / 2, outer},
            {centre - d / 2 + j_ab / 2, inner},
            {centre + d / 2 - j_ab / 2, inner},
            {centre + d / 2 + j_ab / 2, outer}};
  }

  std::vector<std::string> scratch_left() const
  {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("scratch.", 0) == 0 || name.rfind("isoscr.", 0) == 0) left.push_back(name);
    }
    return left;
  }

  long long point_of(double hz) const
  {
    return static_cast<long long>((ws.data.F2LeftHz - hz) / ws.data.F2HzPerPoint);
  }
};

TEST(RunSimulation, AbSystemRunsThroughToTheCalculatedSpectrum)
{
  RunFixture f;
  // A grid of 0.01 Hz from 200 Hz down to 0 Hz, fine enough to resolve a 0.1 Hz line.
  f.ws.data.F2Data.SFO1 = 1.0;
  f.ws.data.F2Data.SW = 200.0;
  f.ws.data.F2Data.SI = 20001;
  f.ws.data.F2LeftHz = 200.0;
  f.ws.data.F2HzPerPoint = 0.01;
  ASSERT_EQ(run_simulation(f.ws), 1);

  // The model was written for the engine.
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "spin_system"));

  const std::string report = sim_out(f.ws);
  EXPECT_TRUE(std::regex_search(report, std::regex("^\\*\\*\\*  Veltrosan simulation output  \\*\\*\\*\n\n"
                                                   "time:  \\d\\d:\\d\\d:\\d\\d\ndate:  \\d\\d/\\d\\d/\\d\\d\n")))
      << report.substr(0, 120);
  EXPECT_TRUE(std::regex_search(report, std::regex("\n\n\\*\\*\\*  Simulation normal exit  \\*\\*\\*\n"
                                                   "Calculation time = \\d+ seconds\n$")));
  EXPECT_FALSE(contains(report, "returns an error"));
  EXPECT_FALSE(contains(report, "fitting is not available"));

  const auto want = RunFixture::ab_lines();
  const auto lines = read_synthesis_lines(f.tmp / "TRANS01");
  ASSERT_EQ(lines.size(), 4u);
  double total = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(lines[i].hz, want[i].first, 1e-3) << i;
    EXPECT_NEAR(lines[i].intensity, want[i].second, 1e-4) << i;
    total += lines[i].intensity;
  }
  EXPECT_NEAR(total, 4.0, 1e-4);

  EXPECT_TRUE(f.scratch_left().empty()) << f.scratch_left().front();

  // Every line is drawn around its own point: the lines lie far apart for their width, so each
  // point holds only its line's value.
  ASSERT_TRUE(f.ws.data.SimSpec.present());
  const auto sim = f.ws.data.SimSpec.span();
  ASSERT_EQ(sim.size(), static_cast<std::size_t>(f.ws.data.F2Data.SI));
  const double w = f.ws.sim.settings.linewidth;
  ASSERT_DOUBLE_EQ(w, 0.1);
  for (const SynthesisLine& l : lines) {
    const long long c = f.point_of(l.hz);
    const double delta = f.ws.data.F2LeftHz - static_cast<double>(c) * f.ws.data.F2HzPerPoint - l.hz;
    const double value = 1600000.0 * l.intensity / (1.0 + 4.0 * delta * delta / (w * w));
    EXPECT_EQ(sim[static_cast<std::size_t>(c)], static_cast<std::int32_t>(value)) << l.hz;
  }
  const auto top = std::max_element(sim.begin(), sim.end());
  const long long top_point = top - sim.begin();
  const bool at_inner_line = std::abs(top_point - f.point_of(lines[1].hz)) <= 1 ||
                             std::abs(top_point - f.point_of(lines[2].hz)) <= 1;
  EXPECT_TRUE(at_inner_line) << top_point;
  EXPECT_NEAR(*top, 1600000.0 * lines[1].intensity, 0.04 * 1600000.0 * lines[1].intensity);
  EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 0.28 * f.ws.display.view_height / *top);

  EXPECT_EQ(f.platform.status_text, "Simulation Finished");
  EXPECT_GE(f.platform.redraws, 1);
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(RunSimulation, FailingRunsReportAndLeaveNoScratchFiles)
{
  struct Case {
    const char* name;
    std::function<void(RunFixture&)> break_run;
  } cases[] = {
    // Two equivalent spin-1 nuclei: the basis stage refuses the group. Files of an earlier,
    // interrupted run lie about and must go too.
    {"invalid group",
     [](RunFixture& f) {
       f.ws.sim.system().groups[2] = group("2", 120.0, "2H", 2, "B");
       for (const char* name : {"scratch.1", "scratch.3", "isoscr.1", "isoscr.4", "isoscr.7"})
         write_bytes(f.tmp / name, "stale");
     }},
    // The Hamiltonian stage cannot write its levels after the basis is on disk.
    {"levels not writable", [](RunFixture& f) { std::filesystem::create_directory(f.tmp / "scratch.2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    f.ws.data.SimSpec.allocate(8);
    f.ws.data.SimSpec[0] = 7;
    c.break_run(f);

    EXPECT_EQ(run_simulation(f.ws), 0);
    const std::string report = sim_out(f.ws);
    EXPECT_EQ(report.rfind("***  Veltrosan simulation output  ***\n\n", 0), 0u);
    EXPECT_TRUE(report.ends_with("\n\n***  Simulation returns an error!  ***\n")) << report;
    EXPECT_FALSE(contains(report, "normal exit"));
    EXPECT_TRUE(f.platform.saw_message("Simulation returns an error"));
    EXPECT_NE(f.platform.status_text, "Simulation Finished");
    EXPECT_TRUE(f.scratch_left().empty()) << f.scratch_left().front();
    // The previous calculated spectrum stays as it was.
    ASSERT_EQ(f.ws.data.SimSpec.size(), 8u);
    EXPECT_EQ(f.ws.data.SimSpec[0], 7);
  }
}

TEST(RunSimulation, OptimizeNeedsAVariedParameter)
{
  RunFixture f;
  f.ws.sim.options[0].value = "yes";  // optimize
  f.ws.sim.asn.assigned = {{3, 116.2}};

  // Nothing to vary: refused before anything runs.
  EXPECT_EQ(run_simulation(f.ws), 0);
  EXPECT_TRUE(f.platform.saw_message("You have asked for an optimization,\n but there are no parameters selected to optimize!"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "sim_out.txt"));

  // With a varied shift the one assigned line is fitted; the assignments went to the engine
  // and come back.
  f.ws.sim.system().groups[1].vary = 1;
  f.platform.calls.clear();
  ASSERT_EQ(run_simulation(f.ws), 1);
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_TRUE(contains(read_text(f.tmp / "asn_trans"), "line=3"));
  const std::string report = sim_out(f.ws);
  EXPECT_TRUE(contains(report, "***  Final parameters after "));
  EXPECT_TRUE(contains(report, "***  Simulation normal exit  ***"));
  const auto lines = read_synthesis_lines(f.tmp / "TRANS01");
  ASSERT_EQ(lines.size(), 4u);
  const auto line3 = std::find_if(lines.begin(), lines.end(), [](const SynthesisLine& l) { return l.number == 3; });
  ASSERT_NE(line3, lines.end());
  EXPECT_NEAR(line3->hz, 116.2, 1e-3);
  ASSERT_EQ(f.ws.sim.asn.assigned.size(), 1u);
  EXPECT_EQ(f.ws.sim.asn.assigned[0].line, 3);
  EXPECT_DOUBLE_EQ(f.ws.sim.asn.assigned[0].hz, 116.2);
  EXPECT_TRUE(f.scratch_left().empty());
}

TEST(RunSimulation, NummritModeHoldsForTheRunOnly)
{
  RunFixture f;
  f.ws.data.SimMode = 3;
  ASSERT_EQ(run_simulation_in_nummrit_mode(f.ws), 1);
  EXPECT_EQ(f.ws.data.SimMode, 3);
  // Synthesis only happens in the NUMMRIT mode, so a drawn spectrum shows the mode was switched.
  ASSERT_TRUE(f.ws.data.SimSpec.present());
  const auto sim = f.ws.data.SimSpec.span();
  EXPECT_GT(*std::max_element(sim.begin(), sim.end()), 0);

  // A run that fails restores the mode as well.
  f.ws.sim.system().groups[2] = group("2", 120.0, "2H", 2, "B");
  EXPECT_EQ(run_simulation_in_nummrit_mode(f.ws), 0);
  EXPECT_EQ(f.ws.data.SimMode, 3);
}

TEST(RunSimulation, WithoutAFrequencyGridTheLinesAreNotDrawn)
{
  RunFixture f;
  f.ws.data.F2Data.SI = 0;
  ASSERT_EQ(run_simulation(f.ws), 1);
  EXPECT_EQ(read_synthesis_lines(f.tmp / "TRANS01").size(), 4u);
  EXPECT_FALSE(f.ws.data.SimSpec.present());
  EXPECT_EQ(f.platform.status_text, "Simulation Finished (no frequency grid: calculated spectrum not drawn)");
}

} // namespace
} // namespace vt
