#include "dnmr/compare.h"
#include "core/spectrum_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

using test::WorkspaceFixture;

// Five points at 400, 300, 200, 100, 0 Hz.
void make_spectra(Workspace& ws, std::vector<std::int32_t> expt, std::vector<std::int32_t> sim)
{
  auto& d = ws.data;
  d.F2Data.SI = static_cast<std::int32_t>(expt.size());
  d.F2LeftHz = 400.0;
  d.F2HzPerPoint = 100.0;
  if (!expt.empty()) {
    d.SpecRe.allocate(expt.size());
    std::copy(expt.begin(), expt.end(), d.SpecRe.data());
  }
  if (!sim.empty()) {
    d.SimSpec.allocate(sim.size());
    std::copy(sim.begin(), sim.end(), d.SimSpec.data());
  }
}

TEST(CompareSimulation, HandComputedChiSquaredAndRms)
{
  WorkspaceFixture f;
  // Normalised: e = 0, .5, 1, .5, 0 and s = 0, .25, 1, .5, .25 (the sim maximum is 8).
  make_spectra(f.ws, {0, 10, 20, 10, 0}, {0, 2, 8, 4, 2});
  const auto fit = compare_simulation(f.ws.data, 400.0, 0.0, f.platform);
  ASSERT_TRUE(fit);
  // The zero simulated point is left out of chi squared: .0625/.25 + 0 + 0 + .0625/.25.
  EXPECT_NEAR(fit->chi_squared, 0.5, 1e-12);
  // RMS takes every point and divides by the four intervals: sqrt(.125 / 4).
  EXPECT_NEAR(fit->rms, std::sqrt(0.125 / 4.0), 1e-12);
  EXPECT_TRUE(f.platform.calls.empty());

  // A region from 300 to 100 Hz uses points 1..3 and their own maxima (10 and 8).
  const auto inner = compare_simulation(f.ws.data, 300.0, 100.0, f.platform);
  ASSERT_TRUE(inner);
  EXPECT_NEAR(inner->chi_squared, 0.0625 / 0.25, 1e-12);
  EXPECT_NEAR(inner->rms, std::sqrt(0.0625 / 2.0), 1e-12);

  // A region wholly outside the spectrum clamps to all of it.
  const auto outside = compare_simulation(f.ws.data, 1e6, 5e5, f.platform);
  ASSERT_TRUE(outside);
  EXPECT_NEAR(outside->rms, fit->rms, 1e-12);
}

TEST(CompareSimulation, RefusesWhatWouldDivideByZero)
{
  struct Case {
    const char* what;
    std::vector<std::int32_t> expt, sim;
    double left, right;
    const char* message;
  } cases[] = {
    {"no simulation", {1, 2, 3, 2, 1}, {}, 400, 0,
     "You must have both experimental and simulated data\n available for this function"},
    {"no experiment", {}, {1, 2, 3, 2, 1}, 400, 0,
     "You must have both experimental and simulated data\n available for this function"},
    {"zero simulation", {1, 2, 3, 2, 1}, {0, 0, 0, 0, 0}, 400, 0, "zero over the displayed region"},
    {"zero experiment", {0, 0, 0, 0, 0}, {1, 2, 3, 2, 1}, 400, 0, "zero over the displayed region"},
    {"one point", {1, 2, 3, 2, 1}, {1, 2, 3, 2, 1}, 200, 200, "single point"},
  };
  for (const auto& c : cases) {
    WorkspaceFixture f;
    auto expt = c.expt, sim = c.sim;
    if (expt.empty()) {  // size the data set from the simulated trace alone
      make_spectra(f.ws, sim, {});
      f.ws.data.SimSpec = f.ws.data.SpecRe;
      f.ws.data.SpecRe.release();
    } else {
      make_spectra(f.ws, expt, sim);
    }
    EXPECT_EQ(simulation_chi_squared(f.ws.data, c.left, c.right, f.platform), 0.0) << c.what;
    EXPECT_EQ(simulation_rms(f.ws.data, c.left, c.right, f.platform), 0.0) << c.what;
    ASSERT_FALSE(f.platform.calls.empty()) << c.what;
    EXPECT_NE(f.platform.calls.back().text.find(c.message), std::string::npos) << c.what;
  }
}

} // namespace
} // namespace vt
