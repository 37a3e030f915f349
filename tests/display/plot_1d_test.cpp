#include "display/plot_1d.h"
#include "display/display_ops.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "proc1d/measure.h"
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
using test::WorkspaceFixture;

// A grid of 1 Hz per point starting at 1000 Hz.
constexpr FrequencyGrid grid_1hz{1000.0, 1.0, 1000};

TraceRequest request(double left, double right, std::int32_t width, std::int32_t base = 1000)
{
  TraceRequest r;
  r.left_hz = left;
  r.right_hz = right;
  r.width = width;
  r.base = base;
  r.scale = 1.0;
  r.offset = 0;
  r.tolerance = 4;
  r.resolution = 2.0;
  return r;
}

TEST(TracePolyline, SameColumnPointsWithinToleranceGiveOneVertex)
{
  // Two hundred points on one pixel column (199.5 Hz per pixel).
  struct Case {
    const char* name;
    std::int32_t (*value)(std::size_t i);
    std::size_t vertices;
  };
  const Case cases[] = {
    {"within 4", [](std::size_t i) { return static_cast<std::int32_t>(i % 5); }, 1},
    {"one point 5 higher", [](std::size_t i) { return i == 100 ? 5 : 0; }, 3},  // up and back down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> values(1000, 0);
    for (std::size_t i = 0; i < 200; ++i) values[i] = c.value(i);
    auto req = request(1000.0, 800.5, 2);
    req.offset = 100;
    const auto t = trace_polyline(values, grid_1hz, req);
    EXPECT_DOUBLE_EQ(t.hz_per_pixel, 199.5);
    ASSERT_EQ(t.vertices.size(), c.vertices);
    EXPECT_EQ(t.vertices[0], (SurfacePoint{0, 900}));
    for (const auto& v : t.vertices) EXPECT_EQ(v.x, 0);
  }
}

TEST(TracePolyline, ThinningComparesWithTheLastKeptVertex)
{
  // A slow drift of 1 per point stays within 4 of each neighbour but not of the kept vertex.
  std::vector<std::int32_t> values(1000, 0);
  for (std::size_t i = 0; i < 20; ++i) values[i] = static_cast<std::int32_t>(i);
  auto req = request(1000.0, 981.0, 2);  // 20 points on column 0, then column 1 for point 19
  req.base = 500;
  req.offset = 100;
  const auto t = trace_polyline(values, grid_1hz, req);
  std::vector<std::int32_t> ys;
  for (const auto& p : t.vertices) ys.push_back(p.y);
  EXPECT_EQ(ys, (std::vector<std::int32_t>{400, 395, 390, 385, 381}));
  EXPECT_EQ(t.vertices.back().x, 1);
}

TEST(TracePolyline, MapsPointsToColumnsAndBaseLine)
{
  std::vector<std::int32_t> values(1000, 0);
  values[10] = 100;
  auto req = request(990.0, 980.0, 11, 400);  // 1 Hz per pixel, points 10 … 20
  req.scale = 0.5;
  req.offset = 130;
  req.x0 = 7;
  const auto t = trace_polyline(values, grid_1hz, req);
  ASSERT_EQ(t.vertices.size(), 11u);
  EXPECT_EQ(t.vertices[0], (SurfacePoint{7, 400 - 50 - 130}));
  EXPECT_EQ(t.vertices[1], (SurfacePoint{8, 270}));
  EXPECT_EQ(t.vertices[10], (SurfacePoint{17, 270}));
  // The region's first point is truncated, not rounded: 989.6 Hz is point 10.
  req.left_hz = 989.6;
  req.right_hz = 979.6;
  EXPECT_EQ(trace_polyline(values, grid_1hz, req).vertices[0].y, 220);
}

TEST(TracePolyline, VerticalLimits)
{
  std::vector<std::int32_t> values(1000, 0);
  values[0] = 2'000'000'000;
  values[1] = -2'000'000'000;
  for (double r : {1.0, 2.0, 2.5}) {
    SCOPED_TRACE(r);
    auto req = request(1000.0, 998.0, 3, 1000);
    req.offset = 100;
    req.resolution = r;
    const auto t = trace_polyline(values, grid_1hz, req);
    ASSERT_EQ(t.vertices.size(), 3u);
    EXPECT_EQ(t.vertices[0].y, static_cast<std::int32_t>(80 * r));
    EXPECT_EQ(t.vertices[1].y, 1000 - static_cast<std::int32_t>(28 * r));
    EXPECT_EQ(t.vertices[2].y, 900);
  }
  // Given limits replace the plot's (the inset box keeps its trace inside).
  auto req = request(1000.0, 998.0, 3, 1000);
  req.offset = 100;
  req.upper_limit = 300;
  req.lower_limit = 900;
  const auto t = trace_polyline(values, grid_1hz, req);
  EXPECT_EQ(t.vertices[0].y, 300);
  EXPECT_EQ(t.vertices[1].y, 900);
  EXPECT_EQ(t.vertices[2].y, 900);
}

TEST(TracePolyline, KeepsAtMostTheVertexCap)
{
  const FrequencyGrid grid{40000.0, 1.0, 40000};
  std::vector<std::int32_t> values(40000, 0);
  auto req = request(40000.0, 1.0, 40000);  // one column per point
  const auto t = trace_polyline(values, grid, req);
  ASSERT_EQ(t.vertices.size(), max_trace_vertices);
  EXPECT_EQ(t.vertices.back().x, static_cast<std::int32_t>(max_trace_vertices) - 1);  // later points dropped
  req.max_vertices = 50000;
  EXPECT_EQ(trace_polyline(values, grid, req).vertices.size(), 40000u);
}

TEST(TracePolyline, RegionsOutsideOrWithoutWidthDrawNothing)
{
  std::vector<std::int32_t> values(1000, 5);
  struct Case {
    const char* name;
    double left, right;
    std::int32_t width;
  };
  const Case cases[] = {
    {"beyond the right end", -10.0, -20.0, 100},
    {"left of the first point", 1200.0, 1100.0, 100},
    {"no width", 900.0, 900.0, 100},
    {"reversed", 800.0, 900.0, 100},
    {"one column", 900.0, 800.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(trace_polyline(values, grid_1hz, request(c.left, c.right, c.width)).vertices.empty());
  }
}

TEST(TracePolyline, NeverReadsBeyondTheValues)
{
  // SI says 1000 points but the trace holds 50 (a stacked copy from before a transform).
  std::vector<std::int32_t> values(50, 7);
  const auto t = trace_polyline(values, grid_1hz, request(1000.0, 0.0, 1001));
  ASSERT_EQ(t.vertices.size(), 50u);
  EXPECT_EQ(t.vertices.back().x, 49);
}

TEST(DrawTrace, OneSolidBlackPolyline)
{
  RecordingSurface s;
  std::vector<std::int32_t> values(1000, 0);
  const double hz_per_pixel = draw_trace(s, values, grid_1hz, request(1000.0, 900.0, 101));
  EXPECT_DOUBLE_EQ(hz_per_pixel, 1.0);
  ASSERT_EQ(s.ops.size(), 1u);
  EXPECT_EQ(s.ops[0].kind, DrawOp::Kind::polyline);
  EXPECT_EQ(s.ops[0].pen, (Pen{1, PenStyle::solid, black}));
  EXPECT_EQ(s.ops[0].points.size(), 101u);
}

TEST(IntegralPolyline, RunningSumOverTheRegion)
{
  std::vector<std::int32_t> values(1000, 0);
  for (std::size_t i = 100; i < 110; ++i) values[i] = 10;
  IntegralEntry e;
  e.start_hz = 900.0;  // point 100
  e.stop_hz = 890.0;   // point 110, not summed
  auto req = request(1000.0, 0.0, 1001, 500);
  req.offset = 100;
  const auto t = integral_polyline(values, grid_1hz, e, req);
  ASSERT_EQ(t.vertices.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k)
    EXPECT_EQ(t.vertices[k], (SurfacePoint{static_cast<std::int32_t>(100 + k), 400 - 10 * static_cast<std::int32_t>(k + 1)}));
  // Only the part inside the displayed region is drawn, still summed from the region's start.
  req.left_hz = 895.0;
  req.right_hz = 0.0;
  req.width = 896;
  const auto part = integral_polyline(values, grid_1hz, e, req);
  ASSERT_EQ(part.vertices.size(), 5u);
  EXPECT_EQ(part.vertices[0], (SurfacePoint{0, 400 - 60}));
  // A deleted region draws nothing.
  e.start_hz = integral_deleted_hz;
  EXPECT_TRUE(integral_polyline(values, grid_1hz, e, request(1000.0, 0.0, 1001)).vertices.empty());
}

// A 1D data set of 1000 points, 1 Hz apart from 1000 Hz, SF 100 MHz, three Lorentzian lines.
struct PlotFixture : WorkspaceFixture {
  RecordingSurface surface;
  PlotFixture()
  {
    auto& d = ws.data;
    d.F2Data.SI = d.F2Proc.SI = 1000;
    d.F2Data.SF = d.F2Proc.SF = 100.0;
    d.F2Data.SFO1 = d.F2Proc.SFO1 = 100.0;
    d.F2Data.SW = d.F2Proc.SW = 999.0 / 100.0;
    d.F2LeftHz = 1000.0;
    d.F2HzPerPoint = 1.0;
    d.Title = "Test compound";
    alloc_spectrum_arrays(ws);
    for (std::size_t i = 0; i < 1000; ++i) {
      double y = 0.0;
      for (double centre : {200.0, 210.0, 600.0}) y += 1e6 / (1.0 + (static_cast<double>(i) - centre) * (static_cast<double>(i) - centre));
      d.SpecRe[i] = static_cast<std::int32_t>(y);
    }
    ws.display.view_width = 1000;
    ws.display.view_height = 600;
    update_scale(ws);
    ws.display.PlotLeftHz = 1000.0;
    ws.display.PlotRightHz = 1.0;
  }
  PlotTarget screen() const { return PlotTarget{PlotMedium::screen, 1000, 600, 0, 0, 1.0}; }
  PlotTarget page() const { return PlotTarget{PlotMedium::page, 25000, -17000, 1000, -1000, 17000.0 / 580.0}; }
  std::vector<DrawOp> polylines() const { return surface.of_kind(DrawOp::Kind::polyline); }
};

TEST(DrawPlot1D, ScreenTraceTitleAxisFrameInOrder)
{
  PlotFixture f;
  draw_plot_1d(f.ws, f.surface, f.screen());
  ASSERT_FALSE(f.surface.ops.empty());
  const auto& first = f.surface.ops.front();
  EXPECT_EQ(first.kind, DrawOp::Kind::polyline);
  // Experimental base line at the view height less ExptOffset.
  EXPECT_EQ(first.points.front().y, 600 - 100);
  EXPECT_NE(f.surface.find_text("Veltrosan 2.2:  Test compound"), nullptr);
  EXPECT_NE(f.surface.find_text("PPM"), nullptr);
  for (const auto& text : f.surface.texts()) EXPECT_NE(text.rfind("file:", 0), 0u);  // no parameter block
  const auto& last = f.surface.ops.back();
  EXPECT_EQ(last.kind, DrawOp::Kind::rectangle);
  EXPECT_EQ(last.points[0], (SurfacePoint{0, 0}));
  EXPECT_EQ(last.points[1], (SurfacePoint{1000, 600}));
  EXPECT_DOUBLE_EQ(f.ws.display.hz_per_pixel, 999.0 / 999.0);
}

TEST(DrawPlot1D, IntegralsRaiseTheTracesOnlyWhileDrawing)
{
  PlotFixture f;
  f.ws.data.SimSpec.allocate(1000);
  draw_plot_1d(f.ws, f.surface, f.screen());
  const auto without = f.polylines();
  ASSERT_EQ(without.size(), 2u);  // experimental, simulated

  append_integral(f.ws, 800.0, 790.0);
  f.surface.ops.clear();
  draw_plot_1d(f.ws, f.surface, f.screen());
  const auto with = f.polylines();
  ASSERT_GE(with.size(), 3u);
  EXPECT_EQ(with[0].points.front().y, without[0].points.front().y - 20);
  EXPECT_EQ(with[1].points.front().y, without[1].points.front().y - 20);
  EXPECT_EQ(f.ws.display.ExptOffset, 100);
  EXPECT_EQ(f.ws.display.SimOffset, 150);
  // The only region is its own reference: its value is written under it.
  EXPECT_NE(f.surface.find_text("1.00"), nullptr);

  // Switched off, or without a spectrum, nothing is raised.
  f.ws.plot.integrals = 0;
  f.surface.ops.clear();
  draw_plot_1d(f.ws, f.surface, f.screen());
  EXPECT_EQ(f.polylines()[0].points.front().y, without[0].points.front().y);
}

// A trace kept from another data set is drawn at its own chemical shifts, not point by point on
// the current axis, and each trace has a colour of its own.
TEST(DrawPlot1D, StackedTracesKeepTheirOwnScaleAndColour)
{
  PlotFixture f;
  // Lines at 8.0, 7.9 and 4.0 ppm at 100 MHz, kept as #2 and as #3.
  copy_expt_to_trace(f.ws, 2);
  copy_expt_to_trace(f.ws, 3);
  // Another data set: 200 MHz, 5 to 0 ppm, 1 Hz a point.
  auto& d = f.ws.data;
  d.F2Data.SF = d.F2Proc.SF = 200.0;
  d.F2Data.SFO1 = d.F2Proc.SFO1 = 200.0;
  d.F2Data.SW = d.F2Proc.SW = 999.0 / 200.0;
  d.F2LeftHz = 1000.0;
  std::fill_n(d.SpecRe.data(), d.SpecRe.size(), 0);
  draw_plot_1d(f.ws, f.surface, f.screen());

  std::vector<DrawOp> traces;
  for (const auto& op : f.polylines())
    if (op.pen.colour != black) traces.push_back(op);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_NE(traces[0].pen.colour, traces[1].pen.colour);
  for (const auto& t : traces) {
    const auto top = std::min_element(t.points.begin(), t.points.end(),
                                      [](const SurfacePoint& a, const SurfacePoint& b) { return a.y < b.y; });
    // 4.0 ppm is 800 Hz here: 200 of the 999 Hz across 1000 pixels from the left.
    EXPECT_NEAR(top->x, 200, 2);
  }
  // Point-by-point arithmetic with the current spectrum would mix two different scales.
  f.platform.calls.clear();
  subtract_trace2(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::error),
            std::vector<std::string>{"Trace #2 lies on another frequency scale: copy the spectrum to #2 again"});
  EXPECT_EQ(*std::max_element(d.SpecRe.data(), d.SpecRe.data() + d.SpecRe.size()), 0);
}

TEST(DrawPlot1D, PageCarriesPrintedTitleAxisParametersAndFrame)
{
  PlotFixture f;
  f.ws.plot.plot_title = "Run 7";
  draw_plot_1d(f.ws, f.surface, f.page());
  const auto* title = f.surface.find_text("Veltrosan 2.2: Run 7");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->points[0], (SurfacePoint{1050, -1050}));
  EXPECT_EQ(title->font.size, 500);
  EXPECT_EQ(title->font.weight, 300);
  EXPECT_EQ(f.surface.find_text("Veltrosan 2.2:  Test compound"), nullptr);
  EXPECT_NE(f.surface.find_text("PPM"), nullptr);
  EXPECT_NE(f.surface.find_text("number of scans: 0"), nullptr);
  // The trace is mapped onto the page: x from the plot origin, y up from the lower edge.
  const auto trace = f.polylines().front();
  const std::int32_t base = -1000 - 17000 + static_cast<std::int32_t>(100 * (17000.0 / 580.0));
  EXPECT_EQ(trace.points.front(), (SurfacePoint{1000, base}));
  EXPECT_NEAR(trace.points.back().x, 1000 + 24999, 1);

  // Without a plot title the page carries the data set's title, as the screen does.
  f.ws.plot.plot_title.clear();
  f.surface.ops.clear();
  draw_plot_1d(f.ws, f.surface, f.page());
  EXPECT_NE(f.surface.find_text("Veltrosan 2.2: Test compound"), nullptr);

  f.ws.plot.title = 0;
  f.ws.plot.parameters = 0;
  f.ws.plot.frame = 0;
  f.surface.ops.clear();
  draw_plot_1d(f.ws, f.surface, f.page());
  EXPECT_EQ(f.surface.find_text("Veltrosan 2.2: Run 7"), nullptr);
  EXPECT_EQ(f.surface.find_text("number of scans: 0"), nullptr);
  EXPECT_TRUE(f.surface.of_kind(DrawOp::Kind::rectangle).empty());
}

TEST(DrawPlot1D, PeakLabelsFollowTheSwitches)
{
  PlotFixture f;
  f.ws.peaks.hz[0] = 800.0;
  f.ws.peaks.hz[1] = 400.0;
  f.ws.peaks.count = 2;
  draw_plot_1d(f.ws, f.surface, f.screen());
  const auto* label = f.surface.find_text("8.000");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->font.rotation, 90);
  EXPECT_NE(f.surface.find_text("4.000"), nullptr);

  f.ws.proc.peak_units = units_hz;
  f.surface.ops.clear();
  draw_plot_1d(f.ws, f.surface, f.screen());
  EXPECT_NE(f.surface.find_text("800.0"), nullptr);

  for (auto off : {0, 1}) {
    f.ws.display.peaks_and_match = static_cast<std::uint16_t>(off);
    f.ws.plot.peak_frequencies = static_cast<std::uint16_t>(1 - off);
    f.surface.ops.clear();
    draw_plot_1d(f.ws, f.surface, f.screen());
    EXPECT_EQ(f.surface.find_text("800.0"), nullptr);
  }
}

TEST(DrawPlot1D, InsetDrawnWithItsLimitsInEitherOrder)
{
  PlotFixture f;
  f.ws.display.ShowInset = 1;
  f.ws.traces.inset.present = true;
  f.ws.traces.inset.scale = f.ws.display.ExptScale * 4;
  for (auto [a, b] : {std::pair{820.0, 780.0}, std::pair{780.0, 820.0}}) {
    f.ws.traces.inset.InsetLeftHz = a;
    f.ws.traces.inset.InsetRightHz = b;
    f.surface.ops.clear();
    draw_plot_1d(f.ws, f.surface, f.page());
    const auto lines = f.polylines();
    ASSERT_EQ(lines.size(), 2u);  // spectrum, inset trace
    EXPECT_EQ(lines[1].points.size(), 41u);
    EXPECT_NE(f.surface.find_text("x    4.000"), nullptr);
  }
}

TEST(PeakLabels, SpreadWithoutOverlapAndStandAboveTheCeiling)
{
  PlotFixture f;
  // Five peaks within 8 Hz: far closer than one label.
  for (int k = 0; k < 5; ++k) f.ws.peaks.hz[static_cast<std::size_t>(k)] = 214.0 - 2.0 * k;
  f.ws.peaks.count = 5;
  TraceRequest expt = request(1000.0, 1.0, 1000, 600);
  expt.scale = f.ws.display.ExptScale;
  expt.offset = 100;
  const auto layout = layout_peak_labels(f.ws, expt, 1.0, 32, 250);
  ASSERT_EQ(layout.labels.size(), 5u);
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_GE(layout.labels[i].label_x - layout.labels[i - 1].label_x, layout.font_size);
    EXPECT_EQ(layout.labels[i].row, 0);
  }
  // The labels' mean stays over the peaks' mean.
  double label_mean = 0.0, peak_mean = 0.0;
  for (const auto& l : layout.labels) {
    label_mean += l.label_x;
    peak_mean += l.peak_x;
    EXPECT_LT(l.label_bottom, 250 - layout.gap);
    EXPECT_GE(l.label_bottom - l.label_length, 32);
  }
  EXPECT_NEAR(label_mean / 5, peak_mean / 5, 1.0);
  EXPECT_LT(layout.knee_bottom, 250);
}

TEST(PeakLabels, AlternateRowsHalveTheSpacing)
{
  PlotFixture f;
  for (int k = 0; k < 4; ++k) f.ws.peaks.hz[static_cast<std::size_t>(k)] = 212.0 - 2.0 * k;
  f.ws.peaks.hz[4] = 600.0;  // alone: stays in the first row
  f.ws.peaks.count = 5;
  f.ws.live.peak_rotation = 1;
  TraceRequest expt = request(1000.0, 1.0, 1000, 600);
  expt.scale = f.ws.display.ExptScale;
  expt.offset = 100;
  const auto layout = layout_peak_labels(f.ws, expt, 1.0, 32);
  ASSERT_EQ(layout.labels.size(), 5u);
  std::vector<std::int32_t> rows;
  for (const auto& l : layout.labels) rows.push_back(l.row);
  EXPECT_EQ(rows, (std::vector<std::int32_t>{0, 0, 1, 0, 1}));  // the lone peak (leftmost) first
  const auto& a = layout.labels[1];
  const auto& b = layout.labels[2];
  const auto& c = layout.labels[3];
  EXPECT_LT(b.label_x - a.label_x, layout.font_size);      // neighbours in different rows close up
  EXPECT_GE(c.label_x - a.label_x, layout.font_size);      // same row keeps a full pitch
  EXPECT_LE(b.label_bottom, a.label_bottom - a.label_length);  // the upper row clears the lower
}

TEST(PeakLabels, IgnoresEmptyDeletedAndOutsidePeaks)
{
  PlotFixture f;
  f.ws.peaks.hz[0] = 0.0;
  f.ws.peaks.hz[1] = peak_deleted_hz;
  f.ws.peaks.hz[2] = 1500.0;  // outside the region
  f.ws.peaks.hz[3] = 600.0;
  f.ws.peaks.count = 4;
  const auto layout = layout_peak_labels(f.ws, request(1000.0, 1.0, 1000, 600), 1.0, 32);
  ASSERT_EQ(layout.labels.size(), 1u);
  EXPECT_EQ(layout.labels[0].text, "6.000");
}

} // namespace
} // namespace vt

namespace vt {
namespace {

TEST(IntegralScale, FitsTheTallestCurve)
{
  PlotFixture f;
  EXPECT_EQ(integral_scale_to_fit(f.ws, 150.0), 0.0);
  append_integral(f.ws, 810.0, 780.0);  // the lines at points 200 and 210
  append_integral(f.ws, 405.0, 395.0);  // the line at point 600
  append_integral(f.ws, 1000.0, 1000.0);  // no points
  double tallest = 0.0;
  for (const auto& [start, stop] : {std::pair{190, 220}, std::pair{595, 605}}) {
    double sum = 0.0;
    for (int i = start; i < stop; ++i) {
      sum += f.ws.data.SpecRe[static_cast<std::size_t>(i)];
      tallest = std::max(tallest, std::fabs(sum));
    }
  }
  const double k = integral_scale_to_fit(f.ws, 150.0);
  EXPECT_DOUBLE_EQ(k, 150.0 / tallest);
  // Deleted regions do not count: the single line's curve is lower, so the scale grows.
  f.ws.integrals.entries[0].start_hz = integral_deleted_hz;
  EXPECT_GT(integral_scale_to_fit(f.ws, 150.0), 1.5 * k);
}

} // namespace
} // namespace vt
