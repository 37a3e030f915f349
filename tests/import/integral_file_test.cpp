/*
 * Tests writing and reading the per-data-set integral file, a text file of start and stop Hz pairs
 * in the data folder. The fixture builds a 100-point spectrum with known values and a Hz axis, so
 * each region's raw sum can be worked out by hand. write_integrals saves the current regions.
 * read_integrals replaces the table with the file's regions, sums the spectrum over each one and
 * divides by the first raw sum. Later tests drive the reader with failures and with overlong,
 * malformed and random input, and check that it returns -1 or the count of regions it kept.
 */
#include "import/integral_file.h"

#include "core/spectrum_ops.h"
#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace vt {
namespace {

// A data set folder and a spectrum y[i] = i + 1 of 100 points, point i at 100 - i Hz.
struct IntegralFileFixture : test::WorkspaceFixture {
  std::filesystem::path dir = tmp / "ds";
  IntegralFileFixture()
  {
    std::filesystem::create_directories(dir);
    auto& d = ws.data;
    // DataDir ends in a slash; file() places 1D_integ directly inside this folder.
    d.DataDir = dir.string() + "/";
    d.F2Data.SI = 100;
    d.F2LeftHz = 100.0;
    d.F2HzPerPoint = 1.0;
    // Allocates SpecRe for SI points before the values are filled in.
    alloc_spectrum_arrays(ws);
    for (std::size_t i = 0; i < 100; ++i) d.SpecRe[i] = static_cast<std::int32_t>(i + 1);
  }
  // Appends a region with zero raw and scaled values; read_integrals computes those.
  void add(double start, double stop) { ws.integrals.entries.push_back({start, stop, 0.0, 0.0}); }
  std::filesystem::path file() const { return dir / "1D_integ"; }
};

TEST(IntegralFile, RoundTripSumsAndScalesToTheFirst)
{
  IntegralFileFixture f;
  f.add(90.5, 80.25);   // points 9..18: 10 + ... + 19 = 145
  f.add(70.0, 59.875);  // points 30..39: 31 + ... + 40 = 355
  EXPECT_EQ(write_integrals(f.ws), 2);
  // Each region becomes one line of two values with six decimals, separated by two spaces.
  EXPECT_EQ(test::read_text(f.file()), "90.500000  80.250000\n70.000000  59.875000\n");

  f.ws.integrals.entries.clear();
  f.add(1.0, 0.0);  // replaced by the file's regions
  EXPECT_EQ(read_integrals(f.ws), 2);
  const auto& e = f.ws.integrals.entries;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].start_hz, 90.5);
  EXPECT_EQ(e[0].stop_hz, 80.25);
  EXPECT_EQ(e[1].start_hz, 70.0);
  EXPECT_EQ(e[1].stop_hz, 59.875);
  EXPECT_EQ(e[0].raw, 145.0);
  EXPECT_EQ(e[1].raw, 355.0);
  // The factor is the first region's raw sum, so the first scaled value is 1 and the second is 355
  // / 145.
  EXPECT_EQ(f.ws.integrals.factor, 145.0);
  EXPECT_EQ(e[0].scaled, 1.0);
  EXPECT_DOUBLE_EQ(e[1].scaled, 355.0 / 145.0);
}

TEST(IntegralFile, DeletedRegionIsNotWrittenButCounted)
{
  IntegralFileFixture f;
  f.add(90.0, 80.0);
  // A start of integral_deleted_hz marks a deleted region: it is left out of the file, yet the
  // returned count is still the table size of 2.
  f.add(integral_deleted_hz, 60.0);
  EXPECT_EQ(write_integrals(f.ws), 2);
  EXPECT_EQ(test::read_text(f.file()), "90.000000  80.000000\n");
}

TEST(IntegralFile, EmptyTableWritesNothing)
{
  IntegralFileFixture f;
  EXPECT_EQ(write_integrals(f.ws), 0);
  // With no regions, no file is created and 0 is returned.
  EXPECT_FALSE(std::filesystem::exists(f.file()));
}

TEST(IntegralFile, FailuresGiveMinusOne)
{
  IntegralFileFixture f;
  EXPECT_EQ(read_integrals(f.ws), -1) << "no file";
  f.add(90.0, 80.0);
  // A data folder that does not exist, and then an empty DataDir, both make the write fail.
  f.ws.data.DataDir = (f.tmp / "missing").string() + "/";
  EXPECT_EQ(write_integrals(f.ws), -1);
  f.ws.data.DataDir.clear();
  EXPECT_EQ(write_integrals(f.ws), -1);
  EXPECT_EQ(read_integrals(f.ws), -1);
  // These failures stay silent: the platform receives no calls.
  EXPECT_TRUE(f.platform.calls.empty()) << "no messages";
}

TEST(IntegralFile, ReadsAtMostFourHundredLines)
{
  IntegralFileFixture f;
  std::string text;
  for (int k = 0; k < 450; ++k) text += "90.000000  80.000000\n";
  test::write_bytes(f.file(), text);
  // Lines after the 400th are dropped, and the returned count matches the table size.
  EXPECT_EQ(read_integrals(f.ws), 400);
  EXPECT_EQ(f.ws.integrals.entries.size(), 400u);
}

TEST(IntegralFile, SmallFirstIntegralLeavesScaledValuesAlone)
{
  IntegralFileFixture f;
  // The first region lies in one point (raw 0): nothing is divided by it.
  test::write_bytes(f.file(), "50.000000  49.600000\n90.000000  80.000000\n");
  EXPECT_EQ(read_integrals(f.ws), 2);
  EXPECT_EQ(f.ws.integrals.entries[0].raw, 0.0);
  // 90 to 80 Hz covers points 10..19, whose values 11..20 sum to 155.
  EXPECT_EQ(f.ws.integrals.entries[1].raw, 155.0);
  // With a first raw sum of 0, no factor is applied and the other scaled values stay 0.
  EXPECT_EQ(f.ws.integrals.entries[1].scaled, 0.0);
}

TEST(IntegralFile, UnreadableLinesAreSkipped)
{
  IntegralFileFixture f;
  test::write_bytes(f.file(), std::string("abc def\n1.0\nnan 3\n1e999 2\n\n 90 80 \r\n12x 4\n") +
                                std::string("\0\0\0\n", 4) + "-1000000 1000000\n");
  // Only " 90 80 \r" and "-1000000 1000000" parse; the lines with one number, letters, nan, the
  // overflowing 1e999, trailing letters, no text or NUL bytes are dropped.
  EXPECT_EQ(read_integrals(f.ws), 2);
  const auto& e = f.ws.integrals.entries;
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].start_hz, 90.0);
  EXPECT_EQ(e[1].start_hz, -1000000.0);
  EXPECT_EQ(e[1].raw, 0.0) << "start right of the spectrum, stop left of it";
}

TEST(IntegralFile, SurvivesRandomBytes)
{
  IntegralFileFixture f;
  // A fixed seed makes the 50 rounds produce the same bytes on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(static_cast<std::size_t>(rng() % 4000), '\0');
    // About one byte in eight is a newline, so each file breaks into many short lines.
    for (auto& c : bytes) c = static_cast<char>(rng() % 8 == 0 ? '\n' : rng() % 256);
    test::write_bytes(f.file(), bytes);
    const int n = read_integrals(f.ws);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 400);
    // Whatever the bytes, the count stays within 0..400 and matches the number of entries kept.
    ASSERT_EQ(f.ws.integrals.entries.size(), static_cast<std::size_t>(n));
  }
}

} // namespace
} // namespace vt
