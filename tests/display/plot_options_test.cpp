/*
 * Checks how plot_options_fields turns the workspace's plot settings into dialog fields
 * (centimetres, ppm and switches) and how apply_plot_options writes edited fields back. The stored
 * sizes are page units at 1000 per centimetre, with the height kept negative. The tests cover
 * conversions both ways, the 2D reserve, truncation and saturation, values that are refused, and
 * repeated OKs that must not drift. They also cover the immediate effect of the
 * parameters-on-right switch, and show that edit_plot_options and edit_plot_title change nothing
 * unless OK is chosen.
 */
#include "display/plot_options.h"

#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// A 400 MHz data set showing 4000 Hz to 0 Hz (10 to 0 ppm).
struct PlotFixture : WorkspaceFixture {
  // With SF at 400 MHz, 1 ppm is 400 Hz, so the region shown by these tests is 10 to 0 ppm.
  PlotFixture()
  {
    ws.data.F2Data.SF = 400.0;
    ws.display.PlotLeftHz = 4000.0;
    ws.display.PlotRightHz = 0.0;
  }
};

// The default size is 25000 by -17000 page units, which is 25 by 17 cm. A 2D map shows 23.5 by 15
// cm because the dialog takes a 1.5 cm and a 2 cm reserve off, and OK adds them back. Only
// Display2D equal to 1 counts as 2D.
TEST(PlotOptions, UnchangedDialogKeepsThePlotSizeIn1DAnd2D)
{
  struct Case {
    const char* what;
    std::uint16_t display_2d;
    double length_cm, height_cm;
  } cases[] = {
    {"1D", 0, 25.0, 17.0},
    {"2D map", 1, 23.5, 15.0},
    {"display flag other than 1", 2, 25.0, 17.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlotFixture f;
    f.ws.data.Display2D = c.display_2d;
    const auto fields = plot_options_fields(f.ws);
    EXPECT_DOUBLE_EQ(fields.length_cm, c.length_cm);
    EXPECT_DOUBLE_EQ(fields.height_cm, c.height_cm);
    EXPECT_DOUBLE_EQ(fields.left_ppm, 10.0);
    EXPECT_DOUBLE_EQ(fields.right_ppm, 0.0);
    apply_plot_options(f.ws, fields);
    EXPECT_EQ(f.ws.plot.length, 25000);
    EXPECT_EQ(f.ws.plot.height, -17000);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, 4000.0);
    // Applying the fields always requests one redraw, even when nothing was changed.
    EXPECT_EQ(f.platform.redraws, 1);
  }
}

// Each case types a size into freshly read fields and checks the stored page units. The 2D case
// stores 20 + 1.5 = 21.5 cm and 10 + 2 = 12 cm. A zero, negative or NaN length leaves the stored
// size as it was.
TEST(PlotOptions, TypedSizesConvertToPageUnits)
{
  struct Case {
    const char* what;
    std::uint16_t display_2d;
    double length_cm, height_cm;
    std::int32_t length, height;
  } cases[] = {
    {"1D", 0, 20.0, 10.0, 20000, -10000},
    {"1D, decimals as typed", 0, 1.001, 1.003, 1001, -1003},
    {"1D, below a page unit truncated", 0, 12.34567, 8.76549, 12345, -8765},
    {"2D map adds its reserve", 1, 20.0, 10.0, 21500, -12000},
    {"beyond the 32-bit range saturates", 0, 1e12, 1e12, 2147483647, -2147483647 - 1},
    {"zero length keeps the old size", 0, 0.0, 0.0, 25000, -17000},
    {"negative length keeps the old size", 0, -5.0, -5.0, 25000, -17000},
    {"not a number keeps the old size", 0, NAN, NAN, 25000, -17000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlotFixture f;
    f.ws.data.Display2D = c.display_2d;
    auto fields = plot_options_fields(f.ws);
    fields.length_cm = c.length_cm;
    fields.height_cm = c.height_cm;
    apply_plot_options(f.ws, fields);
    EXPECT_EQ(f.ws.plot.length, c.length);
    EXPECT_EQ(f.ws.plot.height, c.height);
  }
}

TEST(PlotOptions, RepeatedOkKeepsAnySize)
{
  // 4007 x 0.001 x 1000 is just below 4007 in binary; an OK must not take a page unit off.
  for (const std::uint16_t display_2d : {0, 1}) {
    for (const std::int32_t length : {4007, 4015, 12345}) {
      SCOPED_TRACE(std::to_string(display_2d) + ": " + std::to_string(length));
      PlotFixture f;
      f.ws.data.Display2D = display_2d;
      f.ws.plot.length = length;
      f.ws.plot.height = -length;
      // Each pass reads the fields and applies them at once, which is exactly what an OK on an
      // untouched dialog does.
      for (int i = 0; i < 3; ++i) apply_plot_options(f.ws, plot_options_fields(f.ws));
      EXPECT_EQ(f.ws.plot.length, length);
      EXPECT_EQ(f.ws.plot.height, -length);
    }
  }
}

// The region is stored in Hz and shown in ppm. Here 2000 Hz and 1000 Hz at 400 MHz read as 5 and
// 2.5 ppm, and a typed 1.5 and -2 ppm store as 600 and -800 Hz.
TEST(PlotOptions, TypedLimitsSetTheRegion)
{
  struct Case {
    const char* what;
    double left_ppm, right_ppm;
    double left_hz, right_hz;
  } cases[] = {
    {"10 to 0 ppm", 10.0, 0.0, 4000.0, 0.0},
    {"negative ppm", 1.5, -2.0, 600.0, -800.0},
    {"typed right to left", 0.0, 10.0, 4000.0, 0.0},
    {"equal limits keep the region", 5.0, 5.0, 2000.0, 1000.0},
    {"not a number keeps the region", NAN, 1.0, 2000.0, 1000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlotFixture f;
    // RedrawRescale starts at 0 so the test can see whether applying the fields sets it.
    f.ws.display.PlotLeftHz = 2000.0;
    f.ws.display.PlotRightHz = 1000.0;
    f.ws.display.RedrawRescale = 0;
    auto fields = plot_options_fields(f.ws);
    EXPECT_DOUBLE_EQ(fields.left_ppm, 5.0);
    EXPECT_DOUBLE_EQ(fields.right_ppm, 2.5);
    fields.left_ppm = c.left_ppm;
    fields.right_ppm = c.right_ppm;
    apply_plot_options(f.ws, fields);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, c.left_hz);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, c.right_hz);
    // A region that changes sets RedrawRescale to 1. Equal limits or a NaN leave both limits and
    // the flag untouched, and limits typed the wrong way round are stored swapped.
    EXPECT_EQ(f.ws.display.RedrawRescale, c.left_hz != 2000.0 ? 1 : 0);
  }
}

TEST(PlotOptions, SwitchesRoundTrip)
{
  PlotFixture f;
  auto fields = plot_options_fields(f.ws);
  EXPECT_TRUE(fields.title && fields.parameters && fields.frame && fields.peak_frequencies && fields.integrals &&
              fields.force_landscape);
  EXPECT_FALSE(fields.params_2d_right || fields.grid);
  // The defaults are a metafile resolution of 2.0 and a negative-contours setting of 0.
  EXPECT_EQ(fields.metafile_resolution, 2.0);
  EXPECT_EQ(fields.negative_contours, 0);

  fields.title = fields.parameters = fields.frame = false;
  fields.peak_frequencies = fields.integrals = fields.force_landscape = false;
  fields.params_2d_right = fields.grid = true;
  fields.metafile_resolution = 3.5;
  fields.negative_contours = 2;
  // Every switch is inverted and both numeric options are set to accepted values, so the round
  // trip is seen to carry each one.
  apply_plot_options(f.ws, fields);
  const auto& p = f.ws.plot;
  EXPECT_EQ(std::vector<int>({p.title, p.parameters, p.frame, p.peak_frequencies, p.integrals, p.force_landscape}),
            std::vector<int>(6, 0));
  EXPECT_EQ(p.params_2d_right, 1);
  EXPECT_EQ(p.grid, 1);
  EXPECT_EQ(p.metafile_resolution, 3.5);
  EXPECT_EQ(p.negative_contours, 2);

  const auto again = plot_options_fields(f.ws);
  EXPECT_FALSE(again.title || again.frame || again.integrals);
  EXPECT_TRUE(again.grid && again.params_2d_right);

  // Values the drawing cannot use are not taken.
  fields.metafile_resolution = 0.0;
  // A contour setting of 3 is refused here. So are -1, a zero resolution and a NaN resolution
  // below, and each refusal leaves the earlier value in place.
  fields.negative_contours = 3;
  apply_plot_options(f.ws, fields);
  EXPECT_EQ(p.metafile_resolution, 3.5);
  EXPECT_EQ(p.negative_contours, 2);
  fields.metafile_resolution = NAN;
  fields.negative_contours = -1;
  apply_plot_options(f.ws, fields);
  EXPECT_EQ(p.metafile_resolution, 3.5);
  EXPECT_EQ(p.negative_contours, 2);
}

TEST(PlotOptions, ParametersOnRightSquaresThe2DPlotAtOnce)
{
  PlotFixture f;
  f.ws.data.Display2D = 1;
  auto fields = plot_options_fields(f.ws);
  // In 2D the click changes the workspace before OK and squares both size fields to 17 cm. OK then
  // adds the reserves, giving 18500 and -19000.
  click_params_2d_right(f.ws, fields);
  EXPECT_EQ(f.ws.plot.params_2d_right, 1);  // before OK
  EXPECT_TRUE(fields.params_2d_right);
  EXPECT_EQ(fields.length_cm, 17.0);
  EXPECT_EQ(fields.height_cm, 17.0);
  apply_plot_options(f.ws, fields);
  EXPECT_EQ(f.ws.plot.length, 18500);
  EXPECT_EQ(f.ws.plot.height, -19000);

  // Turning it off leaves the sizes as they are.
  fields = plot_options_fields(f.ws);
  fields.length_cm = 20.0;
  // Turning the switch off keeps both the freshly typed length and the stored height.
  click_params_2d_right(f.ws, fields);
  EXPECT_EQ(f.ws.plot.params_2d_right, 0);
  EXPECT_FALSE(fields.params_2d_right);
  EXPECT_EQ(fields.length_cm, 20.0);
  EXPECT_DOUBLE_EQ(fields.height_cm, 17.0);
}

TEST(PlotOptions, ParametersOnRightIn1DOnlyChangesTheField)
{
  PlotFixture f;
  auto fields = plot_options_fields(f.ws);
  // In 1D the click only flips the field, and the workspace switch changes when the fields are
  // applied.
  click_params_2d_right(f.ws, fields);
  EXPECT_TRUE(fields.params_2d_right);
  EXPECT_EQ(f.ws.plot.params_2d_right, 0);
  EXPECT_EQ(fields.length_cm, 25.0);
  apply_plot_options(f.ws, fields);
  EXPECT_EQ(f.ws.plot.params_2d_right, 1);
  EXPECT_EQ(f.ws.plot.length, 25000);
}

TEST(PlotOptions, EditAppliesOnlyOnOk)
{
  PlotFixture f;
  // The callback stands in for the dialog, and its result means OK. Returning false leaves the
  // size unchanged and requests no redraw.
  const bool cancelled = edit_plot_options(f.ws, [](PlotOptionsFields& fields) {
    fields.length_cm = 10.0;
    return false;
  });
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(f.ws.plot.length, 25000);
  EXPECT_EQ(f.platform.redraws, 0);

  std::vector<double> seen;
  const bool ok = edit_plot_options(f.ws, [&](PlotOptionsFields& fields) {
    seen.push_back(fields.length_cm);
    fields.length_cm = 10.0;
    fields.grid = true;
    return true;
  });
  EXPECT_TRUE(ok);
  // The callback runs once and sees the fields read from the workspace, with the length at 25 cm.
  EXPECT_EQ(seen, std::vector<double>{25.0});
  EXPECT_EQ(f.ws.plot.length, 10000);
  EXPECT_EQ(f.ws.plot.grid, 1);
  EXPECT_EQ(f.platform.redraws, 1);
}

TEST(PlotTitle, OkStoresOneLineCancelKeepsTheOld)
{
  PlotFixture f;
  f.ws.plot.plot_title = "old";
  // Each queued value answers one prompt, and nullopt stands for Cancel.
  f.platform.values.push_back(std::nullopt);
  EXPECT_FALSE(edit_plot_title(f.ws));
  EXPECT_EQ(f.ws.plot.plot_title, "old");
  ASSERT_FALSE(f.platform.calls.empty());
  // The prompt carries the dialog title, the label and the current title, joined by '|'.
  EXPECT_EQ(f.platform.calls.back().text, "Plot Title Dialog|Plot Title:|old");

  f.platform.values.push_back(std::string("Ethyl acetate, CDCl3"));
  EXPECT_TRUE(edit_plot_title(f.ws));
  EXPECT_EQ(f.ws.plot.plot_title, "Ethyl acetate, CDCl3");
  EXPECT_EQ(f.platform.redraws, 1);

  // Only the text before the first line break is kept. An empty title is stored as it is.
  apply_plot_title(f.ws, "first line\r\nsecond line");
  EXPECT_EQ(f.ws.plot.plot_title, "first line");
  apply_plot_title(f.ws, "");
  EXPECT_EQ(f.ws.plot.plot_title, "");
}

} // namespace
} // namespace vt
