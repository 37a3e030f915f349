/*
 * Exercises the two-pass 2D processing against synthetic raw data of one decaying line: proc_rows
 * turns each raw FID row into the RR/RI matrices, and proc_columns then transforms the columns
 * into RR, RI, IR and II. The Synthetic fixture writes the raw rows, sets sizes and parameters and
 * runs the passes in that order; the column pass run alone fails at block 0. The kernels behind
 * the passes (echo-antiecho conversion, column blocks, magnitude, power, noise) are checked with
 * small hand-made inputs. Commands, interactive map phasing and trace navigation are checked
 * through the recorded platform calls, and runs on several threads are compared with the
 * one-thread run.
 */
#include "proc2d/proc2d.h"

#include "core/spectrum_ops.h"
#include "proc1d/commands.h"
#include "proc1d/kernels.h"
#include "proc2d/commands_2d.h"
#include "proc2d/kernels_2d.h"
#include "proc1d/transform.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace vt {
namespace {

using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;
constexpr std::int32_t n2 = 64;  // F2 size, complex points
constexpr std::int32_t n1 = 64;  // F1 size
constexpr std::int32_t p2 = 5;   // F2 FFT bin of the line
// Peak size of every synthetic FID before rounding to int32, so that rounding to whole numbers
// costs little relative precision.
constexpr double amplitude = 1e5;

// The F2 FID of one increment: a decaying line at FFT bin p2, times the F1 factor m.
std::vector<std::int32_t> f2_row(Complex m)
{
  // One FID holds n2 complex points stored as interleaved real and imaginary ints, hence 2 * n2
  // values.
  std::vector<std::int32_t> row(2 * n2);
  for (int t = 0; t < n2; ++t) {
    // The phase falls by 2*pi*p2/n2 per point, which puts the line at FFT bin p2; with p2 = 5 that
    // is 2*pi*5/64 per point. The factor m carries the F1 modulation of this increment into every
    // point.
    const Complex g = amplitude * std::exp(-t / 12.0) * std::polar(1.0, -2.0 * pi * p2 * t / n2) * m;
    // lround rounds to nearest before the cast, so small values are not biased toward zero.
    row[2 * t] = static_cast<std::int32_t>(std::lround(g.real()));
    row[2 * t + 1] = static_cast<std::int32_t>(std::lround(g.imag()));
  }
  return row;
}

// The F1 evolution of complex point t at FFT bin q.
Complex f1_point(int t, int q, double sign)
{
  // sign flips the whole line, so the tests can check that the sign of the peak survives
  // processing.
  return sign * std::exp(-t / 10.0) * std::polar(1.0, -2.0 * pi * q * t / n1);
}

// Fixture that builds raw 2D data, runs the passes and locates the largest point of RR.
struct Synthetic : test::WorkspaceFixture {
  void set_rows(const std::vector<std::vector<std::int32_t>>& rows)
  {
    auto& d = ws.data;
    // Every row must hold exactly 2 * n2 values, because the copy writes rows[r] into row r of a
    // matrix that is 2 * n2 wide.
    d.raw_2d.i32.allocate(rows.size(), 2 * n2);
    for (std::size_t r = 0; r < rows.size(); ++r) std::copy(rows[r].begin(), rows[r].end(), d.raw_2d.i32.row(r).begin());
    // F1 TD counts FIDs, while F2 TD counts ints (re and im) and F2 SI counts complex points; for
    // 64 complex points that gives TD = 128 and SI = 64.
    d.F1Data.TD = static_cast<std::int32_t>(rows.size());
    d.F2Data.TD = 2 * n2;
    d.F2Proc.SI = n2;
    d.F1Proc.SI = n1;
    // Simultaneous acquisition, no windows and PH_mod 0 give a plain transform; auto-save is
    // switched off for the run.
    d.AcqMode = acq_simultaneous;
    d.ProgramMode = 1;
    d.F2Proc.WDW = d.F1Proc.WDW = 0;
    d.F2Proc.PH_mod = d.F1Proc.PH_mod = 0;
    ws.live.auto_save = 0;
  }

  // F1 data of one line at bin q in detection mode `mode` (TPPI-like modes take a real cosine).
  void make(int mode, int q, double sign)
  {
    // Single quadrant (mode 0) gives n1/2 complex rows, modes 1 and 2 give n1 real cosine rows,
    // and all other modes give n1/2 increments, each stored as a pair of rows.
    std::vector<std::vector<std::int32_t>> rows;
    if (mode == 0) {
      for (int t = 0; t < n1 / 2; ++t) rows.push_back(f2_row(f1_point(t, q, sign)));
    } else if (mode == 1 || mode == 2) {
      // A real cosine at pi*q*t/n1 has no sign of frequency; the cases below expect the line of
      // modes 1 and 2 at row q itself.
      for (int t = 0; t < n1; ++t) rows.push_back(f2_row(sign * std::exp(-t / 20.0) * std::cos(pi * q * t / n1)));
    } else {
      for (int t = 0; t < n1 / 2; ++t) {
        Complex z = f1_point(t, q, sign);
        // Negating every odd increment gives the States-TPPI pattern of mode 4.
        if (mode == 4 && t % 2 == 1) z = -z;
        if (mode == 5) {
          // Echo a and antiecho b whose conversion gives the States pair (z.re, z.im) of rows.
          const Complex c = z.real(), s = z.imag();
          const Complex i{0.0, 1.0};
          // With the conversion a' = i(a + b), b' = b - a seen in the kernel test, a + b = -i*c
          // gives a' = c and b - a = s gives b' = s.
          rows.push_back(f2_row((-i * c - s) / 2.0));
          rows.push_back(f2_row((-i * c + s) / 2.0));
        } else {
          rows.push_back(f2_row(z.real()));
          rows.push_back(f2_row(z.imag()));
        }
      }
    }
    // set_rows leaves MC2 alone, so the detection mode is set afterwards.
    set_rows(rows);
    ws.data.F1Proc.MC2 = mode;
  }

  bool both()
  {
    // The && skips the column pass when the row pass fails.
    return proc_rows(ws) && proc_columns(ws);
  }

  // Returns (row, column) of the largest |RR|; ties keep the first index, and llabs takes the
  // int32 value as long long, so the most negative int32 has a defined magnitude.
  std::pair<std::size_t, std::size_t> peak() const
  {
    const auto& rr = ws.data.RR;
    std::size_t best = 0;
    const auto all = rr.span();
    for (std::size_t i = 1; i < all.size(); ++i)
      if (std::llabs(all[i]) > std::llabs(all[best])) best = i;
    // Converts the flat row-major index back to a row and a column.
    return {best / rr.cols(), best % rr.cols()};
  }

  std::int32_t at(const Grid<std::int32_t>& m, std::pair<std::size_t, std::size_t> rc) const
  {
    return m.row(rc.first)[rc.second];
  }
};

// The processed F2 spectrum puts FFT bin p2 half a row further on: (5 + 32) % 64 = 37.
constexpr std::size_t f2_column = (p2 + n2 / 2) % n2;

// One detection-mode case: the input line and where its peak must land.
struct ModeCase {
  int mode;
  int q;
  double sign;
  std::size_t row;  // where the line lands along F1
};

TEST(Proc2dPipeline, EveryDetectionModePutsTheLineAtItsRowAndColumnWithItsSign)
{
  // Complex modes move bin q by half the F1 size (7 lands at 39), the real cosine modes keep row
  // q, and bin 50 of echo-antiecho wraps to 50 - 32 = 18.
  const ModeCase cases[] = {
    {0, 7, 1.0, 7 + n1 / 2},  {0, 7, -1.0, 7 + n1 / 2}, {1, 20, 1.0, 20}, {2, 20, -1.0, 20},
    {3, 9, 1.0, 9 + n1 / 2},  {3, 9, -1.0, 9 + n1 / 2}, {4, 9, 1.0, 9 + n1 / 2}, {5, 9, 1.0, 9 + n1 / 2},
    {5, 50, -1.0, 50 - n1 / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " sign " + std::to_string(c.sign));
    // Each case gets a fresh fixture, so no state carries over between modes.
    Synthetic s;
    s.make(c.mode, c.q, c.sign);
    ASSERT_TRUE(s.both());
    const auto at = s.peak();
    EXPECT_EQ(at.first, c.row);
    EXPECT_EQ(at.second, f2_column);
    // A negative input line must stay negative after both passes.
    EXPECT_EQ(s.at(s.ws.data.RR, at) > 0, c.sign > 0);
    // The contour peak is the absolute value of the largest RR point.
    EXPECT_EQ(s.ws.contours.peak_value, std::abs(s.at(s.ws.data.RR, at)));
    // Single-quadrant data keep no second F2 part; the others keep all four.
    EXPECT_EQ(s.ws.data.RI.present(), c.mode != 0);
    EXPECT_EQ(s.ws.data.II.present(), c.mode != 0);
    // After the column pass, F1Data records the detection mode and F1 size that were applied.
    EXPECT_EQ(s.ws.data.F1Data.MC2, c.mode);
    EXPECT_EQ(s.ws.data.F1Data.SI, n1);
  }
}

// States-TPPI and echo-antiecho data of the same line must give the States RR within 1e-4 of its
// peak, which allows for the rounding of the raw ints.
TEST(Proc2dPipeline, StatesTppiAndEchoAntiechoGiveTheStatesMatrix)
{
  Synthetic states;
  states.make(3, 9, 1.0);
  ASSERT_TRUE(states.both());
  for (int mode : {4, 5}) {
    SCOPED_TRACE(mode);
    Synthetic other;
    other.make(mode, 9, 1.0);
    ASSERT_TRUE(other.both());
    const auto a = states.ws.data.RR.span();
    const auto b = other.ws.data.RR.span();
    const double peak = states.ws.contours.peak_value;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], peak * 1e-4) << i;
  }
}

// The raw echo-antiecho rows are converted in place on the first proc_rows; a second call must
// leave both the raw data and RR unchanged.
TEST(Proc2dPipeline, EchoAntiechoRowsAreConvertedOncePerLoad)
{
  Synthetic s;
  s.make(5, 9, 1.0);
  ASSERT_TRUE(proc_rows(s.ws));
  EXPECT_TRUE(s.ws.proc.echo_antiecho_rearranged);
  // Snapshot of the raw rows after the first conversion.
  const auto converted = std::vector<std::int32_t>(s.ws.data.raw_2d.i32.span().begin(), s.ws.data.raw_2d.i32.span().end());
  const auto first = std::vector<std::int32_t>(s.ws.data.RR.span().begin(), s.ws.data.RR.span().end());
  // A second conversion would change the raw rows and RR; both must match the snapshots.
  ASSERT_TRUE(proc_rows(s.ws));
  EXPECT_TRUE(std::equal(converted.begin(), converted.end(), s.ws.data.raw_2d.i32.span().begin()));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), s.ws.data.RR.span().begin()));
}

TEST(Proc2dKernels, EchoAntiechoPairOfEveryElementTypeBecomesAStatesPair)
{
  // Each vector is one complex point, re then im. For a = 1+2i and b = 5+7i, i(a + b) = i(6+9i) =
  // -9+6i and b - a = 4+5i.
  std::vector<float> a{1.0f, 2.0f}, b{5.0f, 7.0f};
  echo_antiecho_to_states<float>(a, b);
  EXPECT_EQ(a, (std::vector<float>{-9.0f, 6.0f}));
  EXPECT_EQ(b, (std::vector<float>{4.0f, 5.0f}));
  // 16-bit sums beyond the type's range saturate instead of wrapping.
  std::vector<std::int16_t> c{30000, -30000}, e{30000, -30000};
  echo_antiecho_to_states<std::int16_t>(c, e);
  EXPECT_EQ(c, (std::vector<std::int16_t>{32767, 32767}));
  EXPECT_EQ(e, (std::vector<std::int16_t>{0, 0}));
}

// A block holds the columns as they are, cut at the matrix edge, and returns only those written.
TEST(Proc2dKernels, ColumnBlockHoldsColumnsAndWritesBackWhatWasWritten)
{
  Grid<std::int32_t> a, b, absent;
  a.allocate(3, 5);
  b.allocate(3, 5);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 5; ++c) {
      a.row(r)[c] = static_cast<std::int32_t>(10 * r + c);
      b.row(r)[c] = -static_cast<std::int32_t>(10 * r + c);
    }
  // The third grid is never allocated, so the block must cope with an absent matrix.
  Grid<std::int32_t>* grids[] = {&a, &b, &absent};
  ColumnBlock block;
  block.fetch(grids, 3, ColumnBlock::width);  // columns 3 and 4 exist
  const auto column = block.column(a, 4);
  EXPECT_EQ(std::vector<std::int32_t>(column.begin(), column.end()), (std::vector<std::int32_t>{4, 14, 24}));
  // Columns outside the fetched range return an empty span instead of data.
  EXPECT_TRUE(block.column(a, 2).empty());
  EXPECT_TRUE(block.column(a, 5).empty());
  EXPECT_TRUE(block.column(absent, 3).empty());
  Grid<std::int32_t> other;
  other.allocate(3, 5);
  // A grid of the same shape that was not in the fetch list gives nothing either.
  EXPECT_TRUE(block.column(other, 3).empty());

  // Asking for a column to write marks it, and only marked columns are copied back by write_back.
  const auto write = block.column_to_write(a, 3);
  std::fill(write.begin(), write.end(), 7);
  b.row(0)[3] = 99;  // b was only read: the block must not put back what it held
  block.write_back();
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(a.row(r)[3], 7);
    // Unmarked columns keep their values: column 4 was fetched but not written, and column 2 was
    // never fetched.
    EXPECT_EQ(a.row(r)[4], static_cast<std::int32_t>(10 * r + 4));
    EXPECT_EQ(a.row(r)[2], static_cast<std::int32_t>(10 * r + 2));
  }
  EXPECT_EQ(b.row(0)[3], 99);

  // A fetch beyond the last column holds nothing.
  block.fetch(grids, 5, ColumnBlock::width);
  EXPECT_TRUE(block.column(a, 5).empty());
  block.write_back();
  // write_back after an empty fetch changes nothing.
  EXPECT_EQ(a.row(2)[4], 24);
}

TEST(Proc2dPipeline, F1FirstPointFactorScalesOnlyThePassFromRR)
{
  Synthetic full, none;
  full.make(3, 9, 1.0);
  none.make(3, 9, 1.0);
  full.ws.proc.f1_first_point = 1.0;
  none.ws.proc.f1_first_point = 0.0;
  ASSERT_TRUE(full.both());
  ASSERT_TRUE(none.both());
  // Compares two grids element by element, starting from the beginning of each.
  const auto equal = [](const Grid<std::int32_t>& x, const Grid<std::int32_t>& y) {
    return std::equal(x.span().begin(), x.span().end(), y.span().begin());
  };
  EXPECT_FALSE(equal(full.ws.data.RR, none.ws.data.RR));
  EXPECT_TRUE(equal(full.ws.data.RI, none.ws.data.RI));
  EXPECT_TRUE(equal(full.ws.data.II, none.ws.data.II));
}

// Each formula against the plain result: F2 power pairs RR with RI, F1 power RR with II (after
// the second pass), F1 magnitude RR with IR scaled by 0.25.
TEST(Proc2dPipeline, MagnitudeAndPowerPairTheirMatrices)
{
  Synthetic plain;
  plain.make(3, 9, 1.0);
  // The row-pass output is kept before the columns overwrite RR and RI, because the F2 power
  // formula is checked against it.
  ASSERT_TRUE(proc_rows(plain.ws));
  const std::vector<std::int32_t> rr_rows(plain.ws.data.RR.span().begin(), plain.ws.data.RR.span().end());
  const std::vector<std::int32_t> ri_rows(plain.ws.data.RI.span().begin(), plain.ws.data.RI.span().end());
  ASSERT_TRUE(proc_columns(plain.ws));
  const auto& d = plain.ws.data;

  Synthetic f2_power;
  f2_power.make(3, 9, 1.0);
  // F2 PH_mod 3 replaces RR by (RR^2 + RI^2) * 1e-5, truncated to int32.
  f2_power.ws.data.F2Proc.PH_mod = 3;
  ASSERT_TRUE(proc_rows(f2_power.ws));
  for (std::size_t i = 0; i < rr_rows.size(); i += 37) {
    // For example rr = 1000 and ri = 2000 give 5e6 * 1e-5 = 50. Products are taken in double so
    // they cannot overflow int32.
    const double want = (double(rr_rows[i]) * rr_rows[i] + double(ri_rows[i]) * ri_rows[i]) * 1e-5;
    EXPECT_EQ(f2_power.ws.data.RR.span()[i], truncate_to_int32(want)) << i;
  }

  struct Formula {
    int ph_mod;
    const Grid<std::int32_t>* other;
    double scale;
    double power;
  };
  // F1 PH_mod 2 is magnitude 0.25 * sqrt(RR^2 + IR^2); PH_mod 3 is power 1e-5 * (RR^2 + II^2),
  // both checked against the plain result to within 1.
  for (const Formula f : {Formula{2, &d.IR, 0.25, 1.0}, Formula{3, &d.II, 1e-5, 2.0}}) {
    SCOPED_TRACE(f.ph_mod);
    Synthetic s;
    s.make(3, 9, 1.0);
    s.ws.data.F1Proc.PH_mod = f.ph_mod;
    ASSERT_TRUE(s.both());
    // Every 13th point is sampled, which covers all rows and columns without checking each point.
    for (std::size_t i = 0; i < d.RR.span().size(); i += 13) {
      const double a = d.RR.span()[i], b = f.other->span()[i];
      const double want = f.power == 1.0 ? f.scale * std::sqrt(a * a + b * b) : f.scale * (a * a + b * b);
      EXPECT_NEAR(s.ws.data.RR.span()[i], want, 1.0) << i;
    }
  }

  // A single-quadrant pass leaves II as proc_rows allocated it, zero: F1 power squares RR alone.
  Synthetic single, single_power;
  single.make(0, 7, 1.0);
  single_power.make(0, 7, 1.0);
  single_power.ws.data.F1Proc.PH_mod = 3;
  ASSERT_TRUE(single.both());
  ASSERT_TRUE(single_power.both());
  const auto rr = single.ws.data.RR.span();
  for (std::size_t i = 0; i < rr.size(); i += 13)
    EXPECT_NEAR(single_power.ws.data.RR.span()[i], std::min(1e-5 * double(rr[i]) * rr[i], 2147483647.0), 1.0) << i;
}

TEST(Proc2dKernels, MagnitudeIsCappedAndPowerSaturates)
{
  // 2e9 and -2147483647 in both inputs overflow any int32 magnitude; 3 and 4 are a small exact
  // case.
  std::vector<std::int32_t> re{2'000'000'000, 3, -2'147'483'647}, other{2'000'000'000, 4, -2'147'483'647};
  auto mag = re;
  magnitude_line(mag, other, 1.0, f1_magnitude_cap);
  // sqrt(2e9^2 + 2e9^2) is about 2.83e9 and is held at the cap; sqrt(3^2 + 4^2) = 5.
  EXPECT_EQ(mag, (std::vector<std::int32_t>{2'140'000'000, 5, 2'140'000'000}));
  auto pow = re;
  power_line(pow, other);
  EXPECT_EQ(pow[0], 2'147'483'647);
  // Power saturates at the int32 maximum, and 25 times the 1e-5 power scale used above is 0.00025,
  // which truncates to 0.
  EXPECT_EQ(pow[1], 0);
}

TEST(Proc2dKernels, NoiseComesFromTheTwoCornerPatchesOnly)
{
  Grid<std::int32_t> m;
  m.allocate(8, 20);
  // The rest of the matrix is set to a large constant, so any use of it outside the two corner
  // patches would raise the result.
  std::fill(m.span().begin(), m.span().end(), 1'000'000);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 10; ++c) {
      // The top-left patch alternates around 0 and the bottom-right patch alternates around 500;
      // only the spread about each patch's mean matters.
      m.row(r)[c] = (r + c) % 2 ? 1000 : -1000;
      m.row(4 + r)[10 + c] = 500 + ((r + c) % 2 ? 200 : -200);
    }
  // sqrt(40 x 1000^2) / 40 = 158.11 and sqrt(40 x 200^2) / 40 = 31.62: mean 94.87.
  EXPECT_EQ(noise_2d(m), 95);
  Grid<std::int32_t> small;
  small.allocate(3, 20);
  // A 3-row grid gives 0.
  EXPECT_EQ(noise_2d(small), 0);
  // The magnitude of the most negative int32 does not fit in int32 and is reported as its maximum.
  EXPECT_EQ(max_abs_2d(std::vector<std::int32_t>{3, -2'147'483'647 - 1, 7}), 2'147'483'647);
}

TEST(Proc2dPipeline, ExtraFidsAreLeftOutWithOneWarning)
{
  Synthetic s;
  s.make(3, 9, 1.0);
  std::vector<std::vector<std::int32_t>> rows;
  // 80 FIDs against an F1 size of 64: the 16 extra rows are dropped with one warning, not one per
  // row.
  for (int r = 0; r < n1 + 16; ++r) rows.push_back(f2_row(1.0));
  s.set_rows(rows);
  s.ws.data.F1Proc.MC2 = 3;
  ASSERT_TRUE(s.both());
  EXPECT_EQ(s.platform.messages(Icon::warning),
            std::vector<std::string>{"16 of 80 FIDs were left out: the F1 size holds 64 rows"});
  EXPECT_EQ(s.ws.data.RR.rows(), std::size_t(n1));
}

TEST(Proc2dPipeline, FailuresNameTheirBlock)
{
  Synthetic s;
  s.make(3, 9, 1.0);
  // With TD 70 and SI 128 the pass reaches row 64 (0-based), which the 64-row file lacks, and
  // names that block.
  s.ws.data.F1Data.TD = 70;  // more FIDs than the file holds: the 65th row is missing
  s.ws.data.F1Proc.SI = 128;
  EXPECT_FALSE(proc_rows(s.ws));
  EXPECT_TRUE(s.platform.saw_message("proc_rows(): cannot load block # 64"));

  Synthetic unknown;
  unknown.make(3, 9, 1.0);
  ASSERT_TRUE(proc_rows(unknown.ws));
  // MC2 is changed after the row pass, so only the column pass sees the unknown mode.
  unknown.ws.data.F1Proc.MC2 = 6;
  EXPECT_FALSE(proc_columns(unknown.ws));
  EXPECT_TRUE(unknown.platform.saw_message("proc_columns(): unknown F1 detection mode"));

  Synthetic unprocessed;
  unprocessed.make(3, 9, 1.0);
  // Without a row pass there is nothing for the columns to load, and block 0 fails first.
  EXPECT_FALSE(proc_columns(unprocessed.ws));
  EXPECT_TRUE(unprocessed.platform.saw_message("proc_columns(): cannot load block # 0"));
}

TEST(Proc2dCommands, SingleQuadrantResultRefusesPhasingAndCommandsNeedProcessedData)
{
  Synthetic s;
  s.make(0, 7, 1.0);
  // Before any processing, both commands stop with "No processed data".
  cmd_magnitude_2d_f1(s.ws);
  cmd_phase_2d_f2(s.ws);
  EXPECT_EQ(s.platform.messages(Icon::error), (std::vector<std::string>{"No processed data", "No processed data"}));
  // Single-quadrant data keep no RI or II, so afterwards both phasing commands refuse to run.
  cmd_transform_both(s.ws);
  EXPECT_EQ(s.platform.status_text, "2D Processing complete");
  s.platform.calls.clear();
  cmd_phase_2d_f2(s.ws);
  cmd_phase_2d_f1(s.ws);
  EXPECT_EQ(s.platform.messages(Icon::error),
            (std::vector<std::string>{"Can't phase magnitude mode data", "Can't phase magnitude mode data"}));
}

// Each command first asks a question that shows its constants. Cancelling leaves RR as it was,
// accepting changes it, and the status text is posted either way.
TEST(Proc2dCommands, CancelLeavesTheMatricesAndStillPostsTheStatus)
{
  struct Case {
    void (*run)(Workspace&);
    const char* question;
    const char* status;
  };
  const Case cases[] = {
    {cmd_phase_2d_f2, "Phasing F2:  ph0 = 30.000000     ph1 = -10.000000", "F2 phasing complete"},
    {cmd_phase_2d_f1, "Phasing F1:  ph0 = 45.000000     ph1 = 0.000000", "F1 phasing complete"},
    {cmd_magnitude_2d_f1, "Do F1 magnitude calculation ?", "F1 MC complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    for (bool ok : {false, true}) {
      Synthetic s;
      s.make(3, 9, 1.0);
      ASSERT_TRUE(s.both());
      s.ws.data.F2Proc.PHC0 = 30.0f;
      s.ws.data.F2Proc.PHC1 = -10.0f;
      s.ws.data.F1Proc.PHC0 = 45.0f;
      const std::vector<std::int32_t> before(s.ws.data.RR.span().begin(), s.ws.data.RR.span().end());
      s.platform.calls.clear();
      // The queued answer is returned to the command's question.
      s.platform.answers = {ok};
      c.run(s.ws);
      ASSERT_FALSE(s.platform.calls.empty());
      EXPECT_EQ(s.platform.calls.front().text, c.question);
      EXPECT_EQ(s.platform.status_text, c.status);
      // RR must be unchanged exactly when the answer was no.
      EXPECT_EQ(std::equal(before.begin(), before.end(), s.ws.data.RR.span().begin()), !ok);
    }
  }
}

// A processed States matrix shown as the map, in row or column mode with one line picked.
struct MapPhasing : Synthetic {
  // Calibration: F2 starts at 1000 Hz with 10 Hz per point and F1 at 500 Hz with 5 Hz per point.
  // The one picked trace is column p2 in column mode or row 9 in row mode.
  explicit MapPhasing(bool columns)
  {
    make(3, 9, 1.0);
    cmd_transform_both(ws);
    auto& d = ws.data;
    d.Display2D = 1;
    d.F2LeftHz = 1000.0;
    d.F2HzPerPoint = 10.0;
    d.F1LeftHz = 500.0;
    d.F1HzPerPoint = 5.0;
    ws.display.selection_mode = columns ? select_columns : select_rows;
    ws.display.traces_2d = {{static_cast<std::int32_t>(columns ? p2 : 9), ws.display.ExptScale}};
    ws.display.active_trace = 0;
  }

  // Concatenates all four matrices, so one comparison covers every part.
  std::vector<std::int32_t> matrices() const
  {
    std::vector<std::int32_t> all;
    for (const auto* m : {&ws.data.RR, &ws.data.RI, &ws.data.IR, &ws.data.II})
      all.insert(all.end(), m->span().begin(), m->span().end());
    return all;
  }
};

TEST(Proc2dMapPhasing, ApplyPhasesTheWholeMatrixAlongTheSelectedAxisAsThe2DPhasingDoes)
{
  for (const bool columns : {false, true}) {
    SCOPED_TRACE(columns ? "column mode" : "row mode");
    MapPhasing trial(columns);
    MapPhasing reference(columns);
    // The applied constants start at 5 and 2 along the phased axis.
    auto& applied = columns ? trial.ws.data.F1Data : trial.ws.data.F2Data;
    applied.PHC0 = 5.0f;
    applied.PHC1 = 2.0f;
    ASSERT_TRUE(enter_phase_mode(trial.ws));
    // Slider positions 210 and 170 add 30 and -10 degrees: 5 + 30 = 35 and 2 - 10 = -8, the same
    // increments the reference applies through the 2D phasing.
    set_phase_slider(trial.ws, slider_zero_coarse, 210);
    set_phase_slider(trial.ws, slider_first_coarse, 170);
    const auto preview = phase_map_preview(trial.ws);
    trial.platform.answers = {true};
    apply_phase_map(trial.ws);

    auto& proc = columns ? reference.ws.data.F1Proc : reference.ws.data.F2Proc;
    proc.PHC0 = 30.0f;
    proc.PHC1 = -10.0f;
    reference.platform.answers = {true};
    // The reference phases an identical copy by 30 and -10 through the batch command, so both
    // paths must give the same matrices.
    ASSERT_TRUE(columns ? phase_2d_f1(reference.ws) : phase_2d_f2(reference.ws));
    EXPECT_EQ(trial.matrices(), reference.matrices());
    // A fresh, unphased copy must differ, so the equality above is not empty.
    EXPECT_NE(trial.matrices(), MapPhasing(columns).matrices());

    // The preview showed the picked line as it now stands in RR.
    std::vector<std::int32_t> picked(columns ? trial.ws.data.RR.rows() : trial.ws.data.RR.cols());
    // The preview must match the picked line as it stands in RR after the apply: column p2
    // gathered down the rows, or row 9 copied.
    if (columns) gather_column(trial.ws.data.RR, p2, picked);
    else std::copy_n(trial.ws.data.RR.row(9).begin(), picked.size(), picked.begin());
    EXPECT_EQ(preview, picked);

    const auto& proc_after = columns ? trial.ws.data.F1Proc : trial.ws.data.F2Proc;
    EXPECT_FLOAT_EQ(applied.PHC0, 35.0f);
    EXPECT_FLOAT_EQ(applied.PHC1, -8.0f);
    // After the apply, the processing constants equal the applied totals.
    EXPECT_EQ(proc_after.PHC0, applied.PHC0);
    EXPECT_EQ(proc_after.PHC1, applied.PHC1);
    EXPECT_EQ(trial.platform.status_text, columns ? "F1 phasing complete" : "F2 phasing complete");
    // The session ends, but the map stays on display.
    EXPECT_FALSE(trial.ws.phasing.active);
    EXPECT_EQ(trial.ws.data.Display2D, 1);
  }
}

TEST(Proc2dMapPhasing, ThePivotIsTheCursorPointAlongTheSelectedAxis)
{
  for (const bool columns : {false, true}) {
    SCOPED_TRACE(columns ? "column mode" : "row mode");
    MapPhasing m(columns);
    m.ws.display.CursorCount = 1;
    // (1000 - 840) / 10 = F2 point 16, and (500 - 260) / 5 = F1 point 48.
    m.ws.display.Cursor2Hz = 1000.0 - 16 * 10.0;  // F2 point 16
    m.ws.display.F1Cursor2Hz = 500.0 - 48 * 5.0;  // F1 point 48
    ASSERT_TRUE(enter_phase_mode(m.ws));
    set_phase_slider(m.ws, slider_zero_coarse, 210);
    set_phase_slider(m.ws, slider_first_coarse, 270);
    const double pivot = columns ? 48.0 : 16.0;
    const double size = columns ? n1 : n2;
    EXPECT_DOUBLE_EQ(m.ws.phasing.ph1, 90.0);
    // The zero-order slider sets the phase at the pivot, so in row mode ph0 = 30 - 90 * 16 / 64 =
    // 7.5, and in column mode ph0 = 30 - 90 * 48 / 64 = -37.5.
    EXPECT_DOUBLE_EQ(m.ws.phasing.ph0 + m.ws.phasing.ph1 * pivot / size, 30.0);
  }
}

// Cancelling, or applying after the selection mode, the display or the data set changed since
// entering phase mode, must leave the matrices and both PHC0 records unchanged and close the
// session; each changed session gives exactly one warning and a cancel gives none.
TEST(Proc2dMapPhasing, CancelAndStaleSessionsLeaveTheMatrixAndTheConstants)
{
  struct Case {
    const char* name;
    bool answer;
    void (*change)(MapPhasing&);
    bool warned;
  };
  const Case cases[] = {
    {"cancel at the question", false, [](MapPhasing&) {}, false},
    {"selection mode switched", true, [](MapPhasing& m) { m.ws.display.selection_mode = select_columns; }, true},
    {"map left for the 1D trace", true, [](MapPhasing& m) { m.ws.data.Display2D = 0; }, true},
    {"another data set", true, [](MapPhasing& m) { m.ws.data.DataPath += "-other"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapPhasing m(false);
    m.ws.data.F2Proc.PHC0 = m.ws.data.F2Data.PHC0 = 4.0f;
    const auto before = m.matrices();
    ASSERT_TRUE(enter_phase_mode(m.ws));
    set_phase_slider(m.ws, slider_zero_coarse, 300);
    // The change comes after the sliders moved, so the session is already stale when the apply
    // runs.
    c.change(m);
    m.platform.calls.clear();
    m.platform.answers = {c.answer};
    apply_phase_map(m.ws);
    EXPECT_EQ(m.matrices(), before);
    EXPECT_EQ(m.ws.data.F2Proc.PHC0, 4.0f);
    EXPECT_EQ(m.ws.data.F2Data.PHC0, 4.0f);
    EXPECT_FALSE(m.ws.phasing.active);
    EXPECT_EQ(m.platform.messages(Icon::warning).size(), c.warned ? 1u : 0u);
  }
}

TEST(Proc2dPipeline, ProgressCountsRowsAndColumnsAndTheAppliedRecordFollowsEachPass)
{
  Synthetic s;
  s.make(3, 9, 1.0);
  auto& d = s.ws.data;
  d.F2Proc.WDW = 3;
  d.F2Proc.PH_mod = 1;
  d.F1Proc.WDW = 4;
  d.F1Proc.PH_mod = 1;
  // After the row pass only the F2 record takes the window and phase mode; F1 stays 0 until the
  // column pass.
  ASSERT_TRUE(proc_rows(s.ws));
  EXPECT_EQ(std::make_tuple(d.F2Data.WDW, d.F2Data.PH_mod, d.F2Data.SI, d.F1Data.SI), std::make_tuple(3, 1, n2, n1));
  EXPECT_EQ(std::make_tuple(d.F1Data.WDW, d.F1Data.PH_mod), std::make_tuple(0, 0));
  ASSERT_TRUE(proc_columns(s.ws));
  EXPECT_EQ(std::make_tuple(d.F1Data.WDW, d.F1Data.PH_mod, d.F1Data.MC2), std::make_tuple(4, 1, 3));
  std::vector<std::string> progress;
  for (const auto& c : s.platform.calls)
    if (c.kind == "progress_2d") progress.push_back(c.text);
  // One progress report per row (64) and then one per column (64).
  ASSERT_EQ(progress.size(), std::size_t(n1 + n2));
  EXPECT_EQ(progress.front(), "Processing Row: 1 of 64 1/64");
  // The first column report comes right after the 64 row reports.
  EXPECT_EQ(progress[n1], "Processing Column: 1 of 64 1/64");
  EXPECT_EQ(progress.back(), "Processing Column: 64 of 64 64/64");
}

TEST(Proc2dPipeline, ReverseBackwardLpAlongF2IsAnnouncedOncePerPass)
{
  Synthetic s;
  s.make(3, 9, 1.0);
  // Reverse backward LP along F2 is announced once per pass, not once per row, and leaves the line
  // in its column.
  s.ws.proc.f2_lp_mode = lp_mode_reverse;
  s.ws.proc.lp_back_input = 16;
  s.ws.proc.lp_back_coefficients = 4;
  s.ws.proc.lp_back_predicted = 2;
  ASSERT_TRUE(proc_rows(s.ws));
  EXPECT_EQ(s.platform.messages(Icon::information), std::vector<std::string>{"applying reverse back LP in F2"});
  EXPECT_EQ(s.peak().second, f2_column);

  Synthetic too_many;
  too_many.make(3, 9, 1.0);
  too_many.ws.proc.f2_lp_mode = lp_mode_reverse;
  // One more input point than a row holds is refused with one error, while the row pass still
  // returns true.
  too_many.ws.proc.lp_back_input = n2 + 1;
  ASSERT_TRUE(proc_rows(too_many.ws));
  EXPECT_EQ(too_many.platform.messages(Icon::error), std::vector<std::string>{"LP Backwards: too many input points"});
}

// In 2D mode the 1D load takes the current F2 row of the raw data, with the receiver's sign
// pattern for sequential data.
TEST(Proc2dLoad, LoadFidTakesTheCurrentRow)
{
  Synthetic s;
  std::vector<std::vector<std::int32_t>> rows(3, std::vector<std::int32_t>(2 * n2, 0));
  // Only the first 8 ints of row 2 are set, so the sign pattern can be read off directly.
  for (int k = 0; k < 8; ++k) rows[2][k] = 10 * (k + 1);
  s.set_rows(rows);
  s.ws.data.AcqMode = acq_sequential;
  s.ws.display.current_row = 2;
  ASSERT_EQ(load_fid(s.ws, false), 1);
  const auto fid = s.ws.data.FidWork.span();
  // Sequential data take the receiver's + - - + pattern over every four ints: 10, -20, -30, 40,
  // and so on.
  EXPECT_EQ(std::vector<double>(fid.begin(), fid.begin() + 8), (std::vector<double>{10, -20, -30, 40, 50, -60, -70, 80}));
  EXPECT_EQ(s.ws.data.FidLength, std::size_t(2 * n2));
  EXPECT_TRUE(s.ws.data.SpecRe.present());
  s.ws.display.current_row = 3;
  // Row 3 lies past the three raw rows, and the load returns 0.
  EXPECT_EQ(load_fid(s.ws, false), 0);
}

TEST(Proc2dCommands, RowTraceFollowsThePickedRowAndStopsAtTheEnds)
{
  Synthetic s;
  s.make(3, 9, 1.0);
  // Before processing there is no matrix to step through, so the current row stays at 0.
  cmd_next_row(s.ws);  // nothing processed yet: nothing moves
  EXPECT_EQ(s.ws.display.current_row, 0);
  ASSERT_TRUE(s.both());
  const std::size_t peak_row = s.peak().first;
  auto& v = s.ws.display;
  // Trace 0 is row 0, and trace 1 is the row holding the peak.
  v.traces_2d = {{0, 1.0}, {static_cast<std::int32_t>(peak_row), 1.0}};
  v.active_trace = 1;
  cmd_show_row_trace(s.ws);
  EXPECT_EQ(v.current_row, static_cast<std::int32_t>(peak_row));
  // Showing a row trace copies that row of RR into SpecRe.
  EXPECT_EQ(s.ws.data.SpecRe[f2_column], s.ws.data.RR.row(peak_row)[f2_column]);
  // Row 0 active is row 0, not "none"; in column mode the list holds columns and the current row
  // stays.
  v.active_trace = 0;
  cmd_show_row_trace(s.ws);
  EXPECT_EQ(v.current_row, 0);
  v.current_row = 2;
  v.selection_mode = select_columns;
  v.active_trace = 1;
  // In column mode the trace list holds columns, so showing it leaves the row at 2.
  cmd_show_row_trace(s.ws);
  EXPECT_EQ(v.current_row, 2);
  v.selection_mode = select_rows;
  s.ws.display.current_row = n1 - 1;
  // Stepping past the last row or before row 0 is clamped at the end.
  cmd_next_row(s.ws);
  EXPECT_EQ(s.ws.display.current_row, n1 - 1);
  s.ws.display.current_row = 0;
  cmd_previous_row(s.ws);
  EXPECT_EQ(s.ws.display.current_row, 0);
  cmd_next_row(s.ws);
  EXPECT_EQ(s.ws.display.current_row, 1);
  // A step also reloads SpecRe from the new row.
  EXPECT_EQ(s.ws.data.SpecRe[3], s.ws.data.RR.row(1)[3]);
}

// A short F1 interferogram (16 complex points of a slow decay) extended by either forward
// prediction: the line stays where it is and grows taller, as more of its decay is transformed.
TEST(Proc2dPipeline, ForwardLpAlongF1ExtendsTheColumns)
{
  auto run = [](std::int32_t lp_mode) {
    Synthetic s;
    std::vector<std::vector<std::int32_t>> rows;
    // 16 complex increments are stored as 32 rows of real and imaginary parts, a slow decay at F1
    // bin 9.
    for (int t = 0; t < 16; ++t) {
      const Complex z = std::exp(-t / 40.0) * std::polar(1.0, -2.0 * pi * 9 * t / n1);
      rows.push_back(f2_row(z.real()));
      rows.push_back(f2_row(z.imag()));
    }
    s.set_rows(rows);
    s.ws.data.F1Proc.MC2 = 3;
    s.ws.proc.f1_lp_mode = lp_mode;
    s.ws.proc.f1_lp_coefficients = 4;
    s.ws.proc.f1_lp_predicted = 64;  // cut to the 32 FIDs
    s.ws.proc.f1_lp_input = 0;       // half the FIDs
    s.ws.proc.f1_lp_method = lp_method_burg;
    EXPECT_TRUE(s.both());
    return std::make_pair(s.peak(), s.ws.contours.peak_value);
  };
  const auto plain = run(lp_mode_off);
  EXPECT_EQ(plain.first, std::make_pair(std::size_t(9 + n1 / 2), f2_column));
  for (const auto mode : {lp_mode_forward, lp_mode_forward_old}) {
    SCOPED_TRACE(mode);
    const auto lp = run(mode);
    EXPECT_EQ(lp.first, plain.first);
    // Forward prediction lengthens the decay that is transformed, so the peak must grow by more
    // than half.
    EXPECT_GT(lp.second, 1.5 * plain.second);
  }
}

// Rows of sequential data are the first half of a real transform in reverse order; Varian and
// Tecmag rows come out mirrored and are turned round.
TEST(Proc2dPipeline, RowOrderFollowsDetectionModeAndFormat)
{
  // Cosine bin of the sequential rows; the expected columns are 63 - 10 = 53 for Bruker, 10 for
  // Varian and 63 - 37 = 26 for mirrored simultaneous rows.
  constexpr int q = 10;
  struct Case {
    std::int32_t acq_mode;
    std::uint16_t format;
    std::size_t column;
  } cases[] = {
    {acq_sequential, format_bruker, n2 - 1 - q},
    {acq_sequential, format_varian, q},
    {acq_simultaneous, format_varian, n2 - 1 - f2_column},
    {acq_simultaneous, format_tecmag, n2 - 1 - f2_column},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "AcqMode " << c.acq_mode << ", format " << c.format);
    Synthetic s;
    s.make(3, 9, 1.0);
    // The sequential cases replace the fixture's rows by two identical rows of a real signal.
    if (c.acq_mode == acq_sequential) {
      // A real cosine at bin q of the 2 SI-point transform, with the receiver's + - - + pattern.
      std::vector<std::int32_t> row(2 * n2);
      for (int t = 0; t < 2 * n2; ++t) {
        const double v = amplitude * std::exp(-t / 24.0) * std::cos(pi * q * t / n2);
        // Negating t % 4 == 1 and 2 reproduces the receiver pattern that the load later undoes.
        row[t] = static_cast<std::int32_t>(std::lround(t % 4 == 1 || t % 4 == 2 ? -v : v));
      }
      s.set_rows({row, row});
    }
    s.ws.data.AcqMode = c.acq_mode;
    s.ws.data.DataFormat = c.format;
    ASSERT_TRUE(proc_rows(s.ws));
    EXPECT_EQ(s.peak().second, c.column);
  }
}

// --- lines on several threads ---

// What a run leaves that must not depend on the number of threads: the result, the four
// matrices, every platform call in order, the applied records and the progress counters.
struct RunOutcome {
  bool ok = false;
  std::vector<std::vector<std::int32_t>> matrices;
  std::vector<std::string> calls;
  std::vector<double> records;
  // The defaulted comparison compares every field, so matrices, calls and records all have to
  // match.
  bool operator==(const RunOutcome&) const = default;
};

std::vector<std::int32_t> values_of(const Grid<std::int32_t>& m)
{
  // An absent matrix gives an empty vector, so whether a matrix exists also takes part in the
  // comparison.
  return m.present() ? std::vector<std::int32_t>(m.span().begin(), m.span().end()) : std::vector<std::int32_t>{};
}

struct ThreadCase {
  const char* name;
  int mode;
  // setup may be empty, and run_on_threads checks it before the call.
  std::function<void(Workspace&)> setup;
  std::function<bool(Workspace&)> run;
  const char* column_message = nullptr;  // what the numerics of every column report
};

// Each call builds a fresh fixture with the line at F1 bin 9 and sets the thread count before the
// case's setup. foreign_calls receives the count of platform calls made off the calling thread.
RunOutcome run_on_threads(const ThreadCase& c, std::int32_t threads, int& foreign_calls)
{
  Synthetic s;
  s.make(c.mode, 9, 1.0);
  s.ws.live.threads = threads;
  if (c.setup) c.setup(s.ws);
  RunOutcome out;
  out.ok = c.run(s.ws);
  const auto& d = s.ws.data;
  for (const auto* m : {&d.RR, &d.RI, &d.IR, &d.II}) out.matrices.push_back(values_of(*m));
  // Each call is kept as "kind: text", so order and content are compared together.
  for (const auto& call : s.platform.calls) out.calls.push_back(call.kind + ": " + call.text);
  out.records = {d.F2Data.LB, d.F2Data.GB, static_cast<double>(d.F2Data.SI), d.F2HzPerPoint, d.F1Data.LB, d.F1Data.GB,
                 static_cast<double>(d.F1Data.SI), d.F1HzPerPoint, static_cast<double>(s.ws.proc.progress_row),
                 static_cast<double>(s.ws.proc.progress_column)};
  foreign_calls = s.platform.foreign_calls;
  return out;
}

bool both_and_magnitude(Workspace& ws)
{
  // The passes are stored in separate variables, so the column pass runs even after a failed row
  // pass; magnitude runs only when both succeeded.
  const bool rows = proc_rows(ws);
  const bool columns = proc_columns(ws);
  return rows && columns && magnitude_2d_f1(ws);
}

bool both_and_phasing(Workspace& ws)
{
  // Both passes always run, and the two phasings run only after both succeeded, F2 before F1.
  const bool rows = proc_rows(ws);
  const bool columns = proc_columns(ws);
  return rows && columns && phase_2d_f2(ws) && phase_2d_f1(ws);
}

// Each case's one-thread run is the reference; two and three workers (an uneven split of the 64
// lines) must give the same bytes and the same platform calls, all made on the calling thread.
TEST(Proc2dThreads, ResultsAndPlatformCallsDoNotDependOnTheThreadCount)
{
  const ThreadCase cases[] = {
    {"single quadrant, sine bells, F1 magnitude", 0,
     [](Workspace& ws) {
       ws.data.F2Proc.WDW = ws.data.F1Proc.WDW = 3;
       ws.data.F1Proc.PH_mod = 2;
     },
     both_and_magnitude},
    {"States, exponential windows, constants both ways, F1 reversed, then whole-matrix phasing", 3,
     [](Workspace& ws) {
       auto& d = ws.data;
       d.F2Proc.WDW = d.F1Proc.WDW = 1;
       d.F2Proc.LB = 3.0f;
       d.F1Proc.LB = 5.0f;
       d.F2Data.SW = d.F1Data.SW = 10.0;
       d.F2Data.SF = d.F1Data.SF = d.F2Data.SFO1 = d.F1Data.SFO1 = 400.0;
       d.F2Proc.PH_mod = d.F1Proc.PH_mod = 1;
       d.F2Proc.PHC0 = 30.0f;
       d.F2Proc.PHC1 = -45.0f;
       d.F1Proc.PHC0 = -20.0f;
       d.F1Proc.PHC1 = 60.0f;
       ws.proc.f1_reverse = true;
     },
     both_and_phasing},
    {"TPPI, Gaussian windows, F1 power, forward LP along F1 by SVD", 2,
     [](Workspace& ws) {
       auto& d = ws.data;
       d.F2Proc.WDW = d.F1Proc.WDW = 2;
       d.F2Proc.LB = d.F1Proc.LB = -2.0f;
       d.F2Proc.GB = d.F1Proc.GB = 0.2f;
       d.F2Data.SW = d.F1Data.SW = 10.0;
       d.F2Data.SF = d.F1Data.SF = 400.0;
       d.F1Proc.PH_mod = 3;
       ws.proc.f1_lp_mode = lp_mode_forward;
       ws.proc.f1_lp_coefficients = 32;
       ws.proc.f1_lp_predicted = 64;
       ws.proc.f1_lp_method = lp_method_svd;
     },
     both_and_magnitude},
    {"echo-antiecho, digital filter rows of a Varian set, reverse LP along F2", 5,
     [](Workspace& ws) {
       auto& d = ws.data;
       d.AcqMode = acq_digital_filter;
       d.F2Data.DECIM = 16;
       d.F2Data.DSPFVS = 12;
       d.DataFormat = format_varian;
       ws.proc.f2_lp_mode = lp_mode_reverse;
       ws.proc.lp_back_input = 16;
       ws.proc.lp_back_coefficients = 4;
       ws.proc.lp_back_predicted = 2;
     },
     both_and_magnitude},
    {"States-TPPI, older forward LP along F1 (its own messages per column)", 4,
     [](Workspace& ws) {
       ws.proc.f1_lp_mode = lp_mode_forward_old;
       ws.proc.f1_lp_coefficients = 32;
       ws.proc.f1_lp_predicted = 64;
       ws.proc.f1_lp_input = 8;  // fewer equations than coefficients: SVDCMP says so
     },
     both_and_magnitude, "SVDCMP: You must augment A with extra zero rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int foreign = 0;
    const RunOutcome one = run_on_threads(c, 1, foreign);
    ASSERT_TRUE(one.ok);
    // For the older LP, every column reports the SVDCMP message right after its own progress
    // report, 64 times in all.
    if (c.column_message) {
      // Each column's own report comes right after that column's progress, as on one thread.
      std::size_t follows = 0;
      for (std::size_t i = 1; i < one.calls.size(); ++i)
        if (one.calls[i] == std::string("message: ") + c.column_message &&
            one.calls[i - 1].rfind("progress_2d: Processing Column", 0) == 0)
          ++follows;
      EXPECT_EQ(follows, std::size_t(n2));
    }
    // The reference RR must hold data, so matching it says something.
    ASSERT_TRUE(std::any_of(one.matrices[0].begin(), one.matrices[0].end(), [](std::int32_t v) { return v != 0; }));
    // Two and three workers, and a setting of 0, must reproduce the one-thread outcome.
    for (const std::int32_t threads : {2, 3, 0}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(run_on_threads(c, threads, foreign) == one);
      EXPECT_EQ(foreign, 0);
    }
  }
}

// A line that cannot be loaded ends the pass as on one thread: the lines before it processed, its
// progress report or not, the block named, nothing after it.
TEST(Proc2dThreads, ALineThatCannotLoadStopsThePassAsOnOneThread)
{
  struct FailureCase {
    ThreadCase run;
    std::string error;
    std::string last_progress;
  };
  const FailureCase cases[] = {
    {{"rows beyond the raw data", 0, [](Workspace& ws) { ws.data.F1Data.TD = 40; }, proc_rows},
     "proc_rows(): cannot load block # 32",
     "Processing Row: 33 of 40 33/40"},
    {{"columns beyond the matrices", 3, nullptr,
      [](Workspace& ws) {
        EXPECT_TRUE(proc_rows(ws));
        // Doubling F2 SI after the row pass sends the column pass past the 64 columns the matrices
        // hold; the 64th column's report is the last before block 64 fails.
        ws.data.F2Proc.SI = 2 * n2;
        return proc_columns(ws);
      }},
     "proc_columns(): cannot load block # 64",
     "Processing Column: 64 of 64 64/64"},
    {{"no RI for the second pass", 3, nullptr,
      [](Workspace& ws) {
        EXPECT_TRUE(proc_rows(ws));
        // free_2d with only its second flag set; the column pass then fails on the second part of
        // the first column, after that column's single progress report.
        free_2d(ws.data, false, true, false, false);
        return proc_columns(ws);
      }},
     "proc_columns(): cannot load block # 64",
     "Processing Column: 1 of 64 1/64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.name);
    int foreign = 0;
    const RunOutcome one = run_on_threads(c.run, 1, foreign);
    EXPECT_FALSE(one.ok);
    ASSERT_GE(one.calls.size(), 2u);
    EXPECT_EQ(one.calls.back(), "message: " + c.error);
    EXPECT_EQ(one.calls[one.calls.size() - 2], "progress_2d: " + c.last_progress);
    // The failing runs must also match on two and three workers, with every platform call on the
    // calling thread.
    for (const std::int32_t threads : {2, 3}) {
      SCOPED_TRACE(threads);
      EXPECT_TRUE(run_on_threads(c.run, threads, foreign) == one);
      EXPECT_EQ(foreign, 0);
    }
  }
  // What the one-thread run left: rows up to the missing one, and of a column whose second pass
  // cannot load, its first pass alone.
  Synthetic rows;
  rows.make(0, 9, 1.0);
  rows.ws.live.threads = 2;
  rows.ws.data.F1Data.TD = 40;
  EXPECT_FALSE(proc_rows(rows.ws));
  // A copy of RR after the failed pass: row 31 was processed and every row from 32 on is still
  // zero.
  const auto rr = rows.ws.data.RR;
  EXPECT_TRUE(std::any_of(rr.row(31).begin(), rr.row(31).end(), [](std::int32_t v) { return v != 0; }));
  for (std::size_t r = 32; r < rr.rows(); ++r)
    EXPECT_TRUE(std::all_of(rr.row(r).begin(), rr.row(r).end(), [](std::int32_t v) { return v == 0; })) << r;

  Synthetic half;
  half.make(3, 9, 1.0);
  half.ws.live.threads = 2;
  ASSERT_TRUE(proc_rows(half.ws));
  free_2d(half.ws.data, false, true, false, false);
  EXPECT_FALSE(proc_columns(half.ws));
  const auto& ir = half.ws.data.IR;
  // Only column 0 of IR holds data, from its first pass; no column after the failure was
  // processed.
  std::vector<std::int32_t> column(ir.rows());
  for (std::size_t c = 0; c < ir.cols(); ++c) {
    gather_column(ir, c, column);
    EXPECT_EQ(std::any_of(column.begin(), column.end(), [](std::int32_t v) { return v != 0; }), c == 0) << c;
  }
}

} // namespace
} // namespace vt
