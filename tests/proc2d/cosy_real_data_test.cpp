#include "proc2d/commands_2d.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "proc2d/post_2d.h"
#include "proc2d/contours.h"
#include "proc2d/proc2d.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace vt {
namespace {

struct Peak {
  std::size_t row = 0;
  std::size_t col = 0;
  std::int64_t value = 0;
};

struct Matrix {
  std::size_t n = 0;
  std::vector<std::int32_t> v;
  std::int64_t at(std::size_t r, std::size_t c) const { return std::llabs(v[r * n + c]); }
};

// The k strongest |values| at least `apart` points from each other, diagonal ones (|row - col| <=
// 2) or cross peaks (more than 30 points off, clear of the diagonal ridges).
std::vector<Peak> strongest(const Matrix& m, std::size_t k, bool diagonal)
{
  std::vector<std::size_t> order(m.v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return std::llabs(m.v[a]) > std::llabs(m.v[b]); });
  std::vector<Peak> peaks;
  for (const std::size_t i : order) {
    const std::size_t r = i / m.n, c = i % m.n;
    const std::size_t off = r > c ? r - c : c - r;
    if ((off <= 2) != diagonal || (!diagonal && off <= 30)) continue;
    const bool separate = std::all_of(peaks.begin(), peaks.end(), [&](const Peak& p) {
      return std::max(r, p.row) - std::min(r, p.row) > 6 || std::max(c, p.col) - std::min(c, p.col) > 6;
    });
    if (separate) peaks.push_back({r, c, m.at(r, c)});
    if (peaks.size() == k) break;
  }
  return peaks;
}

// True when the largest |value| within `reach` points of (r, c) is a local maximum over twice the
// reach.
bool local_peak_near(const Matrix& m, std::size_t r, std::size_t c, std::size_t reach)
{
  auto best_in = [&](std::size_t r0, std::size_t c0, std::size_t w, Peak& out) {
    for (std::size_t i = r0 > w ? r0 - w : 0; i <= std::min(r0 + w, m.n - 1); ++i)
      for (std::size_t j = c0 > w ? c0 - w : 0; j <= std::min(c0 + w, m.n - 1); ++j)
        if (m.at(i, j) > out.value) out = {i, j, m.at(i, j)};
  };
  Peak near, around;
  best_in(r, c, reach, near);
  best_in(near.row, near.col, 2 * reach, around);
  return around.value == near.value;
}

// A fresh copy of the COSY opened with its stored parameters (no Auto Load or Save); the
// experiment folder of the copy.
std::filesystem::path open_cosy(test::WorkspaceFixture& f)
{
  auto& ws = f.ws;
  register_readers(ws.loaders);
  register_2d_steps(ws.loaders);
  ws.live.auto_load = 0;
  ws.live.auto_save = 0;
  ws.data.DataFormat = format_bruker;
  const auto dir = test::copy_shared_data("bruker/cyclosporin_cosy", f.tmp.path()) / "1";
  EXPECT_EQ(open_document(ws, (dir / "ser").string()), 1);
  return dir;
}

// The COSY with its stored parameters (MC2 0, sine bells, F1 magnitude): the diagonal runs from
// corner to corner, every strong cross peak has its mirror image, and the strongest diagonal
// peaks are those of the vendor's own processing.
TEST(CosyRealData, BothPassesGiveTheVendorsDiagonalAndMirroredCrossPeaks)
{
  test::WorkspaceFixture f;
  auto& ws = f.ws;
  const auto dir = open_cosy(f);
  ASSERT_EQ(ws.data.ProgramMode, 1);
  cmd_transform_both(ws);
  ASSERT_EQ(f.platform.status_text, "2D Processing complete");
  const auto& d = ws.data;
  ASSERT_EQ(d.RR.rows(), 1024u);
  ASSERT_EQ(d.RR.cols(), 1024u);
  EXPECT_FALSE(d.RI.present());

  Matrix ours{1024, std::vector<std::int32_t>(d.RR.span().begin(), d.RR.span().end())};
  const auto diagonal = strongest(ours, 8, true);
  ASSERT_EQ(diagonal.size(), 8u);
  const Peak top = strongest(ours, 1, true).front();
  const double f1_ppm = (d.F1LeftHz - top.row * d.F1HzPerPoint) / d.F1Data.SF;
  const double f2_ppm = (d.F2LeftHz - top.col * d.F2HzPerPoint) / d.F2Data.SF;
  EXPECT_NEAR(f1_ppm, f2_ppm, 0.02);
  EXPECT_EQ(ws.contours.peak_value, *std::max_element(ours.v.begin(), ours.v.end(), [](auto a, auto b) {
    return std::llabs(a) < std::llabs(b);
  }));

  for (const auto& p : strongest(ours, 6, false)) {
    SCOPED_TRACE(testing::Message() << "cross peak at row " << p.row << ", column " << p.col);
    EXPECT_TRUE(local_peak_near(ours, p.col, p.row, 2));
  }

  std::ifstream vendor_file(dir / "pdata" / "1" / "2rr", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(vendor_file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 1024u * 1024u * 4u);  // one tile: XDIM is the full size
  Matrix vendor{1024, std::vector<std::int32_t>(1024 * 1024)};
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(vendor.v.data()));
  for (const auto& v : strongest(vendor, 8, true)) {
    SCOPED_TRACE(testing::Message() << "vendor diagonal peak at " << v.row);
    EXPECT_TRUE(std::any_of(diagonal.begin(), diagonal.end(), [&](const Peak& p) {
      return std::max(p.row, v.row) - std::min(p.row, v.row) <= 2 && std::max(p.col, v.col) - std::min(p.col, v.col) <= 2;
    }));
  }
}

struct ProcessedCosy : test::WorkspaceFixture {
  std::filesystem::path dir;
  ProcessedCosy()
  {
    register_readers(ws.loaders);
    register_2d_steps(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
    ws.data.DataFormat = format_bruker;
    dir = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1";
    if (open_document(ws, (dir / "ser").string()) == 1) cmd_transform_both(ws);
  }
};

// Magnitude symmetrization keeps the smaller of every mirrored pair: the map becomes symmetric,
// the diagonal stays, and the strong cross peaks (which have their mirror images) survive on
// both sides while one-sided F1 noise ridges go.
TEST(CosyRealData, MagnitudeSymmetrizationKeepsMirroredCrossPeaks)
{
  ProcessedCosy f;
  auto& rr = f.ws.data.RR;
  ASSERT_EQ(rr.rows(), 1024u);
  const Matrix before{1024, std::vector<std::int32_t>(rr.span().begin(), rr.span().end())};
  cmd_symmetrize_magnitude(f.ws);
  EXPECT_EQ(f.platform.status_text, "Sym (magnitude) finished");
  const Matrix after{1024, std::vector<std::int32_t>(rr.span().begin(), rr.span().end())};
  std::size_t changed = 0;
  for (std::size_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(after.v[i * 1024 + i], before.v[i * 1024 + i]);
    for (std::size_t j = 0; j < i; ++j) {
      const auto lower = before.v[i * 1024 + j], upper = before.v[j * 1024 + i];
      ASSERT_EQ(after.v[i * 1024 + j], std::min(lower, upper));
      ASSERT_EQ(after.v[j * 1024 + i], std::min(lower, upper));
      changed += (lower != upper);
    }
  }
  EXPECT_GT(changed, 1024u * 100u);
  for (const auto& p : strongest(before, 6, false)) {
    SCOPED_TRACE(testing::Message() << "cross peak at row " << p.row << ", column " << p.col);
    EXPECT_TRUE(local_peak_near(after, p.row, p.col, 2));
    EXPECT_TRUE(local_peak_near(after, p.col, p.row, 2));
  }
}

// HOGWASH along F1 over a displayed F2 strip through the strongest diagonal peak: one log line per
// column of the strip, passes recorded where the column rises above the threshold, nothing
// changed outside the strip.
TEST(CosyRealData, HogwashF1WorksOnTheDisplayedStripAndLogsEachColumn)
{
  ProcessedCosy f;
  auto& d = f.ws.data;
  const Matrix before{1024, std::vector<std::int32_t>(d.RR.span().begin(), d.RR.span().end())};
  const Peak top = strongest(before, 1, true).front();
  // Columns top.col - 5 .. top.col + 5: the region's points are truncated, the right one excluded.
  f.ws.display.PlotLeftHz = d.F2LeftHz - (static_cast<double>(top.col) - 4.75) * d.F2HzPerPoint;
  f.ws.display.PlotRightHz = d.F2LeftHz - (static_cast<double>(top.col) + 6.25) * d.F2HzPerPoint;
  cmd_hogwash_f1(f.ws);
  EXPECT_EQ(f.platform.status_text, "HOGWASH (F1) finished");
  EXPECT_TRUE(f.platform.messages().empty());

  std::ifstream log(f.dir / "hogwash_log.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines.front().rfind("column " + std::to_string(top.col - 5) + ": ", 0), 0u) << lines.front();
  EXPECT_EQ(lines[5].find(" 0 iterations"), std::string::npos) << lines[5];

  for (std::size_t r = 0; r < 1024; ++r) {
    for (std::size_t c = 0; c < 1024; ++c) {
      const bool strip = c + 5 >= top.col && c <= top.col + 5;
      if (!strip) {
        ASSERT_EQ(d.RR.row(r)[c], before.v[r * 1024 + c]) << r << ", " << c;
      }
    }
  }
  const auto after_top = std::llabs(d.RR.row(top.row)[top.col]);
  EXPECT_NE(d.RR.row(top.row)[top.col], before.v[top.row * 1024 + top.col]);
  EXPECT_GT(after_top, top.value / 2);
}

// Even-odd test of (x, y) against a closed contour.
bool encloses(const ContourRecord& rec, double x, double y)
{
  bool in = false;
  const auto& p = rec.points;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    if ((p[i].y > y) != (p[j].y > y) && x < p[j].x + (p[i].x - p[j].x) * (y - p[j].y) / (p[i].y - p[j].y)) in = !in;
  return in;
}

// The contour map of the processed COSY: the lowest level closes around every strong diagonal
// peak, and around each strong cross peak and its mirror image.
TEST(CosyRealData, ContourMapClosesAroundDiagonalAndMirroredCrossPeaks)
{
  test::WorkspaceFixture f;
  auto& ws = f.ws;
  open_cosy(f);
  cmd_transform_both(ws);
  const auto& d = ws.data;
  ASSERT_TRUE(d.RR.present());
  const auto set = contour_map(ws);
  EXPECT_TRUE(f.platform.messages().empty());
  ASSERT_FALSE(set.positive.empty());
  EXPECT_TRUE(set.negative.empty()) << "a magnitude COSY has no negative values";

  auto closed_around = [](const ContourSet& contours, double col, double row) {
    return std::any_of(contours.positive.begin(), contours.positive.end(),
                       [&](const ContourRecord& rec) { return rec.level == 0 && !rec.open && encloses(rec, col, row); });
  };
  Matrix m{1024, std::vector<std::int32_t>(d.RR.span().begin(), d.RR.span().end())};
  for (const auto& p : strongest(m, 8, true)) {
    SCOPED_TRACE(testing::Message() << "diagonal peak at " << p.row);
    EXPECT_TRUE(closed_around(set, static_cast<double>(p.col), static_cast<double>(p.row)));
  }
  // The mirror images of the cross peaks are several times weaker (fewer F1 increments): with
  // the floor lowered seven times (to about 6 %), the lowest level closes around both.
  for (int i = 0; i < 7; ++i) move_floor(ws.contours, 0.6667);
  const auto low = contour_map(ws);
  for (const auto& p : strongest(m, 6, false)) {
    SCOPED_TRACE(testing::Message() << "cross peak at row " << p.row << ", column " << p.col);
    Peak mirror;
    for (std::size_t r = p.col - 3; r <= p.col + 3; ++r)
      for (std::size_t c = p.row - 3; c <= p.row + 3; ++c)
        if (m.at(r, c) > mirror.value) mirror = {r, c, m.at(r, c)};
    EXPECT_TRUE(closed_around(low, static_cast<double>(p.col), static_cast<double>(p.row)));
    EXPECT_TRUE(closed_around(low, static_cast<double>(mirror.col), static_cast<double>(mirror.row)));
  }
  // Every traced point lies inside the matrix, on the data-point scale of both axes.
  for (const auto& rec : set.positive)
    for (const auto& pt : rec.points) {
      ASSERT_GE(pt.x, -0.5f);
      ASSERT_LE(pt.x, 1023.5f);
      ASSERT_GE(pt.y, -0.5f);
      ASSERT_LE(pt.y, 1023.5f);
    }
}

// Opening sets the vertical scale from the raw row on show; Auto Save keeps the matrices and
// Auto Load brings them back with their peak, noise and levels.
TEST(CosyRealData, ScaleSetUpAndProcessedMatricesAcrossAReopen)
{
  test::TempDir tmp;
  std::filesystem::path ser;
  std::int32_t peak = 0, noise = 0;
  for (const bool reopen : {false, true}) {
    test::RecordingPlatform platform;
    SettingsStore store{tmp / "settings.ini"};
    Workspace ws{platform, store, tmp.path()};
    register_readers(ws.loaders);
    register_2d_steps(ws.loaders);
    ws.live.auto_load = 1;
    ws.live.auto_save = 1;
    ws.data.DataFormat = format_bruker;
    if (!reopen) ser = test::copy_shared_data("bruker/cyclosporin_cosy", tmp.path()) / "1" / "ser";
    ASSERT_EQ(open_document(ws, ser.string()), 1);
    if (!reopen) {
      ASSERT_FALSE(ws.data.RR.present());
      const auto row0 = ws.data.SpecRe.span().first(static_cast<std::size_t>(ws.data.F2Data.SI));
      const double largest = std::abs(static_cast<double>(*std::max_element(row0.begin(), row0.end(), [](auto a, auto b) {
        return std::llabs(a) < std::llabs(b);
      })));
      EXPECT_DOUBLE_EQ(ws.display.ExptScale, 0.28 * ws.display.view_height / largest);
      cmd_transform_both(ws);
      EXPECT_EQ(platform.status_text, "Processed data saved to disk");
      peak = ws.contours.peak_value;
      noise = ws.contours.noise_value;
      EXPECT_GT(noise, 0);
      EXPECT_EQ(ws.contours.positive[0].level, std::max(peak / 10, 15 * noise));
      EXPECT_DOUBLE_EQ(ws.display.ExptScale, 0.28 * ws.display.view_height / peak);
    } else {
      ASSERT_TRUE(ws.data.RR.present());
      EXPECT_EQ(ws.data.Display2D, 1);
      EXPECT_EQ(ws.contours.peak_value, peak);
      EXPECT_EQ(ws.contours.noise_value, noise);
      EXPECT_DOUBLE_EQ(ws.display.ExptScale, 0.28 * ws.display.view_height / peak);
      EXPECT_EQ(ws.contours.positive[0].level, std::max(peak / 10, 15 * noise));
    }
  }
}

// The real COSY on one, two and three threads (1024 lines: an uneven split for three): the rows,
// the columns and the "Magnitude" step each leave the same bytes.
TEST(CosyRealData, RowsColumnsAndMagnitudeAreTheSameBytesOnAnyNumberOfThreads)
{
  using Snapshot = std::vector<std::vector<std::int32_t>>;
  auto matrices = [](const DataSet& d) {
    Snapshot out;
    for (const auto* m : {&d.RR, &d.RI, &d.IR, &d.II})
      out.emplace_back(m->present() ? std::vector<std::int32_t>(m->span().begin(), m->span().end())
                                    : std::vector<std::int32_t>{});
    return out;
  };
  auto run = [&](std::int32_t threads) {
    test::WorkspaceFixture f;
    open_cosy(f);
    f.ws.live.threads = threads;
    std::vector<Snapshot> steps;
    EXPECT_TRUE(proc_rows(f.ws));
    steps.push_back(matrices(f.ws.data));
    EXPECT_TRUE(proc_columns(f.ws));
    steps.push_back(matrices(f.ws.data));
    EXPECT_TRUE(magnitude_2d_f1(f.ws));
    steps.push_back(matrices(f.ws.data));
    EXPECT_EQ(f.platform.foreign_calls, 0);
    return steps;
  };
  const auto one = run(1);
  ASSERT_EQ(one.size(), 3u);
  ASSERT_EQ(one[0][0].size(), 1024u * 1024u);
  for (const std::int32_t threads : {2, 3}) {
    const auto many = run(threads);
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t step = 0; step < one.size(); ++step)
      EXPECT_TRUE(many[step] == one[step]) << threads << " threads, step " << step;
  }
}

} // namespace
} // namespace vt
