/*
 * Tests for read_tecmag. They build TNT files byte by byte with put_le and tnt_bytes, write them
 * through TecmagFile into a WorkspaceFixture, and call the reader. They then check the parameter
 * records, the raw buffers, the title, the errlog_tm.txt trace and the platform messages.
 * ProgramMode picks what is read: with 0 only the first FID goes into raw_fid, with 1 every FID
 * goes into the rows of raw_2d. Cut, malformed and randomly damaged files must be refused with
 * exactly one error, and they must never make the buffers larger than the file.
 */
#include "import/tecmag_reader.h"

#include "core/workspace.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// Writes the bytes of value little-endian into bytes, which must already reach offset + sizeof(T).
// For example, int32 0x01020304 at offset 0 becomes 04 03 02 01.
template <typename T>
void put_le(std::string& bytes, std::size_t offset, T value)
{
  using U = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  // bit_cast needs equal sizes, so only 4- and 8-byte types compile here.
  const U u = std::bit_cast<U>(value);
  for (std::size_t b = 0; b < sizeof(T); ++b) bytes[offset + b] = static_cast<char>((u >> (8 * b)) & 0xff);
}

// Values placed into the header by tnt_bytes. The defaults give one FID of 4 complex points, which
// is 8 floats.
struct TntShape {
  std::int32_t points = 4;  // complex points per FID
  std::int32_t fids = 1;
  double ob_freq = 300.5;
  double ref_freq = 1500.0;  // Hz
  // sw0 fills the first of the four sw slots and sw1 fills the other three, as the trace line "sw:
  // 2500 1000 1000 1000" checks.
  double sw0 = 2500.0;
  double sw1 = 1000.0;
  // The date, nucleus and text are copied raw into fixed-width fields. The title expected in the
  // 1D test is joined from these three strings.
  std::string date = " 2015/1/13 14:56:10 ";
  std::string nucleus = "H1";
  std::string text = "\tD2O ";
};

// A distinct float for each FID and position, ending in .5 so that it stays exact in float and can
// be compared with EXPECT_EQ. For example, fid 1, i 3 gives 203.5.
float value_of(int fid, int i)
{
  return static_cast<float>((fid + 1) * 100 + i) + 0.5f;
}

// A file laid out as NTNMR writes it: the preamble and tagged header, then the data section.
std::string tnt_bytes(const TntShape& s, std::size_t values_written = SIZE_MAX)
{
  // The header is zero-filled up to tecmag_data_offset, so the first data value lands exactly
  // there.
  std::string b(tecmag_data_offset, '\0');
  std::memcpy(b.data(), "TNT1.005TMAG", 12);
  // Four dimensions, each written into two int32 arrays at 20 and 36. Dimension 0 holds the
  // points, dimension 1 holds the FIDs and the rest hold 1, matching the npts/actual_points trace
  // lines.
  for (int i = 0; i < 4; ++i) {
    const std::int32_t n = i == 0 ? s.points : i == 1 ? s.fids : 1;
    put_le(b, 20 + 4 * i, n);
    put_le(b, 36 + 4 * i, n);
    put_le(b, 260 + 8 * i, i == 0 ? s.sw0 : s.sw1);
  }
  put_le(b, 52, s.points);
  // These give the trace line "scans = 8   actual scans = 4".
  put_le(b, 72, std::int32_t{8});
  put_le(b, 76, std::int32_t{4});
  put_le(b, 96, 7.05);
  // Only the first ob_freq slot is set; the trace expects the other three to read 0.
  put_le(b, 104, s.ob_freq);
  put_le(b, 136, 300.0);
  put_le(b, 200, s.ref_freq);
  put_le(b, 340, 0.2048);
  std::memcpy(b.data() + 884, s.date.data(), s.date.size());
  std::memcpy(b.data() + 916, s.nucleus.data(), s.nucleus.size());
  b[916 + 15] = 'x';  // garbage after the terminating 0, as real files have
  std::memcpy(b.data() + 1012, s.text.data(), s.text.size());
  // The "DATA" tag sits right after the header fields.
  std::memcpy(b.data() + 1044, "DATA", 4);
  // The shape may claim more points than int holds: the reader must refuse it, not the fixture.
  const std::size_t per_fid = 2 * static_cast<std::size_t>(std::max(s.points, 1));
  // Each point is two floats. points is clamped to at least 1 and fids to at least 0, and
  // values_written caps the count. For example, 4 points and 3 FIDs give per_fid 8 and 24 floats,
  // which is 96 bytes.
  const std::size_t total = std::min<std::size_t>(values_written, per_fid * static_cast<std::size_t>(std::max(s.fids, 0)));
  for (std::size_t k = 0; k < total; ++k) {
    std::string v(4, '\0');
    // k / per_fid is the FID and k % per_fid the position, so row r, column i always holds
    // value_of(r, i).
    put_le(v, 0, value_of(static_cast<int>(k / per_fid), static_cast<int>(k % per_fid)));
    b += v;
  }
  return b;
}

// The file sits under tmp/data. tmp also receives errlog_tm.txt, which the 1D test reads back.
struct TecmagFile : WorkspaceFixture {
  std::filesystem::path path = tmp / "data" / "h1.tnt";
  void write(const TntShape& s, std::size_t values = SIZE_MAX) { test::write_bytes(path, tnt_bytes(s, values)); }
};

TEST(Tecmag, OneDimensionalFileFillsTheRecordsAndTheRawFid)
{
  TecmagFile f;
  TntShape s;
  s.fids = 3;
  f.write(s);
  f.ws.data.ProgramMode = 0;
  // The returned count is in bytes: 8 floats of 4 bytes. The other two FIDs in the file are
  // ignored in 1D mode.
  EXPECT_EQ(read_tecmag(f.ws, f.path), 8 * 4) << "the first FID only";
  const auto& d = f.ws.data;
  ASSERT_TRUE(d.raw_fid.f32.present());
  ASSERT_EQ(d.raw_fid.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.raw_fid.f32[i], value_of(0, i));
  // SF is the observe frequency less the reference offset in MHz: 300.5 - 0.0015 = 300.4985.
  const double sf = 300.5 - 1500e-6;
  for (const ParamRecord* r : {&d.F2Data, &d.F2Proc}) {
    EXPECT_EQ(r->TD, 8);
    EXPECT_EQ(r->SI, 8);
    EXPECT_DOUBLE_EQ(r->SF, sf);
    EXPECT_EQ(r->SFO1, 300.5);
    // The width in ppm is 2 * sw0 in Hz divided by SF.
    EXPECT_DOUBLE_EQ(r->SW, 5000.0 / sf);
  }
  // Hz per point is the full 5000 Hz over TD - 1 = 7 intervals.
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 5000.0 / 7);
  // The left edge is sw0 less the reference frequency, giving 1000 Hz.
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 2500.0 - 1500.0);
  EXPECT_EQ(d.AcqMode, acq_simultaneous);
  EXPECT_TRUE(d.params_read);
  EXPECT_EQ(d.Title, "  2015/1/13 14:56:10   H1   D2O");
  EXPECT_TRUE(f.platform.messages().empty());

  // The trace lines are matched as substrings, so their order and any other lines in the log do
  // not matter.
  const std::string trace = test::read_text(f.tmp / "errlog_tm.txt");
  for (const char* line : {"npts0 = 4, actual_points[0] = 4\n", "npts1 = 3, actual_points[1] = 3\n",
                           "scans = 8   actual scans = 4\n", "field = 7.050000\n",
                           "\nob_freq: 300.500000    0.000000    0.000000     0.000000\n", "ref freq = 1500.000000\n",
                           "sw: 2500.000000   1000.000000   1000.000000   1000.000000\n", "nucleus = H1\n",
                           "Veltrosan: get_tecmag_fid(): 32  data bytes read\n"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST(Tecmag, TwoDimensionalFileReadsEveryFidAndScalesF1)
{
  // Scale 2.5 shows that f1_tecmag_scale multiplies the F1 half-width: 2500 Hz instead of 1000.
  for (double scale : {1.0, 2.5}) {
    SCOPED_TRACE(scale);
    TecmagFile f;
    TntShape s;
    s.fids = 3;
    f.write(s);
    f.ws.data.ProgramMode = 1;
    f.ws.proc.f1_tecmag_scale = scale;
    EXPECT_EQ(read_tecmag(f.ws, f.path), 3 * 8 * 4);
    const auto& d = f.ws.data;
    ASSERT_TRUE(d.raw_2d.f32.present());
    ASSERT_EQ(d.raw_2d.rows(), 3u);
    ASSERT_EQ(d.raw_2d.cols(), 8u);
    for (int r = 0; r < 3; ++r)
      for (int i = 0; i < 8; ++i) EXPECT_EQ(d.raw_2d.as_double(r, i), value_of(r, i));
    const double sf = 300.5 - 1500e-6;
    const double half = scale * 1000.0;
    EXPECT_EQ(d.F1Data.TD, 3);
    for (const ParamRecord* r : {&d.F1Data, &d.F1Proc}) {
      // Three FIDs give an F1 size of 6 while TD stays 3.
      EXPECT_EQ(r->SI, 6);
      EXPECT_DOUBLE_EQ(r->SW, 2 * half / sf);
      EXPECT_EQ(r->SFO1, 300.5);
      EXPECT_DOUBLE_EQ(r->SF, sf);
    }
    // Hz per point over SI - 1 = 5 intervals. With scale 2.5 this is 5000 / 5 = 1000.
    EXPECT_DOUBLE_EQ(d.F1HzPerPoint, 2 * half / 5);
    EXPECT_DOUBLE_EQ(d.F1LeftHz, half - 1500.0);
    // A 2D read leaves the 1D buffer empty.
    EXPECT_FALSE(d.raw_fid.present());
  }
}

TEST(Tecmag, ShortAndMalformedFilesAreRefusedOrCut)
{
  {
    TecmagFile f;
    const auto missing = f.tmp / "none.tnt";
    EXPECT_EQ(read_tecmag(f.ws, missing), 0);
    // The error text carries the full path and ends in a newline.
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"ERROR: cannot open file: " + missing.string() + "\n"});
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  TntShape s;
  s.fids = 2;
  TntShape huge = s;
  // An FID of 2^30 points is 2^31 floats, more than int holds. Only 16 floats are written.
  huge.points = 1 << 30;
  TntShape none = s;
  none.points = 0;
  TntShape negative = s;
  negative.points = -8;
  // In order, these cases are: nothing; a file cut before the DATA tag at 1044; a header without
  // data; 7 floats against an FID of 8; and point counts that are huge, zero or negative.
  const std::vector<Case> refused = {
    {"empty", ""},
    {"header cut", tnt_bytes(s).substr(0, 1000)},
    {"no data", tnt_bytes(s, 0)},
    {"less than one FID", tnt_bytes(s, 7)},
    {"points far beyond the file", tnt_bytes(huge, 16)},
    {"no points", tnt_bytes(none)},
    {"negative points", tnt_bytes(negative, 16)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    for (std::uint16_t mode : {0, 1}) {
      TecmagFile f;
      test::write_bytes(f.path, c.bytes);
      f.ws.data.ProgramMode = mode;
      EXPECT_EQ(read_tecmag(f.ws, f.path), 0);
      EXPECT_FALSE(f.ws.data.raw_fid.present());
      EXPECT_FALSE(f.ws.data.raw_2d.present());
      EXPECT_EQ(f.platform.messages(Icon::error).size(), 1u);
    }
  }
  // One and a half FIDs of two: the 2D read keeps the complete one and says so.
  TecmagFile f;
  // 12 floats are one full FID of 8 plus half of the second.
  f.write(s, 12);
  f.ws.data.ProgramMode = 1;
  EXPECT_EQ(read_tecmag(f.ws, f.path), 8 * 4);
  EXPECT_EQ(f.ws.data.raw_2d.rows(), 1u);
  EXPECT_EQ(f.ws.data.F1Data.TD, 1);
  EXPECT_EQ(f.platform.messages(Icon::warning), std::vector<std::string>{"The Tecmag file holds 1 of its 2 FIDs in full"});
}

TEST(Tecmag, RandomBytesNeverAllocateBeyondTheFile)
{
  // The fixed seed makes every round repeat identically from run to run.
  std::mt19937 rng(29);
  TntShape s;
  const std::string good = tnt_bytes(s);
  for (int round = 0; round < 200; ++round) {
    TecmagFile f;
    // Adds 0 to 63 trailing zero bytes, then overwrites 12 random bytes inside the first 400,
    // which covers the preamble and the point arrays.
    std::string bytes = good + std::string(rng() % 64, '\0');
    for (int k = 0; k < 12; ++k) bytes[rng() % 400] = static_cast<char>(rng());
    // In two rounds of three, the FID count of one of the two arrays is replaced by a random,
    // possibly negative, int32.
    if (round % 3 == 0) put_le(bytes, 36, static_cast<std::int32_t>(rng()));
    if (round % 3 == 1) put_le(bytes, 40, static_cast<std::int32_t>(rng()));
    test::write_bytes(f.path, bytes);
    f.ws.data.ProgramMode = static_cast<std::uint16_t>(round % 2);
    // The result is ignored: a refusal and a successful read both pass, as long as the bounds
    // below hold.
    read_tecmag(f.ws, f.path);
    // Each value takes 4 bytes, so a buffer that is larger than the file would have to come from a
    // header count rather than from the data.
    EXPECT_LE(f.ws.data.raw_fid.size() * 4, bytes.size());
    EXPECT_LE(f.ws.data.raw_2d.rows() * f.ws.data.raw_2d.cols() * 4, bytes.size());
  }
}

} // namespace
} // namespace vt
