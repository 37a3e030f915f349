/*
 * Tests the readers of simulated spectra. decode_xy_line turns one text line into an x, y pair.
 * read_xy_simulation fills SimSpec from a two-column file: with no experimental spectrum the file
 * also sets the axis, and with one each point goes to the nearest existing frequency.
 * read_binary_simulation fills an already allocated SimSpec from little-endian 32-bit integers.
 * read_simulation_output asks the platform for a file and sets SimScale. Each test writes files
 * into a WorkspaceFixture's temporary folder, then checks the data set and the platform's recorded
 * messages.
 */
#include "dnmr/sim_output.h"

#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace vt {
namespace {

// n lines "x y" from first Hz down in steps of 1 Hz, every intensity y.
std::string xy_lines(int n, double first, double y)
{
  std::string t;
  // std::to_string prints six decimals, so n = 3 and first = 300 gives the x values 300.000000,
  // 299.000000 and 298.000000.
  for (int k = 0; k < n; ++k) t += std::to_string(first - k) + " " + std::to_string(y) + "\n";
  return t;
}

TEST(ReadXySimulation, DecodesLinesAsTwoNumbers)
{
  struct Case {
    const char* line;
    bool ok;
    double x, y;
  };
  // "1.0-2.0" shows that a sign alone can end the first number. Leading blanks, tabs and trailing
  // text are accepted, but a comma or a lone number is refused.
  const Case cases[] = {
    {"1.5 2.5", true, 1.5, 2.5},   {"  -3\t4e-1 trailing", true, -3.0, 0.4}, {"+7 -0", true, 7.0, 0.0},
    {"1,2", false, 0, 0},          {"x 1", false, 0, 0},                      {"5", false, 0, 0},
    {"", false, 0, 0},             {"1.0-2.0", true, 1.0, -2.0},
  };
  for (const Case& c : cases) {
    const auto p = decode_xy_line(c.line);
    // ASSERT stops the loop before p is dereferenced when decoding failed unexpectedly.
    ASSERT_EQ(p.has_value(), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(p->first, c.x) << c.line;
    EXPECT_DOUBLE_EQ(p->second, c.y) << c.line;
  }
}

TEST(ReadXySimulation, WithoutExperimentalDataTheFileIsTheSpectrumAndItsAxis)
{
  test::WorkspaceFixture f;
  f.ws.data.F2Data.SFO1 = 100.0;
  // The header and the junk line are not counted, leaving 16384 points 1 Hz apart.
  test::write_bytes(f.tmp / "out", "# header\n" + xy_lines(16384, 300.0, 0.5) + "junk line\n");
  EXPECT_EQ(read_xy_simulation(f.ws, f.tmp / "out"), 16384);
  EXPECT_EQ(f.ws.data.F2Data.SI, 16384);
  EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, 300.0);
  EXPECT_DOUBLE_EQ(f.ws.data.F2HzPerPoint, 1.0);
  // SW is in ppm, so SW times SFO1 is the span in Hz: (16384 - 1) * 1 Hz = 16383, giving SW =
  // 163.83.
  EXPECT_DOUBLE_EQ(f.ws.data.F2Data.SW * 100.0, 16383.0);
  ASSERT_EQ(f.ws.data.SimSpec.size(), 16384u);
  // Intensities are scaled by 1e7, so 0.5 becomes 5,000,000.
  EXPECT_EQ(f.ws.data.SimSpec[0], 5'000'000);
  EXPECT_EQ(f.ws.data.SimSpec[16383], 5'000'000);
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(ReadXySimulation, WithExperimentalDataTheAxisStaysAndPointsGoToTheNearestFrequency)
{
  test::WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 32768;
  d.F2LeftHz = 300.0;
  d.F2HzPerPoint = 1.0;
  d.SpecRe.allocate(32768);
  // Same grid, half the points: the first half is filled, the rest is 0, after the warning.
  test::write_bytes(f.tmp / "half", xy_lines(16384, 300.0, 0.25));
  EXPECT_EQ(read_xy_simulation(f.ws, f.tmp / "half"), 16384);
  // The warning is raised because 16384 points were read against 32768 experimental points.
  EXPECT_EQ(f.platform.messages(Icon::warning),
            std::vector<std::string>{"Warning: number of simulated points\n differs from experimental data"});
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 300.0);
  EXPECT_EQ(d.SimSpec.size(), 32768u);
  // 0.25 * 1e7 = 2,500,000 at the last point written. Point 16384 was never written and stays 0.
  EXPECT_EQ(d.SimSpec[16383], 2'500'000);
  EXPECT_EQ(d.SimSpec[16384], 0);

  // A file starting 10.2 Hz lower lands 10 points in; the experimental axis does not move.
  test::write_bytes(f.tmp / "shifted", "289.8 1.0\n288.8 0.5\n-40000 0.7\n");
  // 289.8 Hz is (300 - 289.8) / 1 = 10.2 points in, so it rounds to index 10. 288.8 Hz goes to
  // index 11. -40000 Hz lies beyond the 32768-point axis, so it is not counted.
  EXPECT_EQ(read_xy_simulation(f.ws, f.tmp / "shifted"), 2);
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 300.0);
  EXPECT_EQ(d.SimSpec[10], 10'000'000);
  EXPECT_EQ(d.SimSpec[11], 5'000'000);
  // Index 0 held 2,500,000 from the previous file and is now 0, so each read clears the spectrum
  // first.
  EXPECT_EQ(d.SimSpec[0], 0);
}

TEST(ReadXySimulation, EdgeCasesOfTheFile)
{
  test::WorkspaceFixture f;
  auto& d = f.ws.data;
  // Unreadable: the message and -1; the old spectrum stays.
  d.SimSpec.allocate(4);
  EXPECT_EQ(read_xy_simulation(f.ws, f.tmp / "missing"), -1);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"Cannot open: " + (f.tmp / "missing").string()});
  EXPECT_TRUE(d.SimSpec.present());

  // No numeric line: 0, and an empty spectrum of 0 points.
  test::write_bytes(f.tmp / "text", "no numbers\nhere either\n");
  EXPECT_EQ(read_xy_simulation(f.ws, f.tmp / "text"), 0);
  EXPECT_EQ(d.F2Data.SI, 0);
  EXPECT_EQ(d.SimSpec.size(), 0u);

  // Intensities beyond 32 bits saturate; a line longer than the buffer is decoded piece by
  // piece, so its second piece "2 3" is a point of its own.
  test::write_bytes(f.tmp / "big", "1 1000\n0 -1000\n-1 nan\n" + std::string(253, ' ') + "5 2 3\n");
  EXPECT_EQ(read_xy_simulation(f.ws, f.tmp / "big"), 4);
  ASSERT_EQ(d.SimSpec.size(), 4u);
  // 1000 * 1e7 exceeds INT32_MAX and saturates, -1000 goes to INT32_MIN, and nan becomes 0.
  EXPECT_EQ(d.SimSpec[0], 2147483647);
  EXPECT_EQ(d.SimSpec[1], -2147483647 - 1);
  EXPECT_EQ(d.SimSpec[2], 0);
  EXPECT_EQ(d.SimSpec[3], 30'000'000);
}

TEST(ReadBinarySimulation, ReadsLittleEndianIntegersAndZerosWhatTheFileLacks)
{
  test::WorkspaceFixture f;
  auto& sim = f.ws.data.SimSpec;
  sim.allocate(4);
  std::fill(sim.data(), sim.data() + 4, 99);
  EXPECT_EQ(read_binary_simulation(f.ws, f.tmp / "missing"), 0);
  EXPECT_EQ(sim[0], 99);
  // Two integers and one stray byte make 9 bytes, and the return value is that byte count.
  test::write_bytes(f.tmp / "1r", test::int32_le({10'000'000, -2}) + std::string("\x01", 1));
  EXPECT_EQ(read_binary_simulation(f.ws, f.tmp / "1r"), 9);
  EXPECT_EQ(sim[0], 10'000'000);
  EXPECT_EQ(sim[1], -2);
  // The stray byte does not make an element, and the points the file lacks are set to 0.
  EXPECT_EQ(sim[2], 0);
  EXPECT_EQ(sim[3], 0);
}

TEST(ReadSimulationOutput, RefusesOutsideDynamicModeAndScalesToTheDisplayedRegion)
{
  test::WorkspaceFixture f;
  auto& d = f.ws.data;
  test::write_bytes(f.tmp / "out", "4 0.1\n3 0.2\n2 0.4\n1 0.1\n");
  f.platform.files = {std::optional<std::string>((f.tmp / "out").string())};
  // SimMode is still at its default here. The chooser is shown once and a redraw is counted even
  // though the read is refused.
  EXPECT_EQ(read_simulation_output(f.ws), 0);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Not in DNMR3/MEXICO mode"});
  ASSERT_EQ(f.platform.file_choices.size(), 1u);
  EXPECT_EQ(f.platform.file_choices[0].title, "Select Simulation Output FIle:");
  EXPECT_EQ(f.platform.file_choices[0].filter, "all files (*.*)");
  EXPECT_FALSE(d.SimSpec.present());
  EXPECT_EQ(f.platform.redraws, 1);

  d.SimMode = 3;
  f.ws.display.PlotLeftHz = 4.0;
  f.ws.display.PlotRightHz = 3.0;  // the tallest point (2 Hz) lies outside
  f.platform.files = {std::optional<std::string>((f.tmp / "out").string())};
  EXPECT_EQ(read_simulation_output(f.ws), 4);
  // Only 4 Hz and 3 Hz lie in the plotted region, so the tallest counted point is 0.2 * 1e7 =
  // 2,000,000.
  EXPECT_DOUBLE_EQ(f.ws.display.SimScale, 0.3 * f.ws.display.view_height / 2'000'000.0);

  // Clearing the recorded calls leaves only the two messages from the next read.
  f.platform.calls.clear();
  f.platform.files = {std::optional<std::string>((f.tmp / "gone").string())};
  EXPECT_EQ(read_simulation_output(f.ws), -1);
  EXPECT_EQ(f.platform.messages(),
            (std::vector<std::string>{"Cannot open: " + (f.tmp / "gone").string(), "Cannot Read Output FIle!"}));
}

} // namespace
} // namespace vt

namespace vt {
namespace {

// Whatever the bytes, the reader returns a count within the spectrum it made.
TEST(ReadXySimulation, SurvivesAnyBytes)
{
  // A fixed seed keeps the 30 random files the same on every run.
  std::mt19937 rng(11);
  for (int k = 0; k < 30; ++k) {
    std::string bytes(static_cast<std::size_t>(rng() % 4000), '\0');
    // About one byte in three comes from number characters, so many lines decode partly.
    for (char& c : bytes) c = static_cast<char>(rng() % 3 == 0 ? "0123456789 .-+e\n\tnaif"[rng() % 21] : rng() % 256);
    for (bool experimental : {false, true}) {
      test::WorkspaceFixture f;
      if (experimental) {
        f.ws.data.F2Data.SI = 64;
        f.ws.data.SpecRe.allocate(64);
      }
      test::write_bytes(f.tmp / "out", bytes);
      const int n = read_xy_simulation(f.ws, f.tmp / "out");
      EXPECT_GE(n, 0);
      EXPECT_TRUE(f.ws.data.SimSpec.present());
      // The spectrum always has SI points, whether SI came from the file or from the experimental
      // data.
      EXPECT_EQ(f.ws.data.SimSpec.size(), static_cast<std::size_t>(f.ws.data.F2Data.SI));
      if (!experimental) {
        EXPECT_LE(n, f.ws.data.F2Data.SI);
      }
    }
  }
}

} // namespace
} // namespace vt
