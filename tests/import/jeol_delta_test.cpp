/*
 * Tests the JEOL Delta reader at two levels. The lower level is the parsing functions that take a
 * byte span: header, parameter records and filter group delay. The upper level is the Workspace
 * readers that fill the parameter records and the raw FID. JdfImage builds a small valid file byte
 * by byte, so each test can change one field and watch the effect. Files are written to a temp
 * folder and read back. A refused file must produce exactly one message and no FID, and a good
 * file must also open through open_document.
 */
#include "import/jeol_delta.h"

#include "core/open_data_set.h"
#include "core/workspace.h"
#include "import/register_readers.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace vt {
namespace {

using test::write_bytes;

// A JEOL Delta file built field by field: the big-endian fixed header, a parameter section of
// 64-byte records and the data sections, these two in the file's byte order.
struct JdfImage {
  // Byte order of the parameter and data sections; the fixed header fields are always written
  // big-endian.
  bool little = true;
  // Complex points: the data section holds this many real values followed by this many imaginary
  // ones.
  std::uint32_t points = 4;
  std::uint8_t axis_type = 3;  // complex
  std::uint8_t dimensions = 1;
  std::uint8_t format = 1;     // One_D, float64
  std::string title = "Menthol_1H";
  // number is used for type 1 and 2 records, text for type 0 records.
  struct Param {
    std::string name;
    int type;  // 0 text, 1 integer, 2 float
    double number;
    std::string text;
    // Written at record byte 6; for X_SWEEP, 0xf1 turns the stored 8 into 8000.
    unsigned char unit_prefix_byte;
    signed char unit;
  };
  std::vector<Param> params{
    {"X_FREQ", 2, 400.0e6, "", 0x01, 13},
    {"X_SWEEP", 2, 8.0, "", 0xf1, 13},  // 8 kHz: prefix -1 (kilo)
    {"X_OFFSET", 2, 5.0, "", 0x01, 26},
    {"SCANS", 1, 16, "", 0, 0},
    {"X_DOMAIN", 0, 0, "1H", 0, 0},
    {"DIGITAL_FILTER", 0, 0, "TRUE", 0, 0},
    {"orders", 0, 0, "2 54 73", 0, 0},
    {"factors", 0, 0, "8  2", 0, 0},
    {"EXPERIMENT", 0, 0, "single_pulse", 0, 0},
  };
  std::vector<double> re{1.0, 0.5, -0.25, 0.125};
  std::vector<double> im{0.0, -0.5, 0.25, 2.0};

  // Writes the low bytes of v into s at position at, least significant first when le is set and
  // most significant first otherwise, and grows s with zeros when needed.
  static void put(std::string& s, std::size_t at, std::uint64_t v, int bytes, bool le)
  {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<char>(v >> (8 * (le ? i : bytes - 1 - i)));
  }

  std::string file() const
  {
    // 1360 zero bytes make up the fixed header; the parameter section begins right after it.
    std::string s(1360, '\0');
    s.replace(0, 8, "JEOL.NMR");
    s[8] = little ? 1 : 0;
    s[12] = static_cast<char>(dimensions);
    s[14] = static_cast<char>(format);
    s[24] = static_cast<char>(axis_type);
    s.replace(48, title.size(), title);
    // Header fields are written big-endian whatever the little flag says.
    put(s, 176, points, 4, false);
    put(s, 1064, std::bit_cast<std::uint64_t>(400.0), 8, false);
    const std::size_t param_start = 1360;
    put(s, 1212, param_start, 4, false);
    // The section stores the last record index, count - 1, at its byte 8 in the file's byte order.
    put(s, param_start + 8, params.size() - 1, 4, little);
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Records begin 16 bytes into the section, 64 bytes each: prefix at 6, unit at 7, value at
      // 16, type at 32, name at 36.
      const std::size_t r = param_start + 16 + 64 * i;
      const auto& p = params[i];
      s.resize(r + 64, '\0');
      s[r + 6] = static_cast<char>(p.unit_prefix_byte);
      s[r + 7] = static_cast<char>(p.unit);
      if (p.type == 0) s.replace(r + 16, p.text.size(), p.text);
      if (p.type == 1) put(s, r + 16, static_cast<std::uint32_t>(p.number), 4, little);
      if (p.type == 2) put(s, r + 16, std::bit_cast<std::uint64_t>(p.number), 8, little);
      put(s, r + 32, static_cast<std::uint32_t>(p.type), 4, little);
      s.replace(r + 36, p.name.size(), p.name);
    }
    // Section length is 16 + 9 × 64 = 592 bytes for the nine default records.
    put(s, 1216, s.size() - param_start, 4, false);
    // The data start is rounded up to a multiple of 512: the default section ends at 1952, so the
    // data begin at 2048.
    const std::size_t data_start = (s.size() + 511) / 512 * 512;
    s.resize(data_start, '\0');
    put(s, 1284, data_start, 4, false);
    // All real values, then all imaginary ones, 8 bytes each: 64 bytes for the default image.
    for (const auto* part : {&re, &im})
      for (double v : *part) put(s, s.size(), std::bit_cast<std::uint64_t>(v), 8, little);
    put(s, 1288, s.size() - data_start, 8, false);
    return s;
  }
};

// Views the string's bytes as unsigned without copying, so the string must outlive the span.
std::span<const unsigned char> span_of(const std::string& s)
{
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(JdfKernels, HeaderAndParameters)
{
  const std::string bytes = JdfImage{}.file();
  std::string error;
  const auto h = parse_jdf_header(span_of(bytes), error);
  ASSERT_TRUE(h) << error;
  EXPECT_TRUE(h->little_endian);
  EXPECT_EQ(h->dimensions, 1);
  EXPECT_EQ(h->data_format, 1);
  EXPECT_FALSE(h->float32);
  EXPECT_EQ(h->points[0], 4u);
  EXPECT_EQ(h->title, "Menthol_1H");
  // Four real and four imaginary doubles: 8 × 8 = 64 bytes.
  EXPECT_EQ(h->data_length, 64u);
  const auto params = parse_jdf_params(span_of(bytes), *h);
  ASSERT_EQ(params.size(), 9u);
  EXPECT_EQ(params[0].name, "X_FREQ");
  EXPECT_EQ(params[0].kind, JdfParam::Kind::number);
  EXPECT_DOUBLE_EQ(params[0].value_si, 400.0e6);
  EXPECT_EQ(params[0].unit, 13);
  EXPECT_DOUBLE_EQ(params[1].value_si, 8000.0) << "kilo prefix applied";
  EXPECT_EQ(params[3].kind, JdfParam::Kind::integer);
  // Integer records also carry their value in value_si, here the plain 16 scans.
  EXPECT_EQ(params[3].value_si, 16.0);
  EXPECT_EQ(params[6].text, "2 54 73");
}

TEST(JdfKernels, BrokenHeaders)
{
  const std::string good = JdfImage{}.file();
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string data_outside = good;
  // A data length of 2^30, far past the end of the file.
  JdfImage::put(data_outside, 1288, 1u << 30, 8, false);
  std::string start_outside = good;
  // A data start near 2^32, also past the end of the file.
  JdfImage::put(start_outside, 1284, 0xfffffff0u, 4, false);
  // Each broken header makes the parse fail and set error to the given text; 1000 bytes stop
  // before header fields such as the one at 1212.
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
    {"not JEOL", bad_magic, "This does not appear to be a JEOL Delta file"},
    {"header cut short", good.substr(0, 1000), "This does not appear to be a JEOL Delta file"},
    {"data longer than the file", data_outside, "JEOL Delta file: the data section lies outside the file"},
    {"data start beyond the file", start_outside, "JEOL Delta file: the data section lies outside the file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_jdf_header(span_of(c.bytes), error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // A parameter count far beyond the file: only the records inside it are read.
  std::string many = good;
  // A record count of 0x7fffffff, written little-endian like the default image's sections.
  JdfImage::put(many, 1360 + 8, 0x7fffffff, 4, true);
  std::string error;
  const auto h = parse_jdf_header(span_of(many), error);
  ASSERT_TRUE(h);
  // Records start at 1360 + 16 = 1376, so at most (size - 1376) / 64 of them fit in the file.
  EXPECT_LE(parse_jdf_params(span_of(many), *h).size(), (many.size() - 1376) / 64);
}

TEST(JdfKernels, GroupDelayOfTheFilterStages)
{
  // The first orders number is the stage count. Each stage adds (order - 1) / 2 divided by the
  // product of its own factor and the later ones, for example 53 / 2 / 16 + 72 / 2 / 2.
  const struct {
    const char* orders;
    const char* factors;
    double delay;
  } cases[] = {
    {"2 54 73", "8  2", 53.0 / 2 / 16 + 72.0 / 2 / 2},
    {"1 65", "4", 8.0},
    {"3 11 21 31", "2 3 4", 5.0 / 24 + 10.0 / 12 + 15.0 / 4},
    {"2 54 73", "8", 0.0},       // a factor missing
    {"3 54 73", "8 2", 0.0},     // count disagrees
    {"2 54 x", "8 2", 0.0},
    {"2 54 73", "8 0", 0.0},
    {"", "", 0.0},
  };
  // A missing, non-numeric or zero factor, a count that disagrees, or empty input each give 0.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(jdf_group_delay(c.orders, c.factors), c.delay) << c.orders;
}

struct JdfFiles : test::WorkspaceFixture {
  std::filesystem::path path = tmp / "menthol.jdf";
  JdfFiles()
  {
    // Readers are registered in ws.loaders so that open_document can reach the JEOL Delta reader.
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.data.DataFormat = format_jeol_delta;
  }
};

TEST(JeolDeltaReader, ParametersIntoTheRecords)
{
  // Both byte orders of the sections must give the same records.
  for (const bool little : {true, false}) {
    JdfFiles f;
    JdfImage image;
    image.little = little;
    write_bytes(f.path, image.file());
    ASSERT_EQ(read_jeol_delta(f.ws, f.path), 1) << testing::PrintToString(f.platform.messages());
    const auto& d = f.ws.data;
    // Expected SF from the 400 MHz frequency and the 5 ppm X_OFFSET: 400 / (1 + 5e-6).
    const double sf = 400.0 / (1.0 + 5e-6);
    for (const auto* r : {&d.F2Data, &d.F2Proc}) {
      // TD counts real and imaginary values, so 4 complex points give 8; SI becomes 64 here.
      EXPECT_EQ(r->TD, 8);
      EXPECT_EQ(r->SI, 64);
      EXPECT_DOUBLE_EQ(r->SFO1, 400.0);
      EXPECT_DOUBLE_EQ(r->SF, sf);
      // SW is in ppm: the 8000 Hz sweep over the 400 MHz frequency gives 20.
      EXPECT_DOUBLE_EQ(r->SW, 8000.0 / 400.0);
      // Group delay of orders "2 54 73" and factors "8  2": 53 / 32 + 18.
      EXPECT_DOUBLE_EQ(r->GRPDLY, 53.0 / 32 + 18.0);
      EXPECT_EQ(r->NS, 16);
      EXPECT_EQ(r->NUC1, "1H");
    }
    EXPECT_EQ(d.AcqMode, acq_digital_filter);
    // The left edge is half of the 8000 Hz sweep plus the carrier's distance from SF, converted to
    // Hz.
    EXPECT_DOUBLE_EQ(d.F2LeftHz, 4000.0 + (400.0 - sf) * 1e6);
    EXPECT_NEAR(d.F2LeftHz / sf, 5.0 + 4000.0 / sf, 1e-9) << "the carrier sits at X_OFFSET ppm";
    // The sweep spread over SI - 1 = 63 intervals.
    EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 8000.0 / 63);
    EXPECT_EQ(d.Title, "Menthol_1H");
    EXPECT_EQ(d.PULPROG, "single_pulse");
  }
}

// The stored integer times its unit prefix: a count only while it fits 32 bits, else the record
// keeps the count it had.
TEST(JeolDeltaReader, ScanCountWithItsPrefixMustFitThirtyTwoBits)
{
  // 0x00 keeps the 16 scans and 0xf0 gives 16000; 0x80 and 0x90 give products that do not fit, so
  // NS keeps the 7 preset below.
  const struct {
    unsigned char prefix_byte;
    std::int32_t ns;
  } cases[] = {{0x00, 16}, {0xf0, 16000}, {0x80, 7}, {0x90, 7}};
  for (const auto& c : cases) {
    JdfFiles f;
    JdfImage image;
    image.params[3].unit_prefix_byte = c.prefix_byte;
    write_bytes(f.path, image.file());
    // Preset, so that a refused count can be seen to leave both records unchanged.
    f.ws.data.F2Data.NS = f.ws.data.F2Proc.NS = 7;
    ASSERT_EQ(read_jeol_delta(f.ws, f.path), 1) << int{c.prefix_byte};
    EXPECT_EQ(f.ws.data.F2Data.NS, c.ns) << int{c.prefix_byte};
    EXPECT_EQ(f.ws.data.F2Proc.NS, c.ns) << int{c.prefix_byte};
  }
}

TEST(JeolDeltaReader, FidInterleavedConjugatedAndScaled)
{
  JdfFiles f;
  write_bytes(f.path, JdfImage{}.file());
  ASSERT_EQ(read_jeol_delta(f.ws, f.path), 1);
  const auto& fid = f.ws.data.raw_fid.f64;
  ASSERT_TRUE(fid.present());
  // The largest |value| (2.0) is lifted into [2^19, 2^20): to 2^19. The imaginary parts change sign.
  const double s = std::ldexp(1.0, 18);
  // Values are interleaved as re, im; the first imaginary part becomes -0.0, which == treats as
  // equal to 0.0.
  EXPECT_EQ(std::vector<double>(fid.data(), fid.data() + fid.size()),
            (std::vector<double>{1.0 * s, -0.0 * s, 0.5 * s, 0.5 * s, -0.25 * s, -0.25 * s, 0.125 * s, -2.0 * s}));
  const auto first = std::vector<double>(fid.data(), fid.data() + fid.size());
  // read_jeol_delta_fid alone rebuilds the FID from the file and returns the data section's 64
  // bytes.
  ASSERT_EQ(read_jeol_delta_fid(f.ws, f.path), 64);
  EXPECT_EQ(std::vector<double>(fid.data(), fid.data() + fid.size()), first) << "a re-read gives the same FID";
}

TEST(JeolDeltaReader, WithoutAFilterNoGroupDelay)
{
  JdfFiles f;
  JdfImage image;
  // params[5] is the DIGITAL_FILTER record.
  image.params[5].text = "FALSE";
  write_bytes(f.path, image.file());
  ASSERT_EQ(read_jeol_delta(f.ws, f.path), 1);
  EXPECT_EQ(f.ws.data.F2Data.GRPDLY, 0.0);
  EXPECT_EQ(f.ws.data.AcqMode, acq_simultaneous);
}

TEST(JeolDeltaReader, RefusedFiles)
{
  // Builds the file from a default JdfImage after applying one change to it.
  auto with = [](auto change) {
    JdfImage image;
    change(image);
    return image.file();
  };
  const std::string good = JdfImage{}.file();
  // Each case must be refused with its one message. A sweep with unit 26 (the unit of X_OFFSET)
  // counts as missing, and dropping the last 8 bytes cuts off the final imaginary value.
  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
    {"garbage", std::string(4000, '\x5a'), "This does not appear to be a JEOL Delta file"},
    {"empty", "", "This does not appear to be a JEOL Delta file"},
    {"2D", with([](JdfImage& i) { i.dimensions = 2, i.format = 2; }),
     "Only 1D JEOL Delta data can be read (this file has 2 dimensions)"},
    {"more points than data", with([](JdfImage& i) { i.points = 1000000; }),
     "JEOL Delta file: the data section is shorter than its points"},
    {"no frequency", with([](JdfImage& i) { i.params.erase(i.params.begin()); }),
     "JEOL Delta file: no observe frequency or sweep width"},
    {"sweep in ppm", with([](JdfImage& i) { i.params[1].unit = 26; }),
     "JEOL Delta file: no observe frequency or sweep width"},
    {"cut in the data", good.substr(0, good.size() - 8), "JEOL Delta file: the data section lies outside the file"},
  };
  for (const auto& c : cases) {
    JdfFiles f;
    write_bytes(f.path, c.bytes);
    EXPECT_EQ(read_jeol_delta(f.ws, f.path), 0) << c.name;
    // Exactly this one message is posted, and no FID is left behind.
    EXPECT_EQ(f.platform.messages(), std::vector<std::string>{c.message}) << c.name;
    EXPECT_FALSE(f.ws.data.raw_fid.present()) << c.name;
  }
  JdfFiles f;
  // A missing file gives -1 rather than the 0 of a refused one, and the message names its path.
  EXPECT_EQ(read_jeol_delta_fid(f.ws, f.tmp / "missing.jdf"), -1);
  EXPECT_EQ(f.platform.messages(), std::vector<std::string>{"Cannot open JEOL Delta file " + (f.tmp / "missing.jdf").string()});
}

TEST(JeolDeltaReader, OpensAsADataSet)
{
  JdfFiles f;
  write_bytes(f.path, JdfImage{}.file());
  ASSERT_EQ(open_document(f.ws, f.path.string()), 1) << testing::PrintToString(f.platform.messages());
  const auto& d = f.ws.data;
  EXPECT_TRUE(f.platform.messages().empty());
  EXPECT_EQ(f.platform.document_title, "menthol.jdf");
  ASSERT_TRUE(d.SpecRe.present());
  // 262144 = 2^18 is the first real value, 1.0, after scaling.
  EXPECT_EQ(d.SpecRe[0], 262144) << "the raw FID is on show";
  // The plot's left edge follows the data set's F2LeftHz.
  EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, d.F2LeftHz);

  f.ws.data.ProgramMode = 1;
  // With ProgramMode 1, load_2d refuses this 1D data set.
  EXPECT_EQ(load_2d(f.ws), 0) << "1D only";
}

} // namespace
} // namespace vt
