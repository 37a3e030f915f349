/*
 * Tests the saving and loading of processed spectra. A 1D set is a 1D_par text file beside 1D_real
 * and 1D_imag, which hold raw little-endian int32 values; a 2D set is 2D_par beside the four
 * matrices 2D_rr, 2D_ri, 2D_ir and 2D_ii. Fixtures build a workspace whose data folder lives under
 * a temporary directory, then either write files by hand or call write_processed_1d/2d, then call
 * read_processed_1d/2d. The tests check the returned value count or negative code, the par text,
 * and that a refused read leaves the workspace untouched. A hook on the atomic file steps stops or
 * fails saves part way, and the last tests open a whole data set to check that auto_load shows
 * processed data in place of the FID.
 */
#include "import/processed_files.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "import/register_readers.h"
#include "numeric/checksum.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vt {
namespace {

using test::int32_le;
using test::read_text;
using test::write_bytes;

// The int32 extremes are placed in the test arrays so that a round trip proves bit-exact storage,
// including sign and byte order.
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();

// Copies the buffer into a vector so gtest can compare whole arrays and print them on failure.
std::vector<std::int32_t> values_of(const Buffer<std::int32_t>& b)
{
  return {b.data(), b.data() + b.size()};
}

// Flattens the grid row after row through its span, which is also the order the matrix files are
// expected to hold.
std::vector<std::int32_t> values_of(const Grid<std::int32_t>& g)
{
  return {g.span().begin(), g.span().end()};
}

// "## HH:MM:SS   MM/DD/YY": digits where the pattern has 'd'.
bool is_time_and_date_line(const std::string& line)
{
  // The length must match first so the loop can index the pattern by line position; a 'd' accepts
  // any digit and every other character must match literally, so "## 12:00:00   01/02/24" passes
  // and a one-digit hour fails.
  const std::string pattern = "## dd:dd:dd   dd/dd/dd";
  if (line.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (pattern[i] == 'd' ? !digit : line[i] != pattern[i]) return false;
  }
  return true;
}

// The CRC-32 of bytes as the check line writes it.
std::string crc_text(const std::string& bytes)
{
  // Nine chars hold eight hex digits plus the terminating null; %08x pads with zeros, so a CRC of
  // 0x1a2b prints as "00001a2b".
  char text[9];
  std::snprintf(text, sizeof text, "%08x",
                static_cast<unsigned>(crc32(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))));
  return text;
}

// getline drops each '\n', and a last line without one still counts; a '\r' would stay in the
// line.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Eight values each, so SI is 8; -1, 0, the extremes and large magnitudes of both signs expose any
// truncation or byte swap.
const std::vector<std::int32_t> real_values{i32_min, i32_max, -1, 0, 1, 123456789, -987654321, 42};
const std::vector<std::int32_t> imag_values{7, i32_max, i32_min, -2, 65536, -65536, 16777216, -3};

// A workspace whose data set lives in its own folder, with a 1D spectrum of eight points.
struct ProcFixture : test::WorkspaceFixture {
  // The data set gets its own folder, so directory listings see only the files the code under test
  // leaves.
  std::filesystem::path dir = tmp / "exp";

  // DataDir keeps a trailing slash because the par header repeats it verbatim. SW 10 and SFO1
  // 400.1 give a width of 4001 Hz, which the expected point spacings below divide by SI-1.
  ProcFixture()
  {
    std::filesystem::create_directories(dir);
    auto& d = ws.data;
    d.DataDir = dir.string() + "/";
    d.DataFormat = format_bruker;
    d.F2Data.SW = d.F2Proc.SW = 10.0;
    d.F2Data.SFO1 = d.F2Proc.SFO1 = 400.1;
  }

  std::filesystem::path file(const std::string& name) const { return dir / name; }

  // SI comes from the real array alone; the imaginary array is allocated at its own length, so the
  // two may differ.
  void set_1d(const std::vector<std::int32_t>& re, const std::vector<std::int32_t>& im)
  {
    auto& d = ws.data;
    d.F2Data.SI = static_cast<std::int32_t>(re.size());
    d.SpecRe.allocate(re.size());
    d.SpecIm.allocate(im.size());
    std::copy(re.begin(), re.end(), d.SpecRe.data());
    std::copy(im.begin(), im.end(), d.SpecIm.data());
  }

  // Writes the three files exactly as given; there is no check line unless the par text includes
  // one.
  void write_1d_files(const std::string& par, const std::vector<std::int32_t>& re, const std::vector<std::int32_t>& im)
  {
    write_bytes(file("1D_par"), par);
    write_bytes(file("1D_real"), int32_le(re));
    write_bytes(file("1D_imag"), int32_le(im));
  }
};

// --- 1D ---

TEST(Processed1D, RoundTripRestoresSizeReferenceDivisorAndArraysBitForBit)
{
  // Both formats are written and read, so each one is run through the full round trip.
  for (const auto format : {format_bruker, format_varian}) {
    ProcFixture writer;
    writer.ws.data.DataFormat = format;
    writer.set_1d(real_values, imag_values);
    writer.ws.data.F2Data.SF = 400.13;
    writer.ws.proc.transform_divisor = 64.0;
    // The result counts int32 values written across both files: 8 real plus 8 imaginary gives 16.
    ASSERT_EQ(write_processed_1d(writer.ws), 16);

    const auto par = lines_of(read_text(writer.file("1D_par")));
    // The six lines are the header, the time stamp, size, sf, scale_factor and the check line.
    ASSERT_EQ(par.size(), 6u);
    EXPECT_EQ(par[0], "## Veltrosan 2.2 1D parameters for: " + writer.ws.data.DataDir);
    EXPECT_TRUE(is_time_and_date_line(par[1])) << par[1];
    EXPECT_EQ(par[2], "size = 8");
    EXPECT_EQ(par[3], "sf = 400.130000");
    EXPECT_EQ(par[4], "scale_factor= 64.000000");
    // Each check entry is a file name, its byte count (8 values × 4 bytes = 32) and the CRC of
    // those exact bytes.
    EXPECT_EQ(par[5], "check = 1D_real 32 " + crc_text(int32_le(real_values)) + " 1D_imag 32 " +
                          crc_text(int32_le(imag_values)));
    EXPECT_EQ(read_text(writer.file("1D_real")), int32_le(real_values)) << "little-endian, no header";
    EXPECT_EQ(read_text(writer.file("1D_imag")), int32_le(imag_values));
    // Every entry in the folder must start with "1D_", so a save leaves no temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(writer.dir))
      EXPECT_TRUE(entry.path().filename().string().rfind("1D_", 0) == 0) << "left behind: " << entry.path();

    ProcFixture reader;
    auto& d = reader.ws.data;
    d.DataFormat = format;
    d.DataDir = writer.ws.data.DataDir;
    // The reader starts at a different size, so the size line has to resize its arrays.
    alloc_spectrum_arrays(reader.ws);  // the default 16384 points
    ASSERT_EQ(read_processed_1d(reader.ws), 16);
    EXPECT_EQ(d.F2Data.SI, 8);
    // Point spacing is SFO1·SW/(SI-1) = 4001/7, computed from the new SI.
    EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 400.1 * 10.0 / 7);
    // "400.130000" parses back to exactly 400.13, so an exact comparison holds.
    EXPECT_EQ(d.F2Data.SF, 400.13);
    EXPECT_EQ(d.F2Proc.SF, 400.13);
    EXPECT_EQ(reader.ws.proc.transform_divisor, 64.0);
    EXPECT_EQ(values_of(d.SpecRe), real_values);
    EXPECT_EQ(values_of(d.SpecIm), imag_values);
  }
}

TEST(Processed1D, ResultCodes)
{
  struct Case {
    const char* name;
    std::function<void(ProcFixture&)> setup;
    bool write;
    int expected;
  };
  // Returns a setup that puts a folder where a file would go, so opening that file fails.
  const auto dir_named = [](const char* name) { return [name](ProcFixture& f) { std::filesystem::create_directory(f.file(name)); }; };
  // Codes: -1 for an unsupported format, -2 for the real file, -3 for the imaginary file and -4
  // for the par file. The par file is written after the data files, so a missing folder already
  // fails at 1D_real.
  const Case cases[] = {
    {"JEOL is not written", [](ProcFixture& f) { f.ws.data.DataFormat = format_jeol; }, true, -1},
    {"JCAMP-DX is not read", [](ProcFixture& f) { f.ws.data.DataFormat = format_jcamp; }, false, -1},
    // the data files are written first, the par file last
    {"folder missing", [](ProcFixture& f) { f.ws.data.DataDir = (f.dir / "gone").string() + "/"; }, true, -2},
    {"1D_par is a folder (write)", dir_named("1D_par"), true, -4},
    {"1D_real is a folder (write)", dir_named("1D_real"), true, -2},
    {"1D_imag is a folder (write)", dir_named("1D_imag"), true, -3},
    {"no 1D_par", [](ProcFixture& f) { std::filesystem::remove(f.file("1D_par")); }, false, -4},
    {"1D_par is a folder (read)",
     [](ProcFixture& f) {
       std::filesystem::remove(f.file("1D_par"));
       std::filesystem::create_directory(f.file("1D_par"));
     },
     false, -4},
    {"no 1D_real", [](ProcFixture& f) { std::filesystem::remove(f.file("1D_real")); }, false, -2},
    {"1D_real is /dev/zero",
     [](ProcFixture& f) {
       std::filesystem::remove(f.file("1D_real"));
       std::filesystem::create_symlink("/dev/zero", f.file("1D_real"));
     },
     false, -2},
    {"no 1D_imag", [](ProcFixture& f) { std::filesystem::remove(f.file("1D_imag")); }, false, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcFixture f;
    f.set_1d({1, 2, 3, 4}, {5, 6, 7, 8});
    // Files that say SI 2 and another reference, so a failed read shows whether it changed anything.
    if (!c.write) f.write_1d_files("size = 2\nsf = 300.0\nscale_factor= 16.0\n", {9, 9}, {9, 9});
    c.setup(f);
    // Set after the setup so every case starts from the same divisor, which a failed read must
    // keep.
    f.ws.proc.transform_divisor = 4.0;
    // Captured so a failed read can be shown not to move the left edge.
    const auto before = f.ws.data.F2LeftHz;
    EXPECT_EQ(c.write ? write_processed_1d(f.ws) : read_processed_1d(f.ws), c.expected);
    // An unsupported format writes no files at all.
    if (c.expected == -1 && c.write) {
      EXPECT_FALSE(std::filesystem::exists(f.file("1D_par")));
      EXPECT_FALSE(std::filesystem::exists(f.file("1D_real")));
    }
    // Every failed read keeps SI, SF, the left edge, the divisor and the real values. This shows
    // that the par's size 2 and sf 300 are never applied unless the whole read succeeds.
    if (!c.write) {
      EXPECT_EQ(f.ws.data.F2Data.SI, 4);
      EXPECT_EQ(f.ws.data.F2Data.SF, 499.995);
      EXPECT_EQ(f.ws.data.F2LeftHz, before);
      EXPECT_EQ(f.ws.proc.transform_divisor, 4.0);
      EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{1, 2, 3, 4}));
    }
  }
}

TEST(Processed1D, SizeLine)
{
  {
    // Unlike the other blocks, this one keeps the par's size equal to the current SI.
    ProcFixture f;  // equal to SI: the arrays keep their storage
    f.set_1d({11, 12, 13, 14, 15, 16}, {21, 22, 23, 24, 25, 26});
    const auto* re = f.ws.data.SpecRe.data();
    const auto* im = f.ws.data.SpecIm.data();
    const double spacing = f.ws.data.F2HzPerPoint;
    f.ws.proc.transform_divisor = 64.0;
    f.write_1d_files("size = 6\n", {-1, -2, -3, -4, -5, -6}, {1, 2, 3, 4, 5, 6});
    // 6 real plus 6 imaginary values gives 12.
    EXPECT_EQ(read_processed_1d(f.ws), 12);
    // Comparing the pointers proves that the arrays were refilled in place rather than
    // reallocated.
    EXPECT_EQ(f.ws.data.SpecRe.data(), re);
    EXPECT_EQ(f.ws.data.SpecIm.data(), im);
    EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{-1, -2, -3, -4, -5, -6}));
    EXPECT_EQ(f.ws.data.F2HzPerPoint, spacing);
    // A par without a scale_factor line resets the divisor to 1.0 instead of keeping 64.
    EXPECT_EQ(f.ws.proc.transform_divisor, 1.0) << "no scale_factor line";
  }
  {
    ProcFixture f;  // different: fresh arrays of the new size
    f.set_1d({11, 12, 13, 14, 15, 16}, {21, 22, 23, 24, 25, 26});
    f.write_1d_files("size = 4\n", {-1, -2, -3, -4}, {1, 2, 3, 4});
    // 4 plus 4 values gives 8.
    EXPECT_EQ(read_processed_1d(f.ws), 8);
    EXPECT_EQ(f.ws.data.F2Data.SI, 4);
    // Only F2Data.SI takes the new size; F2Proc.SI keeps the default of 16384.
    EXPECT_EQ(f.ws.data.F2Proc.SI, 16384) << "only the data record takes the size";
    // 4001/(4-1).
    EXPECT_DOUBLE_EQ(f.ws.data.F2HzPerPoint, 400.1 * 10.0 / 3);
    EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{-1, -2, -3, -4}));
    EXPECT_EQ(values_of(f.ws.data.SpecIm), (std::vector<std::int32_t>{1, 2, 3, 4}));
  }
  {
    ProcFixture f;  // no size line: the current SI stands; an empty 1D_imag is an absent imaginary part
    f.set_1d({11, 12, 13}, {21, 22, 23});
    // The empty 1D_imag makes the result count the three real values only, and SpecIm keeps its
    // old contents.
    f.write_1d_files("## only a comment\n", {5, 6, 7}, {});
    EXPECT_EQ(read_processed_1d(f.ws), 3);
    EXPECT_EQ(f.ws.data.F2Data.SI, 3);
    EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{5, 6, 7}));
    EXPECT_EQ(values_of(f.ws.data.SpecIm), (std::vector<std::int32_t>{21, 22, 23}));
  }
}

// Data files that are not what their par file says are refused before anything is allocated or
// changed: a 1D_par naming 2^28 points beside files of a few bytes allocates nothing.
TEST(Processed1D, DataFilesThatDoNotMatchTheirParAreRefused)
{
  struct Case {
    const char* name;
    std::string par;
    std::string real, imag;
  };
  // Each byte count is 4 values × 4 bytes = 16, and each CRC covers exactly the bytes the matching
  // files should hold.
  const std::string check4 = "check = 1D_real 16 " + crc_text(int32_le({1, 2, 3, 4})) + " 1D_imag 16 " +
                             crc_text(int32_le({5, 6, 7, 8})) + "\n";
  // The cases cover a par size that no file can hold, a value count that differs from the size, a
  // trailing partial value (17 bytes), and same-size files whose CRC disagrees with the check
  // line.
  const Case cases[] = {
    {"a size far beyond the files", "size = 268435456\n", int32_le({1, 2}), int32_le({3, 4})},
    {"real file short", "size = 4\n", int32_le({1, 2, 3}), int32_le({5, 6, 7, 8})},
    {"real file long", "size = 4\n", int32_le({1, 2, 3, 4, 5}), int32_le({5, 6, 7, 8})},
    {"half a value at the end", "size = 4\n", int32_le({1, 2, 3, 4}) + "\x01", ""},
    {"empty real file", "size = 4\n", "", ""},
    {"imaginary file short", "size = 4\n", int32_le({1, 2, 3, 4}), int32_le({5, 6})},
    {"new real file, old par (checksum)", "size = 4\n" + check4, int32_le({1, 2, 3, 9}), int32_le({5, 6, 7, 8})},
    {"new imaginary file, old par (checksum)", "size = 4\n" + check4, int32_le({1, 2, 3, 4}), int32_le({0, 6, 7, 8})},
    {"imaginary file emptied", "size = 4\n" + check4, int32_le({1, 2, 3, 4}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcFixture f;
    f.set_1d({0, 1, 2}, {3, 4, 5});
    f.ws.proc.transform_divisor = 16.0;
    write_bytes(f.file("1D_par"), c.par);
    write_bytes(f.file("1D_real"), c.real);
    write_bytes(f.file("1D_imag"), c.imag);
    // -5 marks data files that disagree with their par, and it comes with exactly one warning.
    EXPECT_EQ(read_processed_1d(f.ws), -5);
    EXPECT_EQ(f.platform.messages(Icon::warning),
              std::vector<std::string>{"1D_real and 1D_imag do not match 1D_par (an interrupted or failed save):\n"
                                       "the raw FID is shown instead"});
    // The arrays keep their old three values, so nothing was allocated at the par's size.
    EXPECT_EQ(f.ws.data.F2Data.SI, 3);
    EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(f.ws.proc.transform_divisor, 16.0);
  }
  // The files of the generation the check line names load.
  ProcFixture f;
  f.set_1d({0, 1, 2}, {3, 4, 5});
  f.write_1d_files("size = 4\n" + check4, {1, 2, 3, 4}, {5, 6, 7, 8});
  // With the files the check line describes, the read succeeds with 4 + 4 values.
  EXPECT_EQ(read_processed_1d(f.ws), 8);
  EXPECT_EQ(values_of(f.ws.data.SpecIm), (std::vector<std::int32_t>{5, 6, 7, 8}));
}

TEST(Processed1D, ReferenceLine)
{
  // The starting SF differs from the par's, and the left edge and plot range are given marker
  // values, so any recalculation shows.
  auto prepared = [](ProcFixture& f, double sf) {
    f.set_1d({1, 2}, {3, 4});
    f.ws.data.F2Data.SF = f.ws.data.F2Proc.SF = sf;
    f.ws.data.F2LeftHz = 1234.5;
    f.ws.display.PlotLeftHz = 1000.0;
    f.ws.display.PlotRightHz = -1000.0;
  };
  {
    ProcFixture f;
    prepared(f, 400.0);
    f.write_1d_files("size = 2\nsf = 400.05\n", {1, 2}, {3, 4});
    EXPECT_EQ(read_processed_1d(f.ws), 4);
    // left = SW·SFO1/2 + (SFO1 − SF)·1e6 = 2000.5 + 0.05·1e6 = 52000.5.
    const double left = 10.0 * 400.1 / 2 + (400.1 - 400.05) * 1e6;
    EXPECT_EQ(f.ws.data.F2Data.SF, 400.05);
    EXPECT_EQ(f.ws.data.F2Proc.SF, 400.05);
    EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, left);
    EXPECT_DOUBLE_EQ(f.ws.display.PlotLeftHz, left);
    // The right edge lies one full width, 4001 Hz, below the left edge.
    EXPECT_DOUBLE_EQ(f.ws.display.PlotRightHz, left - 10.0 * 400.1);
  }
  // The same reference as now, written with its six decimals or not at all, changes nothing.
  for (const char* par : {"sf = 400.000000\n", "sf = 400.130012\n", "size = 2\n"}) {
    SCOPED_TRACE(par);
    ProcFixture f;
    const double sf = std::string(par).find("400.13") != std::string::npos ? 400.13001234 : 400.0;
    prepared(f, sf);
    f.write_1d_files(par, {1, 2}, {3, 4});
    EXPECT_EQ(read_processed_1d(f.ws), 4);
    EXPECT_EQ(f.ws.data.F2Data.SF, sf);
    // The left edge and the plot range keep their marker values.
    EXPECT_EQ(f.ws.data.F2LeftHz, 1234.5);
    EXPECT_EQ(f.ws.display.PlotLeftHz, 1000.0);
    EXPECT_EQ(f.ws.display.PlotRightHz, -1000.0);
  }
}

TEST(Processed1D, UnusableParFilesChangeNothing)
{
  // These cases show that size must lie between 2 and 268435456 and be an integer, that sf must be
  // finite and positive, and that scale_factor must be a nonzero number. A bad line after good
  // ones spoils the whole file.
  const std::string bad[] = {
    "size = 0\n",
    "size = -16384\n",
    "size = 1\n",
    "size = 268435457\n",
    "size = 99999999999999999999\n",
    "size = lots\n",
    "size =\n",
    "sf = nan\n",
    "sf = -400.0\n",
    "sf = 1e999\n",
    "scale_factor= 0\n",
    "scale_factor= garbage\n",
    "size = 4\nsf = 400.0\nscale_factor= 1.0\nsize = -1\n",
  };
  for (const auto& par : bad) {
    SCOPED_TRACE(par);
    ProcFixture f;
    f.set_1d({1, 2, 3}, {4, 5, 6});
    f.ws.proc.transform_divisor = 16.0;
    f.write_1d_files(par, {9, 9, 9, 9}, {9, 9, 9, 9});
    // -4 is returned for any unusable par, and nothing in the workspace changes.
    EXPECT_EQ(read_processed_1d(f.ws), -4);
    EXPECT_EQ(f.ws.data.F2Data.SI, 3);
    EXPECT_EQ(f.ws.data.SpecRe.size(), 3u);
    EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{1, 2, 3}));
    // SF keeps the fixture's own value.
    EXPECT_EQ(f.ws.data.F2Data.SF, 499.995);
    EXPECT_EQ(f.ws.proc.transform_divisor, 16.0);
  }
}

TEST(Processed1D, OddButReadableFiles)
{
  struct Case {
    const char* name;
    std::string par;
    std::string real;
    int expected;
    std::vector<std::int32_t> re;
  };
  // Deterministic bytes from (i·37+11) mod 256, covering every byte value including nulls and line
  // ends.
  std::string noise(300, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 37 + 11) % 256);
  // The cases use CR LF line ends, a missing final newline, ':' ',' and '=' separators with tabs,
  // a 1000-character line, and binary bytes; noise names no key, so the current SI of 3 stands.
  const Case cases[] = {
    {"CR LF line ends", "size = 2\r\nsf = 400.1\r\nscale_factor= 4.0\r\n", int32_le({7, 8}), 2, {7, 8}},
    {"last line without a line end", "size = 2", int32_le({7, 8}), 2, {7, 8}},
    {"keys in another order and spacing", "scale_factor:4.0\n\tsf,400.1\nsize=2\n", int32_le({7, 8}), 2, {7, 8}},
    {"an overlong line before the keys", std::string(1000, 'x') + "\nsize = 2\n", int32_le({7, 8}), 2, {7, 8}},
    {"binary noise names no key", noise, int32_le({7, 8, 9}), 3, {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcFixture f;
    f.set_1d({0, 0, 0}, {0, 0, 0});
    write_bytes(f.file("1D_par"), c.par);
    write_bytes(f.file("1D_real"), c.real);
    write_bytes(f.file("1D_imag"), "");
    // 1D_imag is empty, so the expected count is the number of real values alone.
    EXPECT_EQ(read_processed_1d(f.ws), c.expected);
    EXPECT_EQ(values_of(f.ws.data.SpecRe), c.re);
  }
}

TEST(Processed1D, WritesOnlySiValuesAndEmptyFilesForAbsentArrays)
{
  ProcFixture f;
  f.set_1d({1, 2, 3, 4}, {5, 6, 7, 8});
  // SI of 3 is below the four allocated points, so only the first three values are written.
  f.ws.data.F2Data.SI = 3;
  // With the imaginary array released, an empty 1D_imag is still created, and the result counts
  // only the 3 real values.
  f.ws.data.SpecIm.release();
  EXPECT_EQ(write_processed_1d(f.ws), 3);
  EXPECT_EQ(read_text(f.file("1D_real")), int32_le({1, 2, 3}));
  EXPECT_TRUE(std::filesystem::exists(f.file("1D_imag")));
  EXPECT_EQ(read_text(f.file("1D_imag")), "");
}

// --- 2D ---

struct Proc2DFixture : ProcFixture {
  // Adds an F1 axis with SW 8 and SFO1 100.6, a width of 804.8 Hz.
  Proc2DFixture()
  {
    auto& d = ws.data;
    d.ProgramMode = 1;
    d.F1Data.SW = d.F1Proc.SW = 8.0;
    d.F1Data.SFO1 = d.F1Proc.SFO1 = 100.6;
  }

  // Three rows of four columns; every matrix differs and holds the int32 extremes.
  void set_2d()
  {
    // Each matrix gets its own offset k and alternating signs. The minimum goes at index k and the
    // maximum at 11-k, so all four differ; for example RR has i32_min at 0, -2000 at 1 and i32_max
    // at 11.
    auto& d = ws.data;
    d.F2Data.SI = 4;
    d.F1Data.SI = 3;
    d.F2Data.SF = 400.13;
    d.F1Data.SF = 100.61;
    int k = 0;
    for (auto* m : {&d.RR, &d.RI, &d.IR, &d.II}) {
      m->allocate(3, 4);
      auto v = m->span();
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>((i + 1) * 1000 + k) * (i % 2 ? -1 : 1);
      v[k] = i32_min;
      v[11 - k] = i32_max;
      ++k;
    }
  }
};

TEST(Processed2D, RoundTripRestoresSizesReferencesAndMatrices)
{
  Proc2DFixture writer;
  writer.set_2d();
  // Four matrices of 3 × 4 values give 48.
  ASSERT_EQ(write_processed_2d(writer.ws), 48);
  EXPECT_EQ(writer.platform.calls.at(0).kind, "progress_2d");
  EXPECT_EQ(writer.platform.calls.at(0).text, "Saving processed data to disk 4/0");
  const auto par = lines_of(read_text(writer.file("2D_par")));
  // The seven lines are the header, the time stamp, four size/sf lines and the check line.
  ASSERT_EQ(par.size(), 7u);
  EXPECT_EQ(par[0], "## Veltrosan 2.2 2D parameters for: " + writer.ws.data.DataDir);
  EXPECT_TRUE(is_time_and_date_line(par[1])) << par[1];
  EXPECT_EQ(std::vector<std::string>(par.begin() + 2, par.end() - 1),
            (std::vector<std::string>{"size= 4", "size_f1= 3", "sf= 400.130000", "sf_f1= 100.610000"}));
  std::string check = "check =";
  for (const auto* name : {"2D_rr", "2D_ri", "2D_ir", "2D_ii"})
    check += std::string(" ") + name + " 48 " + crc_text(read_text(writer.file(name)));
  EXPECT_EQ(par[6], check);
  EXPECT_EQ(read_text(writer.file("2D_ri")), int32_le(values_of(writer.ws.data.RI))) << "row after row, little-endian";

  Proc2DFixture reader;
  auto& d = reader.ws.data;
  d.DataDir = writer.ws.data.DataDir;
  // The reader has no matrices beforehand, so the read allocates them at 3 × 4 from the par sizes.
  ASSERT_EQ(read_processed_2d(reader.ws), 48);
  EXPECT_EQ(reader.platform.calls.at(0).text, "Loading processed data 5/0");
  EXPECT_EQ(d.F2Data.SI, 4);
  EXPECT_EQ(d.F1Data.SI, 3);
  // 4001/(4-1) on F2 and 804.8/(3-1) on F1.
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 400.1 * 10.0 / 3);
  EXPECT_DOUBLE_EQ(d.F1HzPerPoint, 100.6 * 8.0 / 2);
  EXPECT_EQ(d.F2Data.SF, 400.13);
  EXPECT_EQ(d.F2Proc.SF, 400.13);
  EXPECT_EQ(d.F1Data.SF, 100.61);
  EXPECT_EQ(d.F1Proc.SF, 100.61);
  // Both axes use the same left-edge formula as in 1D: half the width plus the SFO1 − SF offset in
  // Hz.
  const double f2_left = 10.0 * 400.1 / 2 + (400.1 - 400.13) * 1e6;
  const double f1_left = 8.0 * 100.6 / 2 + (100.6 - 100.61) * 1e6;
  EXPECT_DOUBLE_EQ(d.F2LeftHz, f2_left);
  EXPECT_DOUBLE_EQ(d.F1LeftHz, f1_left);
  EXPECT_DOUBLE_EQ(reader.ws.display.PlotLeftHz, f2_left);
  EXPECT_DOUBLE_EQ(reader.ws.display.PlotRightHz, f2_left - 10.0 * 400.1);
  EXPECT_DOUBLE_EQ(reader.ws.display.PlotF1LeftHz, f1_left);
  EXPECT_DOUBLE_EQ(reader.ws.display.PlotF1RightHz, f1_left - 8.0 * 100.6);
  for (auto [got, want] : {std::pair{&d.RR, &writer.ws.data.RR}, {&d.RI, &writer.ws.data.RI},
                           {&d.IR, &writer.ws.data.IR}, {&d.II, &writer.ws.data.II}}) {
    ASSERT_TRUE(got->present());
    EXPECT_EQ(got->rows(), 3u);
    EXPECT_EQ(got->cols(), 4u);
    EXPECT_EQ(values_of(*got), values_of(*want));
  }
}

TEST(Processed2D, MissingMatrixFiles)
{
  Proc2DFixture writer;
  writer.set_2d();
  ASSERT_EQ(write_processed_2d(writer.ws), 48);
  // Without 2D_ri the read loads three matrices, 36 values.
  std::filesystem::remove(writer.file("2D_ri"));

  Proc2DFixture reader;
  reader.set_2d();  // matrices from an earlier state are released first
  auto& d = reader.ws.data;
  d.DataDir = writer.ws.data.DataDir;
  // RI is not present because matrices from the earlier state are released before loading.
  ASSERT_EQ(read_processed_2d(reader.ws), 36);
  EXPECT_EQ(values_of(d.RR), values_of(writer.ws.data.RR));
  EXPECT_FALSE(d.RI.present());
  EXPECT_EQ(values_of(d.IR), values_of(writer.ws.data.IR));
  EXPECT_EQ(values_of(d.II), values_of(writer.ws.data.II));

  // Without the real matrix nothing is loaded, and nothing is allocated for the par's sizes.
  for (const char* name : {"2D_rr", "2D_ir", "2D_ii"}) std::filesystem::remove(writer.file(name));
  // A par asking for 16384 × 16384 with no check line. The result -2 and the unchanged RR show
  // that the missing real matrix is found before anything is allocated or released.
  write_bytes(writer.file("2D_par"), "size= 16384\nsize_f1= 16384\n");
  Proc2DFixture without_rr;
  without_rr.set_2d();
  without_rr.ws.data.DataDir = writer.ws.data.DataDir;
  const auto rr = values_of(without_rr.ws.data.RR);
  EXPECT_EQ(read_processed_2d(without_rr.ws), -2);
  EXPECT_EQ(values_of(without_rr.ws.data.RR), rr);
  EXPECT_EQ(without_rr.ws.data.F2Data.SI, 4);
}

TEST(Processed2D, MatricesThatDoNotMatchTheirParAreRefused)
{
  struct Case {
    const char* name;
    std::function<void(Proc2DFixture&)> damage;
  } cases[] = {
    {"a short matrix", [](Proc2DFixture& f) { write_bytes(f.file("2D_ii"), int32_le({1, 2, 3, 4, 5}) + "\xff"); }},
    {"a matrix of the next save, par of this one",
     [](Proc2DFixture& f) {
       auto bytes = read_text(f.file("2D_ir"));
       // Flipping one bit keeps the file size, so only the CRC in the check line can catch the
       // change.
       bytes[5] ^= 1;
       write_bytes(f.file("2D_ir"), bytes);
     }},
    {"sizes without a check line that the files do not hold",
     [](Proc2DFixture& f) { write_bytes(f.file("2D_par"), "size= 1024\nsize_f1= 1024\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proc2DFixture writer;
    writer.set_2d();
    ASSERT_EQ(write_processed_2d(writer.ws), 48);
    c.damage(writer);
    Proc2DFixture reader;
    reader.set_2d();
    reader.ws.data.DataDir = writer.ws.data.DataDir;
    const auto rr = values_of(reader.ws.data.RR);
    // The 2D refusal also returns -5, but its warning names the four matrices and says nothing was
    // loaded.
    EXPECT_EQ(read_processed_2d(reader.ws), -5);
    EXPECT_EQ(reader.platform.messages(Icon::warning),
              std::vector<std::string>{"2D_rr, 2D_ri, 2D_ir and 2D_ii do not match 2D_par (an interrupted or failed "
                                       "save):\nthe processed 2D data were not loaded"});
    EXPECT_EQ(values_of(reader.ws.data.RR), rr) << "nothing released or changed";
    EXPECT_EQ(reader.ws.data.F2Data.SI, 4);
  }
}

TEST(Processed2D, AbsentMatrixRemovesItsOldFile)
{
  Proc2DFixture f;
  f.set_2d();
  ASSERT_EQ(write_processed_2d(f.ws), 48);
  // Releasing two matrices makes the next save write only RR and IR, 24 values, and delete the
  // stale files.
  f.ws.data.RI.release();
  f.ws.data.II.release();
  EXPECT_EQ(write_processed_2d(f.ws), 24);
  EXPECT_FALSE(std::filesystem::exists(f.file("2D_ri")));
  EXPECT_FALSE(std::filesystem::exists(f.file("2D_ii")));
  // Had the old files stayed, this read would bring back matrices that are no longer part of the
  // data.
  EXPECT_EQ(read_processed_2d(f.ws), 24);
  EXPECT_FALSE(f.ws.data.RI.present());
  EXPECT_TRUE(f.ws.data.IR.present());
}

TEST(Processed2D, ResultCodesAndUnusableParFiles)
{
  struct Case {
    const char* name;
    std::function<void(Proc2DFixture&)> setup;
    bool write;
    int expected;
  };
  // Builds a setup that replaces 2D_par with the given text.
  const auto par_text = [](const std::string& text) { return [text](Proc2DFixture& f) { write_bytes(f.file("2D_par"), text); }; };
  // The fixture writes nothing, so "no 2D_par" needs no setup. The product 65536 × 65536 = 2^32
  // values is refused at the par, before any matrix file is read.
  const Case cases[] = {
    {"Tecmag is not written", [](Proc2DFixture& f) { f.ws.data.DataFormat = format_tecmag; }, true, -1},
    {"Tecmag is not read", [](Proc2DFixture& f) { f.ws.data.DataFormat = format_tecmag; }, false, -1},
    {"2D_par is a folder (write)", [](Proc2DFixture& f) { std::filesystem::create_directory(f.file("2D_par")); }, true, -4},
    {"no 2D_par", [](Proc2DFixture&) {}, false, -4},
    {"size_f1 zero", par_text("size= 4\nsize_f1= 0\n"), false, -4},
    {"size garbage", par_text("size= x4\nsize_f1= 3\n"), false, -4},
    {"product beyond any buffer", par_text("size= 65536\nsize_f1= 65536\n"), false, -4},
    {"sf_f1 not a number", par_text("size= 4\nsize_f1= 3\nsf_f1= -nan\n"), false, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Proc2DFixture f;
    f.set_2d();
    c.setup(f);
    const auto rr = values_of(f.ws.data.RR);
    EXPECT_EQ(c.write ? write_processed_2d(f.ws) : read_processed_2d(f.ws), c.expected);
    // An unsupported format returns before the progress call is made.
    if (c.expected == -1) {
      EXPECT_TRUE(f.platform.calls.empty()) << "no progress message";
    }
    if (!c.write) {
      EXPECT_EQ(f.ws.data.F2Data.SI, 4);
      EXPECT_EQ(f.ws.data.F1Data.SI, 3);
      EXPECT_TRUE(f.ws.data.RI.present()) << "the matrices are kept";
      EXPECT_EQ(values_of(f.ws.data.RR), rr);
    }
  }
}

// --- A save as one generation ---

struct StopSave {};

// Removes the seam whatever way the test ends.
struct FaultSeam {
  // Installs the hook for atomic file steps; the destructor clears it even when an exception or a
  // failed assertion leaves the scope.
  explicit FaultSeam(std::function<int(const std::filesystem::path&, AtomicStep)> fault)
  {
    set_atomic_file_fault(std::move(fault));
  }
  ~FaultSeam() { set_atomic_file_fault(nullptr); }
};

// Sorted so listings compare equal whatever order the directory iterator yields.
std::vector<std::string> names_in(const std::filesystem::path& dir)
{
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save stopped after each of its steps in turn, as a killed program stops: the folder then
// holds the previous generation, the new one, or a set the reader refuses — never a mixture.
TEST(ProcessedGeneration, ASaveStoppedAtAnyStepLeavesOneWholeGenerationOrARefusal)
{
  // The old and new sets differ in length (4 against 6), so a loaded result shows which generation
  // it came from.
  const std::vector<std::int32_t> old_re{1, 2, 3, 4}, old_im{5, 6, 7, 8};
  const std::vector<std::int32_t> new_re{10, 20, 30, 40, 50, 60}, new_im{-1, -2, -3, -4, -5, -6};
  int outcomes[3] = {};  // old, new, refused
  // Each pass lets the save run one hook call further than the pass before.
  for (int stop = 0;; ++stop) {
    ProcFixture f;
    f.set_1d(old_re, old_im);
    ASSERT_EQ(write_processed_1d(f.ws), 8);
    f.set_1d(new_re, new_im);
    const auto snapshot = f.tmp / "snapshot";
    int step = 0;
    bool stopped = false;
    {
      // Returning 0 lets a step proceed. At the chosen call the folder is copied as it stands
      // before that step, and the throw abandons the save as a killed program would.
      FaultSeam seam([&](const std::filesystem::path&, AtomicStep) -> int {
        if (step++ != stop) return 0;
        std::filesystem::copy(f.dir, snapshot, std::filesystem::copy_options::recursive);
        stopped = true;
        throw StopSave{};
      });
      try {
        (void)write_processed_1d(f.ws);
      } catch (const StopSave&) {
      }
    }
    // Once the save completes without reaching the stop index, every step has been covered.
    if (!stopped) break;  // the save has no step left to stop at
    SCOPED_TRACE("stopped before step " + std::to_string(stop));
    ProcFixture reader;
    reader.ws.data.DataDir = snapshot.string() + "/";
    // The reader's {0, 0} arrays make a refused read recognisable by its unchanged values.
    reader.set_1d({0, 0}, {0, 0});
    const int got = read_processed_1d(reader.ws);
    const auto re = values_of(reader.ws.data.SpecRe), im = values_of(reader.ws.data.SpecIm);
    // 8 with the old values, 12 with the new ones, or -5 with nothing changed; anything else is a
    // mixture.
    if (got == 8 && re == old_re && im == old_im) ++outcomes[0];
    else if (got == 12 && re == new_re && im == new_im) ++outcomes[1];
    else if (got == -5 && re == std::vector<std::int32_t>{0, 0}) ++outcomes[2];
    else ADD_FAILURE() << "read " << got << ": " << testing::PrintToString(re) << " " << testing::PrintToString(im);
  }
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[2], 0) << "the stops between the renames are recognised";
}

TEST(ProcessedGeneration, AFailedWriteKeepsThePreviousSetAndLeavesNoTemporaryFile)
{
  // Each atomic step is failed for each of the three files in turn.
  for (const auto step : {AtomicStep::create, AtomicStep::write, AtomicStep::sync, AtomicStep::rename}) {
    for (const char* failing : {"1D_real", "1D_imag", "1D_par"}) {
      SCOPED_TRACE(std::string(failing) + " step " + std::to_string(static_cast<int>(step)));
      ProcFixture f;
      f.set_1d({1, 2, 3, 4}, {5, 6, 7, 8});
      ASSERT_EQ(write_processed_1d(f.ws), 8);
      const auto before = names_in(f.dir);
      f.set_1d({9, 9, 9}, {9, 9, 9});
      {
        FaultSeam seam([&](const std::filesystem::path& path, AtomicStep s) {
          // The hook reports ENOSPC for the chosen file and step and lets every other step
          // succeed.
          return path.filename() == failing && s == step ? ENOSPC : 0;
        });
        EXPECT_LT(write_processed_1d(f.ws), 0);
      }
      EXPECT_EQ(names_in(f.dir), before) << "no temporary file is left";
      ProcFixture reader;
      reader.ws.data.DataDir = f.ws.data.DataDir;
      reader.set_1d({0}, {0});
      const int got = read_processed_1d(reader.ws);
      // A rename that fails after others succeeded leaves a set the reader refuses; every other
      // failure leaves the previous set as it was.
      if (step == AtomicStep::rename && std::string(failing) != "1D_real") {
        EXPECT_EQ(got, -5);
      } else {
        EXPECT_EQ(got, 8);
        EXPECT_EQ(values_of(reader.ws.data.SpecRe), (std::vector<std::int32_t>{1, 2, 3, 4}));
      }
    }
  }
}

TEST(ProcessedGeneration, TemporaryFilesOfAKilledProgramAreRemovedByTheNextSave)
{
  ProcFixture f;
  f.set_1d({1, 2}, {3, 4});
  // Temporary names with a numeric suffix, including this process's pid, are removed by the save;
  // the non-numeric ".tmpx" is kept.
  write_bytes(f.file("1D_real.tmp999999999"), "left by a killed save");
  write_bytes(f.file("1D_real.tmp" + std::to_string(::getpid())), "");
  write_bytes(f.file("1D_real.tmpx"), "not ours");
  ASSERT_EQ(write_processed_1d(f.ws), 4);
  EXPECT_EQ(names_in(f.dir), (std::vector<std::string>{"1D_imag", "1D_par", "1D_real", "1D_real.tmpx"}));
}

// --- Auto Load through opening a data set ---

struct AutoLoadFixture : test::WorkspaceFixture {
  // The nested exp/1 layout holds the acquisition files, with the processing parameters under
  // pdata/1.
  std::filesystem::path dir = tmp / "exp/1";

  // Registering the readers lets open_document choose the loader for fid and ser.
  AutoLoadFixture() { register_readers(ws.loaders); }

  std::string make_1d()
  {
    // The FID has 16 points of 10, 20 … 160 with SI 8. The processed set has 4 different points,
    // so the loaded values show which source was used.
    write_bytes(dir / "acqus", "##$TD= 16\n##$SW= 10.0\n##$SFO1= 400.1\n##$BYTORDA= 0\n##$AQ_mod= 1\n##$DECIM= 1\n");
    write_bytes(dir / "pdata/1/procs", "##$SF= 400.1\n##$SI= 8\n");
    std::vector<std::int32_t> fid(16);
    for (int i = 0; i < 16; ++i) fid[i] = 10 * (i + 1);
    write_bytes(dir / "fid", int32_le(fid));
    write_bytes(dir / "1D_par",
                "## Veltrosan 2.2 1D parameters for: " + dir.string() + "/\n## 12:00:00   01/02/24\n"
                "size = 4\nsf = 400.000000\nscale_factor= 16.000000\n");
    write_bytes(dir / "1D_real", int32_le({-5, 500, -50000, 5000000}));
    write_bytes(dir / "1D_imag", int32_le({1, 2, 3, 4}));
    return (dir / "fid").string();
  }

  std::string make_2d()
  {
    write_bytes(dir / "acqus", "##$TD= 256\n##$SW= 10.0\n##$SFO1= 400.1\n##$AQ_mod= 3\n##$DECIM= 1\n");
    write_bytes(dir / "acqu2s", "##$TD= 2\n##$SW= 8.0\n##$SFO1= 100.6\n##$MC2= 3\n");
    write_bytes(dir / "pdata/1/proc", "##$SF= 400.1\n##$SI= 8\n");
    write_bytes(dir / "pdata/1/proc2", "##$SF= 100.6\n##$SI= 2\n");
    std::vector<std::int32_t> ser(2 * 256, 3);
    write_bytes(dir / "ser", int32_le(ser));
    // Only 2D_rr is written, so RI, IR and II must come out absent.
    write_bytes(dir / "2D_par", "## Veltrosan 2.2 2D parameters for: x\n## t d\nsize= 4\nsize_f1= 2\nsf= 400.1\nsf_f1= 100.6\n");
    write_bytes(dir / "2D_rr", int32_le({1, 2, 3, 4, 5, 6, 7, 8}));
    return (dir / "ser").string();
  }
};

TEST(AutoLoad, Opening1DShowsTheProcessedSpectrumInsteadOfTheFid)
{
  AutoLoadFixture f;
  // The messages are printed on failure to show why the open did not succeed.
  ASSERT_EQ(open_document(f.ws, f.make_1d()), 1) << testing::PrintToString(f.platform.messages());
  const auto& d = f.ws.data;
  EXPECT_EQ(d.F2Data.SI, 4);
  EXPECT_EQ(values_of(d.SpecRe), (std::vector<std::int32_t>{-5, 500, -50000, 5000000}));
  EXPECT_EQ(values_of(d.SpecIm), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(f.ws.proc.transform_divisor, 16.0);
  EXPECT_EQ(d.F2Data.SF, 400.0);
  // The largest processed value, 5000000, sets spectrum_max.
  EXPECT_EQ(d.spectrum_max, 5000000.0) << "the vertical scale follows the processed data";

  AutoLoadFixture off;
  // With auto_load off the FID path is used, giving SI 8, FID values and a divisor of 1.0.
  off.ws.live.auto_load = 0;
  ASSERT_EQ(open_document(off.ws, off.make_1d()), 1);
  EXPECT_EQ(off.ws.data.F2Data.SI, 8);
  EXPECT_EQ(values_of(off.ws.data.SpecRe), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(off.ws.proc.transform_divisor, 1.0);
}

TEST(AutoLoad, Opening1DWithoutProcessedFilesShowsTheFid)
{
  AutoLoadFixture f;
  const auto path = f.make_1d();
  // With 1D_real gone, the open falls back to the FID silently; no mismatch warning is raised.
  std::filesystem::remove(f.dir / "1D_real");
  ASSERT_EQ(open_document(f.ws, path), 1);
  EXPECT_EQ(f.ws.data.F2Data.SI, 8);
  EXPECT_EQ(values_of(f.ws.data.SpecRe), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_TRUE(f.platform.messages().empty()) << testing::PrintToString(f.platform.messages());
}

TEST(AutoLoad, Opening2DShowsTheProcessedMatrices)
{
  AutoLoadFixture f;
  ASSERT_EQ(open_document(f.ws, f.make_2d()), 1) << testing::PrintToString(f.platform.messages());
  const auto& d = f.ws.data;
  // Loading the matrices switches to 2D display and asks the platform to rescale at least once.
  EXPECT_EQ(d.Display2D, 1);
  EXPECT_GE(f.platform.rescales, 1);
  ASSERT_TRUE(d.RR.present());
  EXPECT_EQ(d.RR.rows(), 2u);
  EXPECT_EQ(d.RR.cols(), 4u);
  EXPECT_EQ(values_of(d.RR), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_FALSE(d.RI.present());

  AutoLoadFixture off;
  off.ws.live.auto_load = 0;
  ASSERT_EQ(open_document(off.ws, off.make_2d()), 1);
  // With auto_load off no matrix is loaded and the display stays 1D.
  EXPECT_EQ(off.ws.data.Display2D, 0);
  EXPECT_FALSE(off.ws.data.RR.present());
  EXPECT_EQ(off.ws.data.F2Data.SI, 8);
}

} // namespace
} // namespace vt
