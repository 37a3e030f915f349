/*
 * Tests the line list built from the calculated transitions file and the spectrum: how it is
 * sorted, how the transition cursor reads out, and how lines are assigned to peaks or cleared, one
 * at a time or across the displayed region. Every test builds a LineListFixture, which writes the
 * transitions file into the temporary directory and places two peaks in the spectrum. It then
 * calls a line-list function and checks the assignment held in memory, reloaded through
 * load_line_list. It also checks the asn_trans file the call writes, and the redraw count and
 * status text recorded by the platform. The cursor is an index into the list sorted by calculated
 * frequency, not a transition number.
 */
#include "sim/line_list.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "support/recording_platform.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {
namespace {

// 100 points from 100 Hz down to 1 Hz; positive peaks at 60 Hz and 40 Hz. The calculated lines
// (transition number, Hz): #2 43, #5 50, #1 58, #3 90 (no peak near), #4 150 (beyond the spectrum).
struct LineListFixture : WorkspaceFixture {
  // Point i lies at 100 - i Hz, because the left edge is 100 Hz and each point is 1 Hz. SW times
  // SF gives 99 Hz, the span from point 0 to point 99.
  LineListFixture()
  {
    auto& d = ws.data;
    d.F2Data.SI = 100;
    d.F2Data.SF = d.F2Proc.SF = 500.0;
    d.F2Data.SFO1 = d.F2Proc.SFO1 = 500.0;
    d.F2Data.SW = d.F2Proc.SW = 99.0 / 500.0;
    d.F2LeftHz = 100.0;
    d.F2HzPerPoint = 1.0;
    alloc_spectrum_arrays(ws);
    put(40);  // 60 Hz
    put(60);  // 40 Hz
    d.noise_level = 50;
    d.spectrum_max = 1000.0;
    ws.proc.peak_noise_threshold = 0.1;
    ws.proc.peak_min_intensity = 0.1;
    ws.proc.peak_search_width_hz = 2.5;  // nearest peak within 12.5 Hz

    auto& v = ws.display;
    v.PlotLeftHz = 100.0;
    v.PlotRightHz = 0.0;
    v.view_width = 100.0;
    v.hz_per_pixel = 1.0;

    // Each row is the frequency in Hz, two further values and the transition number. The rows are
    // out of frequency order, so sorting gives cursor indices 0..4 for #2, #5, #1, #3 and #4.
    write_bytes(tmp / ws.trans_file,
                "58.0 1.0 1.0 1\n43.0 1.0 1.0 2\n90.0 1.0 1.0 3\n150.0 1.0 1.0 4\n50.0 1.0 1.0 5\n");
  }
  // Writes a three-point peak centred on point i, so i must lie in 1..98.
  void put(std::size_t i)
  {
    ws.data.SpecRe[i - 1] = 500;
    ws.data.SpecRe[i] = 1000;
    ws.data.SpecRe[i + 1] = 500;
  }
  // The display shows 50 Hz .. 0 Hz, two columns per Hz.
  void zoom_to_lower_half()
  {
    ws.display.PlotLeftHz = 50.0;
    ws.display.PlotRightHz = 0.0;
    ws.display.hz_per_pixel = 0.5;
  }
  // Reloads the list from the workspace, so it sees what the call under test stored. An unknown
  // number fails the test and returns -1.
  double assigned(std::int32_t number) const
  {
    for (const auto& l : load_line_list(ws))
      if (l.number == number) return l.assigned_hz;
    ADD_FAILURE() << "no transition " << number;
    return -1.0;
  }
  std::string asn_file() const
  {
    const auto p = tmp / "asn_trans";
    return std::filesystem::exists(p) ? read_text(p) : std::string("<none>");
  }
};

TEST(LineList, SortedByFrequencyWithAssignmentsFromMemory)
{
  LineListFixture f;
  // #1 appears twice and only the first value, 59.5, is kept. #77 has no calculated line, so it
  // does not add a sixth entry.
  f.ws.sim.asn.assigned = {{1, 59.5}, {3, 91.0}, {1, 12.0}, {77, 5.0}};
  const auto lines = load_line_list(f.ws);
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::int32_t> numbers{2, 5, 1, 3, 4};
  const std::vector<double> assigned{0.0, 0.0, 59.5, 91.0, 0.0};  // the first of two for #1
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].number, numbers[i]) << i;
    EXPECT_EQ(lines[i].assigned_hz, assigned[i]) << i;
  }
}

TEST(LineList, CursorReadOut)
{
  LineListFixture f;
  f.ws.sim.asn.assigned = {{1, 60.0}};
  struct Case {
    std::int32_t cursor;
    const char* status;
    const char* label;
  };
  // The label is the calculated frequency in a 10-character field with three decimals. #4 at 150
  // Hz lies above the 100 Hz left edge, so its status reports it outside.
  const Case cases[] = {
    {-3, "trans. # 2    - not assigned -", "    43.000"},  // clamped to the first line
    {2, "trans. # 1    as. freq =     60.000", "    58.000"},
    {3, "trans. # 3    - not assigned -", "    90.000"},
    {4, "Transition Outside Spectral Window!", "   150.000"},
    {1000, "Transition Outside Spectral Window!", "   150.000"},  // clamped to the last line
  };
  const auto lines = load_line_list(f.ws);
  for (const auto& c : cases) {
    f.ws.display.transition_cursor = c.cursor;
    EXPECT_EQ(transition_cursor_status(f.ws, lines), c.status) << c.cursor;
    EXPECT_EQ(transition_cursor_label(f.ws, lines), c.label) << c.cursor;
  }
}

TEST(LineList, LineBelowTheSpectrumIsOutside)
{
  LineListFixture f;
  // After sorting, 0.5 Hz (#9) is at cursor 0 and falls past the last point. 1.0 Hz lands exactly
  // on point 99 and counts as inside.
  write_bytes(f.tmp / f.ws.trans_file, "0.5 1.0 1.0 9\n1.0 1.0 1.0 8\n");  // last point is 1 Hz
  const auto lines = load_line_list(f.ws);
  f.ws.display.transition_cursor = 0;
  EXPECT_EQ(transition_cursor_status(f.ws, lines), "Transition Outside Spectral Window!");
  f.ws.display.transition_cursor = 1;
  EXPECT_EQ(transition_cursor_status(f.ws, lines), "trans. # 8    - not assigned -");
}

TEST(AssignLine, NearestPeakOrClearedWhenNoneNear)
{
  LineListFixture f;
  f.ws.sim.asn.assigned = {{3, 88.0}};
  f.ws.display.transition_cursor = 2;  // #1 at 58 Hz: 60 Hz is nearer than 40 Hz
  EXPECT_TRUE(assign_line_to_nearest_peak(f.ws));
  EXPECT_EQ(f.assigned(1), 60.0);
  f.ws.display.transition_cursor = 0;  // #2 at 43 Hz
  EXPECT_TRUE(assign_line_to_nearest_peak(f.ws));
  EXPECT_EQ(f.assigned(2), 40.0);
  f.ws.display.transition_cursor = 3;  // #3 at 90 Hz: no peak within 12.5 Hz, the old one goes
  EXPECT_TRUE(assign_line_to_nearest_peak(f.ws));
  EXPECT_EQ(f.assigned(3), 0.0);

  // The cleared #3 is not written, and the file ends with an empty line. Each of the three calls
  // redraws once.
  EXPECT_EQ(f.asn_file(), "60.000000   line=1 \n40.000000   line=2 \n\n");
  EXPECT_EQ(f.platform.redraws, 3);
}

TEST(AssignLine, CursorOutsideTheListIsBroughtBack)
{
  LineListFixture f;
  f.ws.display.transition_cursor = -7;
  EXPECT_TRUE(assign_line_to_nearest_peak(f.ws));
  // The clamped index is stored back into the display, not only used for this call.
  EXPECT_EQ(f.ws.display.transition_cursor, 0);
  EXPECT_EQ(f.assigned(2), 40.0);
}

TEST(AssignLine, DeleteClearsOnlyTheLineUnderTheCursor)
{
  LineListFixture f;
  f.ws.sim.asn.assigned = {{1, 60.0}, {2, 40.0}, {77, 5.0}};
  f.ws.sim.asn.unassigned = {33.0};
  f.ws.display.transition_cursor = 2;
  // Cursor 2 is #1.
  EXPECT_TRUE(delete_line_assignment(f.ws));
  EXPECT_EQ(f.assigned(1), 0.0);
  EXPECT_EQ(f.assigned(2), 40.0);
  // Assignments of transitions beyond the list and observed lines without one stay.
  EXPECT_EQ(f.asn_file(), "40.000000   line=2 \n5.000000   line=77 \n33.000000\n\n");
}

TEST(AssignLine, NothingToAssignWithoutLines)
{
  LineListFixture f;
  // Without the transitions file there are no lines, so all three calls refuse and none of them
  // writes asn_trans.
  std::filesystem::remove(f.tmp / f.ws.trans_file);
  EXPECT_FALSE(assign_line_to_nearest_peak(f.ws));
  EXPECT_FALSE(delete_line_assignment(f.ws));
  EXPECT_FALSE(assign_line_at(f.ws, 60.0));
  EXPECT_EQ(f.asn_file(), "<none>");
}

TEST(AssignLine, RightButton)
{
  struct Case {
    const char* what;
    std::uint16_t cursors;
    bool simulated;
    std::uint16_t interpolation;
    double expected;
  };
  // The return value is true exactly when the assignment changes, so expected != 11.0 stands in
  // for it. A set cursor or a missing calculated spectrum leaves #1 at 11 Hz. With interpolation,
  // 57.25 Hz snaps to the 60 Hz peak.
  const Case cases[] = {
    {"pointer frequency", 0, true, 0, 57.25},
    {"snapped to the peak", 0, true, 1, 60.0},
    {"a cursor is set", 1, true, 0, 11.0},
    {"no calculated spectrum", 0, false, 0, 11.0},
  };
  for (const auto& c : cases) {
    LineListFixture f;
    f.ws.sim.asn.assigned = {{1, 11.0}};
    // Allocating SimSpec is what makes a calculated spectrum present.
    if (c.simulated) allocate_checked(f.ws, f.ws.data.SimSpec, 100);
    f.ws.display.CursorCount = c.cursors;
    f.ws.display.interpolation = c.interpolation;
    f.ws.display.transition_cursor = 2;
    EXPECT_EQ(assign_line_at(f.ws, 57.25), c.expected != 11.0) << c.what;
    EXPECT_EQ(f.assigned(1), c.expected) << c.what;
  }
}

TEST(DisplayedRegion, AutoAssignChangesOnlyLinesInside)
{
  LineListFixture f;
  f.zoom_to_lower_half();
  f.ws.sim.asn.assigned = {{1, 59.0}};
  EXPECT_TRUE(auto_assign_displayed_region(f.ws));
  EXPECT_EQ(f.assigned(2), 40.0);  // 43 Hz, inside
  EXPECT_EQ(f.assigned(5), 0.0);   // 50 Hz is column 0: left alone though peaks are near
  EXPECT_EQ(f.assigned(1), 59.0);  // outside keeps its own
  EXPECT_EQ(f.assigned(3), 0.0);
  EXPECT_EQ(f.asn_file(), "59.000000   line=1 \n40.000000   line=2 \n\n");
  // The whole region costs one redraw, not one per line.
  EXPECT_EQ(f.platform.redraws, 1);
}

TEST(DisplayedRegion, AutoAssignOverTheWholeSpectrum)
{
  LineListFixture f;
  // At 1 Hz per column, every line up to 100 Hz has a column of 1 or more.
  f.ws.display.PlotLeftHz = 101.0;  // 100 Hz is column 1
  EXPECT_TRUE(auto_assign_displayed_region(f.ws));
  EXPECT_EQ(f.assigned(1), 60.0);
  EXPECT_EQ(f.assigned(2), 40.0);
  EXPECT_EQ(f.assigned(3), 0.0);  // no peak near
  EXPECT_EQ(f.assigned(4), 0.0);  // beyond the spectrum
  // #5 at 50 Hz is 10 Hz from both peaks, so the test checks only that it received one of them.
  EXPECT_NE(f.assigned(5), 0.0);
}

TEST(DisplayedRegion, DeleteRemovesOnlyLinesInside)
{
  LineListFixture f;
  f.zoom_to_lower_half();
  f.ws.sim.asn.assigned = {{1, 60.0}, {2, 40.0}, {5, 41.0}, {4, 150.0}};
  EXPECT_TRUE(delete_assignments_in_displayed_region(f.ws));
  EXPECT_EQ(f.assigned(2), 0.0);
  EXPECT_EQ(f.assigned(1), 60.0);
  EXPECT_EQ(f.assigned(5), 41.0);  // at the left edge
  EXPECT_EQ(f.assigned(4), 150.0);
  // Memory held #1, #5, #4 after the deletion, yet the file lists #1, #4, #5, in ascending line
  // number.
  EXPECT_EQ(f.asn_file(), "60.000000   line=1 \n150.000000   line=4 \n41.000000   line=5 \n\n");
}

TEST(DisplayedRegion, MembershipFollowsPointsAndColumns)
{
  LineListFixture f;
  f.zoom_to_lower_half();
  struct Case {
    double hz;
    bool inside;
  };
  const Case cases[] = {
    {50.0, false},   // column 0
    {49.5, true},    // column 1
    {0.5, true},     // point 99, column 99
    {0.0, false},    // point 100
    {-1.0, false},   // beyond the last point
    {120.0, false},  // before the first point
  };
  // Column = (50 - hz) / 0.5 and point = 100 - hz. Inside needs column 1 or more and a point
  // within 0..99: 0.5 Hz gives point 99.5, counted as 99.
  for (const auto& c : cases) EXPECT_EQ(in_displayed_region(f.ws, c.hz), c.inside) << c.hz;
  f.ws.data.F2HzPerPoint = 0.0;
  // With no spacing between points, no frequency can be placed, so the check fails.
  EXPECT_FALSE(in_displayed_region(f.ws, 40.0));
}

TEST(FindCursor, FirstAssignedLineInsideTheDisplayedRegion)
{
  // List order: #2 43, #5 50, #1 58, #3 90, #4 150.
  struct Case {
    const char* name;
    std::vector<AssignedTransition> assigned;
    bool zoomed;  // 50 .. 0 Hz shown
    std::int32_t cursor;  // -1: none found, the cursor kept
  };
  // Membership follows the calculated frequency. #5 keeps its 50 Hz column 0 although it is
  // assigned at 49 Hz, so in the last zoomed case the search moves on to #2 at index 0.
  const Case cases[] = {
    {"first in list order", {{3, 91.0}, {1, 60.0}}, false, 2},
    {"unassigned lines are passed over", {{3, 91.0}}, false, 3},
    {"outside the zoomed region", {{1, 60.0}, {3, 91.0}}, true, -1},
    {"at the region's left edge (column 0)", {{5, 49.0}}, true, -1},
    {"inside the zoomed region", {{5, 49.0}, {2, 40.0}}, true, 0},
    {"beyond the spectrum", {{4, 140.0}}, false, -1},
  };
  for (const auto& c : cases) {
    LineListFixture f;
    if (c.zoomed) f.zoom_to_lower_half();
    f.ws.sim.asn.assigned = c.assigned;
    // 7 is past the five lines, so a kept cursor cannot be mistaken for a found index.
    f.ws.display.transition_cursor = 7;
    EXPECT_EQ(find_assigned_cursor(f.ws), c.cursor >= 0) << c.name;
    EXPECT_EQ(f.ws.display.transition_cursor, c.cursor >= 0 ? c.cursor : 7) << c.name;
    if (c.cursor < 0) {
      EXPECT_EQ(f.platform.status_text, "No assigned line in the displayed region") << c.name;
    }
  }
}

} // namespace
} // namespace vt::test
