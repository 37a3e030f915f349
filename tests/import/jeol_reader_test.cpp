/*
 * Tests the reader for JEOL data split into a text header file and a big-endian float64 data file.
 * The pure helpers come first: the header path derived from the data path, the parsing of single
 * header lines with their unit suffixes, and the TD and SI sizes set from a point count. JeolFiles
 * then writes a header and data pair into a temp folder. That lets read_jeol_header and
 * read_jeol_data be checked for the records and axis they fill, the warnings they post, and how
 * they handle missing, short and garbage files.
 */
#include "import/jeol_reader.h"

#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace vt {
namespace {

using test::write_bytes;

// Writes each double's bit pattern most significant byte first, the layout read_jeol_data expects.
std::string float64_be(const std::vector<double>& values)
{
  std::string out;
  for (double v : values) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int b = 7; b >= 0; --b) out += static_cast<char>((u >> (8 * b)) & 0xff);
  }
  return out;
}

TEST(JeolHeader, NameIsTheDataPathLessFourCharactersThenHdr)
{
  EXPECT_EQ(jeol_header_path("/data/run1.bin"), "/data/run1.hdr");
  EXPECT_EQ(jeol_header_path("/data/run1.BIN"), "/data/run1.hdr");
  EXPECT_EQ(jeol_header_path("/data/run1.fid2"), "/data/run1..hdr");  // four characters, whatever they are
  // A path shorter than four characters leaves nothing before ".hdr".
  EXPECT_EQ(jeol_header_path("abc"), ".hdr");
}

TEST(JeolHeader, UnitTokensOfSweepAndOffset)
{
  // With freq at 400, ppm values convert as 15 × 400 = 6000 Hz and 5 × 400 = 2000 Hz; the value
  // and its unit are stored as given and converted by jeol_to_hz.
  const struct {
    const char* line;
    double hz;
  } cases[] = {
    {"x_sweep = 6.0[kHz]", 6000.0},
    {"x_sweep = 6.0[KHZ]", 6000.0},
    {"x_sweep = 6.0[KHz]", 6000.0},
    {"x_sweep = 15[ppm]", 6000.0},
    {"x_sweep = 15[PPM]", 6000.0},
    {"x_sweep = 6000[Hz]", 6000.0},
    {"x_sweep = 6000", 6000.0},
    {"x_sweep = 6.0[khz]", 6.0},  // not one of the spellings: Hz
    {"x_offset = 2[kHz]", 2000.0},
    {"x_offset = 5[ppm]", 2000.0},
    {"x_offset = -120.5", -120.5},
  };
  for (const auto& c : cases) {
    JeolHeaderValues v;
    v.freq = 400.0;
    ASSERT_TRUE(apply_jeol_header_line(v, c.line)) << c.line;
    const bool sweep = std::string_view(c.line).starts_with("x_sweep");
    const double hz = sweep ? jeol_to_hz(v.sweep, v.sweep_unit, v.freq) : jeol_to_hz(v.offset, v.offset_unit, v.freq);
    EXPECT_DOUBLE_EQ(hz, c.hz) << c.line;
  }
  JeolHeaderValues v;
  // An unknown key, or a line without "= value", returns false.
  EXPECT_FALSE(apply_jeol_header_line(v, "y_sweep = 10"));
  EXPECT_FALSE(apply_jeol_header_line(v, "x_sweep"));
}

TEST(JeolHeader, PointsGiveTdAndAPowerOfTwoSpectrum)
{
  const struct {
    long long points;
    std::int32_t td, si;
  } cases[] = {{8192, 16384, 16384}, {20, 40, 64}, {100, 200, 256}, {1, 2, 64}};
  for (const auto& c : cases) {
    DataSet d;
    JeolHeaderValues v;
    v.points = c.points;
    v.freq = 400.0;
    v.sweep = 6000.0;
    apply_jeol_header(d, v);
    EXPECT_EQ(d.F2Data.TD, c.td);
    EXPECT_EQ(d.F2Proc.TD, c.td);
    EXPECT_EQ(d.F2Data.SI, c.si);
    EXPECT_EQ(d.F2Proc.SI, c.si);
  }
}

struct JeolFiles : test::WorkspaceFixture {
  std::filesystem::path bin = tmp / "sample.bin";
  void write(const std::string& header, const std::vector<double>& data)
  {
    write_bytes(tmp / "sample.hdr", header);
    write_bytes(bin, float64_be(data));
  }
};

TEST(JeolReader, HeaderFillsTheRecordsAndScale)
{
  JeolFiles f;
  // The ";" after the offset line is tolerated, since the 800 Hz offset below depends on that
  // line.
  f.write("title = Menthol   \nx_curr_points = 4\nx_freq = 400.0\nx_sweep = 6.0[kHz]\nx_offset = 2[ppm];\n"
          "x_start = 0[s]\nx_stop = 0.0005[s]\n",
          {});
  ASSERT_EQ(read_jeol_header(f.ws, f.bin), 1);
  const auto& d = f.ws.data;
  EXPECT_TRUE(f.platform.messages().empty()) << testing::PrintToString(f.platform.messages());
  // Trailing spaces of the title are dropped.
  EXPECT_EQ(d.Title, "Menthol");
  EXPECT_EQ(d.F2Data.TD, 8);
  EXPECT_EQ(d.F2Data.SI, 64);
  EXPECT_DOUBLE_EQ(d.F2Data.SFO1, 400.0);
  EXPECT_DOUBLE_EQ(d.F2Proc.SFO1, 400.0);
  // sweep 6000 Hz, offset 800 Hz
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 3000.0 + 800.0);
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 6000.0 / 63);
  // SF is SFO1 less the 800 Hz offset in MHz: 400 + (3000 - 3800) × 1e-6.
  EXPECT_DOUBLE_EQ(d.F2Data.SF, 400.0 + (3000.0 - 3800.0) * 1e-6);
  EXPECT_DOUBLE_EQ(d.F2Proc.SF, d.F2Data.SF);
  // OFFSET is the left edge in ppm: 3800 / 400 = 9.5.
  EXPECT_FLOAT_EQ(d.F2Data.OFFSET, static_cast<float>(3800.0 / 400.0));
  // SW in ppm: 6000 / 400 = 15.
  EXPECT_DOUBLE_EQ(d.F2Data.SW, 15.0);
  EXPECT_EQ(d.AcqMode, acq_simultaneous);
  EXPECT_TRUE(d.params_read);
}

TEST(JeolReader, AcquisitionTimeCheck)
{
  // Four points over x_stop - x_start give a sweep to compare with x_sweep: 3 / 0.00025 = 12000 Hz
  // is larger and warns, while 3 / 0.001 = 3000 Hz does not.
  const struct {
    const char* times;
    bool warned;
  } cases[] = {
    {"x_start = 0\nx_stop = 0.0005\n", false},   // 3 intervals of 1/6000 s: agrees
    {"x_start = 0\nx_stop = 0.00025\n", true},   // twice the sweep
    {"x_start = 0\nx_stop = 0.001\n", false},    // half the sweep: only a larger one is reported
    {"", false},                                 // no times: nothing to compare
  };
  for (const auto& c : cases) {
    JeolFiles f;
    f.write(std::string("x_curr_points = 4\nx_freq = 400\nx_sweep = 6000\n") + c.times, {});
    ASSERT_EQ(read_jeol_header(f.ws, f.bin), 1);
    const std::vector<std::string> expected =
      c.warned ? std::vector<std::string>{"WARNING: SW derived from AQ differs from x_sweep in parameters"}
               : std::vector<std::string>{};
    // Either the one warning or no message at all is posted.
    EXPECT_EQ(f.platform.messages(), expected) << c.times;
  }
}

TEST(JeolReader, UnusableHeaders)
{
  JeolFiles f;
  // With no .hdr file beside the data file, the read gives 0.
  EXPECT_EQ(read_jeol_header(f.ws, f.bin), 0) << "no header file";
  f.write("x_curr_points = 4\nx_sweep = 6000\n", {});
  EXPECT_EQ(read_jeol_header(f.ws, f.bin), 0) << "no frequency: no scale";
  // A header of 16 binary bytes gives no usable values, so the read returns 0.
  write_bytes(f.tmp / "sample.hdr", std::string("\x00\xff\x01=[]x_freq\n\n;;;", 16));
  EXPECT_EQ(read_jeol_header(f.ws, f.bin), 0) << "garbage";
}

TEST(JeolReader, DataAreBigEndianFloat64)
{
  JeolFiles f;
  f.write("x_curr_points = 2\nx_freq = 400\nx_sweep = 6000\n", {1.5, -2.25, 1e6, -0.5});
  ASSERT_EQ(read_jeol_header(f.ws, f.bin), 1);
  // 2 complex points are 4 doubles, 32 bytes, stored unchanged.
  ASSERT_EQ(read_jeol_data(f.ws, f.bin), 32);
  const auto& fid = f.ws.data.raw_fid;
  ASSERT_TRUE(fid.f64.present());
  EXPECT_EQ(std::vector<double>(fid.f64.data(), fid.f64.data() + fid.f64.size()),
            (std::vector<double>{1.5, -2.25, 1e6, -0.5}));
}

TEST(JeolReader, ShortMissingAndGarbageDataFiles)
{
  JeolFiles f;
  f.write("x_curr_points = 1000000\nx_freq = 400\nx_sweep = 6000\n", {1.0, 2.0, 3.0});
  write_bytes(f.bin, float64_be({1.0, 2.0, 3.0}) + "\x01\x02");  // half a value at the end
  ASSERT_EQ(read_jeol_header(f.ws, f.bin), 1);
  // Only whole values count: 3 × 8 = 24 bytes, and the 2 trailing bytes are dropped.
  EXPECT_EQ(read_jeol_data(f.ws, f.bin), 24);
  EXPECT_EQ(f.ws.data.raw_fid.size(), 3u) << "nothing allocated beyond the file";
  // 1000000 points stand for 2000000 expected values.
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"JEOL fid file holds 3 of 2000000 values"});
  // The spectrum is sized by the values there are, over the same sweep: no 2^21-point arrays.
  EXPECT_EQ(f.ws.data.F2Data.SI, 64);
  EXPECT_EQ(f.ws.data.F2Proc.SI, 64);
  EXPECT_DOUBLE_EQ(f.ws.data.F2HzPerPoint * 63, 6000.0);

  write_bytes(f.bin, std::string(16, '\xff'));  // NaN patterns
  EXPECT_EQ(read_jeol_data(f.ws, f.bin), 16);
  // NaN values are stored as 0.
  EXPECT_EQ(f.ws.data.raw_fid.as_double(0), 0.0);

  JeolFiles g;
  // Even with TD already set, a missing file returns -1 and leaves no FID.
  g.ws.data.F2Data.TD = 8;
  EXPECT_EQ(read_jeol_data(g.ws, g.tmp / "missing.bin"), -1);
  EXPECT_EQ(g.platform.messages(), std::vector<std::string>{"Error opening JEOL fid file"});
  EXPECT_FALSE(g.ws.data.raw_fid.present());
}

} // namespace
} // namespace vt
