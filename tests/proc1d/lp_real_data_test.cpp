/*
 * These tests open a real Bruker aspirin 1H data set, both in full and as a truncated copy, run
 * linear prediction on it, and judge the result on the transformed spectrum. The Aspirin fixture
 * copies the shared data set twice, shortens one copy's fid file and its TD entry, and opens
 * either copy into the workspace. Small helpers read the FID work buffer and the real spectrum out
 * of the workspace. Forward Burg prediction is checked against the measured tail of the full FID
 * and on the methyl line width. Backward prediction is checked for leaving the later FID values
 * and the line frequencies unchanged.
 */
#include "proc1d/lp_ops.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "import/register_readers.h"
#include "proc1d/commands.h"
#include "proc1d/measure.h"
#include "proc1d/transform.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// The aspirin FID (8192 complex points, big-endian int32) and a copy cut to its first 2048 points.
constexpr std::size_t truncated_td = 4096;
constexpr double methyl_ppm = 2.2937;

struct Aspirin : test::WorkspaceFixture {
  fs::path full;
  fs::path truncated;

  Aspirin()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
    fs::create_directories(tmp / "full");
    fs::create_directories(tmp / "cut");
    full = test::copy_shared_data("bruker/aspirin-1h", tmp / "full") / "1";
    truncated = test::copy_shared_data("bruker/aspirin-1h", tmp / "cut") / "1";
    // The copied files may be read-only; owner write is added so the fid can be resized and acqus
    // rewritten.
    for (const auto& entry : fs::recursive_directory_iterator(truncated))
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    // Each value is a 4-byte int32, so 4096 values take 16384 bytes, and everything after that is
    // cut off.
    fs::resize_file(truncated / "fid", truncated_td * 4);
    std::string acqus = test::read_text(truncated / "acqus");
    // The search string is 13 characters: 7 for "##$TD= ", 5 for the digits and 1 for the newline.
    // If it is missing, acqus is written back unchanged and open() then fails its TD check.
    const auto at = acqus.find("##$TD= 16384\n");
    if (at != std::string::npos) acqus.replace(at, 13, "##$TD= " + std::to_string(truncated_td) + "\n");
    test::write_bytes(truncated / "acqus", acqus);
  }

  bool open(const fs::path& dir)
  {
    // Checking TD as well as the return value confirms that the right copy was opened and that the
    // acqus edit took effect.
    return open_document(ws, (dir / "fid").string()) == 1 && ws.data.F2Data.TD == (dir == truncated ? 4096 : 16384);
  }

  std::vector<double> fid() const
  {
    return {ws.data.FidWork.data(), ws.data.FidWork.data() + ws.data.FidLength};
  }
  std::vector<std::int32_t> spectrum() const
  {
    return {ws.data.SpecRe.data(), ws.data.SpecRe.data() + ws.data.SpecRe.size()};
  }
  std::size_t point_of_ppm(double ppm) const
  {
    // ppm times the spectrometer frequency in MHz gives Hz. The point index is truncated toward
    // zero.
    return static_cast<std::size_t>(point_of_hz(ws.data, ppm * ws.data.F2Data.SF));
  }
};

// Full width at half height, in Hz, of the tallest point within 0.1 ppm of ppm.
double width_at_half_height(const Aspirin& a, const std::vector<std::int32_t>& y, double ppm)
{
  // A higher ppm maps to a lower point index, so ppm + 0.1 gives the start of the search range.
  const std::size_t lo = a.point_of_ppm(ppm + 0.1), hi = a.point_of_ppm(ppm - 0.1);
  const std::size_t top = static_cast<std::size_t>(std::max_element(y.begin() + lo, y.begin() + hi) - y.begin());
  const double half = y[top] / 2.0;
  std::size_t l = top, r = top;
  while (l > 0 && y[l] > half) --l;
  while (r + 1 < y.size() && y[r] > half) ++r;
  // Linear interpolation between l and l + 1 finds where the curve crosses half height. For
  // example, with y[l] = 40, y[l+1] = 120 and half = 60, left = l + 20/80 = l + 0.25.
  const double left = l + (half - y[l]) / double(y[l + 1] - y[l]);
  const double right = r - (half - y[r]) / double(y[r - 1] - y[r]);
  return (right - left) * a.ws.data.F2HzPerPoint;
}

// The lines above 5 % of the tallest point, as interpolated frequencies at their points.
std::vector<std::pair<std::size_t, double>> lines_of(const Aspirin& a, const std::vector<std::int32_t>& y)
{
  // A peak must rise above its left neighbour and be at least as high as its right one, so a flat
  // top is counted only once.
  const double floor = 0.05 * *std::max_element(y.begin(), y.end());
  std::vector<std::pair<std::size_t, double>> out;
  for (std::size_t i = 1; i + 1 < y.size(); ++i)
    if (y[i] > floor && y[i] > y[i - 1] && y[i] >= y[i + 1])
      out.emplace_back(i, interpolate_peak(y, i, a.ws.data.F2LeftHz, a.ws.data.F2HzPerPoint));
  return out;
}

double interpolated_hz(const Aspirin& a, const std::vector<std::int32_t>& y, std::size_t i)
{
  return interpolate_peak(y, i, a.ws.data.F2LeftHz, a.ws.data.F2HzPerPoint);
}

void burg_32(Workspace& ws, bool reflect)
{
  ws.proc.lp_coefficients = 32;
  // The workspace test expects FidLength to grow by exactly this many values.
  ws.proc.lp_predicted = 2048;
  ws.proc.lp_reflect_roots = reflect;
  lp_forward(ws, lp_method_burg, lp_type_complex);
}

TEST(LpRealData, BurgPredictsTheCutPartOfTheAspirinFidAndNarrowsItsLines)
{
  Aspirin a;
  ASSERT_TRUE(a.open(a.full));
  ASSERT_EQ(load_fid(a.ws, false), 1);
  const auto measured = a.fid();
  cmd_em_ft_pk(a.ws);
  // The full FID's width is the reference that prediction should approach but not undercut by
  // much.
  const double full_width = width_at_half_height(a, a.spectrum(), methyl_ppm);

  ASSERT_TRUE(a.open(a.truncated));
  cmd_em_ft_pk(a.ws);
  const double zero_filled_width = width_at_half_height(a, a.spectrum(), methyl_ppm);

  for (bool reflect : {false, true}) {
    ASSERT_TRUE(a.open(a.truncated));
    burg_32(a.ws, reflect);
    ASSERT_EQ(a.ws.data.FidLength, truncated_td + 2048);
    const auto predicted = a.fid();
    // prepare_fid took the offset of the predicted tail from every value; the measured values 2
    // and 3 (point 1, not scaled) tell it.
    const double offset[2] = {measured[2] - predicted[2], measured[3] - predicted[3]};
    double error = 0.0, norm = 0.0;
    // Only the predicted span, values 4096 to 6143, is compared with the measured values at the
    // same indices. Even and odd indices take the real and imaginary offsets.
    for (std::size_t i = truncated_td; i < truncated_td + 2048; ++i) {
      const double e = predicted[i] + offset[i % 2] - measured[i];
      error += e * e;
      norm += measured[i] * measured[i];
    }
    const double relative_rms = std::sqrt(error / norm);
    cmd_em_ft_pk(a.ws);
    const double lp_width = width_at_half_height(a, a.spectrum(), methyl_ppm);
    std::printf("Burg M=32, P=2048, reflection %s: relative RMS %.4f (zero filling 1); methyl line width %.3f Hz "
                "(zero filled %.3f Hz, full FID %.3f Hz)\n",
                reflect ? "on" : "off", relative_rms, lp_width, zero_filled_width, full_width);
    EXPECT_LT(relative_rms, 0.5);
    EXPECT_LT(lp_width, zero_filled_width);
    // A width well below the full FID's would mean prediction sharpened the line beyond what the
    // real data shows.
    EXPECT_GE(lp_width, 0.9 * full_width);
  }
}

TEST(LpRealData, BackwardPredictionLeavesTheAspirinLinesInPlace)
{
  Aspirin a;
  ASSERT_TRUE(a.open(a.truncated));
  cmd_em_ft_pk(a.ws);
  const auto before = a.spectrum();
  const auto lines = lines_of(a, before);
  ASSERT_GE(lines.size(), 10u);

  ASSERT_EQ(load_fid(a.ws, true), 1);
  const auto plain = a.fid();
  cmd_lp_backward(a.ws);
  // The first points of a digitally filtered FID lie in the filter's delay, near zero: the
  // rebuilt ones must stay there rather than jump.
  const auto rebuilt = a.fid();
  double largest_fid = 0.0, largest_change = 0.0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    largest_fid = std::max(largest_fid, std::fabs(plain[i]));
    largest_change = std::max(largest_change, std::fabs(rebuilt[i] - plain[i]));
  }
  EXPECT_LT(largest_change, 1e-3 * largest_fid);
  // Only the first 8 values are rebuilt; every later value must stay bit-identical.
  EXPECT_TRUE(std::equal(plain.begin() + 8, plain.end(), rebuilt.begin() + 8));
  EXPECT_EQ(a.platform.status_text, "LP (back) processing complete");
  cmd_em_ft_pk(a.ws);
  const auto after = a.spectrum();
  double spectrum_change = 0.0;
  for (std::size_t k = 0; k < after.size(); ++k)
    spectrum_change = std::max(spectrum_change, std::fabs(double(after[k]) - before[k]));
  double largest = 0.0;
  for (const auto& [i, hz] : lines) largest = std::max(largest, std::fabs(interpolated_hz(a, after, i) - hz));
  std::printf("Backward LP (input 64, coefficients 16, 8 values): FID values changed by at most %.1f (FID maximum "
              "%.0f), spectrum points by at most %.0f (maximum %d); %zu lines, largest move %.5f Hz\n",
              largest_change, largest_fid, spectrum_change, *std::max_element(before.begin(), before.end()),
              lines.size(), largest);
  // The largest move of any line must stay under 5% of one point spacing.
  EXPECT_LT(largest, 0.05 * a.ws.data.F2HzPerPoint);
}

} // namespace
} // namespace vt
