/*
 * Tests for the Varian readers: varian_element, read_varian_fid (one block into raw_fid),
 * read_varian_fid_2d (every block into raw_2d), read_procpar, and opening a whole experiment
 * through open_document and select_varian_block. fid_bytes writes big-endian fid files. Each file
 * is a 32-byte header followed by blocks, and each block holds one or two 28-byte block headers
 * and then np values whose type follows status bits 3 and 2. procpar_text writes parameter
 * entries. VarianFile and ProcparFile place these files in the fixture's tmp directory. VarianFile
 * also sets F2 TD, which the fid reader takes as the value count. The checks cover returned byte
 * counts, buffer contents, and the warnings and errors sent to the platform.
 */
#include "import/varian_reader.h"

#include "core/open_data_set.h"
#include "core/workspace.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// --- hand-made fid files ---

void put_be(std::string& out, std::uint64_t v, int bytes)
{
  // Writes the low bytes of v, most significant first. For example, v = 4 with bytes = 2 gives 00
  // 04.
  for (int b = bytes - 1; b >= 0; --b) out += static_cast<char>((v >> (8 * b)) & 0xff);
}

// The fields of the fid file header. The defaults give one block of 4 int32 values.
struct FidShape {
  std::int32_t nblocks = 1;
  std::int32_t np = 4;
  std::int32_t ebytes = 4;
  std::int32_t bbytes = -1;  // -1: the size the blocks really have
  // 0x4 selects int32 values.
  std::uint16_t status = 0x4;
  std::int32_t nbheaders = 1;
};

// Value v of block b (0-based), position i: distinct in every block so that a wrong block shows.
double sample(int b, int i)
{
  // Blocks differ by 1000, odd positions are negated, and fractions of .25 or .5 show where values
  // are truncated. For example, sample(0, 1) = 998.75, sample(0, 3) = 997 and sample(1, 2) =
  // 2001.5.
  return (b + 1) * 1000 + i * (i % 2 ? -1 : 1) - 0.25 * (i % 3);
}

std::string fid_bytes(const FidShape& s, int blocks_written = -1)
{
  // The value size follows the status bits, not ebytes. This lets a test write an ebytes that
  // contradicts the status word.
  const int value_bytes = (s.status & 0xC) ? 4 : 2;
  // Any nbheaders other than exactly 2 gives one block header.
  const int headers = s.nbheaders == 2 ? 2 : 1;
  // For example, np 4 with int32 values and one header gives 28 + 16 = 44 bytes.
  const std::int32_t block_bytes = headers * 28 + s.np * value_bytes;
  std::string out;
  // The six 32-bit header words are: the block count, 1, np, ebytes, np * value_bytes, and the
  // block size. The block size can be overridden by bbytes.
  for (std::int32_t v : {s.nblocks, 1, s.np, s.ebytes, s.np * value_bytes, s.bbytes < 0 ? block_bytes : s.bbytes})
    put_be(out, static_cast<std::uint32_t>(v), 4);
  // A zero 16-bit word, the status and nbheaders complete the 32-byte file header.
  put_be(out, 0, 2);
  put_be(out, s.status, 2);
  put_be(out, static_cast<std::uint32_t>(s.nbheaders), 4);
  // blocks_written lets a file claim more blocks than it holds, or hold blocks it claims not to
  // have.
  const int blocks = blocks_written < 0 ? s.nblocks : blocks_written;
  for (int b = 0; b < blocks; ++b) {
    // Block headers whose index starts at 0, as some real files have them; the reader must not care.
    for (int h = 0; h < headers; ++h) {
      // Each block header is 2 + 2 + 2 bytes followed by 22 filler bytes, 28 in all.
      put_be(out, 0, 2);
      put_be(out, 0x1, 2);
      put_be(out, static_cast<std::uint32_t>(b), 2);
      out.append(22, '\x7f');
    }
    for (int i = 0; i < s.np; ++i) {
      const double v = sample(b, i);
      // Bit 3 is tested before bit 2, as varian_element does. Int16 values are shifted by -2000 so
      // that block 0 produces negative numbers.
      if (s.status & 0x8)
        put_be(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
      else if (s.status & 0x4)
        put_be(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(v))), 4);
      else
        put_be(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::trunc(v) - 2000)), 2);
    }
  }
  return out;
}

// The fid sits inside exp.fid, so procpar and text can be written beside it in the same directory.
struct VarianFile : WorkspaceFixture {
  std::filesystem::path fid = tmp / "exp.fid" / "fid";

  void write(const FidShape& s, int blocks_written = -1, std::int32_t td = -1)
  {
    test::write_bytes(fid, fid_bytes(s, blocks_written));
    // TD defaults to np. A separate td lets the test make TD disagree with the file.
    ws.data.F2Data.TD = ws.data.F2Proc.TD = td < 0 ? s.np : td;
  }
};

// --- element types ---

TEST(VarianFid, ElementTypeFollowsTheStatusBits)
{
  struct Case {
    std::uint16_t status;
    VarianElement element;
  } cases[] = {
    {0x0000, VarianElement::int16},   {0x0001, VarianElement::int16},
    {0x0004, VarianElement::int32},   {0x0008, VarianElement::float32},
    {0x000C, VarianElement::float32},  // bit 3 is tested before bit 2
    {0x0045, VarianElement::int32},   // a real INOVA file: data, int32 and the undocumented 0x40
    {0x4104, VarianElement::int32},   // a real file without the "has data" bit and with unused high bits
    {0x00C9, VarianElement::float32},  // VNMRS float files: complex bit 0x80 set
    {0xFFFB, VarianElement::float32}, {0xFFF7, VarianElement::int32}, {0xFFF3, VarianElement::int16},
  };
  // Each status is checked twice: through varian_element alone, and through a full read of a file
  // written with that status.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(varian_element(c.status), c.element);

    VarianFile f;
    FidShape s;
    s.status = c.status;
    // ebytes is matched to the element type, so the consistency check does not refuse the file.
    s.ebytes = c.element == VarianElement::int16 ? 2 : 4;
    f.write(s);
    const auto& raw = f.ws.data.raw_fid;
    // The reader returns np * ebytes bytes, for example 4 * 4 = 16.
    const long long bytes = read_varian_fid(f.ws, f.fid);
    EXPECT_EQ(bytes, s.np * s.ebytes);
    EXPECT_TRUE(f.platform.messages().empty());
    ASSERT_EQ(raw.size(), 4u);
    switch (c.element) {
      case VarianElement::float32:
        ASSERT_TRUE(raw.f32.present());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(raw.f32[i], static_cast<float>(sample(0, i)));
        break;
      case VarianElement::int32:
        ASSERT_TRUE(raw.i32.present());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(raw.i32[i], static_cast<std::int32_t>(std::trunc(sample(0, i))));
        break;
      case VarianElement::int16:
        ASSERT_TRUE(raw.i16.present());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(raw.i16[i], static_cast<std::int16_t>(std::trunc(sample(0, i)) - 2000));
        // sample(0, 3) - 2000 = -1003, which would read as a large positive number if the values
        // were unsigned.
        EXPECT_LT(raw.i16[3], 0) << "16-bit values are signed";
        break;
    }
  }
}

TEST(VarianFid, EbytesThatContradictTheStatusWordRefuseTheFile)
{
  struct Case {
    std::uint16_t status;
    std::int32_t ebytes;
    bool refused;
  } cases[] = {
    {0x8, 2, true}, {0x4, 2, true}, {0x0, 4, true}, {0x8, 4, false}, {0x0, 2, false},
    {0x8, 0, false},  // a header that leaves ebytes out is read by its status word alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.ebytes));
    VarianFile f;
    FidShape s;
    s.status = c.status;
    s.ebytes = c.ebytes;
    f.write(s);
    const long long bytes = read_varian_fid(f.ws, f.fid);
    EXPECT_EQ(bytes == 0, c.refused);
    EXPECT_EQ(f.ws.data.raw_fid.present(), !c.refused);
    // A refusal gives exactly one error. An accepted file gives none.
    EXPECT_EQ(f.platform.messages(Icon::error).size(), c.refused ? 1u : 0u);
  }
}

// --- blocks ---

TEST(VarianFid, SelectedBlockIsReadAndLimitsAreKept)
{
  // Block numbers are 1-based. Numbers beyond the 3 blocks fall back to block 1 with a warning. 0
  // and -2 are refused with one error, and varian_block is left as it was.
  struct Case {
    std::int32_t block;
    std::int32_t read;        // the block whose values arrive; 0: none
    std::int32_t block_after;
    const char* warning;
  } cases[] = {
    {1, 1, 1, nullptr},
    {2, 2, 2, nullptr},
    {3, 3, 3, nullptr},
    {4, 1, 1, "requested block number greater than \n blocks acquired \n reset to 1"},
    {1000000, 1, 1, "requested block number greater than \n blocks acquired \n reset to 1"},
    {0, 0, 0, nullptr},
    {-2, 0, -2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    VarianFile f;
    FidShape s;
    s.nblocks = 3;
    s.np = 6;
    f.write(s);
    f.ws.data.varian_block = c.block;
    const long long bytes = read_varian_fid(f.ws, f.fid);
    // A block_after of 0 means varian_block must still hold the requested value.
    EXPECT_EQ(f.ws.data.varian_block, c.block_after == 0 ? c.block : c.block_after);
    EXPECT_EQ(f.platform.messages(Icon::warning),
              c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    if (c.read == 0) {
      EXPECT_EQ(bytes, 0);
      EXPECT_FALSE(f.ws.data.raw_fid.present());
      EXPECT_EQ(f.platform.messages(Icon::error).size(), 1u);
      continue;
    }
    // 6 int32 values of 4 bytes each.
    EXPECT_EQ(bytes, 24);
    ASSERT_TRUE(f.ws.data.raw_fid.i32.present());
    ASSERT_EQ(f.ws.data.raw_fid.size(), 6u);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(f.ws.data.raw_fid.i32[i], static_cast<std::int32_t>(std::trunc(sample(c.read - 1, i))));
  }
}

TEST(VarianFid, FileEndingEarlyGivesTheBlocksItHolds)
{
  FidShape s;
  s.nblocks = 4;
  s.np = 8;
  const std::string whole = fid_bytes(s);
  // Two full blocks and half of the third: an acquisition stopped early.
  const std::string cut = whole.substr(0, 32 + 2 * (28 + 32) + 40);
  const std::string warning = "The fid file holds 2 of its 4 blocks in full (the acquisition may have stopped early)";

  {
    VarianFile f;
    test::write_bytes(f.fid, cut);
    f.ws.data.F2Data.TD = 8;
    f.ws.data.varian_block = 2;
    // Block 2 is whole, so it is read despite the cut. sample(1, 1) is from 0-based block 1.
    EXPECT_EQ(read_varian_fid(f.ws, f.fid), 32);
    EXPECT_EQ(f.ws.data.raw_fid.i32[1], static_cast<std::int32_t>(std::trunc(sample(1, 1))));
    EXPECT_EQ(f.platform.messages(Icon::warning), std::vector<std::string>{warning});
    // The re-read before each transform does not repeat the warning.
    EXPECT_EQ(read_varian_fid(f.ws, f.fid), 32);
    EXPECT_EQ(f.platform.messages(Icon::warning).size(), 1u);
  }
  {
    VarianFile f;
    test::write_bytes(f.fid, cut);
    f.ws.data.F2Data.TD = 8;
    f.ws.data.varian_block = 3;
    // Block 3 is the cut one, so the read is refused with an error instead of returning partial
    // data.
    EXPECT_EQ(read_varian_fid(f.ws, f.fid), 0);
    EXPECT_FALSE(f.ws.data.raw_fid.present());
    EXPECT_EQ(f.platform.messages(Icon::error),
              std::vector<std::string>{"The fid file holds 2 of its 4 blocks in full: block 3 is missing"});
  }
  {
    VarianFile f;
    test::write_bytes(f.fid, cut);
    f.ws.data.F2Data.TD = 8;
    // 32 + 60 + 28 = 120 follows the same rule as the full 2D test: the file header, every block
    // but the last, and the last kept block's header.
    EXPECT_EQ(read_varian_fid_2d(f.ws, f.fid), 32 + 60 + 28);
    EXPECT_EQ(f.ws.data.F1Data.TD, 2);
    ASSERT_EQ(f.ws.data.raw_2d.rows(), 2u);
    EXPECT_EQ(f.ws.data.raw_2d.as_int(1, 7), static_cast<std::int32_t>(std::trunc(sample(1, 7))));
    EXPECT_EQ(f.platform.messages(Icon::warning), std::vector<std::string>{warning});
  }
  {
    VarianFile f;
    // 50 bytes are less than one 60-byte block, so no block is whole and the 2D read is refused.
    test::write_bytes(f.fid, whole.substr(0, 32 + 50));
    f.ws.data.F2Data.TD = 8;
    EXPECT_EQ(read_varian_fid_2d(f.ws, f.fid), 0);
    EXPECT_FALSE(f.ws.data.raw_2d.present());
    EXPECT_TRUE(f.platform.saw_message("The fid file holds none of its 4 blocks in full"));
  }
}

TEST(VarianFid, NpLargerThanTheBlocksIsCutToWhatTheyHold)
{
  VarianFile f;
  FidShape s;
  s.nblocks = 2;
  s.np = 4;
  // A TD of 2^30 against np 4. The reader cuts TD to what a block holds and warns once.
  f.write(s, -1, 1 << 30);  // procpar claims far more values than the file has
  f.ws.data.varian_block = 2;
  EXPECT_EQ(read_varian_fid(f.ws, f.fid), 16);
  EXPECT_EQ(f.ws.data.F2Data.TD, 4);
  ASSERT_EQ(f.ws.data.raw_fid.size(), 4u);
  EXPECT_EQ(f.ws.data.raw_fid.i32[3], static_cast<std::int32_t>(std::trunc(sample(1, 3))));
  EXPECT_EQ(f.platform.messages(Icon::warning).size(), 1u);
}

// The cases cover float and int16 values with two block headers, and float and int32 with one.
TEST(VarianFid2D, ReadsEveryBlockWithOneOrTwoBlockHeaders)
{
  struct Case {
    std::uint16_t status;
    std::int32_t nbheaders;
  } cases[] = {{0x8, 1}, {0x8, 2}, {0x4, 1}, {0x0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + "/" + std::to_string(c.nbheaders));
    VarianFile f;
    FidShape s;
    s.nblocks = 3;
    s.np = 6;
    s.status = c.status;
    // Status 0 means int16, so ebytes must be 2 to avoid a refusal.
    s.ebytes = c.status ? 4 : 2;
    s.nbheaders = c.nbheaders;
    f.write(s);
    const long long bytes = read_varian_fid_2d(f.ws, f.fid);
    const int value_bytes = s.ebytes;
    const int block = 28 * c.nbheaders + 6 * value_bytes;
    // For example, float values with one header make a 52-byte block: 32 + 104 + 28 = 164.
    EXPECT_EQ(bytes, 32 + 2 * block + 28 * c.nbheaders) << "ends with the last block header";
    const auto& raw = f.ws.data.raw_2d;
    EXPECT_EQ(f.ws.data.F1Data.TD, 3);
    ASSERT_EQ(raw.rows(), 3u);
    ASSERT_EQ(raw.cols(), 6u);
    for (int b = 0; b < 3; ++b) {
      for (int i = 0; i < 6; ++i) {
        if (c.status & 0x8) {
          ASSERT_TRUE(raw.f32.present());
          EXPECT_EQ(raw.as_double(b, i), static_cast<float>(sample(b, i))) << "float values keep their fractions";
        } else if (c.status & 0x4) {
          EXPECT_EQ(raw.as_int(b, i), static_cast<std::int32_t>(std::trunc(sample(b, i))));
        } else {
          // In 2D, 16-bit values are stored in the int32 buffer rather than an int16 one.
          ASSERT_TRUE(raw.i32.present()) << "16-bit values are widened";
          EXPECT_EQ(raw.as_int(b, i), static_cast<std::int32_t>(std::trunc(sample(b, i)) - 2000));
        }
      }
    }
    EXPECT_TRUE(f.platform.messages().empty());
  }
}

TEST(VarianFid, UnreadableAndMalformedFilesAreRefusedWithoutCrashing)
{
  {
    VarianFile f;
    f.ws.data.F2Data.TD = 4;
    const auto missing = f.tmp / "nothing" / "fid";
    EXPECT_EQ(read_varian_fid(f.ws, missing), 0);
    EXPECT_EQ(read_varian_fid_2d(f.ws, missing), 0);
    // Each of the two reads reports the missing file once.
    EXPECT_EQ(f.platform.messages(Icon::error),
              (std::vector<std::string>(2, "ERROR: cannot open file: " + missing.string() + "\n")));
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  FidShape empty_blocks;
  empty_blocks.nblocks = 0;
  FidShape negative;
  negative.nblocks = -5;
  FidShape no_values;
  // A block size of exactly one header leaves no room for values.
  no_values.bbytes = 28;
  // In order: no bytes, 31 of the 32 header bytes, zero blocks, a negative block count with one
  // block actually written, and blocks without values.
  const std::vector<Case> cases = {
    {"empty", ""},
    {"shorter than the header", fid_bytes(FidShape{}).substr(0, 31)},
    {"no blocks", fid_bytes(empty_blocks)},
    {"negative blocks", fid_bytes(negative, 1)},
    {"blocks without values", fid_bytes(no_values)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool two_d : {false, true}) {
      VarianFile f;
      test::write_bytes(f.fid, c.bytes);
      f.ws.data.F2Data.TD = 4;
      // Both readers must refuse each case with one error and leave both buffers empty.
      EXPECT_EQ(two_d ? read_varian_fid_2d(f.ws, f.fid) : read_varian_fid(f.ws, f.fid), 0);
      EXPECT_FALSE(f.ws.data.raw_fid.present());
      EXPECT_FALSE(f.ws.data.raw_2d.present());
      EXPECT_EQ(f.platform.messages(Icon::error).size(), 1u);
    }
  }
}

TEST(VarianFid, RandomBytesNeverAllocateBeyondTheFile)
{
  // The fixed seed keeps the 300 random files the same on every run.
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    VarianFile f;
    std::string bytes(32 + rng() % 400, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    // Keep some headers plausible so that reading goes past them.
    if (round % 2) bytes[0] = bytes[1] = bytes[2] = 0;
    // Bytes 12 to 15 are ebytes. A zero ebytes is accepted, which lets these files get further
    // into the reader.
    if (round % 4 == 1) bytes[12] = bytes[13] = bytes[14] = bytes[15] = 0;
    test::write_bytes(f.fid, bytes);
    // Half the rounds use a TD that may be huge, and the rest use one below 64.
    f.ws.data.F2Data.TD = static_cast<std::int32_t>(rng() % 2 ? rng() : rng() % 64);
    f.ws.data.varian_block = 1 + static_cast<std::int32_t>(rng() % 3);
    read_varian_fid(f.ws, f.fid);
    // No value takes less than 2 bytes, so any buffer with more than size / 2 values would have
    // been sized from the header rather than the file.
    EXPECT_LE(f.ws.data.raw_fid.size() * 2, bytes.size());
    read_varian_fid_2d(f.ws, f.fid);
    EXPECT_LE(f.ws.data.raw_2d.rows() * f.ws.data.raw_2d.cols() * 2, bytes.size());
  }
}

// --- procpar ---

std::string procpar_text(const std::vector<std::pair<std::string, std::string>>& params)
{
  // Each entry is a header line ending in CR LF, then a value line "1 <value>", then a "0" line.
  std::string out;
  for (const auto& [name, value] : params) {
    out += name + " 1 1 1000000000 -1000000000 0 2 1 11 1 64\r\n";
    out += "1 " + value + " \n";
    out += "0 \n";
  }
  return out;
}

// read returns read_procpar's result: 1 once the file is read, and 0 for a missing file, as the
// test of value lines shows.
struct ProcparFile : WorkspaceFixture {
  std::filesystem::path path = tmp / "procpar";
  int read(const std::vector<std::pair<std::string, std::string>>& params)
  {
    test::write_bytes(path, procpar_text(params));
    return read_procpar(ws, path);
  }
};

TEST(Procpar, SequenceNamesSetTheir2DDefaults)
{
  struct Expected {
    double shift;
    std::int32_t wdw;
    std::int32_t f1_ph_mod, f2_ph_mod, mc2;
    bool reverse;
    float f1_phc0;
  };
  struct Case {
    const char* seqfil;
    std::optional<Expected> expected;  // nullopt: nothing changes
  } cases[] = {
    {"\"gCOSY\"", Expected{0, 3, 2, 0, 0, false, 7}},
    {"\"COSY\"", Expected{0, 3, 2, 0, 0, false, 7}},
    {"\"gCOSY45\"", Expected{0, 3, 2, 0, 0, false, 7}},
    {"\"gHSQC\"", Expected{90, 4, 0, 0, 5, true, 7}},
    {"\"HSQC\"", Expected{90, 4, 0, 0, 3, true, 7}},
    {"\"TOCSY\"", Expected{90, 4, 0, 0, 3, true, 7}},
    {"\"gDQCOSY\"", Expected{90, 4, 0, 0, 3, true, 7}},
    {"\"gNhsqc\"", Expected{90, 4, 1, 0, 5, false, 90}},
    {"\"gHMBC\"", Expected{90, 3, 2, 0, 0, false, 7}},
    {"\"gHSQCAD\"", std::nullopt},
    {"\"s2pul\"", std::nullopt},
    {"gHSQC", std::nullopt},  // the name is compared with its quotes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seqfil);
    ProcparFile f;
    auto& d = f.ws.data;
    // Values no default gives, to see what is left alone.
    d.F1SineShift = d.F2SineShift = 45;
    d.F1Proc.WDW = d.F2Proc.WDW = 9;
    d.F1Proc.PH_mod = d.F2Proc.PH_mod = 9;
    d.F1Proc.MC2 = 9;
    d.F1Proc.PHC0 = 7;
    f.ws.proc.f1_reverse = true;
    ASSERT_EQ(f.read({{"seqfil", c.seqfil}, {"sfrq", "400"}}), 1);
    // PULPROG takes seqfil with its quotes.
    EXPECT_EQ(d.PULPROG, c.seqfil);
    const Expected e = c.expected.value_or(Expected{45, 9, 9, 9, 9, true, 7});
    EXPECT_EQ(d.F1SineShift, e.shift);
    EXPECT_EQ(d.F2SineShift, e.shift);
    EXPECT_EQ(d.F1Proc.WDW, e.wdw);
    EXPECT_EQ(d.F2Proc.WDW, e.wdw);
    EXPECT_EQ(d.F1Proc.PH_mod, e.f1_ph_mod);
    EXPECT_EQ(d.F2Proc.PH_mod, e.f2_ph_mod);
    EXPECT_EQ(d.F1Proc.MC2, e.mc2);
    EXPECT_EQ(f.ws.proc.f1_reverse, e.reverse);
    EXPECT_EQ(d.F1Proc.PHC0, e.f1_phc0);
  }
}

TEST(Procpar, FrequenciesAndScaleFollowTheReference)
{
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;
    double sf, left_hz, f1_sfo1, f1_sf, f1_left_hz;
  } cases[] = {
    {"reference line at the middle",
     {{"sfrq", "399.95"}, {"sw", "6000"}, {"rfl", "3000"}, {"rfp", "0"}, {"fn", "4096"}},
     399.95, 3000, 399.95, 399.95, 0},
    {"F1 from dfrq",
     {{"sfrq", "399.95"}, {"dfrq", "100.58"}, {"sw", "6000"}, {"rfl", "1000"}, {"rfp", "0"}, {"refsource1", "\"dfrq\""},
      {"sw1", "20000"}, {"rfl1", "2000"}, {"rfp1", "0"}, {"fn1", "1024"}},
     399.95 - 2000e-6, 5000, 100.58, 100.58 - 8000e-6, 18000},
    {"F1 from dfrq2",
     {{"sfrq", "600"}, {"dfrq2", "60.8"}, {"sw", "8000"}, {"rfl", "4000"}, {"refsource1", "\"dfrq2\""},
      {"sw1", "3000"}, {"rfl1", "1500"}, {"rfp1", "0"}},
     600, 4000, 60.8, 60.8, 1500},
    {"no refsource1: F1 is the F2 nucleus",
     {{"sfrq", "500"}, {"dfrq", "125"}, {"sw", "5000"}, {"rfl", "500"}, {"sw1", "5000"}, {"rfl1", "777"}},
     500 - 2000e-6, 4500, 500, 500 - 2000e-6, 5000 - 777},
    // A solvent line 3000 Hz from the right end standing for 7.26 ppm (2903.6 Hz at 400 MHz):
    // 0 ppm then lies 96.4 Hz from the right end.
    {"reference line with a value",
     {{"sfrq", "400"}, {"sw", "8000"}, {"rfl", "3000"}, {"rfp", "2903.6"}},
     400 - (4000 - 3000 + 2903.6) * 1e-6, 8000 - 3000 + 2903.6, 400, 400 - (4000 - 3000 + 2903.6) * 1e-6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcparFile f;
    ASSERT_EQ(f.read(c.params), 1);
    const auto& d = f.ws.data;
    double sfrq = 0, sw = 0;
    for (const auto& [k, v] : c.params) {
      if (k == "sfrq") sfrq = std::stod(v);
      if (k == "sw") sw = std::stod(v);
    }
    for (const ParamRecord* r : {&d.F2Data, &d.F2Proc}) {
      EXPECT_DOUBLE_EQ(r->SF, c.sf);
      EXPECT_EQ(r->SFO1, sfrq);
      // The width in ppm is divided by sfrq, not by SF.
      EXPECT_DOUBLE_EQ(r->SW, sw / sfrq);
      // OFFSET is the left edge in ppm.
      EXPECT_FLOAT_EQ(r->OFFSET, static_cast<float>(c.left_hz / sfrq));
    }
    EXPECT_DOUBLE_EQ(d.F2LeftHz, c.left_hz);
    // The carrier sits in the middle of the spectrum: its Hz from 0 ppm is what SF leaves to sfrq.
    EXPECT_NEAR(d.F2LeftHz - sw / 2, (sfrq - d.F2Data.SF) * 1e6, 1e-6);
    for (const ParamRecord* r : {&d.F1Data, &d.F1Proc}) {
      EXPECT_DOUBLE_EQ(r->SFO1, c.f1_sfo1);
      EXPECT_NEAR(r->SF, c.f1_sf, 1e-12);
    }
    EXPECT_DOUBLE_EQ(d.F1LeftHz, c.f1_left_hz);
    EXPECT_EQ(d.AcqMode, acq_simultaneous);
    EXPECT_TRUE(d.params_read);
  }
}

TEST(Procpar, CountsPhasesAndAbsentValues)
{
  ProcparFile f;
  auto& d = f.ws.data;
  d.F2Data.NS = 99;
  d.F1Data.SI = d.F1Proc.SI = 77;
  // In this test, rp -73.5 becomes PHC0 73.5 with the sign turned, and ct fills NS.
  ASSERT_EQ(f.read({{"sfrq", "500"}, {"np", "31084"}, {"fn", "32768"}, {"sw", "9713.45"}, {"ct", "12"}, {"rp", "-73.5"},
                    {"lp", "0"}}),
            1);
  for (const ParamRecord* r : {&d.F2Data, &d.F2Proc}) {
    EXPECT_EQ(r->TD, 31084);
    EXPECT_EQ(r->SI, 32768);
  }
  EXPECT_EQ(d.F2Data.NS, 12);
  EXPECT_EQ(d.F1Data.SI, 77) << "no fn1: F1 size unchanged";
  // Hz per point is sw over fn - 1 intervals.
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 9713.45 / 32767);
  EXPECT_EQ(d.F2Proc.PHC0, 73.5f);
  EXPECT_EQ(d.F2Proc.PHC1, 0.0f);
  // Turning the sign of lp 0 must not leave a negative zero.
  EXPECT_FALSE(std::signbit(d.F2Proc.PHC1)) << "a phase of 0 stays 0, not -0";

  // A file without np, ct, fn, seqfil leaves their fields as they were.
  ProcparFile g;
  g.ws.data.F2Data.TD = 1234;
  g.ws.data.PULPROG = "<zg>";
  g.ws.data.F2Data.NS = 8;
  ASSERT_EQ(g.read({{"sfrq", "500"}}), 1);
  EXPECT_EQ(g.ws.data.F2Data.TD, 1234);
  EXPECT_EQ(g.ws.data.PULPROG, "<zg>");
  EXPECT_EQ(g.ws.data.F2Data.NS, 8);
}

// A line right after a header is always read as that header's value line, even when it looks like
// a header itself.
TEST(Procpar, ValueLinesAreNeverTakenForHeaders)
{
  ProcparFile f;
  // The value line of rp starts with the name of another parameter: it is rp's value all the same.
  test::write_bytes(f.path, "tn 2 2 4 0 0 2 1 8 1 64\n1 \"H1\"\nsfrq 1 1 1e9 0 0 2 1 11 1 64\n1 399.5\n"
                            "rp 1 1 3600 -3600 0.1 4 1 3 1 64\nsw 40\nsw 1 1 5 5 5 2 1 8203 1 64\n1 5000\n");
  ASSERT_EQ(read_procpar(f.ws, f.path), 1);
  EXPECT_EQ(f.ws.data.F2Data.SFO1, 399.5);
  // The value line "sw 40" gives 40, which becomes -40 with the sign turned. The real sw header
  // follows and still gives 5000.
  EXPECT_EQ(f.ws.data.F2Proc.PHC0, -40.0f) << "rp took the second token of its value line";
  EXPECT_DOUBLE_EQ(f.ws.data.F2Data.SW, 5000 / 399.5);
  EXPECT_EQ(read_procpar(f.ws, f.tmp / "missing" / "procpar"), 0);
}

TEST(Procpar, GarbageValuesAndBytesLeaveFieldsAlone)
{
  ProcparFile f;
  auto& d = f.ws.data;
  d.F2Data.TD = 512;
  d.F2Data.SI = 1024;
  // Values that do not convert and a header on the last line without a value.
  test::write_bytes(f.path, "np 7 1\n1 abc\nfn 7 1\n1 e400\nsfrq 1 1\n1 nan\nsw 1 1\n1 +\nrp");
  ASSERT_EQ(read_procpar(f.ws, f.path), 1);
  EXPECT_EQ(d.F2Data.TD, 512);
  EXPECT_EQ(d.F2Data.SI, 1024);
  EXPECT_EQ(d.F2Data.SFO1, 0.0) << "an sfrq that does not convert counts as absent: 0";
  // SF must come out finite even though sfrq is taken as 0.
  EXPECT_TRUE(std::isfinite(d.F2Data.SF));

  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(rng() % 3000, '\0');
    // Three bytes in four come from the characters that procpar names and numbers use, and the
    // rest are fully random. read_procpar must still return 1 every time.
    for (auto& b : bytes) b = static_cast<char>(rng() % 4 ? "sw1np fn\n0123456789.e-\"dfrq"[rng() % 25] : rng());
    test::write_bytes(f.path, bytes);
    EXPECT_EQ(read_procpar(f.ws, f.path), 1);
  }
}

TEST(Procpar, PhaseListAndReaderFieldsAreKeptForShowing)
{
  ProcparFile f;
  // The phase value line has a count of 2 followed by the values 1 and 2. The "0" lines after each
  // entry are not taken as parameters.
  test::write_bytes(f.path, "phase 7 1 8 0 1 2 1 0 1 64\n2 1 2 \n0 \nsfrq 1 1 1e9 0 0 2 1 11 1 64\n1 399.5\n0\n");
  ASSERT_EQ(read_procpar(f.ws, f.path), 1);
  const auto& v = f.ws.data.vendor_params;
  ASSERT_EQ(v.size(), 2u);
  // Several values are joined with commas, and vendor_params keeps the file order.
  EXPECT_EQ(v[0], (std::pair<std::string, std::string>{"phase", "1,2"}));
  EXPECT_EQ(v[1], (std::pair<std::string, std::string>{"sfrq", "399.5"}));
}

// --- opening a Varian experiment ---

TEST(VarianOpen, OneAndTwoDimensionalExperimentsOpenInTheirMode)
{
  // sw1 present makes procpar look 2D. The question is expected only when the data's apparent
  // dimension differs from the current mode.
  struct Case {
    const char* name;
    bool sw1;
    std::uint16_t mode;
    bool yes;
    const char* question;
    std::uint16_t mode_after;
  } cases[] = {
    {"1D in 1D", false, 0, true, nullptr, 0},
    {"2D in 1D, Yes", true, 0, true, "This appears to be 2D data, change to 2D mode?", 1},
    {"2D in 1D, No: one block", true, 0, false, "This appears to be 2D data, change to 2D mode?", 0},
    {"1D in 2D, Yes", false, 1, true, "This appears to be 1D data, change to 1D mode?", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VarianFile f;
    // open_document finds the Varian loader through the registered readers.
    register_readers(f.ws.loaders);
    f.ws.data.DataFormat = format_varian;
    f.ws.data.ProgramMode = c.mode;
    f.ws.live.auto_load = 0;
    // The queued answer is used by the single ask_yes_no call. Where no question is asked, it is
    // left unused.
    f.platform.answers.push_back(c.yes);
    FidShape s;
    s.nblocks = 3;
    s.np = 8;
    f.write(s);
    std::vector<std::pair<std::string, std::string>> params = {{"sfrq", "400"}, {"np", "8"}, {"fn", "64"}, {"sw", "4000"}};
    if (c.sw1) params.push_back({"sw1", "8000"});
    test::write_bytes(f.fid.parent_path() / "procpar", procpar_text(params));
    // The title is the first line of text, with trailing spaces removed.
    test::write_bytes(f.fid.parent_path() / "text", "Ethyl ester in CDCl3   \nsecond line\n");

    EXPECT_EQ(open_document(f.ws, f.fid.string()), 1);
    std::vector<std::string> questions;
    for (const auto& call : f.platform.calls)
      if (call.kind == "ask_yes_no") questions.push_back(call.text);
    EXPECT_EQ(questions, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    EXPECT_EQ(f.ws.data.ProgramMode, c.mode_after);
    EXPECT_EQ(f.ws.data.Title, "Ethyl ester in CDCl3");
    if (c.mode_after == 1) {
      EXPECT_EQ(f.ws.data.raw_2d.rows(), 3u);
      // In 2D, SpecRe holds row 0: trunc(1001.5) = 1001.
      EXPECT_EQ(f.ws.data.SpecRe[2], static_cast<std::int32_t>(std::trunc(sample(0, 2))));
    } else {
      ASSERT_TRUE(f.ws.data.SpecRe.present());
      EXPECT_EQ(f.ws.data.SpecRe[5], static_cast<std::int32_t>(std::trunc(sample(0, 5)))) << "the raw FID is shown";
    }
  }
}

TEST(VarianOpen, SelectBlockReloadsTheChosenFid)
{
  VarianFile f;
  register_readers(f.ws.loaders);
  f.ws.data.DataFormat = format_varian;
  f.ws.live.auto_load = 0;
  FidShape s;
  s.nblocks = 3;
  s.np = 8;
  f.write(s);
  test::write_bytes(f.fid.parent_path() / "procpar", procpar_text({{"sfrq", "400"}, {"np", "8"}, {"fn", "64"}, {"sw", "4000"}}));
  ASSERT_EQ(open_document(f.ws, f.fid.string()), 1);
  // A peak is set so the test can see that selecting a block clears the peak list.
  f.ws.peaks.hz[0] = 100.0;
  f.ws.peaks.count = 1;

  // The queued string answers select_varian_block's prompt for a block number.
  f.platform.values.push_back("3");
  select_varian_block(f.ws);
  EXPECT_EQ(f.ws.data.varian_block, 3);
  // Block 3 is 0-based block 2 in sample.
  EXPECT_EQ(f.ws.data.SpecRe[4], static_cast<std::int32_t>(std::trunc(sample(2, 4))));
  EXPECT_EQ(f.ws.peaks.count, 0);

  // 7 is beyond the 3 blocks, so the block resets to 1 with the usual warning, and block 1's data
  // is loaded.
  f.platform.values.push_back("7");
  select_varian_block(f.ws);
  EXPECT_TRUE(f.platform.saw_message("requested block number greater than \n blocks acquired \n reset to 1"));
  EXPECT_EQ(f.ws.data.varian_block, 1);
  EXPECT_EQ(f.ws.data.SpecRe[4], static_cast<std::int32_t>(std::trunc(sample(0, 4))));
}

} // namespace
} // namespace vt
