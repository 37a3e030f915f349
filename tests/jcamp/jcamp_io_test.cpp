/*
 * Tests writing and reading JCAMP-DX files through the workspace: write_jdx scales the spectrum to
 * 16-bit ordinates, write_jdx_full keeps every integer, and read_jdx restores the data set with
 * its axis and parameters. JdxFixture holds a small proton spectrum and points DataDir at the
 * temporary folder, so the save commands write there. The fixture's platform records messages and
 * answers file dialogs from the queue in platform.files. Further tests cover damaged files, ppm
 * and referenced axes, FIDs from NTUPLES pages, 2D row and column traces and the menu commands.
 */
#include "jcamp/jcamp_reader.h"
#include "jcamp/jcamp_writer.h"

#include "core/spectrum_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::read_text;
using test::write_bytes;

// Splits on newline only, so each line keeps the carriage return the writer puts before it.
std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// A line must equal the wanted text plus a carriage return; a prefix, or a line without the CR,
// does not count.
bool has_line(const std::string& text, const std::string& wanted)
{
  for (const auto& l : lines_of(text))
    if (l == wanted + "\r") return true;
  return false;
}

std::vector<std::int32_t> values(const Buffer<std::int32_t>& b)
{
  return {b.data(), b.data() + b.size()};
}

// A 400 MHz proton spectrum held by the data set, SF equal to SFO1 so that the axis written
// (SW x SF) and the one read back (SW x SFO1) agree.
struct JdxFixture : test::WorkspaceFixture {
  // Registering the readers fills ws.loaders, whose FID slot a later test calls; DataDir ends in a
  // separator because save names are appended to it.
  JdxFixture()
  {
    register_jcamp_readers(ws.loaders);
    ws.data.DataDir = (tmp.path() / "").string();
  }

  // Sets one size, frequency, width, offset and TD on both F2Data and F2Proc, derives the axis
  // from them, then replaces the spectrum arrays and recomputes spectrum_max with update_scale.
  void hold(const std::vector<std::int32_t>& v)
  {
    auto& d = ws.data;
    for (auto* r : {&d.F2Data, &d.F2Proc}) {
      r->SI = static_cast<std::int32_t>(v.size());
      r->SF = r->SFO1 = 400.13;
      r->SW = 12.5;
      r->OFFSET = 11.0f;
      r->TD = 32768;
    }
    d.F2Data.NS = 16;
    d.F2Data.NUC1 = "1H";
    d.PULPROG = "zg30";
    d.Title = "ethyl acetate";
    // The left edge is OFFSET ppm times SF, and the step spreads SW ppm times SF over size - 1
    // intervals, e.g. 12.5 x 400.13 / 7 for 8 points.
    d.F2LeftHz = 11.0 * 400.13;
    d.F2HzPerPoint = 12.5 * 400.13 / (static_cast<double>(v.size()) - 1);
    // The copy below relies on SpecRe holding at least v.size() values after the reallocation.
    free_spectrum_arrays(d);
    alloc_spectrum_arrays(ws);
    std::copy(v.begin(), v.end(), d.SpecRe.data());
    update_scale(ws);
  }

  std::string path(const std::string& name) const { return (tmp / name).string(); }
};

TEST(JdxWrite, LinesOfTheSpectrumFile)
{
  JdxFixture f;
  // The largest magnitude, 1000, maps to 32760 and the rest scale by 32.76 truncated toward zero:
  // 250 gives 8190, 1 gives 32, 7 gives 229.
  f.hold({1000, -1000, 500, 0, 250, 1, -1, 7});
  ASSERT_DOUBLE_EQ(f.ws.data.spectrum_max, 1000.0);
  ASSERT_EQ(write_jdx(f.ws, f.path("s.dx")), 8);
  const std::string text = read_text(f.path("s.dx"));
  const auto lines = lines_of(text);
  for (const auto& l : lines) EXPECT_TRUE(!l.empty() && l.back() == '\r') << l;
  EXPECT_EQ(lines.front(), "##TITLE= ethyl acetate\r");
  EXPECT_EQ(lines[4].rfind("##ORIGIN= Veltrosan 2.1, ", 0), 0u);
  for (const char* l : {"##JCAMPDX= 5.0", "##DATA TYPE= NMR Spectrum", "##.OBSERVE FREQUENCY= 400.130000",
                        "##.OBSERVE NUCLEUS= 1H", "##.AVERAGES= 16", "##.ACQUISITION MODE= SEQUENTIAL",
                        "##SPECTROMETER/DATA SYSTEM= unknown", "##$OFFSET =      11.00000000", "##$SI= 8",
                        "##$TD= 32768", "##$SW=        12.500000", "##$PULPROG= zg30", "##XFACTOR= 1",
                        "##YFACTOR= 1", "##MAXY= 32760", "##MINY= -32760", "##NPOINTS= 8", "##FIRSTY= 32760",
                        "##XYDATA=(X++(Y..Y))", "##END="})
    EXPECT_TRUE(has_line(text, l)) << l;
  // Two data lines of four: the X of each is that of its first point; M and -M are +-32760.
  const double left = 11.0 * 400.13;
  // Eight points span seven intervals; the second line's X lies four steps below the left edge.
  const double step = 12.5 * 400.13 / 7.0;
  char first[96], second[96];
  std::snprintf(first, sizeof first, "%11.3f %6d %6d %6d %6d ", left, 32760, -32760, 16380, 0);
  std::snprintf(second, sizeof second, "%11.3f %6d %6d %6d %6d ", left - 4 * step, 8190, 32, -32, 229);
  EXPECT_TRUE(has_line(text, first)) << text;
  EXPECT_TRUE(has_line(text, second)) << text;
}

TEST(JdxWrite, SpectrometerLineFollowsTheDataFormat)
{
  // Only the Bruker format prints INSTRUM, both Aspect formats give one name, and a digital-filter
  // acquisition is written as SIMULTANEOUS.
  const struct {
    std::uint16_t format;
    const char* line;
  } cases[] = {
    {format_bruker, "##SPECTROMETER/DATA SYSTEM= AMX300"},
    {format_varian, "##SPECTROMETER/DATA SYSTEM= VARIAN Unity/Inova"},
    {format_jeol, "##SPECTROMETER/DATA SYSTEM= JEOL GENERIC"},
    {format_tecmag, "##SPECTROMETER/DATA SYSTEM= TECMAG NTNMR"},
    {format_disnmr, "##SPECTROMETER/DATA SYSTEM= BRUKER ASPECT 3000"},
    {format_dismsl, "##SPECTROMETER/DATA SYSTEM= BRUKER ASPECT 3000"},
    {format_jcamp, "##SPECTROMETER/DATA SYSTEM= UNKNOWN"},
  };
  for (const auto& c : cases) {
    JdxFixture f;
    f.hold({1, 2, 3, 4});
    f.ws.data.F2Data.INSTRUM = "AMX300";
    f.ws.data.DataFormat = c.format;
    f.ws.data.AcqMode = acq_digital_filter;
    ASSERT_EQ(write_jdx(f.ws, f.path("s.dx")), 4);
    const auto text = read_text(f.path("s.dx"));
    EXPECT_TRUE(has_line(text, c.line)) << c.line;
    EXPECT_TRUE(has_line(text, "##.ACQUISITION MODE= SIMULTANEOUS"));
  }
}

TEST(JdxWrite, NothingToWriteAndUnwritablePaths)
{
  JdxFixture f;
  // With no spectrum held the writer returns 0 and makes no file; a path into a missing folder
  // returns -1.
  EXPECT_EQ(write_jdx(f.ws, f.path("none.dx")), 0);  // no spectrum
  EXPECT_FALSE(std::filesystem::exists(f.path("none.dx")));
  f.hold({5, 6, 7, 8, 9});
  // A size that is not a multiple of 4 ends in a shorter line.
  ASSERT_EQ(write_jdx(f.ws, f.path("odd.dx")), 5);
  EXPECT_EQ(read_jdx(f.ws, f.path("odd.dx")), 5);
  EXPECT_EQ(write_jdx(f.ws, f.path("no/such/folder/s.dx")), -1);
}

TEST(JdxRoundTrip, ReadingBackRestoresTheDataSet)
{
  JdxFixture f;
  std::vector<std::int32_t> v(64);
  // Values run from -1000 to 1000; the 40000 at index 17 becomes the maximum, so each value reads
  // back as trunc(v x 32760 / 40000), e.g. 1000 gives 819.
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>((i * 7919) % 2001) - 1000;
  v[17] = 40000;
  f.hold(v);
  ASSERT_EQ(write_jdx(f.ws, f.path("s.dx")), 64);

  JdxFixture g;
  auto& d = g.ws.data;
  ASSERT_EQ(read_jdx(g.ws, f.path("s.dx")), 64);
  EXPECT_EQ(d.F2Data.SI, 64);
  EXPECT_EQ(d.F2Proc.SI, 64);
  EXPECT_NEAR(d.F2Data.SFO1, 400.13, 1e-9);
  EXPECT_NEAR(d.F2Proc.SF, 400.13, 1e-9);
  EXPECT_NEAR(d.F2Data.OFFSET, 11.0, 1e-5);
  EXPECT_NEAR(d.F2Data.SW, 12.5, 1e-6);
  EXPECT_EQ(d.F2Data.TD, 32768);
  EXPECT_EQ(d.F2Data.NS, 16);
  EXPECT_EQ(d.PULPROG, "zg30");
  EXPECT_EQ(d.F2Data.NUC1, "1H");
  EXPECT_EQ(d.Title, "ethyl acetate");
  EXPECT_NEAR(d.F2LeftHz, 11.0 * 400.13, 1e-6);
  EXPECT_NEAR(d.F2HzPerPoint, 12.5 * 400.13 / 63.0, 1e-9);
  ASSERT_TRUE(d.SpecRe.present());
  for (std::size_t i = 0; i < v.size(); ++i)
    EXPECT_EQ(d.SpecRe[i], static_cast<std::int32_t>(std::trunc(v[i] * 32760.0 / 40000.0))) << i;
  // A spectrum file leaves no raw FID behind.
  EXPECT_FALSE(d.raw_fid.present());
}

TEST(JdxRoundTrip, FullResolutionKeepsEveryIntegerAndSixteenBitsKeepTheirQuantisation)
{
  JdxFixture f;
  std::vector<std::int32_t> v(4096);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<std::int32_t>(std::lround(2e9 * std::exp(-std::pow((static_cast<double>(i) - 1000.0) / 3.0, 2)) +
                                                 30.0 * std::sin(0.37 * static_cast<double>(i))));
  std::fill(v.begin() + 3000, v.begin() + 3200, -7);  // a flat run: repeats
  v[4000] = 3;                                          // a line far below 1/32760 of the tallest
  f.hold(v);
  // The test expects the full-resolution file to be the smaller one.
  ASSERT_EQ(write_jdx_full(f.ws, f.path("full.dx")), 4096);
  ASSERT_EQ(write_jdx(f.ws, f.path("short.dx")), 4096);
  EXPECT_LT(std::filesystem::file_size(f.path("full.dx")), std::filesystem::file_size(f.path("short.dx")));

  JdxFixture g;
  ASSERT_EQ(read_jdx(g.ws, f.path("full.dx")), 4096);
  EXPECT_EQ(values(g.ws.data.SpecRe), v);
  EXPECT_NEAR(g.ws.data.F2LeftHz, f.ws.data.F2LeftHz, 1e-3);
  EXPECT_NEAR(g.ws.data.F2HzPerPoint, f.ws.data.F2HzPerPoint, 1e-9);

  ASSERT_EQ(read_jdx(g.ws, f.path("short.dx")), 4096);
  const double m = f.ws.data.spectrum_max;
  // Each 16-bit value scaled back by m / 32760 lies within one quantum of the original.
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_LE(std::fabs(g.ws.data.SpecRe[i] * m / 32760.0 - v[i]), m / 32760.0) << i;
  // 3 x 32760 / m is far below 1 and truncates to 0.
  EXPECT_EQ(g.ws.data.SpecRe[4000], 0);  // the weak line is gone at 16 bits
}

// Declares 8 points from X 100 to 93 but carries three lines of four values, with CRLF line ends.
const char* const eight_points = "##TITLE= t\r\n##NPOINTS= 8\r\n##FIRSTX= 100\r\n##LASTX= 93\r\n"
                                 "##XYDATA=(X++(Y..Y))\r\n 100 1 2 3 4 \r\n 96 5 6 7 8 \r\n 92 9 10 11 12 \r\n##END=\r\n";

TEST(JdxRead, MoreLinesThanDeclaredKeepWhatFitsWithAWarning)
{
  JdxFixture f;
  write_bytes(f.path("long.dx"), eight_points);
  // Only the first eight values are kept, and one warning names the size and the count read.
  EXPECT_EQ(read_jdx(f.ws, f.path("long.dx")), 8);
  EXPECT_EQ(f.platform.messages(Icon::warning), std::vector<std::string>{"size = 8, but points read = 8"});
  EXPECT_EQ(values(f.ws.data.SpecRe), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(JdxRead, DamagedAndTruncatedFilesShowNothingAsASpectrum)
{
  // Each case must make read_jdx return 0 with exactly one error naming the line: the cut leaves
  // 96 5 6 unfinished, and in 3D2J the check 42 does not repeat the 12 that 5A0JJ reached. An
  // empty names_line matches any message.
  const struct {
    const char* name;
    std::string text;
    const char* names_line;
  } cases[] = {
    {"fewer points than declared", "##TITLE= t\n##NPOINTS= 12\n##FIRSTX= 100\n##LASTX= 89\n"
                                   "##XYDATA=(X++(Y..Y))\n100 1 2 3 4\n96 5 6 7 8\n##END=\n", "line 7"},
    {"cut inside the data", std::string(eight_points).substr(0, std::string(eight_points).find(" 7 8")), "line 7"},
    {"a Y check that fails", "##TITLE= t\n##NPOINTS= 6\n##FIRSTX= 5\n##LASTX= 0\n"
                             "##XYDATA=(X++(Y..Y))\n5A0JJ\n3D2J\n##END=\n", "line 7"},
    {"no table at all", "##TITLE= t\n##END=\n", ""},
    {"not JCAMP-DX", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), ""},
  };
  for (const auto& c : cases) {
    JdxFixture f;
    // A spectrum is held first, so each failure happens with a data set already loaded.
    f.hold({1, 2, 3, 4});
    write_bytes(f.path("bad.dx"), c.text);
    EXPECT_EQ(read_jdx(f.ws, f.path("bad.dx")), 0) << c.name;
    const auto errors = f.platform.messages(Icon::error);
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_NE(errors[0].find(c.names_line), std::string::npos) << c.name << ": " << errors[0];
  }
  JdxFixture f;
  // A file that is not there returns -1 rather than 0.
  EXPECT_EQ(read_jdx(f.ws, f.path("missing.dx")), -1);
}

TEST(JdxRead, YFactorDoesNotCutIntegerOrdinatesAndDecimalsAreScaled)
{
  JdxFixture f;
  // Integer ordinates are taken as written, not multiplied by the tiny YFACTOR: A234 is 1234, the
  // difference n678 of -5678 gives -4444, % repeats it and B is 2.
  write_bytes(f.path("tiny.jdx"), "##TITLE=\tq\n##YFACTOR=\t4.9776292514548946375e-08\n##NPOINTS=\t4\n##FIRSTX=\t3\n"
                                  "##LASTX=\t0\n##XYDATA=\t(X++(Y..Y))\n3A234n678%B\n0B\n##END=\t\n");
  ASSERT_EQ(read_jdx(f.ws, f.path("tiny.jdx")), 4);
  EXPECT_EQ(values(f.ws.data.SpecRe), (std::vector<std::int32_t>{1234, -4444, -4444, 2}));

  write_bytes(f.path("dec.jdx"), "##TITLE= d\n##NPOINTS= 3\n##FIRSTX= 2\n##LASTX= 0\n##YFACTOR= 10\n"
                                 "##XYDATA= (X++(Y..Y))\n2 0.004 -0.002 0.001\n##END=\n");
  ASSERT_EQ(read_jdx(f.ws, f.path("dec.jdx")), 3);
  EXPECT_EQ(values(f.ws.data.SpecRe), (std::vector<std::int32_t>{1 << 30, -(1 << 29), 1 << 28}));
}

TEST(JdxRead, AxisInPpmAndTheShiftReference)
{
  JdxFixture f;
  // Abscissas in ppm become Hz with the observe frequency.
  write_bytes(f.path("ppm.dx"), "##TITLE= p\n##.OBSERVE FREQUENCY= 100\n##XUNITS= PPM\n##NPOINTS= 3\n"
                                "##FIRSTX= 10\n##LASTX= 0\n##XYDATA= (X++(Y..Y))\n10 1 2 3\n##END=\n");
  // 10 ppm at 100 MHz is 1000 Hz, and three points across 1000 Hz lie 500 Hz apart.
  ASSERT_EQ(read_jdx(f.ws, f.path("ppm.dx")), 3);
  EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, 1000.0);
  EXPECT_DOUBLE_EQ(f.ws.data.F2HzPerPoint, 500.0);
  // X from the spectral width to 0 Hz: the reference places point 2 at 4 ppm.
  write_bytes(f.path("ref.dx"), "##TITLE= r\n##.OBSERVE FREQUENCY= 100\n##.SHIFT REFERENCE= (INTERNAL, CDCl3, 2, 4.0)\n"
                                "##NPOINTS= 3\n##FIRSTX= 1000\n##LASTX= 0\n##XYDATA= (X++(Y..Y))\n1000 1 2 3\n##END=\n");
  // Points lie 500 Hz apart and the reference puts point 2 at 4 ppm, 400 Hz, so the left edge is
  // 400 + 500 = 900.
  ASSERT_EQ(read_jdx(f.ws, f.path("ref.dx")), 3);
  EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, 900.0);
  // Without it, Bruker's OFFSET and SF do the same.
  write_bytes(f.path("off.dx"), "##TITLE= o\n##.OBSERVE FREQUENCY= 100.0001\n##$SF= 100\n##$OFFSET= 6.0\n"
                                "##NPOINTS= 5\n##FIRSTX= 1000\n##LASTX= 0\n##XYDATA= (X++(Y..Y))\n1000 1 2 3 4 5\n##END=\n");
  // $OFFSET 6 ppm times $SF 100 gives 600 Hz, and SF is taken from $SF, not from the observe
  // frequency 100.0001.
  ASSERT_EQ(read_jdx(f.ws, f.path("off.dx")), 5);
  EXPECT_DOUBLE_EQ(f.ws.data.F2LeftHz, 600.0);
  EXPECT_DOUBLE_EQ(f.ws.data.F2Data.SF, 100.0);
}

// Four complex points, real and imaginary on separate pages, with X stepping 0.5 ms.
const char* const small_fid = "##TITLE= f\n##DATA TYPE= NMR FID\n##.OBSERVE FREQUENCY= 200\n"
                              "##.ACQUISITION MODE= SIMULTANEOUS\n##NTUPLES= NMR FID\n##SYMBOL= X, R, I\n"
                              "##VAR_DIM= 4, 4, 4\n##UNITS= SECONDS, ARBITRARY UNITS, ARBITRARY UNITS\n"
                              "##FACTOR= 0.0005, 1, 1\n##FIRST= 0, 0, 0\n##LAST= 0.0015, 0, 0\n"
                              "##PAGE= N=1\n##DATA TABLE= (X++(R..R)), XYDATA\n0 100 -50 25 -12\n"
                              "##PAGE= N=2\n##DATA TABLE= (X++(I..I)), XYDATA\n0 0 80 -40 20\n"
                              "##END NTUPLES= NMR FID\n##END=\n";

TEST(JdxRead, AFidFillsTheRawFidWithItsSpectralWidth)
{
  JdxFixture f;
  f.hold({1, 2, 3, 4});
  // A digitally filtered data set open before: its filter must not stay behind.
  f.ws.data.F2Data.DECIM = 24;
  f.ws.data.F2Data.DSPFVS = 10;
  f.ws.data.AcqMode = acq_digital_filter;
  // The DECIM, DSPFVS and mode set above must not survive the FID read.
  write_bytes(f.path("f.dx"), small_fid);
  ASSERT_EQ(read_jdx(f.ws, f.path("f.dx")), 4);
  const auto& d = f.ws.data;
  ASSERT_TRUE(d.raw_fid.i32.present());
  // Real and imaginary values are interleaved, so TD counts 8 numbers for 4 complex points.
  EXPECT_EQ(values(d.raw_fid.i32), (std::vector<std::int32_t>{100, 0, -50, 80, 25, -40, -12, 20}));
  EXPECT_EQ(d.F2Data.TD, 8);
  EXPECT_EQ(d.AcqMode, acq_simultaneous);
  EXPECT_EQ(d.F2Data.DECIM, 0);
  // The width in Hz is the inverse of the 0.0005 s step.
  EXPECT_NEAR(d.F2Data.SW * d.F2Data.SFO1, 2000.0, 1e-9);  // 1 / 0.5 ms
  // The transform reads it again through its own slot; a spectrum file has no FID to give.
  f.ws.data.raw_fid.i32.release();
  // With raw_fid released, the loader slot reads the file again and returns its 8 values; for a
  // spectrum file it returns 0.
  EXPECT_EQ(f.ws.loaders.jcamp_fid(f.ws, f.path("f.dx")), 8);
  EXPECT_TRUE(d.raw_fid.i32.present());
  write_bytes(f.path("s.dx"), eight_points);
  EXPECT_EQ(f.ws.loaders.jcamp_fid(f.ws, f.path("s.dx")), 0);

  // A group delay stated by the file (in points) makes it digitally filtered data.
  std::string delayed = small_fid;
  // The 34 characters are the whole acquisition-mode line with its newline, so the group delay
  // takes its place.
  delayed.replace(delayed.find("##.ACQUISITION MODE= SIMULTANEOUS\n"), 34, "##.GROUP DELAY= 67.98\n");
  write_bytes(f.path("g.dx"), delayed);
  ASSERT_EQ(read_jdx(f.ws, f.path("g.dx")), 4);
  EXPECT_DOUBLE_EQ(d.F2Data.GRPDLY, 67.98);
  EXPECT_EQ(d.AcqMode, acq_digital_filter);
}

TEST(JdxTraces, ColumnsAndRowsOfTheMatrix)
{
  JdxFixture f;
  auto& d = f.ws.data;
  f.hold({1, 2, 3, 4});
  d.DataFormat = format_bruker;
  d.F1Data.SI = d.F1Proc.SI = 6;
  d.F1Data.SF = d.F1Data.SFO1 = 100.6;
  d.F1Data.SW = 150.0;
  d.F1LeftHz = 15000.0;
  d.F1HzPerPoint = 150.0 * 100.6 / 5.0;
  d.F2Data.SI = 12;
  d.F2HzPerPoint = 12.5 * 400.13 / 11.0;
  // Each row falls by 10 per column, so its first point is its largest and is written as 32760,
  // while column 10 runs from 0 to 500 down the rows.
  d.RR.allocate(6, 12);
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t c = 0; c < 12; ++c) d.RR.row(r)[c] = static_cast<std::int32_t>((r + 1) * 100 - c * 10);
  f.ws.display.traces_2d = {{10, 1.0}, {3, 1.0}};

  save_jdx_columns(f.ws);
  EXPECT_TRUE(f.platform.messages().empty());
  const auto column = read_text(f.path("column10.dx"));
  char title[128];
  // The title gives the column's position in ppm: the F2 frequency at column 10 divided by 400.13.
  std::snprintf(title, sizeof title, "##TITLE= ethyl acetate column at %f ppm", (d.F2LeftHz - 10 * d.F2HzPerPoint) / 400.13);
  EXPECT_TRUE(has_line(column, title)) << column;
  EXPECT_TRUE(has_line(column, "##DATA TYPE= 2D NMR Column"));
  EXPECT_TRUE(has_line(column, "##.OBSERVE FREQUENCY= 100.600000"));
  EXPECT_TRUE(has_line(column, "##NPOINTS= 6"));
  EXPECT_TRUE(has_line(column, "##MAXY= 32760"));
  EXPECT_TRUE(has_line(column, "##MINY= 0"));  // column 10 runs from 0 to 500
  EXPECT_TRUE(std::filesystem::exists(f.path("column3.dx")));

  // The matrix has 6 rows, so the second trace fails and the third is never written.
  f.ws.display.traces_2d = {{2, 1.0}, {9, 1.0}, {1, 1.0}};  // row 9 does not exist
  save_jdx_rows(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"write_jdx_f1(): error writing rows"});
  EXPECT_TRUE(std::filesystem::exists(f.path("row2.dx")));
  EXPECT_FALSE(std::filesystem::exists(f.path("row1.dx")));  // stopped at the failing one
  const auto row = read_text(f.path("row2.dx"));
  EXPECT_TRUE(has_line(row, "##DATA TYPE= 2D NMR Row"));
  EXPECT_TRUE(has_line(row, "##NPOINTS= 12"));

  // A row read back as a reference trace keeps its own axis.
  ASSERT_EQ(read_jdx_ref_f2(f.ws, f.path("row2.dx")), 12);
  const auto& ref = f.ws.traces.ref_f2;
  EXPECT_EQ(ref.count, 12);
  EXPECT_NEAR(ref.left_hz, d.F2LeftHz, 1e-6);
  EXPECT_NEAR(ref.hz_per_point, 12.5 * 400.13 / 11.0, 1e-9);
  EXPECT_EQ(ref.points[0], 32760);
  // The scale maps 32760 to 0.28 of half the view height.
  EXPECT_DOUBLE_EQ(ref.scale, 0.5 * f.ws.display.view_height * 0.28 / 32760.0);
}

TEST(JdxTraces, ReadButtonsAskForTheFileAndRefuseAFid)
{
  JdxFixture f;
  write_bytes(f.path("fid.dx"), small_fid);
  // Queued answers: the first dialog is cancelled and the second picks the FID file, which the F2
  // reader refuses with one error.
  f.platform.files = {std::nullopt, f.path("fid.dx")};
  read_f1_trace(f.ws);  // Cancel: nothing happens
  EXPECT_FALSE(f.ws.traces.ref_f1.points.present());
  read_f2_trace(f.ws);
  ASSERT_EQ(f.platform.file_choices.size(), 2u);
  EXPECT_EQ(f.platform.file_choices[0].title, "Select a JCAMP DX format file for F1 trace");
  EXPECT_EQ(f.platform.file_choices[1].title, "Select a JCAMP DX format file for F2 trace");
  EXPECT_EQ(f.platform.file_choices[1].filter.rfind("JCAMP DX files (*.dx)", 0), 0u);
  EXPECT_FALSE(f.ws.traces.ref_f2.points.present());
  EXPECT_EQ(f.platform.messages(Icon::error).size(), 1u);
}

TEST(JdxCommands, SaveNamesMessagesAndChooser)
{
  JdxFixture f;
  auto& d = f.ws.data;
  // Nothing to write.
  save_jdx(f.ws);
  // calls is cleared between steps so that each check sees only the messages of its own save.
  EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{"write_jdx(): no data points written??"});
  f.platform.calls.clear();

  f.hold({1, 2, 3, 4});
  d.DataFormat = format_varian;
  // For the Varian format the file is spectrum.dx in DataDir; for JEOL it is the data file's name
  // with .dx appended.
  save_jdx(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::information),
            std::vector<std::string>{"JCAMP-DX File Saved:\n  => " + f.path("spectrum.dx")});
  d.DataFormat = format_jeol;
  d.DataFileName = "sample.jdf";
  f.platform.calls.clear();
  save_jdx(f.ws);
  EXPECT_TRUE(std::filesystem::exists(f.path("sample.jdf.dx")));
  // A DataDir that does not exist makes the save report the full path it could not open.
  d.DataDir = f.path("missing/");
  f.platform.calls.clear();
  save_jdx(f.ws);
  EXPECT_EQ(f.platform.messages(Icon::error),
            std::vector<std::string>{"Cannot open: " + f.path("missing/sample.jdf.dx") + " \nfor writing"});

  // The two queued paths answer save_jdx_as and then save_jdx_full_as, and the first gets .dx
  // added.
  f.platform.files = {f.path("chosen"), f.path("wide.dx")};
  save_jdx_as(f.ws);
  ASSERT_EQ(f.platform.file_choices.size(), 1u);
  EXPECT_EQ(f.platform.file_choices[0].title, "Save Processed Data As:");
  EXPECT_EQ(f.platform.file_choices[0].filter, "JCAMP DX files (*.dx)");
  EXPECT_TRUE(f.platform.file_choices[0].save);
  EXPECT_TRUE(std::filesystem::exists(f.path("chosen.dx")));  // the default extension
  EXPECT_EQ(f.platform.status_text, "JCAMP DX format data written");
  // The full-resolution file reads back exactly.
  save_jdx_full_as(f.ws);
  JdxFixture g;
  ASSERT_EQ(read_jdx(g.ws, f.path("wide.dx")), 4);
  EXPECT_EQ(values(g.ws.data.SpecRe), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

} // namespace
} // namespace vt
