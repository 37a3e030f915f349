/*
 * Tests the display commands that act on one Workspace: zoom and region changes, unit and
 * visibility switches, experimental and simulated scales and offsets, stacked 2D trace picks,
 * vertical fitting, stacked trace copies and arithmetic, inset copy, 2D reference traces, stack
 * panel codes and X,Y dumps. DisplayFixture builds a spectrum whose point i holds 10 x i and lies
 * at 2000 - 0.5 i Hz, so the expected regions, values and file lines can be worked out by hand.
 * The platform double from WorkspaceFixture records error and information messages, status text,
 * redraw counts and file dialogs. Tests read these to tell a refused command from one that acted.
 */
#include "display/display_ops.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();

// Collects the 2D trace scales in list order, so one comparison covers the active trace and the
// rest.
std::vector<double> trace_scales(const DisplayState& v)
{
  std::vector<double> out;
  for (const auto& t : v.traces_2d) out.push_back(t.scale);
  return out;
}

// A 400 MHz spectrum of n points, 0.5 Hz apart, its first point at 2000 Hz; point i holds 10 x i.
// F1 runs from 1500 Hz over 3 ppm at 100 MHz.

struct DisplayFixture : WorkspaceFixture {
  static constexpr double left_hz = 2000.0;
  static constexpr double hz_per_point = 0.5;

  explicit DisplayFixture(std::int32_t n = 64)
  {
    auto& d = ws.data;
    d.F2Data.SI = d.F2Proc.SI = n;
    d.F2Data.SF = d.F2Proc.SF = 400.0;
    d.F2Data.SFO1 = d.F2Proc.SFO1 = 400.0;
    // SW in ppm is chosen so that SW x SFO1 / (n - 1) is 0.5 Hz; with 64 points the spectrum runs
    // from 2000 down to 1968.5 Hz.
    d.F2Data.SW = d.F2Proc.SW = hz_per_point * (n - 1) / 400.0;
    d.F2LeftHz = left_hz;
    d.F2HzPerPoint = hz_per_point;
    // F1 spans 3 ppm x 100 MHz = 300 Hz, from 1500 down to 1200 Hz.
    d.F1Data.SF = d.F1Data.SFO1 = 100.0;
    d.F1Data.SW = 3.0;
    d.F1LeftHz = 1500.0;
    alloc_spectrum_arrays(ws);
    for (std::int32_t i = 0; i < n; ++i) d.SpecRe[static_cast<std::size_t>(i)] = 10 * i;
    // Auto save is off so that subtraction writes no files unless a test turns it on.
    ws.live.auto_save = 0;
  }
  // The first click is stored in Cursor2Hz and the second in Cursor1Hz, so tests state the clicks
  // in the order a user would make them.
  void set_cursors(std::uint16_t count, double first_click, double second_click)
  {
    ws.display.CursorCount = count;
    ws.display.Cursor2Hz = first_click;
    ws.display.Cursor1Hz = second_click;
  }
  void fill_sim(std::vector<std::int32_t> values)
  {
    // SimSpec is sized to SI, and only the given values are copied into its start, so an empty
    // list just allocates it.
    allocate_checked(ws, ws.data.SimSpec, ws.data.F2Data.SI);
    std::copy(values.begin(), values.end(), ws.data.SimSpec.data());
  }
  // Trace numbers start at 2, so trace #k lives in stacked[k - 2].
  std::vector<std::int32_t> trace(int k) const
  {
    const auto& p = ws.traces.stacked[static_cast<std::size_t>(k - 2)].points;
    return {p.data(), p.data() + p.size()};
  }
  // Compares at most n points and never reads past the buffer's size.
  std::vector<std::int32_t> head(const Buffer<std::int32_t>& b, std::size_t n) const
  {
    return {b.data(), b.data() + std::min(n, b.size())};
  }
};

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Zoom, CursorsInEitherOrderGiveTheSameRegion)
{
  struct Case {
    const char* what;
    std::uint16_t count;
    double first_click, second_click;
    bool zooms;
  } cases[] = {
    {"left to right", 2, 1800.0, 1700.0, true},
    {"right to left", 2, 1700.0, 1800.0, true},
    {"one cursor", 1, 1700.0, 1800.0, false},
    {"no cursor", 0, 1700.0, 1800.0, false},
    {"coinciding cursors", 2, 1750.0, 1750.0, false},
  };
  // Every case, zooming or not, clears the cursors and redraws once. A zoom also sets
  // RedrawRescale, and a refusal keeps the old region and shows the prompt.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    f.ws.display.PlotLeftHz = 1990.0;
    f.ws.display.PlotRightHz = 1980.0;
    f.ws.display.RedrawRescale = 0;
    f.set_cursors(c.count, c.first_click, c.second_click);
    zoom_to_cursors(f.ws);
    // The larger cursor becomes the left limit whichever click came first.
    EXPECT_EQ(f.ws.display.PlotLeftHz, c.zooms ? 1800.0 : 1990.0);
    EXPECT_EQ(f.ws.display.PlotRightHz, c.zooms ? 1700.0 : 1980.0);
    EXPECT_EQ(f.ws.display.RedrawRescale, c.zooms ? 1 : 0);
    EXPECT_EQ(f.platform.messages(Icon::none),
              c.zooms ? std::vector<std::string>{} : std::vector<std::string>{"Please define zoom region first!"});
    EXPECT_EQ(f.ws.display.CursorCount, 0);
    EXPECT_EQ(f.platform.redraws, 1);
  }
}

TEST(Zoom, NeedsEitherSpectrum)
{
  DisplayFixture f;
  free_spectrum(f.ws.data);
  f.set_cursors(2, 1800.0, 1700.0);
  zoom_to_cursors(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"You must read a data set first!"});
  // 5000 Hz is the start value of PlotLeftHz, untouched by the refusal; the cursors are still
  // cleared and one redraw made.
  EXPECT_EQ(f.ws.display.PlotLeftHz, 5000.0);
  EXPECT_EQ(f.ws.display.CursorCount, 0);
  EXPECT_EQ(f.platform.redraws, 1);

  // A simulated spectrum alone is enough.
  f.fill_sim({});
  f.set_cursors(2, 1800.0, 1700.0);
  zoom_to_cursors(f.ws);
  EXPECT_EQ(f.ws.display.PlotLeftHz, 1800.0);
  EXPECT_EQ(f.ws.display.PlotRightHz, 1700.0);
}

TEST(Zoom, F1RegionFollowsOnlyOnTheMapOutsidePhaseMode)
{
  struct Case {
    const char* what;
    std::uint16_t display_2d;
    bool phasing;
    bool f1_zooms;
  } cases[] = {
    {"1D trace", 0, false, false},
    {"2D map", 1, false, true},
    {"2D map in phase mode", 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    f.ws.data.Display2D = c.display_2d;
    f.ws.phasing.active = c.phasing;
    f.set_cursors(2, 1800.0, 1700.0);
    // On the map the F1 cursors are also ordered, so 900 becomes the F1 left limit; 5000 and 0 are
    // the untouched start values.
    f.ws.display.F1Cursor2Hz = 300.0;
    f.ws.display.F1Cursor1Hz = 900.0;
    zoom_to_cursors(f.ws);
    EXPECT_EQ(f.ws.display.PlotLeftHz, 1800.0);
    EXPECT_EQ(f.ws.display.PlotF1LeftHz, c.f1_zooms ? 900.0 : 5000.0);
    EXPECT_EQ(f.ws.display.PlotF1RightHz, c.f1_zooms ? 300.0 : 0.0);
  }
}

TEST(Region, ExpandAndShrinkWorkAboutTheMiddle)
{
  DisplayFixture f;
  auto& v = f.ws.display;
  v.PlotLeftHz = 1800.0;
  v.PlotRightHz = 1000.0;
  // Expanding keeps the middle (1400) and takes 0.75 of the width: 800 becomes 600, giving 1700 to
  // 1100.
  expand(f.ws);
  EXPECT_EQ(v.PlotLeftHz, 1700.0);
  EXPECT_EQ(v.PlotRightHz, 1100.0);
  shrink(f.ws);
  // 0.75 w x 1.25: the round trip does not restore the width.
  EXPECT_DOUBLE_EQ(v.PlotLeftHz - v.PlotRightHz, 0.9375 * 800.0);
  EXPECT_DOUBLE_EQ((v.PlotLeftHz + v.PlotRightHz) / 2.0, 1400.0);

  // Expanding again and again narrows the region without turning it over.
  for (int i = 0; i < 200; ++i) expand(f.ws);
  EXPECT_GE(v.PlotLeftHz, v.PlotRightHz);
  EXPECT_NEAR(v.PlotLeftHz, 1400.0, 1e-6);
  EXPECT_EQ(f.platform.redraws, 202);
}

TEST(Region, ShowFullCoversBothDimensionsAndClearsCursors)
{
  DisplayFixture f;
  f.set_cursors(2, 1800.0, 1700.0);
  f.ws.display.RedrawRescale = 0;
  show_full(f.ws);
  EXPECT_EQ(f.ws.display.PlotLeftHz, 2000.0);
  // The right limit is the left end minus (SI - 1) points: 2000 - 63 x 0.5 = 1968.5.
  EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, 2000.0 - 63 * 0.5);
  EXPECT_EQ(f.ws.display.PlotF1LeftHz, 1500.0);
  EXPECT_DOUBLE_EQ(f.ws.display.PlotF1RightHz, 1200.0);
  EXPECT_EQ(f.ws.display.CursorCount, 0);
  EXPECT_EQ(f.ws.display.RedrawRescale, 1);
}

TEST(Region, FixedLimitsAreSurveyRangesInPpm)
{
  // Each choice is a ppm pair times SF 400, so the first row is 9.5 to -0.5 ppm and the last 80 to
  // -50 ppm.
  const double expected[][2] = {{3800.0, -200.0}, {88000.0, -2000.0}, {60000.0, -60000.0}, {32000.0, -20000.0}};
  for (std::size_t i = 0; i < fixed_limits_choices.size(); ++i) {
    const auto& choice = fixed_limits_choices[i];
    SCOPED_TRACE(choice.menu_text);
    DisplayFixture f;  // SF 400 MHz
    set_fixed_limits(f.ws, choice.left_ppm, choice.right_ppm);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, expected[i][0]);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, expected[i][1]);
  }
}

TEST(Region, FixedScaleKeepsTheLeftLimitAndFollowsThePlotLength)
{
  struct Case {
    double hz_per_cm;
    std::int32_t plot_length;
    double width_hz;
  } cases[] = {
    {10.0, 25000, 250.0},
    {5.0, 25000, 125.0},
    {20.0, 25000, 500.0},
    {10.0, 18500, 185.0},
  };
  // The plot length is taken as 1000 units per cm, so 25000 units at 10 Hz/cm give 250 Hz; the
  // left limit stays and the right follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz_per_cm) + " Hz/cm, length " + std::to_string(c.plot_length));
    DisplayFixture f;
    f.ws.plot.length = c.plot_length;
    f.ws.display.PlotLeftHz = 1900.0;
    set_fixed_scale(f.ws, c.hz_per_cm);
    EXPECT_EQ(f.ws.display.PlotLeftHz, 1900.0);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, 1900.0 - c.width_hz);
  }
}

TEST(Switches, UnitsAndVisibilityToggle)
{
  DisplayFixture f;
  auto& v = f.ws.display;
  toggle_units(f.ws);
  // The start value is 3 (ppm); toggling switches between 0 and 3.
  EXPECT_EQ(v.DisplayUnits, 0);
  toggle_units(f.ws);
  EXPECT_EQ(v.DisplayUnits, 3);
  v.DisplayUnits = 1;  // anything above 0 counts as ppm
  toggle_units(f.ws);
  EXPECT_EQ(v.DisplayUnits, 0);

  toggle_simulated(f.ws);
  toggle_inset(f.ws);
  // ShowSimulated starts at 1 and ShowInset at 0, and each toggle flips just its own switch.
  EXPECT_EQ(v.ShowSimulated, 0);
  EXPECT_EQ(v.ShowInset, 1);
  toggle_simulated(f.ws);
  toggle_inset(f.ws);
  EXPECT_EQ(v.ShowSimulated, 1);
  EXPECT_EQ(v.ShowInset, 0);
}

TEST(Scales, ExperimentalScaleCarriesStackedAndActive2DTrace)
{
  for (const std::uint16_t display_2d : {0, 1, 2}) {
    SCOPED_TRACE(display_2d);
    DisplayFixture f;
    auto& v = f.ws.display;
    f.ws.data.Display2D = display_2d;
    v.ExptScale = 3.0;
    f.ws.traces.stacked[0].scale = 1.0;
    f.ws.traces.stacked[2].scale = 5.0;
    v.traces_2d = {{4, 1.0}, {9, 7.0}, {0, 1.0}};
    v.active_trace = 1;
    scale_expt(f.ws, 2.0);
    // Display2D 0 and 1 scale ExptScale, every stacked trace and only the active 2D trace.
    // Display2D 2 leaves everything unchanged, and SimScale is never touched.
    const double k = display_2d <= 1 ? 2.0 : 1.0;
    EXPECT_EQ(v.ExptScale, 3.0 * k);
    EXPECT_EQ(f.ws.traces.stacked[0].scale, 1.0 * k);
    EXPECT_EQ(f.ws.traces.stacked[2].scale, 5.0 * k);
    EXPECT_EQ(trace_scales(v), (std::vector<double>{1.0, 7.0 * k, 1.0}));
    EXPECT_EQ(v.SimScale, 1.0);
  }

  // An active index outside the list of 2D traces scales the rest all the same.
  DisplayFixture f;
  // The active index 5 lies outside a one-entry list, so only ExptScale changes (default 1.0 x
  // 0.5).
  f.ws.display.active_trace = 5;
  f.ws.display.traces_2d = {{3, 1.0}};
  scale_expt(f.ws, 0.5);
  EXPECT_EQ(f.ws.display.ExptScale, 0.5);
  EXPECT_EQ(trace_scales(f.ws.display), std::vector<double>{1.0});
}

TEST(Stacked2d, PicksJoinTheListUpTo32AndTheActiveOneFollows)
{
  DisplayFixture f;
  auto& v = f.ws.display;
  f.ws.data.Display2D = 1;
  v.ExptScale = 4.0;
  // Row 0 is a row like any other.
  EXPECT_TRUE(pick_2d_trace(f.ws, 0));
  ASSERT_EQ(v.traces_2d.size(), 1u);
  EXPECT_EQ(v.traces_2d[0].index, 0);
  EXPECT_EQ(v.traces_2d[0].scale, 4.0);
  EXPECT_EQ(v.active_trace, 0);
  for (std::int32_t k = 1; k < 32; ++k) EXPECT_TRUE(pick_2d_trace(f.ws, 10 * k));
  ASSERT_EQ(v.traces_2d.size(), 32u);
  EXPECT_EQ(v.active_trace, 31);
  EXPECT_EQ(v.traces_2d[31].index, 310);

  // The 33rd is refused and changes nothing; a trace already listed only becomes active.
  f.platform.status_text.clear();
  // The 33rd distinct row is refused with status text, and the list and active index stay.
  EXPECT_FALSE(pick_2d_trace(f.ws, 7));
  EXPECT_EQ(v.traces_2d.size(), 32u);
  EXPECT_EQ(v.active_trace, 31);
  EXPECT_FALSE(f.platform.status_text.empty());
  // Row 50 was the sixth pick, so picking it again only makes index 5 active.
  EXPECT_TRUE(pick_2d_trace(f.ws, 50));
  EXPECT_EQ(v.traces_2d.size(), 32u);
  EXPECT_EQ(v.active_trace, 5);

  // Expt shift walks the active trace and Expt +/- scales that one alone among the 2D traces.
  shift_expt(f.ws, -10);
  EXPECT_EQ(v.active_trace, 4);
  // Only the active 2D trace doubles (4.0 to 8.0), along with ExptScale, which is why the pick
  // after clearing starts at 8.0.
  scale_expt(f.ws, 2.0);
  EXPECT_EQ(v.traces_2d[4].scale, 8.0);
  EXPECT_EQ(v.traces_2d[5].scale, 4.0);
  // A trace picked after the scale change starts at the new experimental scale.
  v.clear_2d_traces();
  EXPECT_TRUE(pick_2d_trace(f.ws, 3));
  EXPECT_EQ(v.traces_2d[0].scale, 8.0);
  EXPECT_EQ(v.active_trace, 0);
}

TEST(FitVertical, ScaleFromTheTallestValueAboveZero)
{
  struct Case {
    const char* name;
    std::vector<std::int32_t> values;
    double room;
    std::optional<double> scale;
  } cases[] = {
    {"a deeper negative point does not count", {0, 5, -100, 40, 3}, 200.0, 0.9 * 200.0 / 40.0},
    {"one point", {7}, 100.0, 90.0 / 7.0},
    {"the largest 32-bit value", {int32_max}, 500.0, 450.0 / int32_max},
    {"nothing above zero", {-5, -1, 0}, 100.0, std::nullopt},
    {"no points", {}, 100.0, std::nullopt},
    {"no room", {10}, 0.0, std::nullopt},
    {"negative room", {10}, -5.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scale = fit_scale(c.values, c.room);
    ASSERT_EQ(scale.has_value(), c.scale.has_value());
    if (scale) {
      EXPECT_DOUBLE_EQ(*scale, *c.scale);
    }
  }
}

TEST(FitVertical, FillsTheRoomAboveTheBaseLineFromTheDisplayedPointsOnly)
{
  struct Case {
    const char* name;
    double plot_height;
    bool integrals;
    double room;  // plot height - offset (with the integral raise) - 80 r
  } cases[] = {
    {"last screen plot", 500.0, false, 500.0 - 100.0 - 160.0},
    {"integrals lift the base line", 500.0, true, 500.0 - 120.0 - 160.0},
    {"before the first drawing: the view height", 0.0, false, 600.0 - 100.0 - 160.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayFixture f;
    auto& v = f.ws.display;
    // Points 10 … 20 are shown; the tallest of them holds 200 (the spectrum's largest is 630).
    v.PlotLeftHz = DisplayFixture::left_hz - 10 * DisplayFixture::hz_per_point;
    v.PlotRightHz = DisplayFixture::left_hz - 20 * DisplayFixture::hz_per_point;
    v.plot_height = c.plot_height;
    v.view_height = 600.0;
    v.ExptScale = 3.0;
    f.ws.traces.stacked[1].scale = 2.0;
    f.ws.plot.integrals = c.integrals ? 1 : 0;
    if (c.integrals) f.ws.integrals.entries.push_back({});
    const int redraws = f.platform.redraws;
    fit_vertical(f.ws);
    // In the first case the room is 240, so the scale is 0.9 x 240 / 200 = 1.08. The stacked trace
    // changes by the same ratio to ExptScale, from 2.0 to 2.0 x 1.08 / 3.0.
    const double scale = 0.9 * c.room / 200.0;
    EXPECT_DOUBLE_EQ(v.ExptScale, scale);
    EXPECT_DOUBLE_EQ(f.ws.traces.stacked[1].scale, 2.0 * scale / 3.0) << "stacked traces keep their proportion";
    // The base line offset stays at its start value of 100.
    EXPECT_EQ(v.ExptOffset, 100);
    EXPECT_GT(f.platform.redraws, redraws);
    EXPECT_TRUE(f.platform.messages().empty());
  }
}

TEST(FitVertical, RefusalsLeaveTheScale)
{
  {
    DisplayFixture f;
    // Without SpecRe the call refuses with an error and leaves ExptScale.
    f.ws.data.SpecRe.release();
    f.ws.display.ExptScale = 3.0;
    fit_vertical(f.ws);
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"You must read a data set first!"});
    EXPECT_EQ(f.ws.display.ExptScale, 3.0);
  }
  {
    DisplayFixture f;
    // On the map it refuses with an information message instead.
    f.ws.data.Display2D = 1;
    f.ws.display.ExptScale = 3.0;
    fit_vertical(f.ws);
    EXPECT_EQ(f.platform.messages(Icon::information),
              std::vector<std::string>{"This feature is currently only available in 1D mode"});
    EXPECT_EQ(f.ws.display.ExptScale, 3.0);
  }
  struct Case {
    const char* name;
    double left_hz;
    double right_hz;
  } regions[] = {
    {"only the first point, which holds 0", 2000.0, 1999.8},
    {"right of the spectrum", 1000.0, 900.0},
    {"no width", 1990.0, 1990.0},
  };
  for (const auto& c : regions) {
    SCOPED_TRACE(c.name);
    DisplayFixture f;
    f.ws.display.PlotLeftHz = c.left_hz;
    f.ws.display.PlotRightHz = c.right_hz;
    f.ws.display.ExptScale = 3.0;
    fit_vertical(f.ws);
    EXPECT_EQ(f.ws.display.ExptScale, 3.0);
    EXPECT_EQ(f.platform.status_text, "Nothing above the base line to fit in the displayed region");
    EXPECT_TRUE(f.platform.messages().empty());
  }
}

TEST(Scales, SimulatedScaleStaysWhileTheMapIsShown)
{
  for (const std::uint16_t display_2d : {0, 1, 2}) {
    SCOPED_TRACE(display_2d);
    DisplayFixture f;
    f.ws.data.Display2D = display_2d;
    f.ws.display.SimScale = 4.0;
    scale_sim(f.ws, 0.5);
    // The simulated scale stays only when Display2D is 1; unlike scale_expt, value 2 still scales.
    EXPECT_EQ(f.ws.display.SimScale, display_2d == 1 ? 4.0 : 2.0);
    EXPECT_EQ(f.ws.display.ExptScale, 1.0);
  }
}

TEST(Offsets, ShiftMovesTheActive2DTraceWhileItCan)
{
  struct Case {
    const char* what;
    std::uint16_t display_2d;
    std::int32_t active, count, step;
    std::int32_t active_after, offset_after;
  } cases[] = {
    {"1D up", 0, 1, 3, 10, 1, 110},
    {"1D down", 0, 1, 3, -10, 1, 90},
    {"map, up from the middle", 1, 1, 3, 10, 2, 100},
    {"map, up from the last trace", 1, 2, 3, 10, 2, 110},
    {"map, down from the middle", 1, 1, 3, -10, 0, 100},
    {"map, down from the first trace", 1, 0, 3, -10, 0, 90},
    {"map without traces", 1, 0, 0, 10, 0, 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    f.ws.data.Display2D = c.display_2d;
    f.ws.display.active_trace = c.active;
    f.ws.display.traces_2d.resize(static_cast<std::size_t>(c.count));
    // On the map with traces, the step's sign moves the active index by one and the offset is
    // kept. At the first or last trace, in 1D, or with no traces, the step adds to ExptOffset
    // (start 100).
    shift_expt(f.ws, c.step);
    EXPECT_EQ(f.ws.display.active_trace, c.active_after);
    EXPECT_EQ(f.ws.display.ExptOffset, c.offset_after);
  }
}

TEST(Offsets, ShiftsSaturate)
{
  DisplayFixture f;
  f.ws.display.ExptOffset = int32_max - 5;
  f.ws.display.SimOffset = int32_min + 5;
  // Offsets clamp at the 32-bit limits instead of wrapping, and a later step back moves away from
  // the limit normally.
  shift_expt(f.ws, 10);
  shift_sim(f.ws, -10);
  EXPECT_EQ(f.ws.display.ExptOffset, int32_max);
  EXPECT_EQ(f.ws.display.SimOffset, int32_min);
  shift_sim(f.ws, 10);
  EXPECT_EQ(f.ws.display.SimOffset, int32_min + 10);
}

TEST(StackedTraces, CopiesTakeScaleAndKTimesTheCurrentOffset)
{
  DisplayFixture f(4);
  f.fill_sim({7, -7, 9, 1});
  f.ws.display.ExptScale = 0.25;
  f.ws.display.SimScale = 0.75;
  f.ws.display.ExptOffset = 30;  // changed since the start value of 100

  // A copy takes ExptScale or SimScale, and its offset is the trace number times ExptOffset: 3 x
  // 30 = 90, and 4 x 30 = 120 for the simulated copy.
  copy_expt_to_trace(f.ws, 3);
  copy_sim_to_trace(f.ws, 4);
  const auto& t3 = f.ws.traces.stacked[1];
  const auto& t4 = f.ws.traces.stacked[2];
  EXPECT_EQ(f.trace(3), (std::vector<std::int32_t>{0, 10, 20, 30}));
  EXPECT_EQ(t3.scale, 0.25);
  EXPECT_EQ(t3.offset, 90);
  EXPECT_EQ(f.trace(4), (std::vector<std::int32_t>{7, -7, 9, 1}));
  EXPECT_EQ(t4.scale, 0.75);
  EXPECT_EQ(t4.offset, 120);  // the experimental offset, for a simulated copy too
  EXPECT_FALSE(f.ws.traces.stacked[0].points.present());

  // A second copy replaces the first, taking the spectrum as it is now.
  f.ws.data.SpecRe[0] = -5;
  // The copy replaces both points and scale, so trace #4 now carries ExptScale.
  copy_expt_to_trace(f.ws, 4);
  EXPECT_EQ(f.trace(4), (std::vector<std::int32_t>{-5, 10, 20, 30}));
  EXPECT_EQ(t4.scale, 0.25);

  f.ws.display.ExptOffset = int32_max / 2;
  // 3 x (int32_max / 2) overflows, so the offset saturates at int32_max.
  copy_expt_to_trace(f.ws, 3);
  EXPECT_EQ(t3.offset, int32_max);

  delete_trace(f.ws, 3);
  EXPECT_FALSE(t3.points.present());
  EXPECT_TRUE(t4.points.present());

  // Only #2 to #4 exist.
  for (const int k : {1, 5}) {
    copy_expt_to_trace(f.ws, k);
    copy_sim_to_trace(f.ws, k);
    delete_trace(f.ws, k);
  }
  EXPECT_TRUE(t4.points.present());
  EXPECT_FALSE(t3.points.present());
}

TEST(StackedTraces, AddSimulatedTruncatesEachProductAndSaturates)
{
  DisplayFixture f(6);
  f.fill_sim({3, -3, 5, 1, 2, 2});
  copy_sim_to_trace(f.ws, 2);  // 3 -3 5 1 2 2
  f.ws.traces.stacked[0].points[4] = int32_max;
  f.ws.traces.stacked[0].points[5] = int32_min;
  f.ws.data.SimSpec[5] = -2;
  f.ws.display.AddFactor = 0.5;
  // Each point gains trunc(AddFactor x sim), and the sum saturates. Point 0 is 3 + trunc(1.5) = 4,
  // point 4 saturates at the maximum, and point 5 saturates at the minimum.
  add_sim_to_trace2(f.ws);
  // trunc(1.5) = 1, trunc(-1.5) = -1, trunc(2.5) = 2, trunc(0.5) = 0.
  EXPECT_EQ(f.trace(2), (std::vector<std::int32_t>{4, -4, 7, 1, int32_max, int32_min}));
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(StackedTraces, AddFactorTakesOnlyNumbers)
{
  DisplayFixture f;
  // Any finite factor is accepted, negatives included; NaN and infinity are refused and keep the
  // last value.
  EXPECT_TRUE(set_add_factor(f.ws, -0.25));
  EXPECT_EQ(f.ws.display.AddFactor, -0.25);
  EXPECT_FALSE(set_add_factor(f.ws, std::nan("")));
  EXPECT_FALSE(set_add_factor(f.ws, INFINITY));
  EXPECT_EQ(f.ws.display.AddFactor, -0.25);
}

TEST(StackedTraces, SubtractTrace2FromTheSpectrum)
{
  DisplayFixture f(4);
  copy_expt_to_trace(f.ws, 2);  // 0 10 20 30
  f.ws.traces.stacked[0].points[1] = 4;
  f.ws.traces.stacked[0].points[2] = -int32_max;
  f.ws.data.SpecRe[2] = 5;
  // Subtraction is SpecRe[i] - trace2[i] with saturation: 10 - 4 = 6, and 5 - (-int32_max) clamps
  // to int32_max.
  subtract_trace2(f.ws);
  EXPECT_EQ(f.head(f.ws.data.SpecRe, 4), (std::vector<std::int32_t>{0, 6, int32_max, 0}));
  EXPECT_EQ(f.platform.status_text, "");
}

TEST(StackedTraces, SubtractSavesTheProcessedDataWithAutoSave)
{
  for (const int auto_save : {0, 1}) {
    SCOPED_TRACE(auto_save);
    DisplayFixture f(4);
    const auto dir = f.tmp / "ds";
    std::filesystem::create_directories(dir);
    f.ws.data.DataDir = dir.string() + "/";
    f.ws.live.auto_save = auto_save;
    copy_expt_to_trace(f.ws, 2);
    subtract_trace2(f.ws);
    // With auto save on, the result is written as 1D_real into DataDir and the status line says
    // so; with it off, no file and no status.
    EXPECT_EQ(std::filesystem::exists(dir / "1D_real"), auto_save == 1);
    EXPECT_EQ(f.platform.status_text, auto_save ? "Processed data saved to disk" : "");
  }
}

TEST(StackedTraces, ArithmeticIsRefusedWithoutItsArrays)
{
  enum class Op { add, subtract, copy_sim, copy_expt };
  struct Case {
    const char* what;
    bool spectrum, sim, trace2;
    bool trace2_other_size;
    Op op;
    const char* message;
  } cases[] = {
    {"add without simulated spectrum", true, false, true, false, Op::add, "No simulated spectrum to add"},
    {"add without trace #2", true, true, false, false, Op::add, "Trace #2 is empty: copy a spectrum to it first"},
    {"add to a trace of another size", true, true, true, true, Op::add,
     "Trace #2 and the spectrum differ in size: copy the spectrum to #2 again"},
    {"subtract without trace #2", true, true, false, false, Op::subtract,
     "Trace #2 is empty: copy a spectrum to it first"},
    {"subtract without spectrum", false, true, true, false, Op::subtract, "No experimental data to subtract from"},
    {"subtract a trace of another size", true, true, true, true, Op::subtract,
     "Trace #2 and the spectrum differ in size: copy the spectrum to #2 again"},
    {"copy simulated without simulated spectrum", true, false, true, false, Op::copy_sim,
     "No simulated spectrum to copy"},
    {"copy experimental without spectrum", false, true, true, false, Op::copy_expt, "No experimental data to copy"},
  };
  // Each refusal shows exactly one error, leaves trace #2's points and offset and the spectrum as
  // they were, and, even with auto save on, sets no status text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f(4);
    f.ws.live.auto_save = 1;
    f.fill_sim({1, 2, 3, 4});
    auto& t2 = f.ws.traces.stacked[0];
    if (c.trace2) {
      allocate_checked(f.ws, t2.points, c.trace2_other_size ? 8 : 4);
      t2.points[0] = 99;
      t2.offset = 77;
    }
    if (!c.sim) f.ws.data.SimSpec.release();
    if (!c.spectrum) free_spectrum_arrays(f.ws.data);
    switch (c.op) {
      case Op::add: add_sim_to_trace2(f.ws); break;
      case Op::subtract: subtract_trace2(f.ws); break;
      case Op::copy_sim: copy_sim_to_trace(f.ws, 2); break;
      case Op::copy_expt: copy_expt_to_trace(f.ws, 2); break;
    }
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{c.message});
    EXPECT_EQ(t2.points.present(), c.trace2);
    if (c.trace2) {
      EXPECT_EQ(t2.points[0], 99);
      EXPECT_EQ(t2.offset, 77);
    }
    if (c.spectrum) {
      EXPECT_EQ(f.head(f.ws.data.SpecRe, 4), (std::vector<std::int32_t>{0, 10, 20, 30}));
    }
    EXPECT_EQ(f.platform.status_text, "");
  }
}

TEST(Inset, CopyToBoxRefusesInOrder)
{
  struct Case {
    const char* what;
    bool spectrum;
    std::uint16_t cursors;
    std::uint16_t display_2d;
    Icon icon;
    const char* message;
  } cases[] = {
    {"no spectrum", false, 1, 1, Icon::error, "No data!"},
    {"one cursor", true, 1, 1, Icon::error, "Please define region with cursors first"},
    {"2D map", true, 2, 1, Icon::information, "This feature is currently only available in 1D mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f;
    // Checks run in order: spectrum first, then two cursors, then 1D mode. The first case fails
    // all three but reports only "No data!".
    if (!c.spectrum) free_spectrum_arrays(f.ws.data);
    f.set_cursors(c.cursors, 1800.0, 1900.0);
    f.ws.data.Display2D = c.display_2d;
    EXPECT_FALSE(copy_to_inset(f.ws));
    EXPECT_EQ(f.platform.messages(c.icon), std::vector<std::string>{c.message});
    EXPECT_EQ(f.platform.messages().size(), 1u);
    // A refusal keeps the cursors and shows no inset.
    EXPECT_EQ(f.ws.display.CursorCount, c.cursors);
    EXPECT_FALSE(f.ws.traces.inset.present);
    EXPECT_EQ(f.ws.display.ShowInset, 0);
  }
}

TEST(Inset, CopyToBoxKeepsTheCursorsInTheOrderSet)
{
  DisplayFixture f;
  f.ws.display.ExptScale = 0.125;
  // Unlike zoom, the inset keeps the clicks as given: the first click (1800) becomes InsetLeftHz
  // even though it is the smaller.
  f.set_cursors(2, 1800.0, 1900.0);  // set right to left
  EXPECT_TRUE(copy_to_inset(f.ws));
  const auto& inset = f.ws.traces.inset;
  EXPECT_TRUE(inset.present);
  EXPECT_EQ(inset.InsetLeftHz, 1800.0);
  EXPECT_EQ(inset.InsetRightHz, 1900.0);
  EXPECT_EQ(inset.scale, 0.125);
  EXPECT_EQ(f.ws.display.ShowInset, 1);
  EXPECT_EQ(f.ws.display.CursorCount, 0);
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(ReferenceTraces, CopyTakesTheF2ScaleForEitherAxis)
{
  for (const RefAxis axis : {RefAxis::f2, RefAxis::f1}) {
    SCOPED_TRACE(axis == RefAxis::f2 ? "F2" : "F1");
    DisplayFixture f(8);
    f.ws.display.ExptScale = 3.0;
    copy_expt_to_2d_ref(f.ws, axis);
    const auto& ref = axis == RefAxis::f2 ? f.ws.traces.ref_f2 : f.ws.traces.ref_f1;
    const auto& other = axis == RefAxis::f2 ? f.ws.traces.ref_f1 : f.ws.traces.ref_f2;
    EXPECT_EQ(f.head(ref.points, 8), (std::vector<std::int32_t>{0, 10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(ref.count, 8);
    // The reference trace's scale is expected to be half of ExptScale (3.0 gives 1.5), with its
    // position and spacing taken from F2.
    EXPECT_EQ(ref.scale, 1.5);
    EXPECT_EQ(ref.left_hz, 2000.0);
    EXPECT_EQ(ref.hz_per_point, 0.5);
    EXPECT_FALSE(other.points.present());
  }

  DisplayFixture f;
  copy_expt_to_2d_ref(f.ws, RefAxis::f1);
  free_spectrum_arrays(f.ws.data);
  // Without a spectrum the copy is refused and the earlier reference trace is kept.
  copy_expt_to_2d_ref(f.ws, RefAxis::f1);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"No experimental data to copy"});
  EXPECT_TRUE(f.ws.traces.ref_f1.points.present());  // the earlier copy stays
}

TEST(StackPanel, EachCodeActsOnItsTrace)
{
  // Field readings: scales of #2..#4, offsets of #2..#4, inset scale.
  struct State {
    std::array<double, 3> scales;
    std::array<std::int32_t, 3> offsets;
    double inset;
    bool operator==(const State&) const = default;
  };
  const State start{{1.0, 2.0, 4.0}, {200, 300, 400}, 8.0};
  struct Case {
    int code;
    State after;
  } cases[] = {
    {stack_trace2_larger, {{2.0, 2.0, 4.0}, {200, 300, 400}, 8.0}},
    {stack_trace2_smaller, {{0.5, 2.0, 4.0}, {200, 300, 400}, 8.0}},
    {stack_trace3_larger, {{1.0, 4.0, 4.0}, {200, 300, 400}, 8.0}},
    {stack_trace3_smaller, {{1.0, 1.0, 4.0}, {200, 300, 400}, 8.0}},
    {stack_trace4_larger, {{1.0, 2.0, 8.0}, {200, 300, 400}, 8.0}},
    {stack_trace4_smaller, {{1.0, 2.0, 2.0}, {200, 300, 400}, 8.0}},
    {stack_trace2_up, {{1.0, 2.0, 4.0}, {205, 300, 400}, 8.0}},
    {stack_trace2_down, {{1.0, 2.0, 4.0}, {195, 300, 400}, 8.0}},
    {stack_trace3_up, {{1.0, 2.0, 4.0}, {200, 305, 400}, 8.0}},
    {stack_trace3_down, {{1.0, 2.0, 4.0}, {200, 295, 400}, 8.0}},
    {stack_trace4_up, {{1.0, 2.0, 4.0}, {200, 300, 405}, 8.0}},
    {stack_trace4_down, {{1.0, 2.0, 4.0}, {200, 300, 395}, 8.0}},
    {stack_inset_times_2, {{1.0, 2.0, 4.0}, {200, 300, 400}, 16.0}},
    {stack_inset_divide_2, {{1.0, 2.0, 4.0}, {200, 300, 400}, 4.0}},
    {stack_inset_times_10, {{1.0, 2.0, 4.0}, {200, 300, 400}, 80.0}},
    {stack_inset_divide_10, {{1.0, 2.0, 4.0}, {200, 300, 400}, 0.8}},
    {stack_inset_reset, {{1.0, 2.0, 4.0}, {200, 300, 400}, 0.375}},
    {stack_all_larger, {{2.0, 4.0, 8.0}, {200, 300, 400}, 8.0}},
    {stack_all_smaller, {{0.5, 1.0, 2.0}, {200, 300, 400}, 8.0}},
    {0, start},
    {20, start},
    {99, start},
  };
  // Larger and smaller double or halve one trace scale, up and down move one offset by 5, and the
  // inset codes multiply or divide by 2 or 10. Reset sets the inset scale to ExptScale (0.375),
  // and the all codes scale all three traces. Unknown codes change nothing and do not redraw;
  // every other code redraws once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    DisplayFixture f;
    auto& st = f.ws.traces.stacked;
    f.ws.display.ExptScale = 0.375;
    for (std::size_t k = 0; k < 3; ++k) {
      st[k].scale = start.scales[k];
      st[k].offset = start.offsets[k];
    }
    f.ws.traces.inset.scale = start.inset;
    stack_panel_step(f.ws, c.code);
    const State after{{st[0].scale, st[1].scale, st[2].scale}, {st[0].offset, st[1].offset, st[2].offset},
                      f.ws.traces.inset.scale};
    EXPECT_EQ(after.scales, c.after.scales);
    EXPECT_EQ(after.offsets, c.after.offsets);
    EXPECT_DOUBLE_EQ(after.inset, c.after.inset);
    EXPECT_EQ(f.ws.display.ExptScale, 0.375);
    EXPECT_EQ(f.platform.redraws, c.after == start ? 0 : 1);
  }
}

TEST(DumpXY, FullSpectrumLeavesOutTheLastPoint)
{
  DisplayFixture f(64);
  show_full(f.ws);
  const auto path = f.tmp / "full.txt";
  // The full region covers 64 points but the last point is not written, so 63 lines. Hz has three
  // decimals and values appear divided by 1000: point 62 holds 620 and reads 0.620.
  EXPECT_EQ(dump_xy(f.ws, path), 63);
  const auto lines = lines_of(test::read_text(path));
  ASSERT_EQ(lines.size(), 63u);
  EXPECT_EQ(lines.front(), "    2000.000           0.000");
  EXPECT_EQ(lines[1], "    1999.500           0.010");
  EXPECT_EQ(lines.back(), "    1969.000           0.620");
}

TEST(DumpXY, FullSpectrumOfARealScaleToo)
{
  // 10 ppm at 500 MHz over 4096 points: the right end lies 4094.9999999999995 points in.
  DisplayFixture f(4096);
  auto& d = f.ws.data;
  d.F2Data.SW = 10.0;
  d.F2Data.SF = d.F2Data.SFO1 = 500.0;
  d.F2LeftHz = 10.0 * 500.0 / 2.0;
  d.F2HzPerPoint = 10.0 * 500.0 / 4095.0;
  show_full(f.ws);
  EXPECT_EQ(dump_xy(f.ws, f.tmp / "xy.txt"), 4095);
  EXPECT_EQ(lines_of(test::read_text(f.tmp / "xy.txt")).back(), "   -2498.779          40.940");
}

TEST(DumpXY, WritesTheDisplayedRegionClampedToTheSpectrum)
{
  struct Case {
    const char* what;
    double left_hz, right_hz;
    int lines;
    const char* first;
  } cases[] = {
    {"inside", 1995.2, 1990.0, 11, "    1995.500           0.090"},  // points 9 to 19 (truncated)
    {"beyond both ends", 9000.0, -9000.0, 63, "    2000.000           0.000"},
    {"right of the spectrum", 1000.0, 900.0, 0, nullptr},
    {"region turned over", 1990.0, 1995.0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayFixture f(64);
    f.ws.display.PlotLeftHz = c.left_hz;
    f.ws.display.PlotRightHz = c.right_hz;
    const auto path = f.tmp / "xy.txt";
    EXPECT_EQ(dump_xy(f.ws, path), c.lines);
    const auto lines = lines_of(test::read_text(path));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lines));
    if (c.first) {
      EXPECT_EQ(lines.front(), c.first);
    }
  }
}

TEST(DumpXY, AsksForTheFileAndReportsFailures)
{
  DisplayFixture f(8);
  // The save dialog starts in the folder stored under "Default Folder".
  f.store.write({{"Default Folder", (f.tmp / "home").string()}});
  show_full(f.ws);

  // Cancel writes nothing.
  EXPECT_EQ(dump_xy(f.ws), -1);
  ASSERT_EQ(f.platform.file_choices.size(), 1u);
  const auto& choice = f.platform.file_choices[0];
  EXPECT_EQ(choice.title, "Dump X,Y Pairs As:");
  EXPECT_EQ(choice.filter, "Text files (*.txt)");
  EXPECT_EQ(choice.start_folder, (f.tmp / "home").string());
  EXPECT_TRUE(choice.save);

  f.platform.files.push_back((f.tmp / "chosen.txt").string());
  // The queued name is taken, and 8 points give 7 lines, the last point being left out.
  EXPECT_EQ(dump_xy(f.ws), 7);
  EXPECT_EQ(lines_of(test::read_text(f.tmp / "chosen.txt")).size(), 7u);

  f.platform.files.push_back((f.tmp / "no such folder" / "xy.txt").string());
  // A path that cannot be opened gives -1 and one message.
  EXPECT_EQ(dump_xy(f.ws), -1);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Cannot open file for X,Y data points!"});

  free_spectrum_arrays(f.ws.data);
  // Without spectrum data the call refuses before creating the file.
  EXPECT_EQ(dump_xy(f.ws, f.tmp / "empty.txt"), -1);
  EXPECT_TRUE(f.platform.saw_message("No data!"));
  EXPECT_FALSE(std::filesystem::exists(f.tmp / "empty.txt"));
}

} // namespace
} // namespace vt
