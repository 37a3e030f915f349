/*
 * Tests peak picking, peak lookups, integrals, the peak and integral list files, and calibration,
 * all on a small synthetic 1D spectrum. The fixtures put point i at 100 - i Hz, so each expected
 * frequency can be read straight from a point index. IntegralFixture fills y[i] = i + 1 so that
 * sums have closed forms, and CalibrationFixture adds a leaning peak and a data folder. Each test
 * builds a fresh fixture and sets the display region, thresholds, cursors or scripted prompt
 * answers on the workspace. It then calls one function and checks the workspace, the written files
 * and the platform calls and messages the fixture records.
 */
#include "proc1d/measure.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// A spectrum of n points with point i at 100 - i Hz (1 Hz per point), SF = SFO1 = 500 MHz, the
// whole of it displayed. Peak thresholds: rise > 10, value > 100.
struct MeasureFixture : WorkspaceFixture {
  // With the default n = 100 the points run from 100 Hz down to 1 Hz. SW is set so that SW times
  // SF is n - 1 Hz, the span from the first point to the last; expect_calibrated relies on this
  // value.
  explicit MeasureFixture(std::size_t n = 100)
  {
    auto& d = ws.data;
    d.F2Data.SI = static_cast<std::int32_t>(n);
    d.F2Data.SF = d.F2Proc.SF = 500.0;
    d.F2Data.SFO1 = d.F2Proc.SFO1 = 500.0;
    d.F2Data.SW = d.F2Proc.SW = static_cast<double>(n - 1) / 500.0;
    d.F2LeftHz = 100.0;
    d.F2HzPerPoint = 1.0;
    // The arrays are allocated after SI and the scale are set; tests then write single values into
    // SpecRe through y() and put().
    alloc_spectrum_arrays(ws);
    // These four values give the thresholds named above: a rise must exceed trunc(2 * 50 * 0.1) =
    // 10, and a value must exceed 1000 * 0.1 = 100.
    d.noise_level = 50;
    d.spectrum_max = 1000.0;
    ws.proc.peak_noise_threshold = 0.1;
    ws.proc.peak_min_intensity = 0.1;
    // Left 100 Hz and right 100 - 99 = 1 Hz cover every point of the default spectrum.
    ws.display.PlotLeftHz = 100.0;
    ws.display.PlotRightHz = 100.0 - static_cast<double>(n - 1);
  }
  // Returns a reference into SpecRe, so a test can assign to a single point.
  std::int32_t& y(std::size_t i) { return ws.data.SpecRe[i]; }
  // Values around point i: values[0] goes to i - values.size() / 2.
  void put(std::size_t i, std::vector<std::int32_t> values)
  {
    // With five values centred on 50, first is 48 and the values land on points 48..52; with three
    // values they land on 49..51. i must be at least values.size() / 2, because the subtraction is
    // unsigned.
    const std::size_t first = i - values.size() / 2;
    for (std::size_t k = 0; k < values.size(); ++k) y(first + k) = values[k];
  }
  std::vector<double> peaks() const
  {
    // Slots up to count are returned even when they hold 0.0, so an empty but counted slot still
    // shows in the result.
    return {ws.peaks.hz.begin(), ws.peaks.hz.begin() + ws.peaks.count};
  }
  void set_peaks(std::vector<double> values)
  {
    // The list is cleared first, so no earlier slot survives past the copied values; values must
    // fit in the slot array.
    ws.peaks.clear();
    std::copy(values.begin(), values.end(), ws.peaks.hz.begin());
    ws.peaks.count = static_cast<std::int32_t>(values.size());
  }
  std::filesystem::path scratch()
  {
    // The folder is only named in the "Scratch Folder" setting; the list writers put peaks.lst and
    // integ.lst there.
    const auto dir = tmp / "scratch" / "lists";
    store.write({{"Scratch Folder", dir.string()}});
    return dir;
  }
};

TEST(PeakInterpolation, VertexOfTheParabola)
{
  // A symmetric peak lands exactly on its point; an asymmetric one leans towards the larger
  // neighbour by 0.5 (y- - y+) / (y- - 2 y0 + y+) points.
  const std::vector<std::int32_t> symmetric{500, 1000, 500};
  // The frequency argument belongs to values[0], and the result is that frequency minus (index +
  // shift) times the spacing: 100 - (1 + 0) * 0.5 = 99.5.
  EXPECT_EQ(interpolate_peak(symmetric, 1, 100.0, 0.5), 99.5);
  const std::vector<std::int32_t> negative{-300, -900, -300};
  // A negative extremum is interpolated the same way: -20 - 1 * 2 = -22.
  EXPECT_EQ(interpolate_peak(negative, 1, -20.0, 2.0), -22.0);
  const std::vector<std::int32_t> leaning{600, 1000, 200};
  // The denominator is 600 - 2000 + 200 = -1200, so the shift is 0.5 * 400 / -1200 = -1/6. The
  // vertex lands at 100 - 5/6 Hz, towards the larger left neighbour.
  const double shift = 0.5 * (600 - 200) / (600.0 - 2000.0 + 200.0);  // -1/6 point
  EXPECT_NEAR(interpolate_peak(leaning, 1, 100.0, 1.0), 100.0 - (1.0 + shift), 1e-9);
  const std::vector<std::int32_t> straight{100, 200, 300};
  // Three points on a line give a zero denominator (100 - 400 + 300); the function returns -1e20
  // instead of a frequency.
  EXPECT_EQ(interpolate_peak(straight, 1, 100.0, 1.0), -1e20);
}

TEST(PickPeaks, ThresholdsAreStrictAndBothSignsCount)
{
  // Both rises must strictly exceed 10 and the value must exceed 100. The "negative neighbour"
  // case shows that a rise is taken against the neighbour's size: 1000 - 995 = 5.
  struct Case {
    const char* what;
    std::vector<std::int32_t> values;  // centred on point 50 (50 Hz)
    std::vector<double> expected;
  } cases[] = {
    {"symmetric positive", {0, 500, 1000, 500, 0}, {50.0}},
    {"symmetric negative", {0, -500, -1000, -500, 0}, {50.0}},
    {"flat top", {0, 1000, 1000, 1000, 0}, {}},
    {"rise equal to the threshold", {0, 990, 1000, 990, 0}, {}},
    {"rise just above the threshold", {0, 989, 1000, 989, 0}, {50.0}},
    {"rise above on the left only", {0, 989, 1000, 990, 0}, {}},
    {"rise above on the right only", {0, 990, 1000, 989, 0}, {}},
    {"value equal to the minimum", {0, 0, 100, 0, 0}, {}},
    {"value just above the minimum", {0, 0, 101, 0, 0}, {50.0}},
    {"negative neighbour counts by size", {0, -995, 1000, 0, 0}, {}},
  };
  // Each case gets a fresh fixture, so peaks picked in one case never carry into the next.
  for (const auto& c : cases) {
    MeasureFixture f;
    f.put(50, c.values);
    // pick_peaks returns the number of peaks in the list after picking.
    EXPECT_EQ(pick_peaks(f.ws), static_cast<std::int32_t>(c.expected.size())) << c.what;
    EXPECT_EQ(f.peaks(), c.expected) << c.what;
  }
}

TEST(PickPeaks, ThresholdsComeFromNoiseAndMaximum)
{
  MeasureFixture f;
  f.put(50, {0, 500, 1000, 500, 0});
  // With the noise level at 2500 the rise threshold becomes trunc(500.0) = 500, which the rise of
  // 500 does not exceed.
  f.ws.data.noise_level = 2500;  // rise must exceed trunc(2 * 2500 * 0.1) = 500
  EXPECT_EQ(pick_peaks(f.ws), 0);
  // 2499 gives trunc(499.8) = 499, so the rise now passes, and only the raised maximum still
  // blocks the peak.
  f.ws.data.noise_level = 2499;
  f.ws.data.spectrum_max = 10000.0;  // value must exceed 1000
  EXPECT_EQ(pick_peaks(f.ws), 0);
  // 9999 * 0.1 = 999.9, which the value 1000 exceeds.
  f.ws.data.spectrum_max = 9999.0;
  EXPECT_EQ(pick_peaks(f.ws), 1);
}

TEST(PickPeaks, OnlyInsideTheDisplayedRegion)
{
  MeasureFixture f;
  // The peaks sit at 80, 50 and 20 Hz.
  for (std::size_t i : {20u, 50u, 80u}) f.put(i, {500, 1000, 500});
  // Region from point 20 to point 80: its end points are never candidates.
  for (auto [left, right] : {std::pair{80.0, 20.0}, std::pair{20.0, 80.0}}) {
    f.ws.display.PlotLeftHz = left;
    f.ws.display.PlotRightHz = right;
    f.ws.peaks.clear();
    pick_peaks(f.ws);
    EXPECT_EQ(f.peaks(), std::vector<double>{50.0}) << left << " " << right;
  }
  // Widening the region by one Hz on each side brings the peaks at 80 and 20 Hz inside; the list
  // comes out in descending order.
  f.ws.display.PlotLeftHz = 81.0;
  f.ws.display.PlotRightHz = 19.0;
  f.ws.peaks.clear();
  pick_peaks(f.ws);
  EXPECT_EQ(f.peaks(), (std::vector<double>{80.0, 50.0, 20.0}));
}

TEST(PickPeaks, RegionBeyondTheSpectrumStopsAtItsEnds)
{
  MeasureFixture f;
  // The peak at point 1 (99 Hz) has point 0 as its left neighbour; the peak at point 97 lies at 3
  // Hz.
  f.put(1, {500, 1000, 500});  // points 0..2
  f.put(97, {500, 1000, 500});  // points 96..98
  f.y(99) = 5000;  // the last point has no right neighbour and is never a peak
  // A region far beyond both ends is clipped to the spectrum; point 99 is excluded because it has
  // no right neighbour.
  f.ws.display.PlotLeftHz = 1e6;
  f.ws.display.PlotRightHz = -1e6;
  pick_peaks(f.ws);
  EXPECT_EQ(f.peaks(), (std::vector<double>{99.0, 3.0}));
}

TEST(PickPeaks, InterpolatedFrequencyOutsideItsPointsLeavesAnEmptySlot)
{
  // With a reversed point spacing no vertex lies between F(i+1) and F(i-1): the peak takes a
  // slot that stays empty but counted.
  MeasureFixture f;
  // A spacing of -1 Hz puts point i at 100 + i Hz, so the displayed region now runs from 100 to
  // 199 Hz.
  f.ws.data.F2HzPerPoint = -1.0;
  f.ws.display.PlotLeftHz = 100.0;
  f.ws.display.PlotRightHz = 199.0;
  f.put(50, {500, 1000, 500});
  EXPECT_EQ(pick_peaks(f.ws), 1);
  // The slot is counted but keeps the 0.0 a clear list holds.
  EXPECT_EQ(f.ws.peaks.hz[0], 0.0);
}

TEST(PickPeaks, PickingTwiceKeepsOneOfEachSortedDescending)
{
  MeasureFixture f;
  // Each peak leans towards its left neighbour (500 against 400), so its frequency lies off whole
  // Hz.
  for (std::size_t i : {70u, 30u, 50u}) f.put(i, {0, 500, 1000, 400, 0});
  pick_peaks(f.ws);
  const auto once = f.peaks();
  ASSERT_EQ(once.size(), 3u);
  EXPECT_GT(once[0], once[1]);
  EXPECT_GT(once[1], once[2]);
  // Picking again adds the same three peaks; duplicates are then marked and dropped, so the count
  // stays 3.
  EXPECT_EQ(pick_peaks(f.ws), 3);
  EXPECT_EQ(f.peaks(), once);
  // Slots beyond the count hold either the cleared 0.0 or the deleted mark.
  for (std::size_t k = 3; k < peak_slots; ++k) ASSERT_TRUE(f.ws.peaks.hz[k] == 0.0 || f.ws.peaks.hz[k] == peak_deleted_hz);
}

TEST(PickPeaks, FullListReportsTooManyPeaks)
{
  MeasureFixture f;
  for (std::size_t i : {20u, 30u, 40u, 50u, 60u}) f.put(i, {500, 1000, 500});
  std::vector<double> earlier;
  // The earlier peaks lie above every point of the spectrum, fill all slots but two, and sort
  // ahead of the new peaks.
  for (std::size_t k = 0; k + 2 < peak_slots; ++k) earlier.push_back(1e6 + static_cast<double>(k));
  f.set_peaks(earlier);
  // Two slots left: the first two peaks from the left fill them and picking stops there.
  EXPECT_EQ(pick_peaks(f.ws), static_cast<std::int32_t>(peak_slots));
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Too Many Peaks"});
  const auto all = f.peaks();
  // After the descending sort the earlier peaks stay first and the two new ones come last.
  EXPECT_EQ(all[all.size() - 2], 80.0);
  EXPECT_EQ(all[all.size() - 1], 70.0);

  // A full list gets nothing new.
  const auto before = f.peaks();
  // Even a narrower region adds nothing to a full list, and the error is reported a second time.
  f.ws.display.PlotLeftHz = 45.0;
  EXPECT_EQ(pick_peaks(f.ws), static_cast<std::int32_t>(peak_slots));
  EXPECT_EQ(f.peaks(), before);
  EXPECT_EQ(f.platform.messages(Icon::error).size(), 2u);
}

TEST(PickPeaks, ManyPeaksStopAtFourThousand)
{
  MeasureFixture f(9000);
  // Zeros lie between the odd points, so each odd point rises by 1000 on both sides and passes
  // both thresholds.
  for (std::size_t i = 1; i < 9000; i += 2) f.y(i) = 1000;  // 4499 peaks
  EXPECT_EQ(pick_peaks(f.ws), static_cast<std::int32_t>(peak_slots));
  EXPECT_TRUE(f.platform.saw_message("Too Many Peaks"));
  // Slot k holds point 2k + 1, so the first slot is 99 Hz and the last is point 2 * (peak_slots -
  // 1) + 1.
  EXPECT_EQ(f.ws.peaks.hz[0], 99.0);
  EXPECT_EQ(f.ws.peaks.hz[peak_slots - 1], 100.0 - 7999.0);
}

TEST(PickPeaksCommand, ReportsTheTotal)
{
  MeasureFixture f;
  f.put(50, {500, 1000, 500});
  // The same total is reported either way; only a set peaks_and_match also asks for one redraw.
  f.ws.display.peaks_and_match = 0;
  cmd_pick_peaks(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::information), std::vector<std::string>{"total picked peaks = 1"});
  EXPECT_EQ(f.platform.redraws, 0);
  f.ws.display.peaks_and_match = 1;
  cmd_pick_peaks(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::information).back(), "total picked peaks = 1");
  EXPECT_EQ(f.platform.redraws, 1);
}

TEST(PeakSlots, DuplicatesAreMarkedAndSortingDropsMarkedSlots)
{
  // The second 10.0 and 30.0 are marked as duplicates, and the existing mark stays. The values 0.0
  // and -5.0 are kept as real frequencies.
  std::vector<double> slots{10.0, 30.0, 10.0, peak_deleted_hz, 20.0, 30.0, 0.0, -5.0};
  remove_duplicate_peaks(slots);
  EXPECT_EQ(slots, (std::vector<double>{10.0, 30.0, peak_deleted_hz, peak_deleted_hz, 20.0, peak_deleted_hz, 0.0, -5.0}));
  // Sorting returns the number of unmarked slots (5), ordered descending with every marked slot
  // moved to the end.
  EXPECT_EQ(sort_peaks(slots), 5);
  EXPECT_EQ(slots, (std::vector<double>{30.0, 20.0, 10.0, 0.0, -5.0, peak_deleted_hz, peak_deleted_hz, peak_deleted_hz}));
}

TEST(ClearPeaksInRegion, KeepsPeaksOnTheLimits)
{
  MeasureFixture f;
  // Only the peaks strictly between 60 and 40 Hz (55.5 and 50) are removed; the limits themselves
  // stay.
  f.set_peaks({80.0, 60.0, 55.5, 50.0, 40.0, 20.0});
  f.ws.display.PlotLeftHz = 60.0;
  f.ws.display.PlotRightHz = 40.0;
  clear_peaks_in_region(f.ws);
  EXPECT_EQ(f.peaks(), (std::vector<double>{80.0, 60.0, 40.0, 20.0}));
  clear_peak_list(f.ws);
  EXPECT_EQ(f.ws.peaks.count, 0);
  EXPECT_EQ(f.ws.peaks.hz[0], 0.0);
}

TEST(FindPeakNear, WidensTheWindowAndScansByIndex)
{
  MeasureFixture f;
  f.put(45, {500, 1000, 500});   // 55 Hz
  f.put(52, {500, 1000, 500});   // 48 Hz
  f.put(70, {-500, -1000, -500});  // 30 Hz, negative: never found
  f.put(85, {50, 100, 50});      // 15 Hz, below the minimum
  // The search window grows from W/4 to W to 2W around f, here 1, 4 and 8 Hz. The first window
  // with a positive peak above the minimum decides.
  f.ws.proc.peak_search_width_hz = 4.0;
  struct Case {
    double f;
    double expected;
  } cases[] = {
    {48.5, 48.0},  // inside f +- 1
    {49.0, 48.0},  // f +- 1 reaches point 52
    {51.0, 55.0},  // first found in f +- 4 is the lower index, though 48 is closer
    {59.0, 55.0},  // f +- 4
    {62.0, 55.0},  // f +- 8
    {64.0, 64.0},  // nothing within f +- 8: f itself
    {30.0, 30.0},
    {15.0, 15.0},
  };
  // Within a window the scan runs by point index, so for 51 Hz the window 47..55 Hz finds point 45
  // (55 Hz) before point 52 (48 Hz). When no window has a peak, f itself is returned.
  for (const auto& c : cases) EXPECT_EQ(find_peak_near(f.ws, c.f), c.expected) << c.f;
}

TEST(FindNearestPeak, NearestWithinFiveWidthsLowerFrequencyOnATie)
{
  MeasureFixture f;
  f.put(40, {500, 1000, 500});  // 60 Hz
  f.put(60, {500, 1000, 500});  // 40 Hz
  f.put(75, {-500, -1000, -500});  // 25 Hz, negative
  // The window is five widths on each side, here +-12.5 Hz. A tie in distance goes to the lower
  // frequency, and 0.0 means no peak was found.
  f.ws.proc.peak_search_width_hz = 2.5;  // window +- 12.5 Hz
  struct Case {
    double f;
    double expected;
  } cases[] = {
    {50.0, 40.0},   // tie: the lower frequency
    {52.0, 60.0},
    {48.0, 40.0},
    {70.0, 60.0},   // only one side has a peak
    {29.0, 40.0},
    {26.0, 0.0},    // 40 Hz lies 14 Hz away; the negative peak does not count
    {120.0, 0.0},   // window beyond the spectrum
  };
  for (const auto& c : cases) EXPECT_EQ(find_nearest_peak(f.ws, c.f), c.expected) << c.f;
}

TEST(FindPeaks, WithoutSpectrumOrScale)
{
  MeasureFixture f;
  f.put(50, {500, 1000, 500});
  // With no point spacing, find_peak_near returns f, find_nearest_peak returns 0.0 and no peaks
  // are picked.
  f.ws.data.F2HzPerPoint = 0.0;
  EXPECT_EQ(find_peak_near(f.ws, 50.0), 50.0);
  EXPECT_EQ(find_nearest_peak(f.ws, 50.0), 0.0);
  EXPECT_EQ(pick_peaks(f.ws), 0);
  f.ws.data.F2HzPerPoint = 1.0;
  // Without spectrum arrays the three functions give the same answers as with no spacing.
  free_spectrum_arrays(f.ws.data);
  EXPECT_EQ(find_peak_near(f.ws, 50.0), 50.0);
  EXPECT_EQ(find_nearest_peak(f.ws, 50.0), 0.0);
  EXPECT_EQ(pick_peaks(f.ws), 0);
}

TEST(ListPeaks, WritesTheListAndShowsIt)
{
  MeasureFixture f;
  f.ws.data.DataFileName = "fid";
  // The absolute column is the intensity times this divisor: 0.5 * 4 = 2. The ppm column is Hz /
  // SF: 80 / 500 = 0.16.
  f.ws.proc.transform_divisor = 4.0;
  f.y(20) = 500;
  f.y(50) = -250;
  // The empty second slot keeps its number.
  f.set_peaks({80.0, 0.0, 50.0});
  const auto dir = f.scratch();
  EXPECT_EQ(list_peaks(f.ws), 2);
  const auto path = dir / "peaks.lst";
  EXPECT_EQ(test::read_text(path),
            "Veltrosan peak list for: \n fid \n\n"
            "peak #   freq. (Hz)    freq. (ppm)  intensity  intensity(absolute)\n"
            "   1        80.000       0.1600     0.500000       2.000000\n"
            "   3        50.000       0.1000     -0.250000       -1.000000\n");
  ASSERT_FALSE(f.platform.calls.empty());
  EXPECT_EQ(f.platform.calls.back().kind, "show_text_file");
  EXPECT_EQ(f.platform.calls.back().text, path.string());
}

TEST(ListFiles, UnwritableScratchFolderIsReported)
{
  MeasureFixture f;
  // A regular file named plain makes plain/sub impossible to open as a folder. Both writers then
  // return -1, report the file they could not open and show nothing.
  test::write_bytes(f.tmp / "plain", "x");
  f.store.write({{"Scratch Folder", (f.tmp / "plain" / "sub").string()}});
  f.set_peaks({80.0});
  append_integral(f.ws, 80.0, 70.0);
  EXPECT_EQ(list_peaks(f.ws), -1);
  EXPECT_EQ(list_integrals(f.ws), -1);
  EXPECT_EQ(f.platform.messages(Icon::error),
            (std::vector<std::string>{"Error: list_peaks(): cannot open: peaks.lst \n", "Error:  cannot open: integ.lst \n"}));
  for (const auto& c : f.platform.calls) EXPECT_NE(c.kind, "show_text_file");
}

// Integrals over y[i] = i + 1: the sum of points a..b-1 is known in closed form.
struct IntegralFixture : MeasureFixture {
  IntegralFixture()
  {
    // With y[i] = i + 1, points a..b-1 sum to (b(b+1) - a(a+1)) / 2.
    for (std::size_t i = 0; i < 100; ++i) y(i) = static_cast<std::int32_t>(i + 1);
  }
};

TEST(IntegrateRegion, PointRangeRules)
{
  // The arguments after y are the frequency of point 0 and the spacing in Hz. Start and stop map
  // to 100 - Hz, the start index is truncated and the stop point is excluded: 98..95 Hz gives
  // points 2, 3 and 4, for a sum of 12.
  std::vector<std::int32_t> y{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    double start, stop, expected;
  } cases[] = {
    {98.0, 95.0, 3 + 4 + 5},       // points 2..4
    {98.5, 95.0, 2 + 3 + 4 + 5},   // the start point is truncated: 1.5 -> 1
    {97.6, 97.2, 0},               // both in point 2
    {1000.0, -1000.0, 45},         // clipped: points 0..8, the last point never counts
    {95.0, 98.0, 0},               // reversed
  };
  for (const auto& c : cases) EXPECT_EQ(integrate_region(y, 100.0, 1.0, c.start, c.stop), c.expected) << c.start;
  // An empty line integrates to 0.
  EXPECT_EQ(integrate_region({}, 100.0, 1.0, 98.0, 95.0), 0.0);
}

TEST(Integrals, DefineFromTwoCursorsInEitherOrder)
{
  IntegralFixture f;
  // With only one cursor no integral is defined and nothing is added.
  f.ws.display.CursorCount = 1;
  f.ws.display.Cursor2Hz = 90.0;
  EXPECT_EQ(define_integral(f.ws), 0);
  EXPECT_TRUE(f.ws.integrals.entries.empty());
  // The cursors may come in either order; the higher frequency is stored as the start, and
  // defining an integral resets the cursor count to 0.
  for (auto [c1, c2] : {std::pair{80.0, 90.0}, std::pair{70.0, 60.0}}) {
    f.ws.display.CursorCount = 2;
    f.ws.display.Cursor1Hz = c1;
    f.ws.display.Cursor2Hz = c2;
    EXPECT_EQ(define_integral(f.ws), 1);
    EXPECT_EQ(f.ws.display.CursorCount, 0);
  }
  ASSERT_EQ(f.ws.integrals.entries.size(), 2u);
  EXPECT_EQ(f.ws.integrals.entries[0].start_hz, 90.0);
  EXPECT_EQ(f.ws.integrals.entries[0].stop_hz, 80.0);
  EXPECT_EQ(f.ws.integrals.entries[1].start_hz, 70.0);
  EXPECT_EQ(f.ws.integrals.entries[1].stop_hz, 60.0);
}

TEST(Integrals, OneIntegralIsOneAndOthersRelativeToIt)
{
  IntegralFixture f;
  auto& t = f.ws.integrals;
  // The first integral becomes the unit: its raw value is the factor and its scaled value is 1.
  append_integral(f.ws, 90.0, 80.0);  // points 10..19: 11 + ... + 20 = 155
  compute_integrals(f.ws);
  EXPECT_EQ(t.entries[0].raw, 155.0);
  EXPECT_EQ(t.entries[0].scaled, 1.0);
  append_integral(f.ws, 70.0, 60.0);  // points 30..39: 31 + ... + 40 = 355
  compute_integrals(f.ws);
  EXPECT_EQ(t.factor, 155.0);
  EXPECT_DOUBLE_EQ(t.entries[1].scaled, 355.0 / 155.0);
  EXPECT_EQ(t.entries[0].scaled, 1.0);
}

TEST(Integrals, SmallFactorLeavesScaledValuesAlone)
{
  IntegralFixture f;
  // 50 and 49.6 Hz both truncate to point 50, so the raw value is 0. A zero factor leaves the
  // scaled value as it was.
  append_integral(f.ws, 50.0, 49.6);  // start and stop in one point: raw 0
  f.ws.integrals.entries[0].scaled = 7.0;
  compute_integrals(f.ws);
  EXPECT_EQ(f.ws.integrals.entries[0].raw, 0.0);
  EXPECT_EQ(f.ws.integrals.factor, 0.0);
  EXPECT_EQ(f.ws.integrals.entries[0].scaled, 7.0);
}

TEST(Integrals, ReferenceFromTheIntegralUnderTheCursor)
{
  IntegralFixture f;
  auto& t = f.ws.integrals;
  append_integral(f.ws, 90.0, 80.0);  // 155
  append_integral(f.ws, 70.0, 60.0);  // 355
  t.reference_value = 5.0;

  f.ws.display.CursorCount = 0;
  // With no cursor an error is shown and nothing changes.
  EXPECT_EQ(set_integral_reference(f.ws), 0);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"You must select an integral \n with cursor first"});

  f.ws.display.CursorCount = 1;
  // A cursor on a limit (70 or 60) or outside every integral (75) selects nothing, so no reference
  // is set.
  for (double on_a_limit : {70.0, 60.0, 75.0}) {
    f.ws.display.Cursor2Hz = on_a_limit;
    EXPECT_EQ(set_integral_reference(f.ws), 0) << on_a_limit;
    EXPECT_FALSE(t.reference_set);
  }
  f.ws.display.Cursor2Hz = 65.0;
  t.reference_value = 0.0;
  // A reference value of 0 is refused without a message.
  EXPECT_EQ(set_integral_reference(f.ws), 0);
  EXPECT_FALSE(t.reference_set);

  t.reference_value = 5.0;
  // The cursor at 65 selects the second integral, so the factor becomes 355 / 5 = 71 and every
  // scaled value is raw / 71.
  EXPECT_EQ(set_integral_reference(f.ws), 1);
  EXPECT_TRUE(t.reference_set);
  EXPECT_EQ(t.factor, 355.0 / 5.0);
  EXPECT_DOUBLE_EQ(t.entries[1].scaled, 5.0);
  EXPECT_DOUBLE_EQ(t.entries[0].scaled, 155.0 * 5.0 / 355.0);

  // A set reference survives going back to one integral.
  delete_all_integrals(f.ws);
  append_integral(f.ws, 90.0, 80.0);
  compute_integrals(f.ws);
  EXPECT_DOUBLE_EQ(t.entries[0].scaled, 155.0 * 5.0 / 355.0);
}

TEST(Integrals, DeleteCurrentAndAll)
{
  IntegralFixture f;
  auto& t = f.ws.integrals;
  append_integral(f.ws, 90.0, 80.0);
  append_integral(f.ws, 70.0, 60.0);
  f.ws.display.CursorCount = 0;
  f.ws.display.Cursor2Hz = 65.0;
  // With no cursor nothing is deleted, whatever Cursor2Hz holds.
  EXPECT_EQ(delete_current_integral(f.ws), 0);
  f.ws.display.CursorCount = 1;
  f.ws.display.Cursor2Hz = 75.0;
  EXPECT_EQ(delete_current_integral(f.ws), 0);
  EXPECT_EQ(t.entries[0].start_hz, 90.0);
  EXPECT_EQ(t.entries[1].start_hz, 70.0);
  f.ws.display.Cursor2Hz = 65.0;
  // Deleting marks start_hz with integral_deleted_hz but keeps the entry, so the table keeps two
  // entries.
  EXPECT_EQ(delete_current_integral(f.ws), 1);
  EXPECT_EQ(t.entries[1].start_hz, integral_deleted_hz);
  EXPECT_EQ(delete_current_integral(f.ws), 0) << "a deleted region holds no cursor";
  EXPECT_TRUE(f.platform.messages().empty());
  delete_all_integrals(f.ws);
  EXPECT_TRUE(t.entries.empty());
}

TEST(Integrals, CurveScaleDoublesAndHalves)
{
  IntegralFixture f;
  // Two doublings and one halving leave twice the starting scale.
  const double start = f.ws.integrals.curve_scale;
  integral_curves_double(f.ws);
  integral_curves_double(f.ws);
  integral_curves_half(f.ws);
  EXPECT_EQ(f.ws.integrals.curve_scale, start * 2.0);
}

TEST(ListIntegrals, SortsAndWritesTheList)
{
  IntegralFixture f;
  f.ws.data.DataFileName = "fid";
  f.ws.proc.transform_divisor = 1000.0;
  // A reversed region, 60 to 70 Hz, is listed as 70 to 60 Hz and sums points 30..39 to 355.
  append_integral(f.ws, 60.0, 70.0);  // 355, listed second
  append_integral(f.ws, 50.0, 45.0);  // deleted below
  append_integral(f.ws, 90.0, 80.0);  // 155, listed first, the reference
  append_integral(f.ws, 40.0, 39.6);  // start and stop in one point
  // The factor is set by hand, so the scaled column is raw / 155; for the second integral 355 /
  // 155 = 2.2903.
  f.ws.integrals.factor = 155.0;
  f.ws.display.CursorCount = 1;
  // The cursor at 47 Hz lies inside 50..45 Hz, so that integral is marked deleted.
  f.ws.display.Cursor2Hz = 47.0;
  delete_current_integral(f.ws);
  const auto dir = f.scratch();
  // The entries are sorted by start, descending, with the deleted entry moved last. Only the three
  // live entries are written and counted.
  EXPECT_EQ(list_integrals(f.ws), 3);
  const auto& e = f.ws.integrals.entries;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].start_hz, 90.0);
  EXPECT_EQ(e[1].start_hz, 70.0);
  EXPECT_EQ(e[2].start_hz, 40.0);
  EXPECT_EQ(e[3].start_hz, integral_deleted_hz);
  EXPECT_EQ(test::read_text(dir / "integ.lst"),
            "Veltrosan integral list for: \n  fid \n\n"
            "#        start(Hz)     start(ppm)  stop(Hz)  stop(ppm)  integral(scaled)  integral(raw)\n"
            "   1       90.000        0.180      80.000        0.160      1.0000    155.0000\n"
            "   2       70.000        0.140      60.000        0.120      2.2903    355.0000\n"
            "   3       40.000        0.080      39.600        0.079      0.0000      0.0000\n");
  EXPECT_EQ(f.platform.calls.back().kind, "show_text_file");
  EXPECT_EQ(f.platform.calls.back().text, (dir / "integ.lst").string());
}

// Calibration: a peak leaning towards higher frequency at point 50; its vertex is at 50 1/6 Hz.
struct CalibrationFixture : MeasureFixture {
  CalibrationFixture()
  {
    // The larger neighbour 600 lies on the higher-frequency side, so the vertex moves a sixth of a
    // point above 50 Hz.
    put(50, {0, 600, 1000, 200, 0});
    ws.data.DataFormat = format_bruker;
    ws.data.DataDir = (tmp / "ds").string() + "/";
    std::filesystem::create_directories(tmp / "ds");
    ws.live.auto_save = 0;
    ws.proc.peak_search_width_hz = 4.0;
    ws.display.CursorCount = 1;
    // The cursor sits one Hz below the peak, so the tests can tell the cursor apart from the
    // interpolated vertex.
    ws.display.Cursor2Hz = 49.0;
  }
  // What calibrating the measured frequency to wanted_hz gives, from a left end of 100 Hz.
  void expect_calibrated(double wanted_hz, double measured_hz)
  {
    const auto& d = ws.data;
    // The axis moves so that the measured point reads the wanted value: wanted 50 and measured 49
    // give a left end of 101 Hz.
    const double left = 100.0 + wanted_hz - measured_hz;
    EXPECT_NEAR(d.F2LeftHz, left, 1e-9);
    EXPECT_EQ(ws.display.PlotLeftHz, d.F2LeftHz);
    EXPECT_NEAR(ws.display.PlotRightHz, left - 99.0, 1e-9);
    EXPECT_FLOAT_EQ(d.F2Data.OFFSET, static_cast<float>(left / 500.0));
    EXPECT_FLOAT_EQ(d.F2Proc.OFFSET, static_cast<float>(left / 500.0));
    // SF loses the centre frequency in MHz; the centre is the left end minus half of SW * SF. A
    // left end of 101 Hz gives 500 - 51.5e-6.
    const double sf = 500.0 - (left - 99.0 / 500.0 * 500.0 * 0.5) * 1e-6;
    EXPECT_NEAR(d.F2Data.SF, sf, 1e-9);
    EXPECT_NEAR(d.F2Proc.SF, sf, 1e-9);
  }
};

TEST(Calibrate, NeedsOneCursor)
{
  // Zero or two cursors are both refused before any prompt, so the scripted answer stays unread
  // and no parameter file is written.
  for (std::uint16_t cursors : {0, 2}) {
    CalibrationFixture f;
    f.ws.display.CursorCount = cursors;
    f.platform.values.push_back("50");
    EXPECT_EQ(calibrate(f.ws), 0);
    EXPECT_EQ(f.platform.messages(Icon::error),
              std::vector<std::string>{"You must define calibration point with \none cursor or cross-hair first"});
    EXPECT_EQ(f.ws.data.F2LeftHz, 100.0);
    EXPECT_EQ(f.platform.values.size(), 1u) << "no prompt";
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "ds" / "1D_par"));
  }
}

// The typed value is read in the peak-picking units, and ppm are multiplied by SF: 0.1 * 500 = 50
// Hz. Surrounding spaces are accepted.
TEST(Calibrate, TypedValueInPeakPickingUnits)
{
  struct Case {
    std::uint16_t units;
    const char* typed;
    double wanted_hz;
  } cases[] = {
    {units_hz, "50", 50.0},
    {units_hz, " -12.5 ", -12.5},
    {units_ppm, "0.1", 50.0},
    {units_ppm, "-0.025", -12.5},
  };
  for (const auto& c : cases) {
    CalibrationFixture f;
    f.ws.proc.peak_units = c.units;
    f.platform.values.push_back(c.typed);
    EXPECT_EQ(calibrate(f.ws), 1) << c.typed;
    f.expect_calibrated(c.wanted_hz, 49.0);
    ASSERT_FALSE(f.platform.calls.empty());
    EXPECT_EQ(f.platform.calls.front().kind, "prompt_value");
    EXPECT_NE(f.platform.calls.front().text.find("Enter freq in Hz or ppm:"), std::string::npos);
  }
}

TEST(Calibrate, InterpolationSnapsToTheNearbyPeak)
{
  {
    CalibrationFixture f;
    f.ws.proc.peak_units = units_hz;
    // With interpolation on, the measured frequency is the vertex near the cursor, 50 1/6 Hz.
    set_interpolation(f.ws, true);
    EXPECT_EQ(calibrate_to(f.ws, 50.0), 1);
    f.expect_calibrated(50.0, 100.0 - (50.0 - 1.0 / 6.0));
  }
  {
    // No peak within 2 W of the cursor: the cursor itself.
    CalibrationFixture f;
    f.ws.proc.peak_units = units_hz;
    set_interpolation(f.ws, true);
    // The peak at 50 Hz lies more than 2W = 8 Hz from a cursor at 70 Hz, so the cursor itself is
    // measured.
    f.ws.display.Cursor2Hz = 70.0;
    EXPECT_EQ(calibrate_to(f.ws, 50.0), 1);
    f.expect_calibrated(50.0, 70.0);
  }
  {
    // With 2D data present the cursor is taken as it is.
    CalibrationFixture f;
    f.ws.proc.peak_units = units_hz;
    set_interpolation(f.ws, true);
    // With 2D data allocated, the cursor at 49 Hz is used without snapping.
    alloc_2d(f.ws, 2, 2);
    EXPECT_EQ(calibrate_to(f.ws, 50.0), 1);
    f.expect_calibrated(50.0, 49.0);
  }
}

TEST(Calibrate, CancelOrUnreadableValueChangesNothing)
{
  // A cancel, a non-number, an empty string and a value beyond the double range all return 0. None
  // of them changes the scale, shows a message or writes a file.
  for (std::optional<std::string> answer : {std::optional<std::string>{}, std::optional<std::string>{"abc"},
                                            std::optional<std::string>{""}, std::optional<std::string>{"1e999"}}) {
    CalibrationFixture f;
    f.platform.values.push_back(answer);
    EXPECT_EQ(calibrate(f.ws), 0);
    EXPECT_EQ(f.ws.data.F2LeftHz, 100.0);
    EXPECT_EQ(f.ws.data.F2Data.SF, 500.0);
    EXPECT_TRUE(f.platform.messages().empty());
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "ds" / "1D_par"));
  }
}

TEST(Calibrate, WritesProcessedDataWhateverAutoSave)
{
  CalibrationFixture f;
  f.ws.proc.peak_units = units_hz;
  // The cursor at 49 Hz calibrated to 50.3 Hz gives a left end of 101.3 Hz and a centre at 101.3 -
  // 49.5 Hz.
  EXPECT_EQ(calibrate_to(f.ws, 50.3), 1);
  const auto par = test::read_text(f.tmp / "ds" / "1D_par");
  // The new reference frequency, 500 - (101.3 - 49.5) * 1e-6, with every digit it needs.
  const auto at = par.find("sf = ");
  ASSERT_NE(at, std::string::npos) << par;
  // Reading the written value back must give SF exactly, so it is written with full precision.
  EXPECT_EQ(std::stod(par.substr(at + 5)), f.ws.data.F2Data.SF) << par;
  EXPECT_NEAR(f.ws.data.F2Data.SF, 500.0 - (101.3 - 49.5) * 1e-6, 1e-12);
  EXPECT_TRUE(std::filesystem::exists(f.tmp / "ds" / "1D_real"));
}

TEST(Calibrate, TwoDimensionalModeSavesOnlyWithAutoSave)
{
  for (int auto_save : {0, 1}) {
    CalibrationFixture f;
    f.ws.proc.peak_units = units_hz;
    // In program mode 1 the 2D parameter file is written only with auto_save, and the 1D file is
    // never written.
    f.ws.data.ProgramMode = 1;
    f.ws.live.auto_save = auto_save;
    EXPECT_EQ(calibrate_to(f.ws, 50.0), 1);
    EXPECT_EQ(std::filesystem::exists(f.tmp / "ds" / "2D_par"), auto_save == 1);
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "ds" / "1D_par"));
  }
}

// On the 2D map the cross-hair is the point: both axes move, each by its own typed value, and the
// cross-hair then reads the typed values.
TEST(Calibrate, OnTheMapTheCrossHairCalibratesBothAxes)
{
  // F1 has SF 125 MHz and SW 2 ppm, so its span is 250 Hz from the left end at 300 Hz. The F1
  // prompt offers the cross-hair value, 200 Hz or 200 / 125 = 1.600 ppm, and a typed 1.0 ppm means
  // 125 Hz.
  struct Case {
    std::uint16_t units;
    const char* typed_f2;
    const char* typed_f1;
    const char* offered_f1;
    double wanted_f2;
    double wanted_f1;
  } cases[] = {
    {units_hz, "50", "120", "200.000", 50.0, 120.0},
    {units_ppm, "0.1", "1.0", "1.600", 50.0, 125.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed_f1);
    CalibrationFixture f;
    auto& d = f.ws.data;
    d.ProgramMode = 1;
    d.Display2D = 1;
    d.F1Data.SF = d.F1Proc.SF = d.F1Data.SFO1 = 125.0;
    d.F1Data.SW = 2.0;
    d.F1LeftHz = 300.0;
    f.ws.display.F1Cursor2Hz = 200.0;
    f.ws.proc.peak_units = c.units;
    f.platform.values = {c.typed_f2, c.typed_f1};
    ASSERT_EQ(calibrate(f.ws), 1);
    f.expect_calibrated(c.wanted_f2, 49.0);
    // As on F2, the F1 left end moves by wanted minus measured; its SF loses the new centre, left
    // end minus 125 Hz.
    const double left_f1 = 300.0 + c.wanted_f1 - 200.0;
    EXPECT_NEAR(d.F1LeftHz, left_f1, 1e-9);
    EXPECT_EQ(f.ws.display.PlotF1LeftHz, d.F1LeftHz);
    EXPECT_NEAR(f.ws.display.PlotF1RightHz, left_f1 - 250.0, 1e-9);
    EXPECT_FLOAT_EQ(d.F1Proc.OFFSET, static_cast<float>(left_f1 / 125.0));
    EXPECT_NEAR(d.F1Data.SF, 125.0 - (left_f1 - 125.0) * 1e-6, 1e-9);
    EXPECT_NEAR(f.ws.display.Cursor2Hz, c.wanted_f2, 1e-9);
    EXPECT_NEAR(f.ws.display.F1Cursor2Hz, c.wanted_f1, 1e-9);
    ASSERT_EQ(f.platform.calls.size(), 2u);
    EXPECT_EQ(f.platform.calls[0].text, "Calibrate F2|Enter freq in Hz or ppm:|");
    EXPECT_EQ(f.platform.calls[1].text, std::string("Calibrate F1|Enter freq in Hz or ppm:|") + c.offered_f1);
    EXPECT_FALSE(std::filesystem::exists(f.tmp / "ds" / "2D_par"));
  }
  {
    // Cancelling the F1 value calibrates neither axis.
    CalibrationFixture f;
    f.ws.data.ProgramMode = 1;
    f.ws.data.Display2D = 1;
    f.ws.data.F1LeftHz = 300.0;
    // The F2 answer is read, but cancelling the F1 prompt leaves both axes at their old left ends.
    f.platform.values = {std::optional<std::string>{"50"}, std::optional<std::string>{}};
    EXPECT_EQ(calibrate(f.ws), 0);
    EXPECT_EQ(f.ws.data.F2LeftHz, 100.0);
    EXPECT_EQ(f.ws.data.F1LeftHz, 300.0);
  }
}

} // namespace
} // namespace vt
