/*
 * Tests the 2D post-processing of post_2d. The small kernels smooth_grid, symmetrize_grid,
 * centred_mask and f1_hogwash_mask are checked on hand-built grids. The cmd_ commands are checked
 * on a Workspace that the Post2d fixture fills with a processed RR matrix whose F2 point i lies at
 * 100 - i Hz, so a plot range in Hz picks columns. The Lines fixture fills rows or columns with
 * the same shapes, so each line-by-line command can be compared with the 1D routines abs_auto_line
 * and remove_drift run on copies. Refusals, error texts, status texts, auto-save and the HOGWASH
 * log file are checked too.
 */
#include "proc2d/post_2d.h"

#include "proc1d/baseline.h"
#include "proc1d/transform.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vt {
namespace {

// Fills every point with value after allocating, so no test depends on what allocate leaves in the
// grid.
Grid<std::int32_t> grid(std::size_t rows, std::size_t cols, std::int32_t value = 0)
{
  Grid<std::int32_t> m;
  m.allocate(rows, cols);
  std::fill(m.span().begin(), m.span().end(), value);
  return m;
}

// Combines the workspace fixture with testing::Test so TEST_F can use it and its helpers.
struct Post2d : test::WorkspaceFixture, testing::Test {
  // A processed rows x cols RR with the sizes in the records; F2 point i at 100 - i Hz.
  void processed(std::size_t rows, std::size_t cols, std::int32_t value = 0)
  {
    auto& d = ws.data;
    d.RR = grid(rows, cols, value);
    d.F1Data.SI = static_cast<std::int32_t>(rows);
    d.F2Data.SI = static_cast<std::int32_t>(cols);
    d.ProgramMode = 1;
    // Commands write their files under DataDir, so the trailing slash puts 2D_rr and
    // hogwash_log.txt directly in tmp.
    d.DataDir = tmp.path().string() + "/";
    d.F2LeftHz = 100.0;
    d.F2HzPerPoint = 1.0;
    d.F1HzPerPoint = 1.0;
    // Left 100 Hz is column 0 and right 100 - cols Hz is one past the last column, so by default
    // the whole width is displayed.
    ws.display.PlotLeftHz = 100.0;
    ws.display.PlotRightHz = 100.0 - static_cast<double>(cols);
    // Off by default, so a command writes nothing to disk unless a test turns saving on.
    ws.live.auto_save = 0;
  }
  std::int32_t& at(std::size_t r, std::size_t c) { return ws.data.RR.row(r)[c]; }
  std::vector<std::int32_t> column(std::size_t c)
  {
    std::vector<std::int32_t> v;
    for (std::size_t r = 0; r < ws.data.RR.rows(); ++r) v.push_back(at(r, c));
    return v;
  }
};

TEST(Post2dKernels, SmoothingSpreadsAPeakAndKeepsTheBorder)
{
  constexpr std::size_t n = 7;
  auto m = grid(n, n);
  // Border values of their own, so that a smoothed border shows; they sit two points from the
  // ring around the peak.
  for (std::size_t c = 0; c < n; ++c) m.row(0)[c] = m.row(n - 1)[c] = static_cast<std::int32_t>(1000 + c);
  for (std::size_t r = 0; r < n; ++r) m.row(r)[0] = m.row(r)[n - 1] = static_cast<std::int32_t>(-2000 - r);
  m.row(3)[3] = 1600;
  const auto before = std::vector<std::int32_t>(m.span().begin(), m.span().end());
  smooth_grid(m, n, n);

  // The numbers fit a 3 x 3 kernel with half weight on the centre and 1/16 on each of the eight
  // neighbours: 1600 / 2 = 800 and 1600 / 16 = 100.
  EXPECT_EQ(m.row(3)[3], 800);
  for (std::size_t r = 2; r <= 4; ++r)
    for (std::size_t c = 2; c <= 4; ++c)
      if (r != 3 || c != 3) {
        EXPECT_EQ(m.row(r)[c], 100) << r << "," << c;
      }
  // All four border lines keep their values, which holds only if the border is left out of the
  // smoothing.
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(m.row(0)[i], before[i]);
    EXPECT_EQ(m.row(n - 1)[i], before[(n - 1) * n + i]);
    EXPECT_EQ(m.row(i)[0], before[i * n]);
    EXPECT_EQ(m.row(i)[n - 1], before[i * n + n - 1]);
  }
}

TEST(Post2dKernels, SmoothingTruncatesTowardZeroAndNeedsThreeLinesEachWay)
{
  auto m = grid(3, 3);
  m.row(1)[1] = -1601;
  m.row(0)[0] = -1601;
  // The centre gives -1601 / 2 = -800.5 and the corner neighbour gives -1601 / 16 = -100.0625,
  // which sum to -900.5625, kept as -900.
  smooth_grid(m, 3, 3);
  EXPECT_EQ(m.row(1)[1], -900);  // -900.5625

  // With fewer than three rows or columns there is no interior point, so nothing changes.
  for (auto [rows, cols] : {std::pair{2, 5}, std::pair{5, 2}}) {
    auto small = grid(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols), 7);
    small.row(1)[1] = 1600;
    smooth_grid(small, static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
    EXPECT_EQ(small.row(1)[1], 1600);
  }
  // Only the given part of a larger matrix counts: its last row and column are the border.
  auto part = grid(5, 5);
  part.row(2)[2] = 1600;
  // In a 3 x 3 part, (2, 2) is on the part's border and stays at 1600, while interior (1, 1) gets
  // 1600 / 16 = 100 from its neighbour.
  smooth_grid(part, 3, 3);
  EXPECT_EQ(part.row(2)[2], 1600);
  EXPECT_EQ(part.row(1)[1], 100);
}

// Magnitude mode writes the signed minimum of the pair to both points. Phase-sensitive mode writes
// the value of smaller magnitude, the upper one on a tie, and 3 for the INT32_MIN pair.
TEST(Post2dKernels, SymmetrizationModesOnMirroredPairs)
{
  struct Case {
    int mode;
    std::int32_t lower, upper;  // RR[i][j] and RR[j][i], j < i
    std::int32_t expected;
  } cases[] = {
    {symmetrize_magnitude, 100, -300, -300},
    {symmetrize_magnitude, -300, 100, -300},
    {symmetrize_magnitude, 7, 7, 7},
    {symmetrize_phase_sensitive, 100, -300, 100},
    {symmetrize_phase_sensitive, -300, 100, 100},
    {symmetrize_phase_sensitive, 5, -5, -5},  // equal magnitudes: the upper value is copied
    {symmetrize_phase_sensitive, -5, 5, 5},
    {symmetrize_phase_sensitive, INT32_MIN, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << ": " << c.lower << ", " << c.upper);
    auto m = grid(3, 3);
    m.row(2)[0] = c.lower;
    m.row(0)[2] = c.upper;
    m.row(1)[1] = 55;
    // The diagonal point (1, 1) is set to 55 to show the diagonal stays as it is.
    symmetrize_grid(m, 3, c.mode);
    EXPECT_EQ(m.row(2)[0], c.expected);
    EXPECT_EQ(m.row(0)[2], c.expected);
    EXPECT_EQ(m.row(1)[1], 55);
  }
  // Another mode changes nothing.
  auto m = grid(2, 2);
  m.row(1)[0] = 1;
  m.row(0)[1] = 2;
  symmetrize_grid(m, 2, 2);
  EXPECT_EQ(m.row(1)[0], 1);
  EXPECT_EQ(m.row(0)[1], 2);
}

// Every command gives the same error when RR is absent, and leaves SpecRe as it was.
TEST_F(Post2d, CommandsRefuseWithoutProcessedData)
{
  struct Case {
    void (*command)(Workspace&);
    const char* status;  // symmetrization posts its status even after refusing
  } cases[] = {
    {cmd_smooth_2d, nullptr},
    {cmd_baseline_f1, nullptr},
    {cmd_baseline_f2, nullptr},
    {cmd_drift_f1, nullptr},
    {cmd_drift_f2, nullptr},
    {cmd_hogwash_f1, nullptr},
    {cmd_symmetrize_magnitude, "Sym (magnitude) finished"},
    {cmd_symmetrize_phase_sensitive, "Sym (phase sensitive) finished"},
  };
  // A 1D spectrum with a marker value, to show the refusing commands leave it alone.
  ws.data.SpecRe.allocate(8);
  ws.data.SpecRe[3] = 42;
  for (const auto& c : cases) {
    // Cleared for each case, so each check sees only the calls of the current command.
    platform.calls.clear();
    platform.status_text.clear();
    c.command(ws);
    ASSERT_EQ(platform.messages(Icon::error), std::vector<std::string>{"There is no 2D processed data"});
    EXPECT_EQ(platform.status_text, c.status ? c.status : "");
    EXPECT_EQ(ws.data.SpecRe[3], 42) << "the 1D spectrum is kept";
  }
  // A refused HOGWASH does not create its log file.
  EXPECT_FALSE(std::filesystem::exists(tmp / "hogwash_log.txt"));
}

TEST_F(Post2d, SymmetrizationRefusesUnequalSizesAndStillEnds)
{
  // Non-square 512 x 1024: both points of the pair must stay as they were, and the status still
  // appears.
  processed(512, 1024, 0);
  at(3, 1) = 100;
  at(1, 3) = -300;
  cmd_symmetrize_magnitude(ws);
  EXPECT_EQ(platform.messages(Icon::error),
            std::vector<std::string>{"F1 size(512) does not equal F2 size (1024) \nSymmitrization aborted"});
  EXPECT_EQ(at(3, 1), 100);
  EXPECT_EQ(at(1, 3), -300);
  EXPECT_EQ(platform.status_text, "Sym (magnitude) finished");

  // Square: the pair is made equal and the command ends with its status.
  processed(4, 4, 0);
  at(3, 1) = 100;
  at(1, 3) = -300;
  platform.calls.clear();
  // Phase-sensitive mode on 100 and -300 keeps 100, the smaller magnitude, on both sides.
  cmd_symmetrize_phase_sensitive(ws);
  EXPECT_TRUE(platform.messages().empty());
  EXPECT_EQ(at(3, 1), 100);
  EXPECT_EQ(at(1, 3), 100);
  EXPECT_EQ(platform.status_text, "Sym (phase sensitive) finished");
}

TEST_F(Post2d, SmoothCommandShowsRowZeroAndSavesWithAutoSave)
{
  processed(4, 4, 0);
  at(1, 1) = 1600;
  at(0, 2) = 9;
  ws.data.DataFormat = format_bruker;
  ws.live.auto_save = 1;
  // (1, 1) is interior in 4 x 4 and becomes 1600 / 2 = 800, with its neighbour (2, 2) at 100. Row
  // 0 is then shown, so SpecRe holds the unchanged border value 9 at point 2.
  cmd_smooth_2d(ws);
  EXPECT_EQ(at(1, 1), 800);
  EXPECT_EQ(at(2, 2), 100);
  EXPECT_EQ(ws.display.current_row, 0);
  ASSERT_TRUE(ws.data.SpecRe.present());
  EXPECT_EQ(ws.data.SpecRe[2], 9);
  // Collects every status in order, since status_text keeps only the last one.
  const auto statuses = [&] {
    std::vector<std::string> s;
    for (const auto& c : platform.calls)
      if (c.kind == "status") s.push_back(c.text);
    return s;
  }();
  // With auto_save and the Bruker format, a save follows the smoothing and writes 2D_rr.
  EXPECT_EQ(statuses, (std::vector<std::string>{"2D smoothing finished", "Processed data saved to disk"}));
  EXPECT_TRUE(std::filesystem::exists(tmp / "2D_rr"));
}

// The 2D commands run the 1D routines line by line: each corrected line must equal what the 1D
// routine makes of it alone.
struct LineCase {
  void (*command)(Workspace&);
  bool along_rows;
  const char* status;
  const char* report;  // the one message of the command, or none
};

// Six lines of 64 points each, laid out as rows or as columns depending on the case.
struct Lines : Post2d {
  static constexpr std::size_t n = 64, lines = 6;
  const LineCase* c = nullptr;

  // Maps (line, point) to RR along a row or down a column, so the same filling and reading code
  // serves both directions.
  std::int32_t& value(std::size_t line, std::size_t i) { return c->along_rows ? at(line, i) : at(i, line); }
  std::vector<std::int32_t> line(std::size_t k)
  {
    std::vector<std::int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = value(k, i);
    return v;
  }
  // A quadratic offset under a sharp line in every line except 1 and 4, which are all zero: the
  // automatic point choice finds nothing on them.
  void fill(const LineCase& lc)
  {
    c = &lc;
    platform.calls.clear();
    // Rows case: 6 x 64; columns case: 64 x 6.
    processed(lc.along_rows ? lines : n, lc.along_rows ? n : lines, 0);
    for (std::size_t k = 0; k < lines; ++k) {
      if (k == 1 || k == 4) continue;
      for (std::size_t i = 0; i < n; ++i) value(k, i) = static_cast<std::int32_t>(5000 + 300 * k + 10 * i + i * i);
      // A spike of one million at point 30 on every filled line.
      value(k, 30) += 1'000'000;
    }
  }
};

TEST_F(Lines, BaselineAlongRowsAndColumnsReportsFailedLinesOnce)
{
  const LineCase cases[] = {
    {cmd_baseline_f2, true, "baseline correction (F2) finished",
     "Too few points (<5), auto ABS aborted\n2 of 6 rows unchanged"},
    {cmd_baseline_f1, false, "baseline correction (F1) finished",
     "Too few points (<5), auto ABS aborted\n2 of 6 columns unchanged"},
  };
  for (const auto& lc : cases) {
    SCOPED_TRACE(lc.status);
    fill(lc);
    std::vector<std::vector<std::int32_t>> expected;
    test::RecordingPlatform alone;
    for (std::size_t k = 0; k < lines; ++k) {
      expected.push_back(line(k));
      EXPECT_EQ(abs_auto_line(ws, expected.back(), alone), k == 1 || k == 4 ? 0 : 1);
    }
    lc.command(ws);
    // The command collects the failures into a single message that counts them, instead of one
    // message per line.
    EXPECT_EQ(platform.messages(), std::vector<std::string>{lc.report});
    EXPECT_EQ(platform.status_text, lc.status);
    for (std::size_t k = 0; k < lines; ++k) EXPECT_EQ(line(k), expected[k]) << k;
    EXPECT_NE(line(0), std::vector<std::int32_t>(n, 0));
    EXPECT_LT(std::abs(line(0)[5]), 3000) << "the offset of 5000 is taken down";
  }
}

TEST_F(Lines, DriftAlongRowsAndColumnsFollowsTheOneDimensionalRoutine)
{
  const LineCase cases[] = {
    {cmd_drift_f2, true, "drift correction (F2) finished", nullptr},
    {cmd_drift_f1, false, "drift correction correction (F1) finished", nullptr},
  };
  for (const auto& lc : cases) {
    SCOPED_TRACE(lc.status);
    fill(lc);
    std::vector<std::vector<std::int32_t>> expected;
    for (std::size_t k = 0; k < lines; ++k) {
      expected.push_back(line(k));
      // Each line copy, corrected alone by remove_drift, gives the expected result for the 2D
      // command.
      ASSERT_TRUE(remove_drift(expected.back()));
    }
    lc.command(ws);
    EXPECT_TRUE(platform.messages().empty());
    EXPECT_EQ(platform.status_text, lc.status);
    for (std::size_t k = 0; k < lines; ++k) EXPECT_EQ(line(k), expected[k]) << k;
  }
}

TEST(Post2dKernels, CentredMaskTakesTheMiddleOfTheLine)
{
  const std::vector<double> line{1, 2, 3, 9, 4, 5};  // n/2 = 3
  // Width 3 takes the 2 * 3 + 1 points centred on n/2 = 3, which are indexes 0 to 6. Index 6 lies
  // past the end of the line and reads as 0.
  const auto mask = centred_mask(line, 3);
  EXPECT_EQ(mask.values, (std::vector<double>{1, 2, 3, 9, 4, 5, 0}));
  EXPECT_EQ(mask.maximum, 9);
  // Width 1 takes indexes 2 to 4.
  const auto narrow = centred_mask(line, 1);
  EXPECT_EQ(narrow.values, (std::vector<double>{3, 9, 4}));
}

TEST_F(Post2d, F1MaskIsTheTransformOfTheMeasuredLength)
{
  processed(64, 8);
  auto& d = ws.data;
  d.F1Proc.SI = 64;
  d.F1Proc.WDW = 0;
  d.F1Data.TD = 16;
  // A requested width of 256 is cut to 32, half the F1 size of 64.
  ws.proc.hogwash.f1_mask_width = 256;
  struct Case {
    std::int32_t mc2, ph_mod;
    double centre;  // complex points of value 1 in the FID
  } cases[] = {{0, 0, 16}, {1, 0, 8}, {1, 2, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mc2 * 10 + c.ph_mod);
    d.F1Proc.MC2 = c.mc2;
    d.F1Proc.PH_mod = c.ph_mod;
    const auto mask = f1_hogwash_mask(ws);
    ASSERT_EQ(mask.half_width, 32);  // at most half the F1 size
    EXPECT_NEAR(mask.at(0), c.centre, 1e-9);
    EXPECT_NEAR(mask.maximum, c.centre, 1e-9);
    // The mask is symmetric about its centre at every offset up to the half width.
    for (long long k = 1; k < 32; ++k) EXPECT_NEAR(mask.at(k), mask.at(-k), 1e-9) << k;
    if (c.ph_mod == 2) {
      // With PH_mod 2 every mask value is zero or more.
      for (long long k = -32; k < 32; ++k) EXPECT_GE(mask.at(k), 0.0);
    }
    // Building the mask leaves no FidWork allocated behind it.
    EXPECT_FALSE(d.FidWork.present());
  }
  ws.proc.hogwash.f1_mask_width = 5;
  EXPECT_EQ(f1_hogwash_mask(ws).half_width, 5);
}

TEST_F(Post2d, HogwashF1RestoresTheRecordedHeightsInTheDisplayedColumns)
{
  constexpr std::size_t n = 64;
  processed(n, 8);
  auto& d = ws.data;
  d.F1Proc.SI = n;
  d.F1Proc.WDW = 1;  // EM: a line with tails
  d.F1Proc.LB = 3.0f;
  d.F1Data.SW = 64.0;
  d.F1Data.SF = 1.0;
  d.F1Proc.MC2 = 1;
  d.F1Proc.PH_mod = 2;
  d.F1Data.TD = 64;
  auto& s = ws.proc.hogwash;
  s.f1_gain = 1.0;
  s.f1_threshold = 0.05;
  s.f1_mask_width = 32;
  s.f1_reconstruction_linewidth_hz = 1.0;
  s.f1_shape = shape_lorentzian;
  // The mask uses the same F1 parameters the command uses, so each column holds exactly the line
  // the command looks for.
  const auto mask = f1_hogwash_mask(ws);
  ASSERT_GT(mask.maximum, 0.0);

  // Columns 2 .. 4 are displayed (F2 points of 98 .. 95 Hz); each holds the mask line at row 20.
  ws.display.PlotLeftHz = 98.0;
  ws.display.PlotRightHz = 95.0;
  constexpr double height = 1e6;
  // Every column gets the mask scaled so the value at row 20 is 1e6, and zero more than 32 rows
  // away.
  for (std::size_t c = 0; c < 8; ++c)
    for (long long r = 0; r < static_cast<long long>(n); ++r)
      at(static_cast<std::size_t>(r), c) =
        std::abs(r - 20) <= 32 ? static_cast<std::int32_t>(height / mask.maximum * mask.at(r - 20)) : 0;
  const auto untouched = column(0);

  cmd_hogwash_f1(ws);
  EXPECT_TRUE(platform.messages().empty());
  EXPECT_EQ(platform.status_text, "HOGWASH (F1) finished");
  // All columns start out equal, so a column outside the strip must still match column 0 as it
  // was.
  EXPECT_EQ(column(0), untouched);
  EXPECT_EQ(column(5), untouched);
  for (std::size_t c = 2; c <= 4; ++c) {
    const auto v = column(c);
    // One pass with gain 1 takes the line away; the restore puts back its height as a line of
    // 1 Hz at half height.
    EXPECT_NEAR(v[20], height, 0.001 * height);
    // A 1 Hz Lorentzian at 1 Hz per point has 1 / (1 + (2 * 1 / 1)^2) = 1/5 of its height one row
    // from the centre.
    EXPECT_NEAR(v[21], height / 5.0, 0.01 * height);
    // Eight rows away the Lorentzian is 1 / (1 + 16^2), about 0.004 of the height.
    EXPECT_LT(std::abs(v[28]), 0.01 * height);
  }
  const auto log = test::read_text(tmp / "hogwash_log.txt");
  // One log line for each of the three displayed columns.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_EQ(log.rfind("column 2: 1 iterations, peaks: 20:", 0), 0u) << log;
  EXPECT_NE(log.find("\ncolumn 4: "), std::string::npos) << log;
}

TEST_F(Post2d, HogwashF1GoesOnWithoutItsLogFile)
{
  processed(16, 4);
  auto& d = ws.data;
  d.F1Proc.SI = 16;
  d.F1Proc.WDW = 0;
  d.F1Proc.MC2 = 1;
  d.F1Data.TD = 16;
  // A folder that does not exist, so the log file cannot be opened.
  d.DataDir = (tmp / "missing" / "").string();
  at(8, 1) = 1000;
  cmd_hogwash_f1(ws);
  // The failed log gives one error and the command carries on to its status.
  EXPECT_EQ(platform.messages(Icon::error), std::vector<std::string>{"Cannot open log file, logging is turned OFF"});
  EXPECT_EQ(platform.status_text, "HOGWASH (F1) finished");
  // The default gain of 0.1 takes 10% of the line per pass down to 5% of it, then restores.
  EXPECT_NE(at(8, 1), 1000);
  EXPECT_GT(at(8, 1), 0);
}

} // namespace
} // namespace vt
