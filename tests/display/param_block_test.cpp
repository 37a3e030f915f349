/*
 * Tests how the parameter text block is laid out for 1D and 2D plots, and how it is printed.
 * BlockFixture sets up a proton data set, and Block2DFixture adds an F1 dimension to it. Each test
 * calls parameter_lines_1d, parameter_lines_2d or parameter_lines_2d_right with a BlockPlace, then
 * compares the returned BlockLine x, y and text values. Most tests pass a default BlockPlace. The
 * numbers they expect show that it stands for a plot at x 1000, top -1000, 25000 wide and 17000
 * high. The last test draws on a RecordingSurface and reads the log the fixture writes.
 */
#include "display/param_block.h"

#include "core/workspace.h"
#include "support/recording_surface.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

using test::DrawOp;
using test::RecordingSurface;
using test::WorkspaceFixture;

// A 400 MHz proton data set displayed from 10 to 0 ppm on the start plot size.
struct BlockFixture : WorkspaceFixture {
  // The 1D width is SW × SFO1: 12.5 × 400.13 = 5001.625, printed as 5001.62. The point spacing
  // divides this by TD: 5001.62 / 32768 = 0.152637 Hz/pt.
  BlockFixture()
  {
    auto& d = ws.data;
    d.DataFileName = "fid";
    d.PULPROG = "<zg30>";
    auto& r = d.F2Data;
    r.SFO1 = 400.13;
    r.SF = 400.1;
    r.SW = 12.5;
    r.TD = 32768;
    r.SI = 65536;
    r.LB = 0.3f;
    r.GB = 0.0f;
    r.NS = 16;
    r.WDW = 1;
    // A 4001 Hz span over the 25 cm default length gives 160.040 Hz/cm, and dividing by SF 400.1
    // gives 0.40000 ppm/cm.
    ws.display.PlotLeftHz = 4001.0;
    ws.display.PlotRightHz = 0.0;
  }
};

std::vector<std::string> texts(const std::vector<BlockLine>& lines)
{
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(ParameterBlock1D, TwoColumnsUnderThePlot)
{
  BlockFixture f;
  const auto lines = parameter_lines_1d(f.ws, BlockPlace{});
  // Lines start 100 below the plot's lower edge (-1000 - 17000 - 100) and step down by 400. The
  // right column sits half the length (12500) to the right of the left column.
  const std::int32_t low = -18000;
  const std::vector<BlockLine> expected = {
    {1050, low - 100, "file: fid   expt: <zg30>"},
    {1050, low - 500, "transmitter freq.: 400.130000 MHz"},
    {1050, low - 900, "time domain size: 32768 points"},
    {1050, low - 1300, "width:  5001.62 Hz = 12.500000 ppm = 0.152637 Hz/pt"},
    {1050, low - 1700, "number of scans: 16"},
    {13550, low - 100, "freq. of 0 ppm: 400.100000 MHz"},
    {13550, low - 500, "processed size: 65536 complex points"},
    {13550, low - 900, "LB:    0.300    GB: 0.0000"},
    {13550, low - 1300, "Hz/cm:  160.040    ppm/cm:   0.40000"},
  };
  EXPECT_EQ(lines, expected);
}

TEST(ParameterBlock1D, VariantsOfTheFirstLinesAndTheScale)
{
  BlockFixture f;
  // A zero TD removes the Hz/pt part of the width line. The Varian format adds the block number to
  // the first line, with one fewer space before it.
  f.ws.data.F2Data.TD = 0;
  f.ws.data.DataFormat = format_varian;
  f.ws.data.varian_block = 3;
  f.ws.display.PlotLeftHz = 3000.0;
  f.ws.display.PlotRightHz = 500.0;
  f.ws.data.F2Data.SF = 250.0;
  const auto t = texts(parameter_lines_1d(f.ws, BlockPlace{}));
  EXPECT_EQ(t[0], "file: fid  block# 3 expt: <zg30>");
  EXPECT_EQ(t[3], "width:  5001.62 Hz = 12.500000 ppm");
  // 2500 Hz over 25 cm.
  EXPECT_EQ(t[8], "Hz/cm:  100.000    ppm/cm:   0.40000");
}

TEST(ParameterBlock1D, FollowsThePlotPlace)
{
  BlockFixture f;
  // Text x is the plot's x + 50, and y is top + height - 100: -3000 - 5000 - 100 = -8100.
  const auto lines = parameter_lines_1d(f.ws, BlockPlace{2000, -3000, 10001, -5000});
  EXPECT_EQ(lines[0].x, 2050);
  EXPECT_EQ(lines[0].y, -8100);
  EXPECT_EQ(lines[5].x, 2050 + 5000);  // half the length, integer division
  // Hz/cm uses the plot length: 4001 Hz over 10.001 cm.
  EXPECT_EQ(lines[8].text, "Hz/cm:  400.060    ppm/cm:   0.99990");
}

struct Block2DFixture : BlockFixture {
  Block2DFixture()
  {
    auto& f1 = ws.data.F1Data;
    f1.SF = 400.1;
    f1.SW = 10.0;
    f1.TD = 256;
    f1.SI = 1024;
    f1.WDW = 1;
    f1.LB = 2.0f;
    f1.GB = 0.1f;
    // WDW 3 on F2 gives a Sine window, so the F2 column shows the shift line (F2SineShift) instead
    // of LB/GB.
    ws.data.F2Data.WDW = 3;
    ws.data.F2SineShift = 90.0;
    ws.data.F1SineShift = 45.0;
    ws.display.PlotF1LeftHz = 3400.0;
    ws.display.PlotF1RightHz = 0.0;
  }
};

TEST(ParameterBlock2D, ThreeColumnsUnderThePlot)
{
  Block2DFixture f;
  const auto lines = parameter_lines_2d(f.ws, BlockPlace{});
  const std::int32_t low = -18000;
  const std::int32_t f2 = 1050 + 2 * 6250;
  const std::int32_t f1 = 1050 + 3 * 6250;
  // In 2D the width uses SF, not SFO1: 12.5 × 400.1 = 5001.25. The F2 and F1 columns sit at two
  // and three quarters of the 25000 length, with their labels 500 to the left. After the first
  // line, the lines in those columns step by 400 from -400.
  const std::vector<BlockLine> expected = {
    {1050, low - 100, "file: fid   expt: <zg30>"},
    {1050, low - 500, "transmitter freq.: 400.130000 MHz"},
    {1050, low - 900, "time domain size: 32768 by 256 points"},
    {1050, low - 1300, "width (F2):  5001.25 Hz = 12.500000 ppm = 0.152626 Hz/pt"},
    {1050, low - 1700, "number of scans: 16"},
    {f2 - 500, low - 100, "F2:"},
    {f2, low - 100, "freq. of 0 ppm: 400.100000 MHz"},
    {f2, low - 400, "processed size: 65536 complex points"},
    {f2, low - 800, "window function: Sine"},
    {f2, low - 1200, "shift:  90.0 degrees"},
    {f2, low - 1600, "Hz/cm:  160.040    ppm/cm:   0.40000"},
    {f1 - 500, low - 100, "F1:"},
    {f1, low - 100, "freq. of 0 ppm: 400.100000 MHz"},
    {f1, low - 400, "processed size: 1024 complex points"},
    {f1, low - 800, "window function: Exponential"},
    {f1, low - 1200, "LB:    2.000    GB: 0.1000"},
    {f1, low - 1600, "Hz/cm:  200.000    ppm/cm:   0.49988"},  // 3400 Hz over the 17 cm height
  };
  EXPECT_EQ(lines, expected);
}

TEST(ParameterBlock2D, WindowChoosesTheFourthLinePerDimension)
{
  struct Case {
    std::int32_t wdw;
    const char* name;
    bool lb_gb;
  };
  // WDW 1, 2, 5 and 6 show LB/GB, and 0, 3 and 4 show the sine shift. A value outside 0 to 6, such
  // as 9, reads NONE and shows the shift.
  const Case cases[] = {
    {0, "window function: NONE", false},       {1, "window function: Exponential", true},
    {2, "window function: Lorentz to Gauss", true}, {3, "window function: Sine", false},
    {4, "window function: Sine Squared", false}, {5, "window function: TRAF", true},
    {6, "window function: TRAFS", true},       {9, "window function: NONE", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wdw);
    Block2DFixture f;
    f.ws.data.F1Data.WDW = c.wdw;
    const auto t = texts(parameter_lines_2d(f.ws, BlockPlace{}));
    EXPECT_EQ(t[14], c.name);
    EXPECT_EQ(t[15], c.lb_gb ? "LB:    2.000    GB: 0.1000" : "shift:  45.0 degrees");
    EXPECT_EQ(t[9], "shift:  90.0 degrees");  // F2 keeps its own choice
  }
}

TEST(ParameterBlock2D, VarianAndEmptyTimeDomain)
{
  Block2DFixture f;
  f.ws.data.DataFormat = format_varian;
  f.ws.data.F2Data.TD = 0;
  const auto t = texts(parameter_lines_2d(f.ws, BlockPlace{}));
  EXPECT_EQ(t[0], "file: fid  expt: <zg30>");
  EXPECT_EQ(t[3], "width (F2):  5001.25 Hz = 12.500000 ppm");
}

TEST(ParameterBlock2D, RightColumn)
{
  Block2DFixture f;
  // The right column starts 500 past the plot's right edge and 100 below its top, stepping by 400.
  // Here F2 Hz/cm uses the 17 cm height: 4001 / 17 = 235.353. The F1 width is 10 × 400.1 = 4001
  // Hz, and 4001 / 256 = 15.628906 Hz/pt.
  const auto lines = parameter_lines_2d_right(f.ws, BlockPlace{1000, -1000, 17000, -17000});
  const std::vector<std::string> expected = {
    "file: fid",
    "expt: <zg30>",
    "transmitter freq.: 400.130000 MHz",
    "time domain size: 32768 by 256 points",
    "width (F2):  5001.25 Hz = 12.500000 ppm",
    "= 0.152626 Hz/pt",
    "width (F1):  4001.00 Hz = 10.000000 ppm",
    "= 15.628906 Hz/pt",
    "number of scans: 16",
    "freq. of 0 ppm: 400.100000 MHz",
    "processed size: 65536 complex points",
    "window function: Sine",
    "shift:  90.0 degrees",
    "Hz/cm:  235.353    ppm/cm:   0.58824",
    "freq. of 0 ppm: 400.100000 MHz",
    "processed size: 1024 complex points",
    "window function: Exponential",
    "LB:    2.000    GB: 0.1000",
    "Hz/cm:  200.000    ppm/cm:   0.49988",
  };
  EXPECT_EQ(texts(lines), expected);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].x, 1000 + 17000 + 500);
    EXPECT_EQ(lines[i].y, -1100 - 400 * static_cast<std::int32_t>(i));
  }
  // Without a time-domain size there is no point spacing line.
  f.ws.data.F1Data.TD = 0;
  const auto t = texts(parameter_lines_2d_right(f.ws, BlockPlace{}));
  // Only the F1 "= … Hz/pt" line goes, so the scans line moves up from index 8 to 7.
  EXPECT_EQ(t.size(), expected.size() - 1);
  EXPECT_EQ(t[7], "number of scans: 16");
}

TEST(ParameterBlock, PrintedLeftTopWithTrace)
{
  BlockFixture f;
  RecordingSurface page;
  print_parameters_1d(f.ws, page, BlockPlace{});
  const auto ops = page.of_kind(DrawOp::Kind::text);
  // These are the same nine lines that parameter_lines_1d returns, each drawn as one text op
  // anchored at its top-left corner.
  ASSERT_EQ(ops.size(), 9u);
  for (const auto& op : ops) EXPECT_EQ(op.align, (TextAlign{HAlign::left, VAlign::top}));
  EXPECT_EQ(ops[0].points[0], (SurfacePoint{1050, -18100}));
  const auto log = test::read_text(f.tmp / "swlog.txt");
  // rfind at position 0 checks that the log begins with the entry lines.
  EXPECT_EQ(log.rfind("*** entering print parameters\n   graphics set-up\n", 0), 0u);
  EXPECT_NE(log.find("***  exiting print_parameters()\n\n"), std::string::npos);
}

} // namespace
} // namespace vt
