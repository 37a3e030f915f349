#include "proc2d/contours.h"

#include "proc2d/proc2d.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

bool same(Rgb a, Rgb b)
{
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// --- levels ---

struct LevelCase {
  const char* name;
  std::int32_t peak, noise, count;
  // 0 = none, else a floor or ceiling move with this factor after the levels from the data.
  char move;
  double factor;
  long long floor, step;
};

TEST(ContourLevels, FromDataAndFloorAndCeilingMoves)
{
  const LevelCase cases[] = {
      {"noise below a tenth of the peak", 1000000, 1000, 16, 0, 0.0, 100000, 50000},
      {"noise sets the floor", 1000000, 10000, 16, 0, 0.0, 150000, 47222},
      {"negative peak counts by size", -1000000, 1000, 16, 0, 0.0, 100000, 50000},
      {"twelve levels", 1000000, 1000, 12, 0, 0.0, 100000, 64285},
      {"floor +", 1000000, 1000, 16, 'f', 1.5, 150000, 46666},
      {"floor -", 1000000, 1000, 16, 'f', 0.6667, 66670, 52222},
      {"ceiling +", 1000000, 1000, 16, 'c', 1.5, 100000, 78333},
      {"ceiling -", 1000000, 1000, 16, 'c', 0.6667, 100000, 31113},
      // Levels 1 and 5 (peak 19: floor 1, step 18 / 4): the top 7.5 rounds half up to 8.
      {"ceiling rounds halves up", 19, 0, 2, 'c', 1.5, 1, 7},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    test::WorkspaceFixture f;
    auto& c = f.ws.contours;
    c.level_count = t.count;
    c.peak_value = t.peak;
    c.noise_value = t.noise;
    contour_levels_from_data(f.ws);
    if (t.move == 'f') move_floor(c, t.factor);
    if (t.move == 'c') move_ceiling(c, t.factor);
    for (int i = 0; i < t.count; ++i) {
      EXPECT_EQ(c.positive[static_cast<std::size_t>(i)].level, t.floor + i * t.step) << "level " << i;
      EXPECT_EQ(c.negative[static_cast<std::size_t>(i)].level, -(t.floor + i * t.step)) << "level " << i;
    }
  }
}

TEST(ContourLevels, TopLevelLiesThreeStepsBelowThePeak)
{
  test::WorkspaceFixture f;
  f.ws.contours.peak_value = 1000000;
  f.ws.contours.noise_value = 1000;
  contour_levels_from_data(f.ws);
  EXPECT_EQ(f.ws.contours.positive[15].level, 850000);
  EXPECT_EQ(1000000 - 3 * 50000, 850000);
}

TEST(ContourColours, SignedTableAtBothEndsForSixteenAndTwelveLevels)
{
  ContourSettings c;
  set_contour_sign(c, contour_positive_negative);
  EXPECT_EQ(c.level_count, 16);
  EXPECT_TRUE(same(c.positive[0].colour, {255, 0, 0}));
  EXPECT_TRUE(same(c.negative[0].colour, {0, 255, 0}));
  EXPECT_TRUE(same(c.positive[8].colour, {255, 136, 0}));
  EXPECT_TRUE(same(c.positive[9].colour, {255, 153, 17}));
  EXPECT_TRUE(same(c.positive[15].colour, {255, 255, 119}));
  EXPECT_TRUE(same(c.negative[15].colour, {119, 135, 255}));

  // Twelve levels in the signed table (reachable through a level count of 12 and the signed
  // colours): s = round(255 / 11) = 23, and the values wrap modulo 256.
  c.level_count = 12;
  level_colours_signed(c);
  EXPECT_TRUE(same(c.positive[11].colour, {255, 253, 69}));
  EXPECT_TRUE(same(c.negative[11].colour, {69, 134, 253}));
  c.level_count = 16;
  c.positive[15].colour = {1, 2, 3};
  c.level_count = 12;
  level_colours_signed(c);
  EXPECT_TRUE(same(c.positive[15].colour, {1, 2, 3})) << "levels beyond the count are not recoloured";
}

TEST(ContourColours, PositiveOnlyTableAndTheSignSwitchKeepsTheLevels)
{
  ContourSettings c;
  for (std::size_t i = 0; i < contour_level_slots; ++i) c.positive[i].level = static_cast<std::int32_t>(100 * (i + 1));
  set_contour_sign(c, contour_positive_only);
  EXPECT_EQ(c.level_count, 12);
  EXPECT_EQ(c.sign, contour_positive_only);
  EXPECT_TRUE(same(c.positive[0].colour, {255, 0, 255}));
  EXPECT_TRUE(same(c.positive[10].colour, {255, 0, 0}));
  EXPECT_TRUE(same(c.positive[11].colour, {255, 75, 75}));
  EXPECT_TRUE(same(c.positive[15].colour, {255, 255, 255}));
  set_contour_sign(c, contour_positive_negative);
  EXPECT_EQ(c.level_count, 16);
  EXPECT_TRUE(same(c.positive[0].colour, {255, 0, 0}));
  for (std::size_t i = 0; i < contour_level_slots; ++i) EXPECT_EQ(c.positive[i].level, static_cast<std::int32_t>(100 * (i + 1)));
}

TEST(ContourLevels, LevelIndexOfBoundaries)
{
  ContourSettings c;
  c.sign = contour_positive_only;
  c.level_count = 12;
  set_levels(c, 100, 100);  // 100, 200, ... 1200
  c.positive[12].level = 5000;  // a slot beyond the count never counts
  const std::pair<long long, int> cases[] = {
      {0, -1},    {100, -1},  {-100, -1}, {101, 0},   {200, 0},     {201, 1},   {-201, 1},
      {1200, 10}, {1201, 11}, {9999, 11}, {static_cast<long long>(std::numeric_limits<std::int32_t>::min()), 11},
  };
  for (const auto& [value, index] : cases) EXPECT_EQ(level_index_of(c, value), index) << value;
}

// --- interpolation grid ---

TEST(SplineMidpoints, NaturalAndFlatEnds)
{
  std::vector<double> mids(2);
  const std::vector<double> hump{0.0, 1.0, 0.0};
  spline_midpoints(hump, SplineEnds::natural, mids);
  // The natural spline through (0,0), (2,1), (4,0) is 0.75 x - x^3 / 16 on the first interval.
  EXPECT_DOUBLE_EQ(mids[0], 0.6875);
  EXPECT_DOUBLE_EQ(mids[1], 0.6875);
  spline_midpoints(hump, SplineEnds::flat, mids);
  // Zero slope at both ends and, by symmetry, at the top: the smooth step's middle value.
  EXPECT_DOUBLE_EQ(mids[0], 0.5);
  const std::vector<double> line{1.0, 3.0, 5.0, 7.0};
  std::vector<double> line_mids(3);
  spline_midpoints(line, SplineEnds::natural, line_mids);
  EXPECT_DOUBLE_EQ(line_mids[0], 2.0);
  EXPECT_DOUBLE_EQ(line_mids[2], 6.0);
}

TEST(ContourGridTest, LatticePointsAreTheDataAndOddEntriesFollowTheSplines)
{
  Grid<std::int32_t> rr;
  rr.allocate(3, 3);
  rr.row(1)[1] = 16;
  const auto g = contour_grid(rr, {0, 2, 0, 2});
  ASSERT_EQ(g.width, 5u);
  ASSERT_EQ(g.height, 5u);
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(g.at(2 * c, 2 * r), rr.row(r)[c]);
  EXPECT_EQ(g.at(1, 2), 11);  // along the row: natural ends, 16 x 0.6875
  EXPECT_EQ(g.at(2, 1), 8);   // along a lattice column: flat ends
  EXPECT_EQ(g.at(1, 1), 5);   // 11 x 0.5 truncated
  EXPECT_EQ(g.at(1, 0), 0);
}

TEST(ContourGridTest, SubRegionKeepsAbsoluteLatticeOffsets)
{
  Grid<std::int32_t> rr;
  rr.allocate(6, 8);
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t c = 0; c < 8; ++c) rr.row(r)[c] = static_cast<std::int32_t>(100 * r + c);
  const auto g = contour_grid(rr, {2, 4, 3, 6});
  EXPECT_EQ(g.x0, 6);
  EXPECT_EQ(g.y0, 4);
  EXPECT_EQ(g.at(0, 0), 203);
  EXPECT_EQ(g.at(6, 4), 406);
  EXPECT_TRUE(contour_grid(rr, {0, 6, 0, 3}).values.empty()) << "a region beyond the matrix";
  EXPECT_TRUE(contour_grid(rr, {3, 2, 0, 3}).values.empty());
}

// --- tracing ---

// A matrix on a 1 Hz grid whose region is the whole matrix unless narrowed.
struct Map : test::WorkspaceFixture {
  Map(std::size_t rows, std::size_t cols, const std::function<double(double, double)>& value)
  {
    auto& d = ws.data;
    d.RR.allocate(rows, cols);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c)
        d.RR.row(r)[c] = static_cast<std::int32_t>(std::lround(value(static_cast<double>(r), static_cast<double>(c))));
    d.F2Data.SI = static_cast<std::int32_t>(cols);
    d.F1Data.SI = static_cast<std::int32_t>(rows);
    d.F2HzPerPoint = d.F1HzPerPoint = 1.0;
    d.F2LeftHz = static_cast<double>(cols) - 1.0;
    d.F1LeftHz = static_cast<double>(rows) - 1.0;
    show_columns(0, static_cast<double>(cols) - 1.0);
    ws.display.PlotF1LeftHz = d.F1LeftHz;
    ws.display.PlotF1RightHz = 0.0;
    ws.contours.sign = contour_positive_only;
    ws.contours.level_count = 12;
  }
  void show_columns(double first, double last)
  {
    ws.display.PlotLeftHz = ws.data.F2LeftHz - first;
    ws.display.PlotRightHz = ws.data.F2LeftHz - last;
  }
  std::vector<ContourRecord> level(int k, double level_value, ContourSign sign = ContourSign::positive)
  {
    std::vector<ContourRecord> out;
    const auto grid = contour_grid(ws.data.RR, displayed_region(ws));
    EXPECT_TRUE(trace_level(grid, 0.9 * level_value, sign, k, out));
    return out;
  }
};

double bump(double r, double c, double r0, double c0, double height, double width)
{
  return height * std::exp(-((r - r0) * (r - r0) + (c - c0) * (c - c0)) / (2.0 * width * width));
}

// The contour winds once around (x, y): every quadrant seen from there holds points.
void expect_around(const ContourRecord& rec, double x, double y)
{
  int quadrants[4] = {};
  for (const auto& p : rec.points) ++quadrants[(p.x > x ? 1 : 0) + (p.y > y ? 2 : 0)];
  for (const int q : quadrants) EXPECT_GT(q, 0);
}

TEST(TraceContours, GaussianBumpGivesOneClosedContourPerLevelAroundIt)
{
  Map m(21, 25, [](double r, double c) { return bump(r, c, 10.0, 12.0, 1e6, 2.5); });
  for (const double level : {150000.0, 400000.0, 800000.0}) {
    SCOPED_TRACE(level);
    const auto contours = m.level(0, level);
    ASSERT_EQ(contours.size(), 1u);
    const auto& rec = contours[0];
    EXPECT_FALSE(rec.open);
    EXPECT_GE(rec.points.size(), 8u);
    expect_around(rec, 12.0, 10.0);
    // Points lie where the bump crosses the threshold, to within a lattice step.
    const double radius = 2.5 * std::sqrt(2.0 * std::log(1e6 / (0.9 * level)));
    for (const auto& p : rec.points) EXPECT_NEAR(std::hypot(p.x - 12.0, p.y - 10.0), radius, 0.6);
  }
}

TEST(TraceContours, PeakBetweenNinetyPercentAndTheLevelStillGivesAContour)
{
  Map m(15, 15, [](double r, double c) { return bump(r, c, 7.0, 7.0, 95000.0, 2.0); });
  EXPECT_EQ(m.level(0, 100000.0).size(), 1u);
  EXPECT_TRUE(m.level(0, 110000.0).empty());
}

TEST(TraceContours, ContourCrossingTheRegionEdgeIsOpen)
{
  Map m(21, 30, [](double r, double c) { return bump(r, c, 10.0, 10.0, 1e6, 2.5); });
  auto whole = m.level(0, 300000.0);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FALSE(whole[0].open);
  // The region starts at the peak's column: the contour runs out of it instead of along the edge,
  // as one polyline from edge to edge.
  m.show_columns(10.0, 29.0);
  const auto cut = m.level(0, 300000.0);
  ASSERT_EQ(cut.size(), 1u);
  const auto& rec = cut[0];
  EXPECT_TRUE(rec.open);
  for (const auto& p : rec.points) EXPECT_GE(p.x, 10.0f);
  const auto [low, high] = std::minmax_element(rec.points.begin(), rec.points.end(),
                                               [](const auto& a, const auto& b) { return a.y < b.y; });
  EXPECT_LT(low->y, 8.0f);
  EXPECT_GT(high->y, 12.0f);
  // Both ends lie on the cut, one above and one below the peak, a contour radius away.
  const double radius = 2.5 * std::sqrt(2.0 * std::log(1.0 / 0.27));
  EXPECT_NEAR(std::abs(rec.points.front().y - 10.0f), radius, 0.6);
  EXPECT_NEAR(std::abs(rec.points.back().y - 10.0f), radius, 0.6);
  EXPECT_LT((rec.points.front().y - 10.0f) * (rec.points.back().y - 10.0f), 0.0f);
  EXPECT_NEAR(rec.points.back().x, 10.0f, 0.6f);
  EXPECT_NEAR(std::min(rec.points.front().x, rec.points.back().x), 10.0f, 0.6f);
}

TEST(TraceContours, RidgeAcrossTheRegionGivesOpenContoursAlongItsSides)
{
  // A ridge along F1 crossing the whole region: its two flanks run from edge to edge.
  Map m(30, 21, [](double, double c) { return 1e6 * std::exp(-(c - 10.0) * (c - 10.0) / 8.0); });
  auto flanks = m.level(0, 500000.0);
  ASSERT_EQ(flanks.size(), 2u);
  std::sort(flanks.begin(), flanks.end(), [](const auto& a, const auto& b) { return a.points[0].x < b.points[0].x; });
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& rec = flanks[i];
    EXPECT_TRUE(rec.open);
    float top = 100.0f, bottom = -1.0f;
    for (const auto& p : rec.points) {
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
      EXPECT_NEAR(std::abs(p.x - 10.0f), 2.0 * std::sqrt(2.0 * std::log(1.0 / 0.45)), 0.6) << "flank " << i;
    }
    EXPECT_LE(top, 0.5f);
    EXPECT_GE(bottom, 28.5f);
  }
}

TEST(TraceContours, SaddleBetweenTwoPeaksSplitsTheContourAboveIt)
{
  // Two peaks with a saddle of about 0.3 of their height between them.
  Map m(21, 40, [](double r, double c) { return bump(r, c, 10.0, 12.0, 1e6, 3.0) + bump(r, c, 10.0, 27.0, 1e6, 3.0); });
  const double saddle = m.ws.data.RR.row(10)[19];
  auto above = m.level(0, saddle / 0.9 * 1.3);
  ASSERT_EQ(above.size(), 2u);
  for (const auto& rec : above) EXPECT_FALSE(rec.open);
  std::sort(above.begin(), above.end(), [](const auto& a, const auto& b) { return a.points[0].x < b.points[0].x; });
  expect_around(above[0], 12.0, 10.0);
  expect_around(above[1], 27.0, 10.0);
  const auto below = m.level(0, saddle / 0.9 * 0.7);
  ASSERT_EQ(below.size(), 1u);
  EXPECT_FALSE(below[0].open);
}

TEST(TraceContours, NegativeContoursOnlyWithPositiveAndNegative)
{
  Map m(21, 21, [](double r, double c) { return -bump(r, c, 10.0, 10.0, 1e6, 2.5); });
  set_levels(m.ws.contours, 300000, 100000);
  ContourSet only_positive;
  trace_contours(m.ws, 0, only_positive);
  EXPECT_TRUE(only_positive.positive.empty());
  EXPECT_TRUE(only_positive.negative.empty());

  set_contour_sign(m.ws.contours, contour_positive_negative);
  ContourSet both;
  trace_contours(m.ws, 0, both);
  EXPECT_TRUE(both.positive.empty());
  ASSERT_EQ(both.negative.size(), 1u);
  EXPECT_FALSE(both.negative[0].open);
  expect_around(both.negative[0], 10.0, 10.0);
}

TEST(TraceContours, ContourMapTracesEverySecondLevelWhenCoarse)
{
  Map m(21, 21, [](double r, double c) { return bump(r, c, 10.0, 10.0, 1e6, 2.5); });
  set_levels(m.ws.contours, 100000, 50000);
  for (const auto& [spacing, levels] : {std::pair{2, std::vector<int>{0, 2, 4, 6, 8, 10}},
                                        std::pair{1, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}) {
    m.ws.contours.spacing = spacing;
    const auto set = contour_map(m.ws);
    std::vector<int> traced;
    for (const auto& rec : set.positive) traced.push_back(rec.level);
    EXPECT_EQ(traced, levels);
  }
}

TEST(TraceContours, LimitStopsTheSignAndSaysSo)
{
  // A peak on every second point of both axes: 2500 separate contours at one level.
  Map m(100, 100, [](double r, double c) {
    return (static_cast<long long>(r) % 2 == 0 && static_cast<long long>(c) % 2 == 0) ? 1e6 : 0.0;
  });
  set_levels(m.ws.contours, 500000, 10000);
  ContourSet set;
  trace_contours(m.ws, 0, set);
  EXPECT_EQ(set.positive.size(), max_contours_per_sign);
  const std::string text = "maximum contours exceeded, level # 0  \n    pos contours = 2048  neg contours = 0";
  EXPECT_EQ(m.platform.messages(Icon::warning), std::vector<std::string>{text});
  // The stopped sign stays stopped, without a second message.
  trace_contours(m.ws, 1, set);
  EXPECT_EQ(set.positive.size(), max_contours_per_sign);
  EXPECT_EQ(m.platform.messages(Icon::warning).size(), 1u);
}

// contour_map traces its levels on several threads; what it returns and says must be what
// tracing them one after the other gives, also when a sign runs into its limit within a level.
TEST(TraceContours, ContourMapOnAnyNumberOfThreadsIsTheLevelsTracedInTurn)
{
  // Positive peaks on (even, even) points, negative ones on (odd, odd), of ten heights: about
  // 1600 contours of each sign at the lowest level, fewer at each higher one.
  Map m(80, 80, [](double r, double c) {
    const auto i = static_cast<long long>(r), j = static_cast<long long>(c);
    const double height = 1e6 * static_cast<double>(1 + (7 * i + 13 * j) % 10) / 10.0;
    if (i % 2 == 0 && j % 2 == 0) return height;
    if (i % 2 == 1 && j % 2 == 1) return -height;
    return 0.0;
  });
  set_contour_sign(m.ws.contours, contour_positive_negative);
  set_levels(m.ws.contours, 50000, 60000);
  auto flat = [](const ContourSet& set) {
    std::vector<std::string> out;
    for (const auto* sign : {&set.positive, &set.negative})
      for (const auto& rec : *sign) {
        std::string line = std::to_string(rec.level) + (rec.open ? " open" : " closed");
        for (const auto& p : rec.points) line += " " + std::to_string(p.x) + "," + std::to_string(p.y);
        out.push_back(line);
      }
    return out;
  };
  for (const int spacing : {1, 2}) {
    SCOPED_TRACE(spacing);
    m.ws.contours.spacing = spacing;
    m.platform.calls.clear();
    ContourSet in_turn;
    for (int k = 0; k < 16; k += spacing) trace_contours(m.ws, k, in_turn);
    const auto messages = m.platform.messages(Icon::warning);
    ASSERT_EQ(messages.size(), 2u) << "both signs reach their limit";
    EXPECT_EQ(in_turn.positive.size(), max_contours_per_sign);
    const auto expected = flat(in_turn);
    for (const std::int32_t threads : {1, 2, 3}) {
      SCOPED_TRACE(threads);
      m.ws.live.threads = threads;
      m.platform.calls.clear();
      EXPECT_TRUE(flat(contour_map(m.ws)) == expected);
      EXPECT_EQ(m.platform.messages(Icon::warning), messages);
      EXPECT_EQ(m.platform.foreign_calls, 0);
    }
  }
}

TEST(TraceContours, ContourEndsAtThePointLimitAndIsLeftOpen)
{
  // A bar 12000 lattice cells long: going round it crosses the threshold about 24000 times.
  ContourGrid g;
  g.width = 12000;
  g.height = 5;
  g.values.assign(g.width * g.height, 0);
  for (std::size_t x = 2; x + 2 < g.width; ++x) g.values[2 * g.width + x] = 100;
  std::vector<ContourRecord> out;
  EXPECT_TRUE(trace_level(g, 50.0, ContourSign::positive, 0, out));
  ASSERT_FALSE(out.empty());
  for (const auto& rec : out) {
    EXPECT_LE(rec.points.size(), max_contour_points);
    EXPECT_EQ(rec.open, rec.points.size() == max_contour_points);
  }
  EXPECT_EQ(out.front().points.size(), max_contour_points);
}

TEST(TraceContours, StartPointsStopAtTheirLimit)
{
  // Isolated single cells on every odd lattice point: 199 x 199 start points, each its own
  // contour, of which only the first 32768 in scan order are recorded.
  ContourGrid g;
  g.width = g.height = 400;
  g.values.assign(g.width * g.height, 0);
  for (std::size_t y = 1; y < 398; y += 2)
    for (std::size_t x = 1; x < 398; x += 2) g.values[y * g.width + x] = 100;
  std::vector<ContourRecord> out;
  EXPECT_TRUE(trace_level(g, 50.0, ContourSign::positive, 0, out, std::numeric_limits<std::size_t>::max()));
  ASSERT_EQ(out.size(), max_start_points);
  // 32768 = 164 full rows of 199 cells and 132 more: nothing from the rows after that.
  float lowest = 0.0f;
  for (const auto& rec : out)
    for (const auto& p : rec.points) lowest = std::max(lowest, p.y);
  EXPECT_LT(lowest, (2.0f * 164 + 1 + 1) / 2.0f);
}

TEST(TraceContours, RegionWhollyOutsideTheMatrixTracesNothing)
{
  Map m(21, 21, [](double r, double c) { return bump(r, c, 10.0, 10.0, 1e6, 2.5); });
  set_levels(m.ws.contours, 100000, 50000);
  m.ws.display.PlotLeftHz = 500.0;
  m.ws.display.PlotRightHz = 100.0;
  EXPECT_TRUE(displayed_region(m.ws).empty());
  const auto set = contour_map(m.ws);
  EXPECT_TRUE(set.positive.empty());
  EXPECT_TRUE(image_points(m.ws).empty());
  EXPECT_TRUE(m.platform.messages().empty());
}

// --- image ---

TEST(ImageDisplay, PointsAboveTheFloorInTheirLevelColours)
{
  Map m(3, 4, [](double r, double c) { return (r == 1 && c == 2) ? -250.0 : (r == 2 && c == 3 ? 1250.0 : 100.0); });
  set_contour_sign(m.ws.contours, contour_positive_negative);
  set_levels(m.ws.contours, 100, 100);
  const auto points = image_points(m.ws);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].column, 2);
  EXPECT_EQ(points[0].row, 1);
  EXPECT_TRUE(same(points[0].colour, m.ws.contours.negative[1].colour));
  EXPECT_EQ(points[1].column, 3);
  EXPECT_TRUE(same(points[1].colour, m.ws.contours.positive[11].colour));
}

TEST(ImageDisplay, FullBufferStopsWithTheMessage)
{
  Map m(730, 730, [](double, double) { return 1000.0; });
  set_levels(m.ws.contours, 100, 10);
  const auto points = image_points(m.ws);
  EXPECT_EQ(points.size(), image_buffer_entries);
  EXPECT_EQ(m.platform.messages(Icon::warning), std::vector<std::string>{"Display buffer exceeded\nRaise the floor!"});
}

} // namespace
} // namespace vt
