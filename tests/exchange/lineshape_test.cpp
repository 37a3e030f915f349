#include "exchange/input_files.h"
#include "exchange/program_io.h"

#include "core/data_set.h"
#include "dnmr/exchange_files.h"

#include "sim/run_simulation.h"
#include "sim/spectrum_synthesis.h"
#include "sim/spin_file.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vt::exchange {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// DNMR3 input of two one-nucleus configurations at nu_a and nu_b Hz exchanging with K(1,2) = k.
std::string two_site_input(double nu_a, double nu_b, double pa, double pb, double k, double t2, int points = 2001)
{
  char text[512];
  std::snprintf(text, sizeof text,
                "0001 1 2 0 1 0 \ntwo sites\n%f \n%f \n01 01 300.000000   500.000000  %d \n%f %f \n%f \n%f \n", nu_a,
                nu_b, points, pa, pb, t2, k);
  return text;
}

Job parsed(const std::string& text)
{
  std::string error;
  const auto job = parse_dnmr3_input(text, error);
  EXPECT_TRUE(job.has_value()) << error << "\n" << text;
  return job.value_or(Job{});
}

// The classical two-site line shape of the Bloch-McConnell equations: magnetisations of sites A
// and B precess at their own frequencies, decay at 1/T2, and pass from A to B at k and back at
// k pa / pb.
std::vector<double> bloch_mcconnell(double nu_a, double nu_b, double pa, double pb, double k, double t2,
                                    const FrequencyGrid& grid)
{
  using C = std::complex<double>;
  const double r = 1.0 / t2, ka = k, kb = k * pa / pb;
  std::vector<double> out;
  for (int i = 0; i < grid.points; ++i) {
    const double w = two_pi * grid.at(i);
    const C a(r + ka, w - two_pi * nu_a), b(r + kb, w - two_pi * nu_b);
    const C s = ((b + ka) * pa + (a + kb) * pb) / (a * b - ka * kb);
    out.push_back(s.real());
  }
  normalise_to_tallest(out);
  return out;
}

double max_deviation(const std::vector<double>& x, const std::vector<double>& y)
{
  double m = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) m = std::max(m, std::fabs(x[i] - y[i]));
  return m;
}

TEST(ExchangeLineShape, UncoupledTwoSitesFollowBlochMcConnell)
{
  struct Case {
    double pa, pb, k, t2;
  };
  const Case cases[] = {
    {0.5, 0.5, 5.0, 1.0},     {0.5, 0.5, 50.0, 1.0},  {0.5, 0.5, 222.0, 1.0}, {0.5, 0.5, 2000.0, 0.2},
    {0.5, 0.5, 1e6, 1.0},     {0.3, 0.7, 40.0, 1.0},  {0.3, 0.7, 300.0, 0.5}, {0.8, 0.2, 3000.0, 1.0},
    // populations that do not add up to 1 are normalised
    {2.0, 6.0, 120.0, 1.0},
    // at k = pi * delta nu the two modes of equal sites merge: the Liouvillian is defective
    {0.5, 0.5, std::numbers::pi * 100.0, 1.0},
  };
  for (const Case& c : cases) {
    const Job job = parsed(two_site_input(100.0, 0.0, c.pa, c.pb, c.k, c.t2));
    const auto got = normalised_spectrum(job);
    const double sum = c.pa + c.pb;
    const auto want = bloch_mcconnell(100.0, 0.0, c.pa / sum, c.pb / sum, c.k, c.t2, job.grid);
    EXPECT_LT(max_deviation(got, want), 1e-6) << "pa " << c.pa << " k " << c.k;
  }
}

// Second difference at the centre: negative at a maximum, positive in a dip.
double curvature_at_centre(double k)
{
  const Job job = parsed(two_site_input(100.0, 0.0, 0.5, 0.5, k, 10.0, 5001));
  const auto s = spectrum(job.system, job.grid);
  const int centre = 2500;  // 300 - 2500 * 0.1 = 50 Hz
  EXPECT_NEAR(job.grid.at(centre), 50.0, 1e-9);
  return s[centre - 1] - 2.0 * s[centre] + s[centre + 1];
}

TEST(ExchangeLineShape, EqualSingletsCoalesceAtPiDeltaNuOverRootTwo)
{
  const double kc = std::numbers::pi * 100.0 / std::numbers::sqrt2;
  EXPECT_GT(curvature_at_centre(0.97 * kc), 0.0);
  EXPECT_LT(curvature_at_centre(1.03 * kc), 0.0);
}

TEST(ExchangeLineShape, FastExchangeOfThreeSitesGivesOneLineAtThePopulationMean)
{
  // K(1,2), K(1,3), K(2,3) forward; the reverse rates follow from the populations.
  const std::string text =
    "0001 1 3 0 1 0 \nthree sites\n0.0 \n100.0 \n200.0 \n01 01 300.0 500.0 5001 \n0.2 0.3 0.5 \n1.0 \n"
    "200000 \n300000 \n400000 \n";
  const Job job = parsed(text);
  const auto s = spectrum(job.system, job.grid);
  const auto top = std::max_element(s.begin(), s.end()) - s.begin();
  EXPECT_NEAR(job.grid.at(static_cast<int>(top)), 0.2 * 0.0 + 0.3 * 100.0 + 0.5 * 200.0, 0.1);
  // The total intensity is kept: the area of one line of width 1/(pi T2), unit population.
  double area = 0.0;
  for (double v : s) area += v * 0.1;
  EXPECT_NEAR(area, 0.5, 0.01);
}

// Frequencies of the modes that carry signal. Degenerate modes are summed first: their
// eigenvectors are arbitrary and single weights may cancel.
std::vector<double> line_positions(const ExchangeSystem& sys, double least_weight = 1e-3)
{
  auto all = modes(sys);
  std::sort(all.begin(), all.end(), [](const Mode& a, const Mode& b) { return a.hz() < b.hz(); });
  std::vector<double> out;
  for (std::size_t i = 0; i < all.size();) {
    std::complex<double> weight = 0.0;
    std::size_t j = i;
    for (; j < all.size() && all[j].hz() - all[i].hz() < 1e-6; ++j) weight += all[j].weight;
    if (std::abs(weight) > least_weight) out.push_back(all[i].hz());
    i = j;
  }
  return out;
}

TEST(ExchangeLineShape, ZeroRateGivesTheStaticSpectrumOfTheSpinSimulation)
{
  // A strongly coupled ABX system with a methyl group: d = 3 groups, 5 nuclei.
  test::WorkspaceFixture f;
  SpinSystem& s = f.ws.sim.system();
  s.groups[1] = test::group("1", 100.0, "A", 1, "A");
  s.groups[2] = test::group("1", 112.0, "A", 1, "B");
  s.groups[3] = test::group("3", 40.0, "A", 1, "X");
  s.J[1][2] = 9.0;
  s.J[1][3] = 4.0;
  s.J[2][3] = -2.5;
  ASSERT_EQ(write_spins(f.ws, f.tmp / "spin_system"), 1);
  ASSERT_EQ(simulate(f.ws), 0);
  std::vector<double> static_lines;
  for (const auto& l : read_synthesis_lines(f.tmp / "TRANS01"))
    if (l.intensity > 1e-4) static_lines.push_back(l.hz);
  std::sort(static_lines.begin(), static_lines.end());

  const std::string text = "0001 5 2 0 3 0 \n1 1 3 \nABX3\n100 112 40 \n9 4 \n-2.5 \n100 112 40 \n9 4 \n-2.5 \n"
                           "01 01 300 500 101 \n0.5 0.5 \n1.0 \n0.0 \n";
  const auto lines = line_positions(parsed(text).system);
  // The spin simulation leaves out its weakest lines (below about 0.05 here).
  const auto strong = line_positions(parsed(text).system, 0.06);
  ASSERT_FALSE(static_lines.empty());
  // Each static line is a mode of the Liouvillian, and no strong mode lies elsewhere.
  for (double hz : static_lines) {
    const auto near = std::min_element(lines.begin(), lines.end(),
                                       [&](double a, double b) { return std::fabs(a - hz) < std::fabs(b - hz); });
    ASSERT_NE(near, lines.end());
    EXPECT_NEAR(*near, hz, 1e-3);
  }
  for (double hz : strong) {
    const auto near = std::min_element(static_lines.begin(), static_lines.end(),
                                       [&](double a, double b) { return std::fabs(a - hz) < std::fabs(b - hz); });
    EXPECT_NEAR(*near, hz, 1e-3);
  }
}

TEST(ExchangeLineShape, MutualExchangeTakesTheAbQuartetToOneLine)
{
  // One configuration, groups swapped by the permutation "2 1".
  auto ab = [](double k) {
    return parsed("0001 2 2 1 2 0 \nAB\n100 120 \n10 \n2 1 \n01 01 200 200 4001 \n1.0 \n" + std::to_string(k) + " \n");
  };
  // Slow: the four AB lines with their closed-form positions.
  const double d = std::sqrt(20.0 * 20.0 + 10.0 * 10.0);
  const std::vector<double> quartet = {110 - d / 2 - 5, 110 - d / 2 + 5, 110 + d / 2 - 5, 110 + d / 2 + 5};
  const auto slow = line_positions(ab(0.0).system);
  ASSERT_EQ(slow.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(slow[i], quartet[i], 1e-6);

  // Fast: one line at the mean shift; no other local maximum above the noise of the tails.
  const Job fast = ab(1e6);
  const auto s = normalised_spectrum(fast);
  const auto top = std::max_element(s.begin(), s.end()) - s.begin();
  EXPECT_NEAR(fast.grid.at(static_cast<int>(top)), 110.0, 0.05);
  int maxima = 0;
  for (std::size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] > s[i - 1] && s[i] >= s[i + 1] && s[i] > 0.01) ++maxima;
  EXPECT_EQ(maxima, 1);
}

TEST(ExchangeLineShape, MechanismFileGivesTheSameSpectrumAsTheDnmr3Input)
{
  const std::string mech =
    "two sites\n##$SI= 2001\n##$SW_p= 500.000000\n##$SF= 100.000000\n##$OFFSET= 3.000000\n"
    "#XwinNMR path here instead if using with XwinNMR\n/tmp\n#\n2 1 3.000000\n"
    "#site 1: spin system\na\n#permutation # 1\n0 \n#relaxation rates\n1.000000 \n#shifts and couplings\n 100.000000 \n"
    "#site 2: spin system\na\n#permutation # 2\n0 \n#relaxation rates\n1.000000 \n#shifts and couplings\n 0.000000 \n"
    "#rate constant\n150.000000\n";
  std::string error;
  const auto m = parse_mechanism(mech, error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->output_folder, "/tmp");
  EXPECT_DOUBLE_EQ(m->grid.first_hz, 300.0);
  const Job d = parsed(two_site_input(100.0, 0.0, 0.25, 0.75, 150.0, 1.0));
  EXPECT_LT(max_deviation(normalised_spectrum(*m), normalised_spectrum(d)), 1e-12);
}

TEST(ExchangeInput, RefusesWhatCannotBeSimulated)
{
  struct Case {
    const char* what;
    std::string text;
    const char* error_part;
  };
  const Case cases[] = {
    {"empty", "", "empty"},
    {"header", "0002 1 2 0 1 0\n", "first line"},
    {"seven nuclei", "0001 7 2 0 1 0\n7\nt\n", "at most 6 nuclei"},
    {"multiplicities", "0001 3 2 0 2 0\n1 1\nt\n", "add up"},
    {"grid line", "0001 1 2 0 1 0 \nt\n1 \n2 \n300 500 100\n0.5 0.5\n1\n10\n", "01 01"},
    {"one point", "0001 1 2 0 1 0 \nt\n1 \n2 \n01 01 300 500 1\n0.5 0.5\n1\n10\n", "size"},
    {"zero T2", "0001 1 2 0 1 0 \nt\n1 \n2 \n01 01 300 500 100\n0.5 0.5\n0\n10\n", "T2"},
    {"zero population", "0001 1 2 0 1 0 \nt\n1 \n2 \n01 01 300 500 100\n0 1\n1\n10\n", "populations greater than 0"},
    {"not a permutation", "0001 2 2 1 2 0 \nt\n1 2\n3\n1 1\n01 01 300 500 100\n1\n10\n", "permutation"},
    {"groups of unequal size", "0001 3 2 1 2 0 \n1 2\nt\n1 2\n3\n2 1\n01 01 300 500 100\n1\n10\n", "equal size"},
    // Far beyond int: refused as it is read, never converted.
    {"permutation beyond int", "0001 2 2 1 2 0 \nt\n1 2\n3\n7e9 1\n01 01 300 500 100\n1\n10\n", "not whole numbers"},
    {"size beyond int", "0001 1 2 0 1 0 \nt\n1 \n2 \n01 01 300 500 7e9\n0.5 0.5\n1\n10\n", "does not read"},
    {"negative rate", "0001 1 2 0 1 0 \nt\n1 \n2 \n01 01 300 500 100\n0.5 0.5\n1\n-10\n", "negative"},
    {"missing rate", "0001 1 2 0 1 0 \nt\n1 \n2 \n01 01 300 500 100\n0.5 0.5\n1\n", "missing"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_dnmr3_input(c.text, error)) << c.what;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
  }
  // Equal-size groups swap: a mutual exchange of two methyl groups reads.
  std::string error;
  EXPECT_TRUE(parse_dnmr3_input("0001 6 2 1 2 0 \n3 3 \nt\n1 2\n3\n2 1\n01 01 300 500 100\n1\n10\n", error)) << error;
}

TEST(ExchangeOutput, FilesHoldTheGridAndSaturate)
{
  const FrequencyGrid grid{300.0, 500.0, 3};
  EXPECT_EQ(two_column_text(grid, {0.0, 1.0, 0.5}),
            "300.000000 0.0000000000\n50.000000 1.0000000000\n-200.000000 0.5000000000\n");
  const std::string bytes = int32_bytes({1.0, -0.5, 1000.0, -1000.0}, 1e7);
  ASSERT_EQ(bytes.size(), 16u);
  auto at = [&](int k) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * k + b])) << (8 * b);
    return static_cast<std::int32_t>(v);
  };
  EXPECT_EQ(at(0), 10'000'000);
  EXPECT_EQ(at(1), -5'000'000);
  EXPECT_EQ(at(2), 2147483647);
  EXPECT_EQ(at(3), -2147483647 - 1);
}

} // namespace
} // namespace vt::exchange

namespace vt::exchange {
namespace {

// Whatever the bytes (alone, or after a sound beginning), the readers accept or refuse with a
// reason, and what they accept is a system the engine takes.
TEST(ExchangeInput, ReadersSurviveAnyBytes)
{
  const std::string dnmr_start = "0001 2 2 1 2 0 \nAB\n100 120 \n10 \n2 1 \n01 01 ";
  const std::string mech_start = "t\n##$SI= 64\n##$SW_p= 50\n##$SF= 1\n##$OFFSET= 60\n#path\n/tmp\n#\n2 1 1.0\n";
  std::mt19937 rng(5);
  for (int k = 0; k < 60; ++k) {
    std::string bytes(static_cast<std::size_t>(rng() % 600), '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 2 == 0 ? "0123456789 .-e\n#a"[rng() % 17] : rng() % 256);
    for (const std::string& text : {bytes, dnmr_start + bytes, mech_start + bytes}) {
      std::string error;
      if (const auto job = parse_dnmr3_input(text, error)) {
        EXPECT_EQ(check_system(job->system), "");
        EXPECT_LE(job->grid.points, 1 << 24);
      } else {
        EXPECT_FALSE(error.empty());
      }
      if (const auto job = parse_mechanism(text, error)) {
        EXPECT_EQ(check_system(job->system), "");
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

} // namespace
} // namespace vt::exchange


namespace vt::exchange {
namespace {

// The input files the program writes read back into the same system, whichever program reads
// them: the two spectra agree for mutual and non-mutual exchange of an AB system.
TEST(ExchangeInput, WrittenFilesGiveTheSameSpectrumInBothPrograms)
{
  for (int mu : {0, 1}) {
    SCOPED_TRACE(mu);
    SpinSystem s;
    const char* species[] = {"", "X", "X", mu ? "X" : "Y", mu ? "X" : "Y"};
    const double shifts[] = {0.0, 100.0, 130.0, 90.0, 150.0};
    const int groups = mu ? 2 : 4;
    for (int g = 1; g <= groups; ++g) s.groups[g] = test::group("1", shifts[g], species[g], 1, "");
    s.J[1][2] = 12.0;
    s.J[4][3] = -7.0;  // the second configuration's coupling, given in the other order
    ExchangeParams x;
    x.MU = mu;
    x.T2 = 0.2;
    x.RC[1][2] = 60.0;
    x.PVEC2 = {0, mu ? 2 : 1, mu ? 1 : 2, 0, 0, 0};
    x.POP = {0.0, 0.35, 0.65, 0.0};
    DataSet ds;
    ds.F2LeftHz = 250.0;
    ds.F2Data.SW = 2.0;
    ds.F2Data.SFO1 = ds.F2Data.SF = 100.0;
    ds.F2Data.SI = 2001;
    std::string refusal;
    const auto m = derive_exchange(s, x, refusal);
    ASSERT_TRUE(m) << refusal;
    std::string error;
    const auto d = parse_dnmr3_input(dnmr_input_text(*m, x, ds), error);
    ASSERT_TRUE(d) << error;
    const auto text = mechanism_text(*m, x, ds, "/tmp");
    ASSERT_TRUE(text);
    const auto mech = parse_mechanism(*text, error);
    ASSERT_TRUE(mech) << error;
    EXPECT_DOUBLE_EQ(d->grid.first_hz, 250.0);
    EXPECT_DOUBLE_EQ(mech->grid.first_hz, 250.0);
    // The files round to six decimals (the population ratio among them).
    const auto a = normalised_spectrum(*d), b = normalised_spectrum(*mech);
    EXPECT_LT(max_deviation(a, b), 1e-6);
    // Exchange shows: the spectrum differs from that of the slow limit.
    Job slow = *d;
    for (auto& t : slow.system.transfers) t.rate = 0.0;
    EXPECT_GT(max_deviation(a, normalised_spectrum(slow)), 0.05);
  }
}

} // namespace
} // namespace vt::exchange
