#include "display/plot_2d.h"

#include "core/spectrum_ops.h"
#include "display/display_ops.h"

#include "core/workspace.h"
#include "display/print_page.h"
#include "jcamp/jcamp_reader.h"
#include "proc2d/contours.h"
#include "support/recording_surface.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::DrawOp;
using test::RecordingSurface;

constexpr std::int32_t page_x0 = 1000, page_y0 = -1000, page_length = 25000, page_height = -17000;
// The map leaves 1.5 cm on its right for the F1 axis, 2 cm under it for the F2 axis and the
// title's strip above it.
constexpr std::int32_t map_width = page_length - 1500;
constexpr std::int32_t map_top = 700;
constexpr std::int32_t map_depth = -page_height - 2000 - map_top;

// A 21 x 21 matrix on 10 ... 0 ppm in both dimensions (100 MHz, 50 Hz a point) holding one
// Gaussian peak of the given sign at row 5, column 15, shown as the 2D map.
struct Map2d : test::WorkspaceFixture {
  explicit Map2d(double sign = 1.0)
  {
    auto& d = ws.data;
    d.RR.allocate(21, 21);
    for (int r = 0; r < 21; ++r)
      for (int c = 0; c < 21; ++c)
        d.RR.row(static_cast<std::size_t>(r))[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(
            sign * 1e6 * std::exp(-((r - 5.0) * (r - 5.0) + (c - 15.0) * (c - 15.0)) / 4.5));
    for (auto* rec : {&d.F2Data, &d.F1Data}) {
      rec->SF = rec->SFO1 = 100.0;
      rec->SW = 10.0;
      rec->SI = 21;
    }
    d.F2LeftHz = d.F1LeftHz = 1000.0;
    d.F2HzPerPoint = d.F1HzPerPoint = 50.0;
    d.Display2D = 1;
    d.ProgramMode = 1;
    auto& v = ws.display;
    v.PlotLeftHz = v.PlotF1LeftHz = 1000.0;
    v.PlotRightHz = v.PlotF1RightHz = 0.0;
    v.DisplayUnits = 3;
    ws.contours.peak_value = static_cast<std::int32_t>(1e6);
    ws.contours.noise_value = 100;
    set_contour_sign(ws.contours, contour_positive_negative);
    set_levels(ws.contours, 100000, 50000);
  }
  RecordingSurface draw()
  {
    RecordingSurface page;
    draw_plot_page(ws, page);
    return page;
  }
};

std::vector<DrawOp> contours_of(const RecordingSurface& page)
{
  std::vector<DrawOp> out;
  for (const auto& op : page.of_kind(DrawOp::Kind::polyline))
    if (op.pen.colour != black) out.push_back(op);
  return out;
}

// The page position of a matrix point, worked out from the layout: F2 falls to the right,
// F1 from the bottom of the map up.
SurfacePoint page_point(double column, double row)
{
  return {static_cast<std::int32_t>(page_x0 + column / 20.0 * (map_width - 1)),
          static_cast<std::int32_t>(page_y0 - map_top - (map_depth - 1) + row / 20.0 * (map_depth - 1))};
}

TEST(Plot2d, PageCarriesClosedContoursInLevelColoursAroundThePeak)
{
  Map2d m;
  const auto page = m.draw();
  const auto contours = contours_of(page);
  ASSERT_EQ(contours.size(), 8u) << "levels 0, 2, ... 14 of the coarse spacing";
  const auto peak = page_point(15.0, 5.0);
  for (std::size_t k = 0; k < contours.size(); ++k) {
    const auto& pts = contours[k].points;
    EXPECT_EQ(pts.front(), pts.back()) << "closed";
    EXPECT_EQ(contours[k].pen.colour, (Colour{m.ws.contours.positive[2 * k].colour.r,
                                              m.ws.contours.positive[2 * k].colour.g,
                                              m.ws.contours.positive[2 * k].colour.b}));
    EXPECT_EQ(contours[k].pen.style, PenStyle::solid);
    // The polyline surrounds the peak's page position.
    const auto [left, right] = std::minmax_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.x < b.x; });
    const auto [low, high] = std::minmax_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.y < b.y; });
    EXPECT_LT(left->x, peak.x);
    EXPECT_GT(right->x, peak.x);
    EXPECT_LT(low->y, peak.y);
    EXPECT_GT(high->y, peak.y);
    EXPECT_NEAR(0.5 * (left->x + right->x), peak.x, 200);
    EXPECT_NEAR(0.5 * (low->y + high->y), peak.y, 200);
  }
}

TEST(Plot2d, F2AxisOnTheLowerEdgeAndF1AxisOnTheRightInPpm)
{
  Map2d m;
  const auto page = m.draw();
  const std::int32_t bottom = page_y0 - map_top - map_depth;
  // F2: labels under the map's lower edge, 5.0 ppm in the middle of its width.
  const DrawOp* f2 = nullptr;
  const DrawOp* f1 = nullptr;
  const auto texts = page.of_kind(DrawOp::Kind::text);
  for (const auto& op : texts) {
    if (op.text != "5.0") continue;
    if (op.align.h == HAlign::centre) f2 = &op;
    else f1 = &op;
  }
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(f2->points[0].y, bottom - 400);
  EXPECT_NEAR(f2->points[0].x, page_x0 + 0.5 * (map_width - 1), 2);
  // F1: labels right of the map, 5.0 ppm half way up, 10 ppm (the left limit) at the bottom.
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->points[0].x, page_x0 + map_width + 400);
  EXPECT_NEAR(f1->points[0].y, bottom + 0.5 * map_depth, 2);
  EXPECT_EQ(f1->align.v, VAlign::middle);
  const auto f1_labels = std::count_if(page.ops.begin(), page.ops.end(), [](const DrawOp& op) {
    return op.kind == DrawOp::Kind::text && op.align.h == HAlign::left && op.align.v == VAlign::middle;
  });
  EXPECT_GE(f1_labels, 8);
  int units = 0;
  for (const auto& t : page.texts()) units += t == "PPM";
  EXPECT_EQ(units, 2);

  m.ws.display.DisplayUnits = 0;
  const auto hz = m.draw();
  EXPECT_NE(hz.find_text("500"), nullptr);
  int hz_units = 0;
  for (const auto& t : hz.texts()) hz_units += t == "Hz";
  EXPECT_EQ(hz_units, 2);
}

TEST(Plot2d, NegativeContoursInTheChosenStyle)
{
  const struct {
    std::int32_t option;
    PenStyle style;
    bool level_colour;
    Colour colour;
  } cases[] = {
      {negative_contours_dashed, PenStyle::dashed, true, {}},
      {negative_contours_red, PenStyle::solid, false, {255, 0, 0}},
      {negative_contours_green, PenStyle::solid, false, {0, 255, 0}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.option);
    Map2d m(-1.0);
    m.ws.plot.negative_contours = t.option;
    const auto contours = contours_of(m.draw());
    ASSERT_EQ(contours.size(), 8u);
    for (std::size_t k = 0; k < contours.size(); ++k) {
      EXPECT_EQ(contours[k].pen.style, t.style);
      const auto& c = m.ws.contours.negative[2 * k].colour;
      const Colour expected = t.level_colour ? Colour{c.r, c.g, c.b} : t.colour;
      EXPECT_EQ(contours[k].pen.colour, expected);
    }
  }
  // Positive only: a negative peak leaves the map empty.
  Map2d only(-1.0);
  set_contour_sign(only.ws.contours, contour_positive_only);
  EXPECT_TRUE(contours_of(only.draw()).empty());
}

TEST(Plot2d, ParameterBlockUnderThePlotOrOnTheRight)
{
  Map2d m;
  m.ws.data.DataFileName = "ser";
  const auto under = m.draw();
  ASSERT_NE(under.find_text("F1:"), nullptr);
  ASSERT_NE(under.find_text("file: ser   expt: "), nullptr);
  EXPECT_EQ(under.find_text("file: ser   expt: ")->points[0], (SurfacePoint{page_x0 + 50, page_y0 + page_height - 100}));

  m.ws.plot.params_2d_right = 1;
  const auto right = m.draw();
  EXPECT_EQ(right.find_text("F1:"), nullptr);
  ASSERT_NE(right.find_text("file: ser"), nullptr);
  EXPECT_EQ(right.find_text("file: ser")->points[0], (SurfacePoint{page_x0 + page_length + 500, page_y0 - 100}));

  m.ws.plot.parameters = 0;
  EXPECT_EQ(m.draw().find_text("file: ser"), nullptr);
}

TEST(Plot2d, ImageStyleFillsTheCellsAboveTheFloor)
{
  Map2d m;
  m.ws.contours.style = contour_style_image;
  const auto page = m.draw();
  EXPECT_TRUE(contours_of(page).empty());
  std::vector<DrawOp> cells;
  for (const auto& op : page.of_kind(DrawOp::Kind::line))
    if (op.pen.colour != black) cells.push_back(op);
  std::size_t above = 0;
  for (const auto v : m.ws.data.RR.span()) above += v > 100000;
  EXPECT_EQ(cells.size(), above);
  // The strongest cell is the peak's, in the colour of the highest level below it.
  const auto peak = page_point(15.0, 5.0);
  const auto& top = m.ws.contours.positive[15].colour;
  EXPECT_TRUE(std::any_of(cells.begin(), cells.end(), [&](const DrawOp& op) {
    return op.pen.colour == (Colour{top.r, top.g, top.b}) && std::abs(op.points[0].y - peak.y) <= 1 &&
           op.points[0].x <= peak.x && op.points[1].x >= peak.x;
  }));
}

TEST(Plot2d, ReferenceTracesTakeTheirOwnStrips)
{
  Map2d m;
  const PlotTarget target = page_target(m.ws);
  const auto plain = map_area(m.ws, target);
  EXPECT_EQ(plain.x, 0);
  EXPECT_EQ(plain.y, map_top);
  EXPECT_EQ(plain.width, map_width);
  EXPECT_EQ(plain.depth, map_depth);

  auto& ref = m.ws.traces.ref_f1;
  ref.points.allocate(21);
  ref.points[10] = 1000;  // 5 ppm
  ref.count = 21;
  ref.left_hz = 1000.0;
  ref.hz_per_point = 50.0;
  // 1000 page units high: the page draws screen pixels times the plot factor.
  ref.scale = 1.0 / page_target(m.ws).factor;
  ref.shown = true;
  const auto with_f1 = map_area(m.ws, target);
  EXPECT_EQ(with_f1.x, 2000);
  EXPECT_EQ(with_f1.width, map_width - 2000);
  // The F1 trace stands left of the map, its peak at the F1 position of 5 ppm, rising leftwards.
  const auto page = m.draw();
  const auto traces = page.of_kind(DrawOp::Kind::polyline);
  ASSERT_FALSE(traces.empty());
  const auto& pts = traces.back().points;
  const auto tip = *std::min_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.x < b.x; });
  EXPECT_NEAR(tip.x, page_x0 + 2000 - 1000, 1);
  EXPECT_NEAR(tip.y, page_y0 - map_top - (map_depth - 1) * 0.5, 2);
}

TEST(Plot2d, ATraceReadFromJcampDxIsDrawnLikeACopiedOne)
{
  Map2d m;
  // A 21-point trace on 10 ... 0 ppm at 100 MHz with a line at 5 ppm, as our export writes it.
  std::vector<std::int32_t> y(21, 0);
  y[9] = 8000;
  y[10] = 32760;
  y[11] = -3000;
  std::string text = "##TITLE= f1 trace\r\n##NPOINTS= 21\r\n##FIRSTX= 1000\r\n##LASTX= 0\r\n##XYDATA=(X++(Y..Y))\r\n";
  for (std::size_t i = 0; i < y.size(); i += 4) {
    text += std::to_string(1000 - 50 * static_cast<int>(i));
    for (std::size_t k = i; k < i + 4 && k < y.size(); ++k) text += " " + std::to_string(y[k]);
    text += "\r\n";
  }
  test::write_bytes(m.tmp / "f1.dx", text + "##END=\r\n");

  // The same values copied from a 1D spectrum on the same axis.
  auto& d = m.ws.data;
  d.SpecRe.allocate(21);
  std::copy(y.begin(), y.end(), d.SpecRe.data());
  update_scale(m.ws);
  copy_expt_to_2d_ref(m.ws, RefAxis::f1);
  m.ws.traces.ref_f1.shown = true;
  const auto copied = m.draw().of_kind(DrawOp::Kind::polyline);

  ASSERT_EQ(read_jdx_ref_f1(m.ws, m.tmp / "f1.dx"), 21);
  const auto read = m.draw().of_kind(DrawOp::Kind::polyline);
  ASSERT_FALSE(read.empty());
  ASSERT_EQ(read.size(), copied.size());
  EXPECT_EQ(read.back().points, copied.back().points);
  // The line stands at 5 ppm on F1, rising leftwards from the map's edge.
  const auto& pts = read.back().points;
  const auto tip = *std::min_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.x < b.x; });
  EXPECT_LT(tip.x, page_x0 + 2000 - 500);
  EXPECT_NEAR(tip.y, page_y0 - map_top - (map_depth - 1) * 0.5, 2);
}

TEST(Plot2d, StackedTracesStandOnTheirOwnPositionsAtTheirOwnScales)
{
  const Colour active_colour{200, 0, 200};
  const struct {
    std::int32_t mode;
    std::int32_t peak_line;
    std::int32_t dx, dy;  // page offset of the peak line's tip from the peak
  } cases[] = {{select_rows, 5, 0, 2000}, {select_columns, 15, -2000, 0}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.mode);
    Map2d m;
    auto& v = m.ws.display;
    v.selection_mode = t.mode;
    // Each trace keeps its own scale: 2000 page units for the peak's height, whatever ExptScale.
    const double factor = page_target(m.ws).factor;
    v.ExptScale = 1e-12;
    v.traces_2d = {{t.peak_line, 2000.0 / (1e6 * factor)}, {0, 1000.0 / (1e6 * factor)}};
    v.active_trace = 1;
    const auto page = m.draw();
    std::vector<DrawOp> plain, active;
    for (const auto& op : page.of_kind(DrawOp::Kind::polyline)) {
      if (op.pen.colour == black) plain.push_back(op);
      if (op.pen.colour == active_colour) active.push_back(op);
    }
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(active.size(), 1u);
    const auto& pts = plain[0].points;
    const auto peak = page_point(15.0, 5.0);
    // A row rises up the page, a column to the left.
    const auto tip = t.mode == select_rows
                         ? *std::max_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.y < b.y; })
                         : *std::min_element(pts.begin(), pts.end(), [](auto a, auto b) { return a.x < b.x; });
    EXPECT_NEAR(tip.x, peak.x + t.dx, 2);
    EXPECT_NEAR(tip.y, peak.y + t.dy, 2);
    // Row or column 0, the active trace, lies on the map's lower or left edge, where its far end
    // (nearly 0) starts.
    const auto start = active[0].points.front();
    const auto edge = page_point(0.0, 0.0);
    if (t.mode == select_rows) EXPECT_NEAR(start.y, edge.y, 2);
    else EXPECT_NEAR(start.x, edge.x, 2);
  }
  // A line outside the matrix draws nothing.
  for (const std::int32_t line : {-1, 21}) {
    Map2d m;
    m.ws.display.traces_2d = {{line, 1.0}};
    EXPECT_EQ(m.draw().of_kind(DrawOp::Kind::polyline).size(), Map2d().draw().of_kind(DrawOp::Kind::polyline).size()) << line;
  }
}

// In phase mode on the map the picked line shows the trial phase: 180 degrees turns the row's peak
// down the page, or the column's to the right; with no imaginary part it stays as it is.
TEST(Plot2d, PhaseModeShowsThePickedLineWithTheTrialPhase)
{
  const struct {
    std::int32_t mode;
    bool imaginary;
    std::int32_t dx, dy;
  } cases[] = {{select_rows, true, 0, -1000}, {select_columns, true, 1000, 0}, {select_rows, false, 0, 1000}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.mode << " " << t.imaginary);
    Map2d m;
    auto& d = m.ws.data;
    if (t.imaginary) {
      for (auto* im : {&d.RI, &d.IR}) {
        im->allocate(21, 21);
        std::fill(im->span().begin(), im->span().end(), 0);
      }
    }
    auto& v = m.ws.display;
    v.selection_mode = t.mode;
    v.ExptScale = 1000.0 / (1e6 * page_target(m.ws).factor);
    v.traces_2d = {{t.mode == select_columns ? 15 : 5, v.ExptScale}};
    v.active_trace = 0;
    auto& s = m.ws.phasing;
    s.active = s.on_map = true;
    s.columns = t.mode == select_columns;
    s.ph0 = 180.0;
    std::vector<DrawOp> traces;
    // The active trace of the stacked display, drawn in its own colour.
    for (const auto& op : m.draw().of_kind(DrawOp::Kind::polyline))
      if (op.pen.colour == Colour{200, 0, 200}) traces.push_back(op);
    ASSERT_EQ(traces.size(), 1u);
    const auto& pts = traces[0].points;
    const auto peak = page_point(15.0, 5.0);
    const auto furthest = [&](auto key) { return *std::max_element(pts.begin(), pts.end(), key); };
    const auto tip = t.dy != 0 ? furthest([&](auto a, auto b) { return std::abs(a.y - peak.y) < std::abs(b.y - peak.y); })
                               : furthest([&](auto a, auto b) { return std::abs(a.x - peak.x) < std::abs(b.x - peak.x); });
    EXPECT_NEAR(tip.x, peak.x + t.dx, 2);
    EXPECT_NEAR(tip.y, peak.y + t.dy, 2);
  }
}

TEST(Plot2d, ScreenMapWithBothAxesInPixels)
{
  Map2d m;
  RecordingSurface screen;
  const PlotTarget target{PlotMedium::screen, 1000, 600, 0, 0, 1.0};
  draw_plot_2d(m.ws, screen, target);
  const auto map = map_area(m.ws, target);
  EXPECT_EQ(map.width, 1000 - 70);
  EXPECT_EQ(map.depth, 600 - 40 - 26);
  EXPECT_EQ(contours_of(screen).size(), 8u);
  // F1 labels right of the map, the left limit at the bottom: 5 ppm half way down, y down.
  const auto texts = screen.of_kind(DrawOp::Kind::text);
  const auto f1 = std::find_if(texts.begin(), texts.end(),
                               [](const DrawOp& op) { return op.text == "5.0" && op.align.v == VAlign::middle; });
  ASSERT_NE(f1, texts.end());
  EXPECT_EQ(f1->points[0].x, map.x + map.width + 10);
  EXPECT_NEAR(f1->points[0].y, map.y + map.depth - 0.5 * (map.depth - 1), 1);
  const auto nine = std::find_if(texts.begin(), texts.end(),
                                 [](const DrawOp& op) { return op.text == "9.0" && op.align.v == VAlign::middle; });
  ASSERT_NE(nine, texts.end());
  EXPECT_GT(nine->points[0].y, f1->points[0].y) << "higher ppm further down";
  // The frame surrounds the map.
  const auto frames = screen.of_kind(DrawOp::Kind::rectangle);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].points[0], (SurfacePoint{map.x, map.y}));
}

} // namespace
} // namespace vt
