/*
 * Tests the axis tick computation and the two paths that draw it. compute_axis_ticks takes an
 * AxisInput (Hz limits, spectrometer frequency, a units code where 3 means ppm and 0 Hz, width in
 * page units, optional magnification and label_all). It returns an empty optional when the region
 * is unusable; otherwise it returns the normalised range, exponent, spacing, first tick and a list
 * of ticks with offset, long flag and label. print_axis draws those ticks, a unit label, an
 * optional frame or grid and an inset magnification on a recorded page, and appends a trace to
 * swlog.txt. draw_screen_axis draws into a screen box and keeps labels apart.
 */
#include "display/axis.h"

#include "core/workspace.h"
#include "support/recording_surface.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::DrawOp;
using test::RecordingSurface;
using test::WorkspaceFixture;

// Limits are given in ppm and passed as Hz, so 10 ppm at 400 MHz becomes 4000 Hz; the default
// width is 25000 page units.
AxisInput ppm_axis(double left_ppm, double right_ppm, double sf = 400.0, std::int32_t width = 25000)
{
  AxisInput in;
  in.left_hz = left_ppm * sf;
  in.right_hz = right_ppm * sf;
  in.sf = sf;
  in.units = 3;
  in.width = width;
  return in;
}

AxisInput hz_axis(double left, double right, std::int32_t width = 25000)
{
  AxisInput in;
  in.left_hz = left;
  in.right_hz = right;
  in.sf = 400.0;
  in.units = 0;
  in.width = width;
  return in;
}

// Only labelled ticks are collected; short ticks and long ticks too close to an end carry empty
// labels.
std::vector<std::string> labels(const AxisTicks& a)
{
  std::vector<std::string> out;
  for (const auto& t : a.ticks)
    if (!t.label.empty()) out.push_back(t.label);
  return out;
}

// The values are matched within 1e-9, so values produced by floating-point stepping still compare
// equal to a decimal.
const AxisTick* tick_at(const AxisTicks& a, double value)
{
  for (const auto& t : a.ticks)
    if (std::fabs(t.value - value) < 1e-9) return &t;
  return nullptr;
}

TEST(AxisTicks, TenToZeroPpm)
{
  // A range of 10 normalises to 1.0 with exponent 1, and column 0.05 times power 10 gives spacing
  // 0.5. The first tick is 9.5, so the left limit itself is not ticked.
  const auto a = compute_axis_ticks(ppm_axis(10.0, 0.0));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->ppm);
  EXPECT_EQ(a->exponent, 1);
  EXPECT_DOUBLE_EQ(a->normalised, 1.0);
  EXPECT_DOUBLE_EQ(a->tick_norm, 0.05);
  EXPECT_DOUBLE_EQ(a->power, 10.0);
  EXPECT_DOUBLE_EQ(a->spacing, 0.5);
  EXPECT_DOUBLE_EQ(a->first, 9.5);
  ASSERT_GE(a->ticks.size(), 4u);
  EXPECT_FALSE(a->ticks[0].long_tick);
  EXPECT_TRUE(a->ticks[0].label.empty());
  EXPECT_TRUE(a->ticks[1].long_tick);
  EXPECT_EQ(a->ticks[1].label, "9.0");
  // Positions: trunc((left - v) / units per page unit).
  const double upp = 10.0 / 24999.0;
  EXPECT_EQ(a->ticks[0].offset, static_cast<std::int32_t>(0.5 / upp));
  EXPECT_EQ(a->ticks[1].offset, static_cast<std::int32_t>(1.0 / upp));
  // 0.0 lands on the right end itself, beyond the last labelled position.
  EXPECT_EQ(labels(*a), (std::vector<std::string>{"9.0", "8.0", "7.0", "6.0", "5.0", "4.0", "3.0", "2.0", "1.0"}));
  ASSERT_NE(tick_at(*a, 0.0), nullptr);
  EXPECT_TRUE(tick_at(*a, 0.0)->long_tick);
  // From 9.5 down to 0.0 in steps of 0.5 gives 20 ticks, with the long ones on whole ppm.
  EXPECT_EQ(a->ticks.size(), 20u);  // 9.5 down to 0.0
}

TEST(AxisTicks, FiveThousandToZeroHz)
{
  const auto a = compute_axis_ticks(hz_axis(5000.0, 0.0));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ppm);
  // 5000 Hz normalises to 5.0 with exponent 3, and column 0.2 times 1000 gives 200 Hz spacing.
  // Long ticks fall every 400 Hz.
  EXPECT_EQ(a->exponent, 3);
  EXPECT_NEAR(a->normalised, 5.0, 1e-9);
  EXPECT_DOUBLE_EQ(a->tick_norm, 0.2);
  EXPECT_DOUBLE_EQ(a->spacing, 200.0);
  EXPECT_DOUBLE_EQ(a->first, 4800.0);
  EXPECT_STREQ(axis_label_format(a->spacing), "%9.0f  ");
  EXPECT_TRUE(a->ticks[0].long_tick);
  EXPECT_FALSE(a->ticks[1].long_tick);
  // 4800 lies 10 mm from the left end, where labels are left out.
  EXPECT_EQ(a->ticks[0].offset, 999);
  EXPECT_EQ(labels(*a), (std::vector<std::string>{"4400", "4000", "3600", "3200", "2800", "2400", "2000", "1600",
                                                  "1200", "800", "400"}));
}

TEST(AxisTicks, LeftLimitOfTenThousandTakesTheCoarserColumn)
{
  // Same width of 10000 Hz; only the size of the left limit differs.
  const auto fine = compute_axis_ticks(hz_axis(9999.0, -1.0));
  const auto coarse = compute_axis_ticks(hz_axis(10000.0, 0.0));
  const auto negative = compute_axis_ticks(hz_axis(-10000.0, -20000.0));
  ASSERT_TRUE(fine && coarse && negative);
  EXPECT_DOUBLE_EQ(fine->tick_norm, 0.05);
  EXPECT_DOUBLE_EQ(fine->spacing, 500.0);
  EXPECT_DOUBLE_EQ(coarse->tick_norm, 0.1);
  EXPECT_DOUBLE_EQ(coarse->spacing, 1000.0);
  EXPECT_DOUBLE_EQ(negative->tick_norm, 0.1);
  // In ppm the limit is compared in ppm: 220 ppm is far below 10000.
  const auto carbon = compute_axis_ticks(ppm_axis(220.0, -5.0, 100.0));
  ASSERT_TRUE(carbon);
  EXPECT_DOUBLE_EQ(carbon->tick_norm, 0.1);
  EXPECT_DOUBLE_EQ(carbon->spacing, 10.0);
}

TEST(AxisTicks, NormalisationTableAndPower)
{
  struct Case {
    double left, right;
    std::int32_t exponent;
    double tick_norm;
    double spacing;
  };
  // Columns by normalised range r: below 2 take 0.05, 2 to below 5 take 0.1, 5 and up take 0.2
  // (see the 5000 Hz test). Spacing is column x power, with power held between 0.001 and 1e8, so
  // the exponent -4 and 9 rows keep the clamped power.
  const Case cases[] = {
    {1.5, 0.0, 0, 0.05, 0.05},          // 1 <= r < 2
    {3.0, 0.0, 0, 0.1, 0.1},            // 2 <= r < 5
    {0.3, 0.0, -1, 0.1, 0.01},          // r < 1 scales up
    {0.0042, 0.0, -3, 0.1, 0.0001},     // e = -3: power 0.001
    {0.00042, 0.0, -4, 0.1, 0.0001},    // e < -3 keeps power 0.001
    {3e9, 0.0, 9, 0.2, 2e7},            // e > 8 keeps power 1e8 (coarse column)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    const auto a = compute_axis_ticks(hz_axis(c.left, c.right));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->exponent, c.exponent);
    EXPECT_DOUBLE_EQ(a->tick_norm, c.tick_norm);
    EXPECT_NEAR(a->spacing, c.spacing, c.spacing * 1e-9);
  }
}

TEST(AxisTicks, LabelFormatBySpacing)
{
  // Decimals fall as spacing grows, and the padding narrows from three blanks to none so wide
  // numbers keep their column.
  const std::pair<double, const char*> cases[] = {
    {0.0005, "%9.4f   "}, {0.005, "%9.3f   "}, {0.05, "%9.2f   "}, {0.5, "%9.1f   "}, {5.0, "%9.0f   "},
    {99.0, "%9.0f   "},   {100.0, "%9.0f  "},  {1000.0, "%9.0f "},  {10000.0, "%10.0f "}, {100000.0, "%10.0f"},
  };
  for (const auto& [s, format] : cases) EXPECT_STREQ(axis_label_format(s), format) << s;
  // Labels are trimmed of the blanks the formats pad with.
  const auto a = compute_axis_ticks(ppm_axis(0.8, 0.5));
  ASSERT_TRUE(a);
  for (const auto& l : labels(*a)) {
    EXPECT_NE(l.front(), ' ');
    EXPECT_NE(l.back(), ' ');
  }
}

TEST(AxisTicks, LabelsLeftOutNearTheEnds)
{
  // 9.1 to 0 ppm: spacing 0.2, first tick 8.8 (long) only 824 units from the left end.
  const auto a = compute_axis_ticks(ppm_axis(9.1, 0.0));
  ASSERT_TRUE(a);
  ASSERT_NE(tick_at(*a, 8.8), nullptr);
  EXPECT_TRUE(tick_at(*a, 8.8)->long_tick);
  EXPECT_LT(tick_at(*a, 8.8)->offset, 1200);
  EXPECT_TRUE(tick_at(*a, 8.8)->label.empty());
  EXPECT_EQ(labels(*a).front(), "8.4");
  // 0.0 falls within 2.5 mm of the right end: ticked, not labelled; 0.4 is labelled.
  const auto* zero = tick_at(*a, 0.0);
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->long_tick);
  EXPECT_GT(zero->offset, 25000 - 250);
  EXPECT_TRUE(zero->label.empty());
  EXPECT_EQ(labels(*a).back(), "0.4");

  // An inset's axis labels every long tick.
  auto inset = ppm_axis(9.1, 0.0);
  // label_all drops both end exclusions, so 8.8 and 0.0 receive labels.
  inset.label_all = true;
  const auto b = compute_axis_ticks(inset);
  ASSERT_TRUE(b);
  EXPECT_EQ(labels(*b).front(), "8.8");
  EXPECT_EQ(labels(*b).back(), "0.0");
}

TEST(AxisTicks, LabelledTicksFallOnTwiceTheSpacing)
{
  // 8.6 to -1.5 ppm: first tick 8.0, whose quotient 0.8 / 0.1 comes out just below 8.
  const auto a = compute_axis_ticks(ppm_axis(8.6, -1.5));
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->first, 8.0);
  EXPECT_TRUE(a->ticks[0].long_tick);
  EXPECT_EQ(a->ticks[0].label, "8.0");
  // A negative first tick keeps the same phase: -0.3 is short, -0.4 labelled.
  auto negative = ppm_axis(-0.25, -5.0);
  negative.label_all = true;
  const auto b = compute_axis_ticks(negative);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->first, -0.3, 1e-12);
  EXPECT_FALSE(b->ticks[0].long_tick);
  EXPECT_TRUE(b->ticks[1].long_tick);
  EXPECT_EQ(b->ticks[1].label, "-0.4");
}

TEST(AxisTicks, InsetMagnificationCoarsensTheSpacingOnly)
{
  // 7.6 to 7.45 ppm at 300 MHz over 8716 units, once without and once with threefold
  // magnification.
  auto in = ppm_axis(7.6, 7.45, 300.0, 8716);
  const auto plain = compute_axis_ticks(in);
  in.magnification = 3.0;
  const auto inset = compute_axis_ticks(in);
  ASSERT_TRUE(plain && inset);
  // Magnification enlarges only the range used to choose spacing (0.15 x 3 = 0.45); the mapping of
  // values to page units is unchanged.
  EXPECT_DOUBLE_EQ(plain->units_per_unit, inset->units_per_unit);
  EXPECT_GT(inset->spacing, plain->spacing);
  EXPECT_NEAR(inset->range, 3.0 * 0.15, 1e-9);
}

TEST(AxisTicks, RefusesRegionsWithoutWidth)
{
  // Refused in order: equal limits, a left limit below the right, a width of 1 (no interval to
  // divide by), NaN, infinity, and ppm at SF 0.
  EXPECT_FALSE(compute_axis_ticks(hz_axis(100.0, 100.0)));
  EXPECT_FALSE(compute_axis_ticks(hz_axis(100.0, 200.0)));
  EXPECT_FALSE(compute_axis_ticks(hz_axis(100.0, 0.0, 1)));
  EXPECT_FALSE(compute_axis_ticks(hz_axis(std::numeric_limits<double>::quiet_NaN(), 0.0)));
  EXPECT_FALSE(compute_axis_ticks(hz_axis(std::numeric_limits<double>::infinity(), 0.0)));
  EXPECT_FALSE(compute_axis_ticks(ppm_axis(10.0, 0.0, 0.0)));  // SF 0: ppm limits are not numbers
}

TEST(AxisTicks, AbsurdRangeStopsTicking)
{
  // With power clamped at 1e8, a range of 1e300 would need an enormous number of ticks, so the
  // list must stay at 2000 or fewer.
  const auto a = compute_axis_ticks(hz_axis(1e300, 0.0));
  ASSERT_TRUE(a);
  EXPECT_LE(a->ticks.size(), 2000u);
}

// print_axis on the page of the printed plot.
struct PrintAxisFixture : WorkspaceFixture {
  // The page records each drawing call so that positions, pens and texts can be compared.
  RecordingSurface page;
  PrintAxisFixture()
  {
    ws.data.F2Data.SF = 400.0;
    ws.display.DisplayUnits = 3;
    ws.display.view_width = 1200;
    ws.display.view_height = 800;
  }
  int draw(double left_hz, double right_hz, int inset = 0)
  {
    // The plot area starts at x 1000, y -1000 and is 25000 wide and -17000 high (page y grows
    // upward), giving the frame corners (1000, -1000) and (26000, -18000).
    return print_axis(ws, page, left_hz, right_hz, 25000, -17000, 1000, -1000, inset);
  }
  std::vector<DrawOp> lines() const { return page.of_kind(DrawOp::Kind::line); }
};

TEST(PrintAxis, TicksLabelsAndUnitOnThePage)
{
  PrintAxisFixture f;
  ASSERT_EQ(f.draw(4000.0, 0.0), 1);
  // In 1D the axis line lies 900 units above the bottom of the plot area, here at -17100.
  const std::int32_t y = -1000 - 17000 + 900;
  const auto* unit = f.page.find_text("PPM");
  ASSERT_NE(unit, nullptr);
  // The unit label sits 30 units inside the left edge and 400 below the axis, aligned left and
  // top; tick labels are centred on their ticks at the same height.
  EXPECT_EQ(unit->points[0], (SurfacePoint{1030, y - 400}));
  EXPECT_EQ(unit->align, (TextAlign{HAlign::left, VAlign::top}));
  const auto* nine = f.page.find_text("9.0");
  ASSERT_NE(nine, nullptr);
  const std::int32_t x9 = 1000 + static_cast<std::int32_t>(1.0 / (10.0 / 24999.0));
  EXPECT_EQ(nine->points[0], (SurfacePoint{x9, y - 400}));
  EXPECT_EQ(nine->align, (TextAlign{HAlign::centre, VAlign::top}));
  EXPECT_EQ(f.page.find_text("9.5"), nullptr);

  // Short tick at 9.5 (150 down), long tick at 9.0 (300 down), 20 units wide solid pen.
  const std::int32_t x95 = 1000 + static_cast<std::int32_t>(0.5 / (10.0 / 24999.0));
  const auto ls = f.lines();
  auto has_line = [&](SurfacePoint a, SurfacePoint b) {
    return std::any_of(ls.begin(), ls.end(), [&](const DrawOp& op) {
      return op.points[0] == a && op.points[1] == b && op.pen == Pen{20, PenStyle::solid, black};
    });
  };
  // Short ticks reach 150 units down and long ticks 300, both with a 20-unit solid black pen.
  EXPECT_TRUE(has_line({x95, y}, {x95, y - 150}));
  EXPECT_TRUE(has_line({x9, y}, {x9, y - 300}));
  // Frame on: the axis runs to the right end and the plot area is outlined.
  EXPECT_TRUE(has_line({1000, y}, {26000, y}));
  const auto rects = f.page.of_kind(DrawOp::Kind::rectangle);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].points[0], (SurfacePoint{1000, -1000}));
  EXPECT_EQ(rects[0].points[1], (SurfacePoint{26000, -18000}));
}

TEST(PrintAxis, HzUnitsGridAndNoFrame)
{
  PrintAxisFixture f;
  f.ws.display.DisplayUnits = 0;
  f.ws.plot.frame = 0;
  f.ws.plot.grid = 1;
  // With the Hz label format the labels are whole numbers such as 4400, and with no frame no
  // rectangle is drawn.
  ASSERT_EQ(f.draw(5000.0, 0.0), 1);
  EXPECT_NE(f.page.find_text("Hz"), nullptr);
  EXPECT_NE(f.page.find_text("4400"), nullptr);
  EXPECT_TRUE(f.page.of_kind(DrawOp::Kind::rectangle).empty());
  std::size_t grid_lines = 0;
  for (const auto& op : f.lines()) {
    if (op.pen.style != PenStyle::dotted) continue;
    ++grid_lines;
    EXPECT_EQ(op.pen.width, 1);
    // Each grid line is dotted, 1 unit wide and vertical, running from the axis line up to the top
    // of the plot area.
    EXPECT_EQ(op.points[0].y, -18000 + 900);
    EXPECT_EQ(op.points[1].y, -1000);  // up to the top of the plot area
    EXPECT_EQ(op.points[0].x, op.points[1].x);
  }
  // Long ticks lie 400 Hz apart from 4800 to 0, which gives 4800 / 400 + 1 = 13 lines.
  EXPECT_EQ(grid_lines, 13u);  // 4800 … 0, every 400 Hz
}

TEST(PrintAxis, TwoDimensionalAxisLiesOnTheLowerEdge)
{
  PrintAxisFixture f;
  f.ws.data.Display2D = 1;
  ASSERT_EQ(f.draw(4000.0, 0.0), 1);
  // In 2D the axis lies on the lower edge itself (-18000), so the unit label is 400 below that
  // edge.
  EXPECT_EQ(f.page.find_text("PPM")->points[0].y, -18000 - 400);
}

TEST(PrintAxis, InsetShowsMagnificationAndLabelsEveryLongTick)
{
  PrintAxisFixture f;
  f.ws.display.ExptScale = 0.5;
  f.ws.traces.inset.scale = 1.0;
  f.ws.display.inset_box_width = 400;
  // 3640 Hz is 9.1 ppm at 400 MHz, and the inset is 8716 units wide at (2000, -2000); the final 1
  // selects the inset mode.
  ASSERT_EQ(print_axis(f.ws, f.page, 3640.0, 0.0, 8716, -4358, 2000, -2000, 1), 1);
  const std::int32_t y = -2000 - 4358 + 900;
  const auto* magnification = f.page.find_text("x    2.000");
  ASSERT_NE(magnification, nullptr);
  // The magnification is the inset scale over ExptScale, 1.0 / 0.5 = 2; it is placed 30 units
  // inside the left edge and 450 above the axis.
  EXPECT_EQ(magnification->points[0], (SurfacePoint{2030, y + 450}));
  EXPECT_EQ(f.page.find_text("PPM"), nullptr);
  EXPECT_TRUE(f.page.of_kind(DrawOp::Kind::rectangle).empty());  // the inset draws no frame
  // Spacing from 9.1 ppm x 3 (view over box width): labels every 2 ppm, even at both ends.
  EXPECT_EQ(f.page.texts(), (std::vector<std::string>{"x    2.000", "8", "6", "4", "2", "0"}));
}

TEST(PrintAxis, RefusesEmptyRegionAndWritesTrace)
{
  PrintAxisFixture f;
  // Equal limits and a left limit below the right both return 0 and draw nothing, but the refused
  // call is still traced, with both limits in ppm (2000 / 400 = 5).
  EXPECT_EQ(f.draw(2000.0, 2000.0), 0);
  EXPECT_EQ(f.draw(1000.0, 2000.0), 0);
  EXPECT_TRUE(f.page.ops.empty());
  ASSERT_EQ(f.draw(4000.0, 0.0), 1);
  const auto log = test::read_text(f.tmp / "swlog.txt");
  EXPECT_NE(log.find("***  entering print_axis();\n   f1 = 5.000000  f2 = 5.000000  SF = 400.000000\n"),
            std::string::npos);
  // The whole trace of a drawn axis is pinned, including each setup step and the closing blank
  // line.
  const std::string drawn =
    "***  entering print_axis();\n"
    "   f1 = 10.000000  f2 = 0.000000  SF = 400.000000\n"
    "   range = 10.000000  plot_factor = 21.794872 unitperpix = 0.000400\n"
    "   After scaling:\n       range = 1.000000  iexp = 1\n"
    "   tic_space = 0.050000\n"
    "   pow10 = 10.000000\n"
    "   setting font \n   font selected\n   colour set\n   pen set\n   allignment set\n"
    "   axis drawn\n   frame drawn\n***  exiting print_axis()\n\n";
  EXPECT_NE(log.find(drawn), std::string::npos) << log;
  // Writing the trace must not raise any platform message.
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(PrintAxis, UnwritableTraceIsReportedAndTheAxisDrawn)
{
  PrintAxisFixture f;
  // Pointing the work folder at a missing directory makes swlog.txt unopenable; the call must
  // report that once and still draw the axis.
  f.ws.work_dir = f.tmp / "missing";
  ASSERT_EQ(f.draw(4000.0, 0.0), 1);
  EXPECT_EQ(f.platform.messages(), (std::vector<std::string>{"Cannot open debug file: swlog.txt"}));
  EXPECT_NE(f.page.find_text("9.0"), nullptr);
}

TEST(ScreenAxis, LabelsDoNotRunIntoEachOther)
{
  WorkspaceFixture f;
  f.ws.data.F2Data.SF = 400.0;
  RecordingSurface screen;
  // A narrow box with a fine region: the tick spacing alone would crowd the labels.
  ASSERT_EQ(draw_screen_axis(f.ws, screen, 7.58 * 400, 7.45 * 400, 400, 50, 200), 1);
  std::vector<std::pair<double, double>> extents;
  for (const auto& op : screen.of_kind(DrawOp::Kind::text)) {
    if (op.text == "PPM") continue;
    const double half = estimate_text_width(op.text, op.font.size) / 2;
    extents.emplace_back(op.points[0].x - half, op.points[0].x + half);
  }
  ASSERT_GE(extents.size(), 2u);
  for (std::size_t i = 1; i < extents.size(); ++i) EXPECT_LT(extents[i - 1].second, extents[i].first);
  // A region without width returns 0.
  EXPECT_EQ(draw_screen_axis(f.ws, screen, 100.0, 100.0, 400, 0, 200), 0);
}

} // namespace
} // namespace vt
