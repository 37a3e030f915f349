#include "proc1d/hogwash.h"

#include "core/spectrum_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;
using Strings = std::vector<std::string>;

constexpr int size = 1024;
constexpr double hz_per_point = 1.0;
constexpr double left_hz = size - 1;  // point i at size - 1 - i Hz
constexpr long long centre = 500;
constexpr double synthetic_height = 1e8;

double hz_of(double point)
{
  return left_hz - point * hz_per_point;
}

// A 1D spectrum of the given values, the whole of it displayed.
void make_spectrum(Workspace& ws, const std::vector<std::int32_t>& values)
{
  auto& d = ws.data;
  d.F2Data.SI = static_cast<std::int32_t>(values.size());
  d.F2LeftHz = left_hz;
  d.F2HzPerPoint = hz_per_point;
  alloc_spectrum_arrays(ws);
  std::copy(values.begin(), values.end(), d.SpecRe.data());
  ws.display.PlotLeftHz = left_hz;
  ws.display.PlotRightHz = hz_of(size - 1);
  ws.live.auto_save = 0;
}

std::vector<std::int32_t> spectrum(const Workspace& ws)
{
  const auto s = ws.data.SpecRe.span();
  return {s.begin(), s.end()};
}

Strings statuses(const test::RecordingPlatform& p)
{
  Strings s;
  for (const auto& c : p.calls)
    if (c.kind == "status") s.push_back(c.text);
  return s;
}

// The synthetic mask shapes as the masks are defined, written out independently of the kernel:
// full width at half height `width` for the Lorentzian, half height at 0.4237... width for the
// Gaussian.
double lorentzian_mask_value(double x, double width)
{
  return std::trunc(synthetic_height / (1.0 + 4.0 * x * x / (width * width)));
}

double gaussian_mask_value(double x, double width)
{
  const double g = 0.42372881355932207 * width;
  return std::trunc(synthetic_height * std::exp(-0.693147 * x * x / (g * g)));
}

// A line of exactly the mask's shape and height at `centre`, 40 widths each side, zero elsewhere.
std::vector<std::int32_t> mask_shaped_line(bool gaussian, double width)
{
  std::vector<std::int32_t> y(size, 0);
  const auto reach = static_cast<long long>(width * 40.0 / hz_per_point);
  for (long long k = -reach; k <= reach; ++k) {
    const double x = static_cast<double>(k) * hz_per_point;
    y[static_cast<std::size_t>(centre + k)] =
      static_cast<std::int32_t>(gaussian ? gaussian_mask_value(x, width) : lorentzian_mask_value(x, width));
  }
  return y;
}

TEST(HogwashMasks, SyntheticShapesTheirHalfHeightsAndReach)
{
  // The Gaussian is half high at 0.42372881355932207 L (25 Hz for L = 59 Hz), not at L / 2;
  // the Lorentzian at L / 2.
  const double width = 59.0;
  const double h = 0.5;
  const auto gauss = synthetic_mask(shape_gaussian, width, h);
  const auto lorentz = synthetic_mask(shape_lorentzian, width, h);
  for (const auto* mask : {&gauss, &lorentz}) {
    EXPECT_EQ(mask->maximum, synthetic_height);
    EXPECT_EQ(mask->at(0), synthetic_height);
    // 40 widths would be 4720 points: held to 2000.
    EXPECT_EQ(mask->half_width, 2000);
    EXPECT_EQ(mask->values.size(), 4001u);
    EXPECT_EQ(mask->at(-37), mask->at(37));
  }
  EXPECT_NEAR(gauss.at(50), 5e7, 10.0);
  EXPECT_LT(gauss.at(59), 0.8 * 5e7) << "at L / 2 the Gaussian mask is well below half height";
  EXPECT_EQ(lorentz.at(59), 5e7);
  EXPECT_EQ(lorentz.at(-59), 5e7);

  // Reach: trunc(40 L / h) points each side.
  EXPECT_EQ(synthetic_mask(shape_lorentzian, 1.0, 0.3).half_width, 133);
  // A width of zero (or nonsense) leaves the centre point alone, still 1e8 high.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const auto m = synthetic_mask(shape_gaussian, bad, 1.0);
    EXPECT_EQ(m.half_width, 0);
    ASSERT_EQ(m.values.size(), 1u);
    EXPECT_EQ(m.at(0), synthetic_height);
  }
}

TEST(HogwashMasks, ExtractedMaskIsTheLargestNearbyLineCutAtTheMaskWidth)
{
  std::vector<std::int32_t> y(size, 0);
  for (int k = -5; k <= 5; ++k) y[static_cast<std::size_t>(centre + k)] = 1000 - 100 * std::abs(k);
  y[centre + 20] = 7;  // beyond the mask width
  // Asked for 6 points off: the largest of p - 8 .. p + 8 is the line's top.
  const auto mask = extracted_mask(y, centre - 6, 10.0, 2.0);
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->maximum, 1000.0);
  EXPECT_EQ(mask->half_width, 5);
  for (int k = -5; k <= 5; ++k) EXPECT_EQ(mask->at(k), 1000 - 100 * std::abs(k)) << k;

  // Ties go to the first point.
  y[centre + 3] = 1000;
  const auto tie = extracted_mask(y, centre + 3, 3.0, 1.0);
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->at(-3), 700.0);
  EXPECT_EQ(tie->at(3), 1000.0);

  // The first and last points of the spectrum never go into the mask.
  y[0] = 77;
  y[1] = 55;
  y[58] = 900;
  y[size - 2] = 66;
  y[size - 1] = 88;
  y[size - 42] = 900;
  const auto low = extracted_mask(y, 58, 100.0, 1.0);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->at(-58), 0.0);
  EXPECT_EQ(low->at(-57), 55.0);
  const auto high = extracted_mask(y, size - 42, 100.0, 1.0);
  ASSERT_TRUE(high);
  EXPECT_EQ(high->at(41), 0.0);
  EXPECT_EQ(high->at(40), 66.0);
}

// Gain 1 and a mask of the line's own shape take the line away in one pass; the restore puts it
// back at its height with the reconstruction width. A tallest point at or below the threshold
// still gets its pass and its restore.
TEST(Hogwash, ExactMaskRemovesTheLineAndTheRestoreMakesItNarrow)
{
  struct Case {
    const char* name;
    std::int32_t mask;
    bool gaussian;
    double threshold;
    const char* finished;
  } cases[] = {
    {"extracted", hogwash_mask_extracted, false, 0.01, "Hogwash iteration finished after 1 iterations"},
    {"synthetic Lorentzian", hogwash_mask_synthetic, false, 0.01, "Hogwash iteration finished after 1 iterations"},
    {"synthetic Gaussian", hogwash_mask_synthetic, true, 0.01, "Hogwash iteration finished after 1 iterations"},
    {"at the threshold", hogwash_mask_synthetic, false, 1.0, "Hogwash iteration finished after 0 iterations"},
    {"below the threshold", hogwash_mask_synthetic, true, 5.0, "Hogwash iteration finished after 0 iterations"},
  };
  const double width = 2.0;           // mask line width: 80 points each side
  const double reconstruction = 4.0;  // half height 2 points out, restored over 120 points each side
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    auto& ws = f.ws;
    make_spectrum(ws, mask_shaped_line(c.gaussian, width));
    auto& s = ws.proc.hogwash;
    s.mask = c.mask;
    s.synthetic_shape = c.gaussian ? shape_gaussian : shape_lorentzian;
    s.synthetic_linewidth_hz = width;
    s.peak_hz = hz_of(centre + 3);
    s.mask_width_hz = 80.0;
    s.loop_gain = 1.0;
    s.threshold = c.threshold;
    s.reconstruction_linewidth_hz = reconstruction;

    cmd_hogwash(ws);

    EXPECT_EQ(f.platform.messages(), Strings{c.finished});
    EXPECT_EQ(f.platform.messages(Icon::information).size(), 1u);
    EXPECT_EQ(statuses(f.platform), Strings{"HOGWASH complete"});
    const auto y = spectrum(ws);
    EXPECT_EQ(y[centre], 100'000'000);
    EXPECT_EQ(y[centre - 2], 50'000'000);
    EXPECT_EQ(y[centre + 2], 50'000'000);
    EXPECT_EQ(y[centre + 10], 3'846'153);  // the restored width, not the mask's (990 099 there)
    EXPECT_GT(y[centre + 120], 0);
    for (int i = 0; i < size; ++i) {
      if (std::abs(i - centre) <= 120) continue;
      ASSERT_EQ(y[static_cast<std::size_t>(i)], 0) << "point " << i;
    }
  }
}

TEST(Hogwash, OnlyTheDisplayedRegionIsSearched)
{
  WorkspaceFixture f;
  auto& ws = f.ws;
  std::vector<std::int32_t> y(size, 0);
  y[300] = 4000;
  y[700] = 9000;  // taller, but outside the region
  make_spectrum(ws, y);
  ws.display.PlotLeftHz = hz_of(200);
  ws.display.PlotRightHz = hz_of(400);
  auto& s = ws.proc.hogwash;
  s.mask = hogwash_mask_synthetic;
  s.synthetic_linewidth_hz = 0.01;  // a one-point mask
  s.reconstruction_linewidth_hz = 0.01;
  s.loop_gain = 0.5;
  s.threshold = 0.1;

  cmd_hogwash(ws);

  const auto after = spectrum(ws);
  EXPECT_EQ(after[700], 9000);
  // Passes at 4000, 2000, 1000, 500 and 250 (below 400, the last) leave 125; the restore gives
  // back every amount taken away.
  EXPECT_EQ(after[300], 125 + (2000 + 1000 + 500 + 250 + 125));
  EXPECT_EQ(f.platform.messages(), Strings{"Hogwash iteration finished after 4 iterations"});
}

TEST(Hogwash, PeakTableFullStopsTheIterationAndStillRestores)
{
  WorkspaceFixture f;
  auto& ws = f.ws;
  std::vector<std::int32_t> y(size, 0);
  y[centre] = 1000;
  make_spectrum(ws, y);
  auto& s = ws.proc.hogwash;
  s.mask = hogwash_mask_synthetic;
  s.synthetic_linewidth_hz = 0.01;
  s.reconstruction_linewidth_hz = 0.01;
  s.loop_gain = 0.5;
  // The line halves down to 1, where half of it truncates to nothing: it never falls to 0.
  s.threshold = 0.0;

  cmd_hogwash(ws);

  EXPECT_EQ(f.platform.messages(Icon::information), Strings{"Hogwash iteration finished after 29998 iterations"});
  EXPECT_EQ(f.platform.messages(Icon::error), Strings{"Hogwash: peak table exceeded\n stopped after 29998 iterations"});
  // The residual 1 plus every amount taken away (500 + 250 + ... + 1) is back.
  const auto after = spectrum(ws);
  EXPECT_EQ(after[centre], 1000);
  EXPECT_EQ(statuses(f.platform), Strings{"HOGWASH complete"});
}

TEST(Hogwash, ExtractedMaskPeakNearAnEdgeIsRefused)
{
  struct Case {
    const char* name;
    double peak_hz;
    const char* error;
  } cases[] = {
    {"point 57", hz_of(57), "HOGWASH Error, mask peak at edge of spectrum"},
    {"point 58", hz_of(58), nullptr},
    {"point SI - 42", hz_of(size - 42), nullptr},
    {"point SI - 41", hz_of(size - 41), "HOGWASH Error, mask peak at edge of spectrum"},
    {"far outside", 1e300, "HOGWASH Error, mask peak at edge of spectrum"},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), "HOGWASH Error, mask peak at edge of spectrum"},
    {"no line there", hz_of(centre), "HOGWASH Error, mask peak is not above zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    std::vector<std::int32_t> y(size, 0);
    // A small line at each allowed extreme, so that the mask there has a height.
    y[58] = 1000;
    y[size - 42] = 1000;
    make_spectrum(f.ws, y);
    f.ws.proc.hogwash.peak_hz = c.peak_hz;
    f.ws.proc.hogwash.loop_gain = 0.5;

    cmd_hogwash(f.ws);

    if (c.error) {
      EXPECT_EQ(f.platform.messages(), Strings{c.error});
      EXPECT_EQ(f.platform.messages(Icon::error).size(), 1u);
      EXPECT_EQ(spectrum(f.ws), y);
      EXPECT_TRUE(statuses(f.platform).empty());
    } else {
      EXPECT_TRUE(f.platform.messages(Icon::error).empty());
      EXPECT_EQ(statuses(f.platform), Strings{"HOGWASH complete"});
      EXPECT_NE(spectrum(f.ws), y);
    }
  }
}

TEST(Hogwash, RefusesAFidOnShowAndSavesWithAutoSave)
{
  WorkspaceFixture f;
  std::vector<std::int32_t> y(size, 0);
  y[centre] = 1000;
  make_spectrum(f.ws, y);
  f.ws.proc.hogwash.mask = hogwash_mask_synthetic;
  f.ws.proc.hogwash.loop_gain = 0.5;
  f.ws.live.auto_save = 1;
  f.ws.data.DataDir = f.tmp.path().string() + "/";
  const auto real_file = f.tmp / "1D_real";

  f.ws.proc.fid_on_show = true;
  cmd_hogwash(f.ws);
  EXPECT_EQ(spectrum(f.ws), y);
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_EQ(f.platform.status_text, "No spectrum: transform the FID first");
  EXPECT_FALSE(std::filesystem::exists(real_file));

  f.ws.proc.fid_on_show = false;
  f.platform.calls.clear();
  cmd_hogwash(f.ws);
  EXPECT_NE(spectrum(f.ws), y);
  EXPECT_EQ(statuses(f.platform), (Strings{"HOGWASH complete", "Processed data saved to disk"}));
  EXPECT_TRUE(std::filesystem::exists(real_file));
  EXPECT_GE(f.platform.redraws, 1);
}

TEST(HogwashKernels, PassesOverAnEmptyRangeDoNothing)
{
  std::vector<std::int32_t> y(64, 5);
  const auto mask = synthetic_mask(shape_lorentzian, 1.0, 1.0);
  EXPECT_TRUE(hogwash_passes(y, 70, 90, mask, 0.5, 0.01).empty());
  EXPECT_TRUE(hogwash_passes(y, -9, -1, mask, 0.5, 0.01).empty());
  EXPECT_EQ(y, std::vector<std::int32_t>(64, 5));
  EXPECT_EQ(tallest_point(y, 70, 90).height, -1e7);
}

TEST(HogwashKernels, SubtractionAndRestoreSaturateAndStayInside)
{
  std::vector<std::int32_t> y(8, 0);
  y[0] = std::numeric_limits<std::int32_t>::min() + 5;
  const HogwashMask mask{{1.0, 1.0, 1.0}, 1, 1.0};
  // A pass at the first point reaches only points 0 and 1.
  hogwash_subtract(y, mask, {0, 100.0}, 1.0);
  EXPECT_EQ(y[0], std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(y[1], -100);
  EXPECT_EQ(y[7], 0);
  // The restore never touches point 0 and stops at the last point.
  std::vector<std::int32_t> low(8, 0);
  const HogwashPeak at_start[] = {{0, 1e12}};
  hogwash_restore(low, at_start, 1.0, 1.0, 1.0);
  EXPECT_EQ(low[0], 0);
  EXPECT_EQ(low[7], std::numeric_limits<std::int32_t>::max());
  std::vector<std::int32_t> high(8, 0);
  const HogwashPeak at_end[] = {{7, 10.0}};
  hogwash_restore(high, at_end, 1.0, 1.0, 1.0);
  EXPECT_EQ(high, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 2, 10}));  // 10 / (1 + 4) one width away
}

// F1 columns are floats: the subtraction keeps fractions, the restore truncates each addition,
// and a Gaussian restore reaches 50 line widths with half height at 0.4237 widths.
TEST(HogwashKernels, FloatColumnsSubtractExactlyAndRestoreEitherShape)
{
  std::vector<double> y(8, 0.0);
  const HogwashMask mask{{1.0, 4.0, 1.0}, 1, 4.0};
  hogwash_subtract(y, mask, {3, 10.0}, 0.5);
  EXPECT_EQ(y, (std::vector<double>{0, 0, -1.25, -5, -1.25, 0, 0, 0}));
  EXPECT_EQ(tallest_point(std::span<const double>(y), 0, 7).position, 0);

  // Passes against a fixed level: the second pass finds nothing above it and ends the table.
  std::vector<double> line{0, 2.5, 10, 2.5, 0, 0};
  const auto table = hogwash_passes_to(line, mask, 1.0, 1.0);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].position, 2);
  EXPECT_EQ(table[0].height, 10.0);
  EXPECT_LE(table[1].height, 1.0);
  EXPECT_EQ(line, std::vector<double>(6, 0.0));

  const double width = 2.0, q = 0.42372881355932207, h = q * width;  // one point = the half-height offset
  struct Case {
    std::int32_t shape;
    double one, two;  // shares one and two points away
  } cases[] = {{shape_gaussian, 250.0, 500.0 / 16}, {shape_lorentzian, 500.0 / (1 + 4 * q * q), 500.0 / (1 + 16 * q * q)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    std::vector<double> out(200, 0.25);
    const HogwashPeak peak[] = {{100, 1000.0}};
    hogwash_restore(out, peak, 0.5, width, h, c.shape);
    EXPECT_EQ(out[100], 500.25);
    EXPECT_EQ(out[101], 0.25 + std::trunc(c.one));
    EXPECT_EQ(out[102], 0.25 + std::trunc(c.two));
    EXPECT_EQ(out[99], out[101]);
  }
  // Point 0 never takes a share.
  std::vector<double> edge(4, 0.0);
  const HogwashPeak first[] = {{1, 100.0}};
  hogwash_restore(edge, first, 1.0, 10.0, 1.0, shape_gaussian);
  EXPECT_EQ(edge[0], 0.0);
  EXPECT_EQ(edge[1], 100.0);
}

} // namespace
} // namespace vt
