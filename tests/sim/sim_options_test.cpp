/*
 * Tests settings_from_options, which turns a fixed-size table of name/value option slots into
 * SimSettings, and read_sim_options, which does the same for the workspace's own table and writes
 * an options listing to sim_out.txt. The cases cover defaults for absent or unrecognised names,
 * clamping to ranges, and fallbacks for zero, tiny, non-numeric or NaN values. They also cover
 * exact "yes" matching and the rule that a later slot overrides an earlier one.
 */
#include "sim/sim_options.h"

#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// Copies at most option_slot_count slots. Extra slots are dropped, and unused array entries stay
// value-initialised, with empty names.
std::array<OptionSlot, option_slot_count> table(std::vector<OptionSlot> slots)
{
  std::array<OptionSlot, option_slot_count> t{};
  for (std::size_t k = 0; k < slots.size() && k < t.size(); ++k) t[k] = slots[k];
  return t;
}

TEST(SimOptions, AbsentOptionsGiveTheDefaults)
{
  // Neither of these names changes any field checked here, so every value below is the default.
  const SimSettings s = settings_from_options(table({{"unknown", "yes"}, {"transitions", "none"}}));
  const SimSettings d;
  EXPECT_EQ(s.optimize, 0);
  EXPECT_EQ(s.autoassign, 0);
  EXPECT_EQ(s.checkassign, 1);
  EXPECT_EQ(s.routinetrace, 1);
  EXPECT_EQ(s.iterations, 15);
  EXPECT_EQ(s.assignmod, 3);
  EXPECT_DOUBLE_EQ(s.linewidth, 0.05);
  EXPECT_DOUBLE_EQ(s.rmslimit, 0.015);
  EXPECT_DOUBLE_EQ(s.ignorelimit, 3.0);
  EXPECT_DOUBLE_EQ(s.assignlimit, 2.7);
  EXPECT_DOUBLE_EQ(s.iterfactor, 0.99);
  // shapefactor is compared with a default-constructed SimSettings rather than with a literal.
  EXPECT_DOUBLE_EQ(s.shapefactor, d.shapefactor);
}

TEST(SimOptions, ClampsAndFallbacks)
{
  struct Case {
    const char* name;
    const char* value;
    // field projects the one setting a case checks onto a double, so a single table can test both
    // int and double fields.
    std::function<double(const SimSettings&)> field;
    double want;
  };
  auto iterations = [](const SimSettings& s) { return double(s.iterations); };
  auto assignmod = [](const SimSettings& s) { return double(s.assignmod); };
  auto linewidth = [](const SimSettings& s) { return s.linewidth; };
  auto assignrms = [](const SimSettings& s) { return s.assignrms; };
  auto rmslimit = [](const SimSettings& s) { return s.rmslimit; };
  auto rmsconverge = [](const SimSettings& s) { return s.rmsconverge; };
  auto rmsdiverge = [](const SimSettings& s) { return s.rmsdiverge; };
  auto rangefraction = [](const SimSettings& s) { return s.rangefraction; };
  auto ignorelimit = [](const SimSettings& s) { return s.ignorelimit; };
  auto assignlimit = [](const SimSettings& s) { return s.assignlimit; };
  auto iterfactor = [](const SimSettings& s) { return s.iterfactor; };
  auto damping = [](const SimSettings& s) { return s.damping; };
  auto ampscale = [](const SimSettings& s) { return s.ampscale; };
  auto shapefactor = [](const SimSettings& s) { return s.shapefactor; };
  // The cases show several rules. Negative input takes its magnitude: iterations -12 gives 12 and
  // linewidth -0.3 gives 0.3. Values outside a range clamp: iterations 150 gives 99 and assignmod
  // 50 gives 10. Fractions truncate: 12.9 gives 12. Zero, non-numeric or NaN input falls back to a
  // value that need not be the default: iterations 0 gives 25, but "lots" gives 15. INT_MIN, whose
  // magnitude does not fit an int, yields 99. ignorelimit 1 gives 1.6 and assignlimit 1 gives
  // 1.28, so those two fields are not plain clamps.
  const std::vector<Case> cases = {
    {"iterations", "0", iterations, 25},
    {"iterations", "150", iterations, 99},
    {"iterations", "-12", iterations, 12},
    {"iterations", "12.9", iterations, 12},
    {"iterations", "-2147483648", iterations, 99},
    {"iterations", "lots", iterations, 15},
    {"assignmod", "1", assignmod, 2},
    {"assignmod", "-7", assignmod, 7},
    {"assignmod", "50", assignmod, 10},
    {"linewidth", "5", linewidth, 2.0},
    {"linewidth", "-0.3", linewidth, 0.3},
    {"linewidth", "1e-6", linewidth, 0.05},
    {"linewidth", "nan", linewidth, 0.05},
    {"assignrms", "1e-6", assignrms, 1e-6},
    {"assignrms", "0", assignrms, 0.1},
    {"assignrms", "20", assignrms, 10.0},
    {"rmslimit", "1e-6", rmslimit, 0.005},
    {"rmslimit", "11", rmslimit, 10.0},
    {"rmsconverge", "0", rmsconverge, 0.01},
    {"rmsconverge", "0.3", rmsconverge, 0.25},
    {"rmsdiverge", "-0.2", rmsdiverge, 0.2},
    {"rmsdiverge", "1", rmsdiverge, 0.25},
    {"rangefraction", "0", rangefraction, 0.01},
    {"rangefraction", "3", rangefraction, 3.0},
    {"ignorelimit", "0", ignorelimit, 2.4},
    {"ignorelimit", "0.001", ignorelimit, 2.4},
    {"ignorelimit", "1", ignorelimit, 1.6},
    {"ignorelimit", "-4", ignorelimit, 4.0},
    {"assignlimit", "0", assignlimit, 1.92},
    {"assignlimit", "1", assignlimit, 1.28},
    {"assignlimit", "2", assignlimit, 2.0},
    {"iterfactor", "0.1", iterfactor, 0.5},
    {"iterfactor", "-2", iterfactor, 1.0},
    {"iterfactor", "0.7", iterfactor, 0.7},
    {"damping", "5e-7", damping, 1.0},
    {"damping", "-0.5", damping, 0.5},
    {"ampscale", "0", ampscale, 1.0},
    {"ampscale", "3", ampscale, 3.0},
    {"shapefactor", "1e-6", shapefactor, 1.0},
    {"shapefactor", "2e-6", shapefactor, 2e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    // Each case fills a single slot, so every other field stays at its default.
    EXPECT_DOUBLE_EQ(c.field(settings_from_options(table({{c.name, c.value}}))), c.want);
  }
}

TEST(SimOptions, YesNoAndTableOrder)
{
  // "Yes" with a capital and "yes " with a trailing space both count as no; only the exact text
  // "yes" switches a flag on.
  const SimSettings s = settings_from_options(table({{"optimize", "yes"},
                                                     {"autoassign", "Yes"},
                                                     {"checkassign", "no"},
                                                     {"weightrms", "yes"},
                                                     {"printdif", "yes "},
                                                     {"iterations", "30"},
                                                     {"iterations", "40"},
                                                     {"autoignore", "yes"}}));
  EXPECT_EQ(s.optimize, 1);
  EXPECT_EQ(s.autoassign, 0);   // exactly "yes"
  EXPECT_EQ(s.checkassign, 0);
  EXPECT_EQ(s.weightrms, 1);
  EXPECT_EQ(s.printdif, 0);
  EXPECT_EQ(s.iterations, 40);  // the later slot wins
  EXPECT_EQ(s.autoignore, 1);
}

// read_sim_options reads the workspace's start-up option table rather than a caller's, and must
// overwrite the stale iterations value of 77.
TEST(SimOptions, ReadSimOptionsSetsTheModelAndListsTheOptions)
{
  WorkspaceFixture f;
  f.ws.sim.settings.iterations = 77;  // a stale run
  // Returns 0 when the options are read.
  EXPECT_EQ(read_sim_options(f.ws), 0);  // the start-up table
  const SimSettings& s = f.ws.sim.settings;
  EXPECT_EQ(s.optimize, 0);
  EXPECT_EQ(s.autoassign, 1);
  EXPECT_EQ(s.autoignore, 1);
  EXPECT_DOUBLE_EQ(s.linewidth, 0.1);
  EXPECT_EQ(s.iterations, 20);
  // The listing is matched byte for byte, labels and spellings included. Integers are
  // right-aligned in a field, and the three limits print with three decimals.
  EXPECT_EQ(test::sim_out(f.ws), "\nOptions:\n\n"
                                 "   Opimize shifts and couplings? =         0\n"
                                 "   Ignore bad transitions? =               1\n"
                                 "   Auto assign observed peaks? =           1\n"
                                 "   Maximum number of iterations? =        20\n"
                                 "   RMS convergence limit =             0.015\n"
                                 "   RMS below this for autoassign =     0.100\n"
                                 "   Trans. freq. this * RMS ignored =   3.000\n");
}

} // namespace
} // namespace vt
