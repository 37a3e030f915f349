/*
 * Checks the Aspect reader at two levels. First the word decoders (aspect_words, aspect_integer,
 * aspect_real, aspect_text, aspect_title) run on hand-made byte vectors. Then read_disnmr,
 * reread_disnmr_fid and open_document run on files written from images that the support fixture
 * builds. Each reader test writes an image to a temporary path, reads it into a fresh workspace
 * and checks the header fields and the spectrum arrays it fills. Some images are written
 * byte-swapped, so both signature orders pass through the whole reader.
 */
#include "import/aspect_reader.h"

#include "core/open_data_set.h"
#include "core/workspace.h"
#include "import/register_readers.h"
#include "support/aspect_fixture.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

using test::AspectImage;
using test::aspect_sample;
using test::write_bytes;

// Narrows each int to unsigned char, so the tables below can mix decimal and hex byte values.
std::vector<unsigned char> bytes_of(std::initializer_list<int> b)
{
  return std::vector<unsigned char>(b.begin(), b.end());
}

TEST(AspectWords, SignatureDecidesTheByteOrder)
{
  // With the signature in stored order the words come back unchanged; the seventh byte makes no
  // whole 3-byte word and is dropped.
  const auto straight = aspect_words(bytes_of({71, 132, 245, 0x12, 0x34, 0x56, 0xaa}));
  ASSERT_TRUE(straight);
  EXPECT_EQ(*straight, bytes_of({71, 132, 245, 0x12, 0x34, 0x56})) << "a part word at the end is dropped";
  // The reversed signature means every 3-byte word is reversed, so this gives the same words as
  // the stored case.
  const auto swapped = aspect_words(bytes_of({245, 132, 71, 0x56, 0x34, 0x12}));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(*swapped, bytes_of({71, 132, 245, 0x12, 0x34, 0x56}));
  // A wrong third signature byte, all zeros, a two-byte input or an empty one each give no words.
  for (const auto& other : {bytes_of({71, 132, 244}), bytes_of({0, 0, 0}), bytes_of({71, 132}), bytes_of({})})
    EXPECT_FALSE(aspect_words(other));
}

TEST(AspectWords, IntegersAreTwentyFourBitTwosComplement)
{
  // Four 3-byte words, read big end first as 24-bit two's complement: 0x7fffff is the largest
  // value, 8388607, 0x800000 the smallest, -8388608, and 0xffffff is -1.
  const auto w = bytes_of({0x00, 0x00, 0x05, 0x7f, 0xff, 0xff, 0x80, 0x00, 0x00, 0xff, 0xff, 0xff});
  EXPECT_EQ(aspect_integer(w, 0), 5);
  EXPECT_EQ(aspect_integer(w, 1), 8388607);
  EXPECT_EQ(aspect_integer(w, 2), -8388608);
  EXPECT_EQ(aspect_integer(w, 3), -1);
}

TEST(AspectWords, RealNumberEncoding)
{
  // Mantissa: b0 b1 b2, the low 5 bits of b4, b5; exponent: b3 and the top 3 bits of b4.
  const struct {
    std::vector<unsigned char> b;
    double value;
  } cases[] = {
    {bytes_of({0x40, 0, 0, 37 >> 3, (37 & 7) << 5, 0}), std::ldexp(1.0, 36)},
    {bytes_of({0x40, 0, 0, 36 >> 3, (36 & 7) << 5, 0}), std::ldexp(1.0, 35)},
    {bytes_of({0xc0, 0, 0, 36 >> 3, (36 & 7) << 5, 0}), -std::ldexp(1.0, 35)},
    {bytes_of({0, 0, 0, 36 >> 3, (36 & 7) << 5 | 0x01, 0x02}), 258.0},  // low bits of b4 and b5
    {bytes_of({0xff, 0xff, 0xff, 36 >> 3, (36 & 7) << 5 | 0x1f, 0xff}), -1.0},
    {bytes_of({0, 0, 0, 0, 0, 0}), 0.0},
    {bytes_of({0x40, 0, 0, 0, 0, 0}), 0.5},  // E = 0
  };
  // Each value is the 37-bit two's complement mantissa times 2 to the power E - 36: 0x40 in b0 is
  // 2^35, so E = 37 gives 2^36 and E = 0 gives 0.5; with E = 36 the mantissa reads as a plain
  // integer, 258 or -1.
  for (const auto& c : cases) EXPECT_EQ(aspect_real(c.b, 0), c.value) << testing::PrintToString(c.b);
}

TEST(AspectWords, SixBitText)
{
  AspectImage a;
  // Each 24-bit word holds four 6-bit codes, highest first; the last argument below reaches one,
  // two or three words from word 1.
  a.word(1, 26u << 18 | 7u << 12 | 51u << 6 | 48u);  // Z G 3 0
  a.word(2, 32u << 18 | 33u << 12 | 63u << 6 | 1u);  // @ ! ? A
  a.word(3, 3u << 18 | 0u << 12 | 5u << 6 | 5u);     // C, then the end
  EXPECT_EQ(aspect_text(a.bytes, 1, 2), "ZG30@!?A");
  // Word 3 adds only the C, since the codes after it end the text.
  EXPECT_EQ(aspect_text(a.bytes, 1, 3), "ZG30@!?AC");
  EXPECT_EQ(aspect_text(a.bytes, 1, 1), "ZG30");
}

TEST(AspectWords, TitleBytesLoseTheirTopBitAndEndAtZero)
{
  AspectImage a;
  const std::string title = std::string("Ethyl") + static_cast<char>('B' + 128) + "enzene";
  // The title starts at byte 48, which is word 16, and 'B' with its top bit set reads as a plain
  // 'B'.
  for (std::size_t i = 0; i < title.size(); ++i) a.bytes[48 + i] = static_cast<unsigned char>(title[i]);
  EXPECT_EQ(aspect_title(a.bytes), "EthylBenzene");
  for (std::size_t i = 48; i < 120; ++i) a.bytes[i] = 'x';
  a.bytes[120] = 'y';  // word 40 is not part of the title
  // With no zero byte the title stops after 72 bytes, at byte 119, the end of word 39.
  EXPECT_EQ(aspect_title(a.bytes), std::string(72, 'x'));
}

// Fixture for the reader tests: registering the readers lets open_document find the Aspect loader,
// and the DataFormat it presets picks the DISNMR or DISMSL layout.
struct AspectFiles : test::WorkspaceFixture {
  std::filesystem::path path = tmp / "sample.dis";
  AspectFiles(std::uint16_t format = format_disnmr)
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.data.DataFormat = format;
  }
};

// Interleaved pairs: the reader splits them into SpecRe {1, 3, 5, 7} and SpecIm {-2, -4, -6, -8},
// so TD is 8 and SI is 4.
const std::vector<std::int32_t> sample_data{1, -2, 3, -4, 5, -6, 7, -8};

TEST(AspectReader, DisnmrHeaderAndFidInTheSpectrumArrays)
{
  for (const bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "byte-swapped" : "as stored");
    AspectFiles f;
    auto image = aspect_sample(sample_data);
    const std::string title = "Menthol in CDCl3";
    for (std::size_t i = 0; i < title.size(); ++i) image.bytes[48 + i] = static_cast<unsigned char>(title[i]);
    write_bytes(f.path, image.file(swapped));
    ASSERT_EQ(read_disnmr(f.ws, f.path, true), 1);
    const auto& d = f.ws.data;
    EXPECT_EQ(d.Title, title);
    EXPECT_EQ(d.PULPROG, "ZG30");
    EXPECT_EQ(d.F2Data.SI, 4);
    EXPECT_EQ(d.F2Proc.SI, 4);
    EXPECT_EQ(d.F2Data.TD, 8);
    EXPECT_EQ(d.F2Data.NS, 16);
    EXPECT_DOUBLE_EQ(d.F2Data.SF, 400.0);
    // SF is 400 MHz and word 159 holds a 2500 Hz offset that is subtracted; the further +100 Hz
    // term comes from what the sample image holds.
    const double sfo1 = 400.0 - 2500e-6 + 100e-6;
    EXPECT_DOUBLE_EQ(d.F2Data.SFO1, sfo1);
    EXPECT_DOUBLE_EQ(d.F2Proc.SFO1, sfo1);
    EXPECT_DOUBLE_EQ(d.F2Data.SW, 5000.0 / 400.0);
    // The left edge is 2500 + (sfo1 - 400) × 1e6 = 2500 - 2400 = 100 Hz, and the 5000 Hz width
    // spreads over SI - 1 = 3 intervals.
    EXPECT_DOUBLE_EQ(d.F2LeftHz, 2500.0 + (sfo1 - 400.0) * 1e6);
    EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 5000.0 / 3);
    ASSERT_TRUE(d.SpecRe.present());
    EXPECT_EQ(std::vector<std::int32_t>(d.SpecRe.data(), d.SpecRe.data() + 4), (std::vector<std::int32_t>{1, 3, 5, 7}));
    EXPECT_EQ(std::vector<std::int32_t>(d.SpecIm.data(), d.SpecIm.data() + 4),
              (std::vector<std::int32_t>{-2, -4, -6, -8}));
    EXPECT_TRUE(d.params_read);
  }
}

TEST(AspectReader, CarrierFrequencyRules)
{
  const struct {
    const char* name;
    std::uint16_t format;
    double absolute;  // DISNMR word 98
    double offset;    // word 159 (DISNMR) or 184 (DISMSL)
    double sfo1;
  } cases[] = {
    {"DISNMR, no absolute frequency", format_disnmr, 0.0, 2500.0, 400.0 - 2500e-6 + 100e-6},
    {"DISNMR with an absolute frequency", format_disnmr, 399.5, 2500.0, 399.5 + 100e-6},
    {"DISMSL within the offset limit", format_dismsl, 399.5, -5000000.0, 400.0 + 5.0 + 100e-6},
    {"DISMSL beyond it: 2000 Hz instead", format_dismsl, 0.0, 5000001.0, 400.0 - 2000e-6 + 100e-6},
  };
  // Both formats subtract the offset from SF, so -5000000 Hz adds 5 MHz. DISNMR uses a nonzero
  // word 98 in place of SF and the offset. DISMSL ignores word 98 and replaces an offset beyond
  // 5000000 Hz with 2000 Hz.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AspectFiles f(c.format);
    const bool dismsl = c.format == format_dismsl;
    auto image = aspect_sample(sample_data, dismsl);
    image.real(98, c.absolute);
    image.real(dismsl ? 184 : 159, c.offset);
    // Text at word 103 must not reach PULPROG when the format is DISMSL.
    if (dismsl) image.text(103, "NOPE", 1);
    write_bytes(f.path, image.file());
    ASSERT_EQ(read_disnmr(f.ws, f.path, true), 1);
    EXPECT_DOUBLE_EQ(f.ws.data.F2Data.SFO1, c.sfo1);
    if (dismsl) {
      EXPECT_EQ(f.ws.data.PULPROG, "") << "DISMSL has no pulse program name";
      EXPECT_EQ(f.ws.data.DataFormat, format_dismsl);
    }
  }
}

TEST(AspectReader, WithoutTheHeaderFlagTheSpectrumSizeStays)
{
  AspectFiles f;
  write_bytes(f.path, aspect_sample(sample_data).file());
  f.ws.data.F2Data.SI = 2;
  // Without the header flag SI keeps its preset 2, so only the first two pairs are read and
  // SpecIm[1] is -4.
  ASSERT_EQ(read_disnmr(f.ws, f.path, false), 1);
  EXPECT_EQ(f.ws.data.F2Data.SI, 2);
  EXPECT_EQ(f.ws.data.SpecRe.size(), 2u);
  EXPECT_EQ(f.ws.data.SpecIm[1], -4);
}

TEST(AspectReader, RereadPacksTheArraysIntoAnInt32Fid)
{
  AspectFiles f;
  write_bytes(f.path, aspect_sample(sample_data).file(true));
  ASSERT_EQ(read_disnmr(f.ws, f.path, true), 1);
  f.ws.data.SpecRe[0] = 999;  // whatever is on show is replaced by the file's FID
  // The result counts bytes, 8 values of 4 each, and raw_fid.i32 keeps the file's interleaved
  // order.
  ASSERT_EQ(reread_disnmr_fid(f.ws, f.path), 32);
  const auto& raw = f.ws.data.raw_fid;
  ASSERT_TRUE(raw.i32.present());
  EXPECT_EQ(std::vector<std::int32_t>(raw.i32.data(), raw.i32.data() + raw.i32.size()), sample_data);
  // A missing file gives -1 here, whereas read_disnmr returns 0 for one.
  EXPECT_EQ(reread_disnmr_fid(f.ws, f.tmp / "missing"), -1);
}

TEST(AspectReader, TruncatedAndGarbageFiles)
{
  {
    AspectFiles f;  // the header asks for 1000 words, the file holds 8
    auto image = aspect_sample(sample_data);
    // Word 40 holds the count of data words the header claims.
    image.integer(40, 1000);
    write_bytes(f.path, image.file());
    ASSERT_EQ(read_disnmr(f.ws, f.path, true), 1);
    EXPECT_EQ(f.ws.data.F2Data.SI, 4) << "nothing allocated beyond the file";
    EXPECT_EQ(f.ws.data.SpecRe[3], 7);
  }
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
    {"empty", ""},
    {"header cut short", aspect_sample(sample_data).file().substr(0, 700)},
    {"no signature", std::string(1000, '\x47')},
    {"zero SF", [] {
       auto a = aspect_sample(sample_data);
       a.real(77, 0.0);
       return a.file();
     }()},
    {"no data words", aspect_sample({}).file()},
  };
  for (const auto& c : refused) {
    AspectFiles f;
    write_bytes(f.path, c.bytes);
    // Each refused file returns 0: an empty one, a header cut to 700 bytes, no signature, a zero
    // SF in word 77, or no data words.
    EXPECT_EQ(read_disnmr(f.ws, f.path, true), 0) << c.name;
  }
  AspectFiles f;
  EXPECT_EQ(read_disnmr(f.ws, f.tmp / "missing", true), 0);
}

TEST(AspectReader, LoadSetsTheLineBroadeningAndShowsTheFid)
{
  AspectFiles f;
  write_bytes(f.path, aspect_sample(sample_data).file());
  ASSERT_EQ(open_document(f.ws, f.path.string()), 1) << testing::PrintToString(f.platform.messages());
  const auto& d = f.ws.data;
  // The load sets LB to twice the sweep width in Hz (12.5 ppm × 400 MHz = 5000) over TD's 8
  // points, which is 1250.
  EXPECT_FLOAT_EQ(d.F2Proc.LB, static_cast<float>(2.0 * 12.5 * 400.0 / 8));
  EXPECT_EQ(d.SpecRe[2], 5) << "the reader's FID stays on show";
  EXPECT_EQ(f.platform.document_title, "sample.dis");

  AspectFiles g;
  write_bytes(g.path, "not an Aspect file at all");
  EXPECT_EQ(open_document(g.ws, g.path.string()), 0);
  // A file with no signature posts both messages, the reader's first.
  EXPECT_EQ(g.platform.messages(), (std::vector<std::string>{"This does not appear to be DISNMR/DISMSL data!",
                                                             "Could not load requested NMR data set"}));
}

} // namespace
} // namespace vt
