/*
 * Tests the JCAMP-DX reader and writer against real spectra, each checked against an independent
 * source of the same numbers: the other encoding of one reference spectrum, the vendor's own
 * processed 1r with its procs, the spectrometer's big-endian fid, or a file this code writes and
 * reads back. RealFixture registers the JCAMP loaders and sets the data format before any read.
 * Its read() copies the shared file into the fixture's temporary folder first. real() snapshots
 * SpecRe, and ppm() maps a point index onto the read axis. encoded() rewrites one decoded spectrum
 * in five ordinate forms so that every decoder meets identical integers.
 */
#include "jcamp/asdf.h"
#include "jcamp/jcamp_reader.h"
#include "jcamp/jcamp_writer.h"

#include "core/spectrum_ops.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Each instance has its own workspace, so one test can hold two decoded spectra side by side and
// compare them.
struct RealFixture : test::WorkspaceFixture {
  RealFixture()
  {
    // The JCAMP loaders go into this workspace's loader table and the data are marked as JCAMP
    // before any read.
    register_jcamp_readers(ws.loaders);
    ws.data.DataFormat = format_jcamp;
  }
  // Readers only read, but the data stay untouched all the same: a copy is read.
  long long read(const std::string& name)
  {
    // Overwriting lets the same name be read twice through one fixture. The result of read_jdx is
    // the point count, which each test asserts.
    const auto copy = tmp / name;
    fs::copy_file(test::shared_data("jcamp/" + name), copy, fs::copy_options::overwrite_existing);
    return read_jdx(ws, copy);
  }
  // A copy, so a later read into the same workspace cannot change a vector already taken.
  std::vector<std::int32_t> real() const { return {ws.data.SpecRe.data(), ws.data.SpecRe.data() + ws.data.SpecRe.size()}; }
  // Point i lies at F2LeftHz - i * F2HzPerPoint Hz; dividing by SF in MHz gives ppm. For example,
  // i = 0 gives F2LeftHz / SF.
  double ppm(double i) const { return (ws.data.F2LeftHz - i * ws.data.F2HzPerPoint) / ws.data.F2Data.SF; }
};

// Indices of the n tallest local maxima.
std::vector<std::size_t> strongest_lines(const std::vector<std::int32_t>& y, std::size_t n)
{
  // A peak must rise strictly above its left neighbour but only match its right one, so a flat top
  // of two equal points counts once, at its left point. The end points are never peaks. For y =
  // {0, 5, 5, 1, 3, 0} the peaks are 1 and 4.
  std::vector<std::size_t> peaks;
  for (std::size_t i = 1; i + 1 < y.size(); ++i)
    if (y[i] > y[i - 1] && y[i] >= y[i + 1]) peaks.push_back(i);
  // Tallest first; std::sort is not stable, so the order of equal heights is unspecified.
  std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return y[a] > y[b]; });
  peaks.resize(std::min(n, peaks.size()));
  return peaks;
}

TEST(JcampRealData, AffnAndPacFormsOfTheReferenceSpectrumDecodeAlike)
{
  RealFixture affn;
  RealFixture pac;
  // Both files declare 16384 points; the decoded integers must match point for point, not just in
  // count.
  ASSERT_EQ(affn.read("BRUKAFFN.dx"), 16384);
  ASSERT_EQ(pac.read("BRUKPAC.dx"), 16384);
  const auto y = affn.real();
  EXPECT_EQ(y, pac.real());
  // First and last ordinates as the files write them, the tallest as MAXY says.
  EXPECT_EQ(y.front(), 2259260);
  EXPECT_EQ(y.back(), 1505988);
  EXPECT_EQ(*std::max_element(y.begin(), y.end()), 972201806);
  // The axis comes from the AFFN file alone; the PAC file's axis is not compared.
  EXPECT_DOUBLE_EQ(affn.ws.data.F2LeftHz, 24038.5);
  EXPECT_NEAR(affn.ws.data.F2HzPerPoint, 1.46728315937252, 1e-9);
  // A clean read raises no message to the user.
  EXPECT_TRUE(affn.platform.messages().empty());
}

TEST(JcampRealData, CompressedSpectrumHasItsLinesWhereTheVendorProcessingHasThem)
{
  RealFixture f;
  ASSERT_EQ(f.read("aspirin-1h.dx"), 32768);
  const auto& d = f.ws.data;
  ASSERT_TRUE(d.SpecIm.present());  // the imaginary page too
  EXPECT_EQ(d.SpecIm.size(), 32768u);
  // A processed spectrum brings no FID with it.
  EXPECT_FALSE(d.raw_fid.present());

  // The vendor's own 1r of the same experiment on its axis OFFSET - i SW_p / (SF SI).
  const auto pdata = test::shared_data("bruker/aspirin-1h-processed/1/pdata/1");
  const auto vendor = test::read_int32_le(pdata / "1r");
  // Only four procs parameters are needed. The prefix test includes the '=', so "##$SF=" does not
  // match the SFO1 line.
  std::map<std::string, double> procs;
  std::ifstream in(pdata / "procs");
  for (std::string line; std::getline(in, line);)
    for (const char* key : {"OFFSET", "SW_p", "SF", "SI"})
      if (line.rfind(std::string("##$") + key + "=", 0) == 0) procs[key] = std::stod(line.substr(line.find('=') + 1));
  // SW_p in Hz divided by SF in MHz is the width in ppm; dividing by SI gives ppm per vendor
  // point.
  const double point = procs["SW_p"] / (procs["SF"] * procs["SI"]);
  const auto ours = f.real();
  // The six tallest vendor lines are mapped to ppm and looked for on this reader's axis.
  for (const std::size_t i : strongest_lines(vendor, 6)) {
    const double ppm = procs["OFFSET"] - static_cast<double>(i) * point;
    // Our local maximum nearest that shift.
    const auto at = static_cast<long long>(std::lround((d.F2LeftHz - ppm * d.F2Data.SF) / d.F2HzPerPoint));
    long long best = -1;
    // Searches seven points around the expected index for a local maximum (ties allowed on both
    // sides), keeping the one closest to it. On equal distance the lower index, found first,
    // stays.
    for (long long k = at - 3; k <= at + 3; ++k) {
      const auto u = static_cast<std::size_t>(k);
      const bool local_max = ours.at(u) >= ours.at(u - 1) && ours.at(u) >= ours.at(u + 1);
      if (local_max && (best < 0 || std::llabs(k - at) < std::llabs(best - at))) best = k;
    }
    ASSERT_GE(best, 0) << "no line near " << ppm << " ppm";
    // Agreement within one and a half vendor points.
    EXPECT_NEAR(f.ppm(static_cast<double>(best)), ppm, 1.5 * point) << "vendor line at " << ppm << " ppm";
  }
}

TEST(JcampRealData, CompressedFidHoldsTheSpectrometersIntegers)
{
  RealFixture f;
  // The reader reports 8192 while the raw array holds TD = 16384 integers.
  ASSERT_EQ(f.read("aspirin-1h.fid.dx"), 8192);
  const auto& d = f.ws.data;
  // The fid file of the same acquisition: big-endian int32 (BYTORDA 1).
  std::ifstream in(test::shared_data("bruker/aspirin-1h/1/fid"), std::ios::binary);
  std::vector<std::int32_t> fid;
  unsigned char b[4];
  // Each four bytes are assembled most significant first; a short tail that cannot fill four bytes
  // is dropped.
  while (in.read(reinterpret_cast<char*>(b), 4))
    fid.push_back(static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                            (std::uint32_t{b[2]} << 8) | b[3]));
  ASSERT_TRUE(d.raw_fid.i32.present());
  ASSERT_EQ(d.raw_fid.i32.size(), 16384u);
  ASSERT_GE(fid.size(), 16384u);
  // The fid file may hold more words than TD; only the first TD are compared.
  fid.resize(16384);
  EXPECT_EQ(std::vector<std::int32_t>(d.raw_fid.i32.data(), d.raw_fid.i32.data() + 16384), fid);
  // The digital filter's parameters come with it, for the group delay.
  EXPECT_EQ(d.F2Data.TD, 16384);
  EXPECT_EQ(d.F2Data.DECIM, 24);
  EXPECT_EQ(d.F2Data.DSPFVS, 10);
  EXPECT_EQ(d.AcqMode, acq_digital_filter);
}

TEST(JcampRealData, LinkBlockIsSkippedAndTheSpectrumKeepsItsOwnAxis)
{
  RealFixture f;
  ASSERT_EQ(f.read("Rutin_3080ug200uL_DMSOd6_qHNMR_400MHz_JDX.jdx"), 52430);
  const auto& d = f.ws.data;
  EXPECT_EQ(d.Title, "Rutin_RUTI01_3080u200u");
  EXPECT_DOUBLE_EQ(d.F2LeftHz, 7604.450041814470751);
  // LASTX is -408.37... Hz, so the span FIRSTX - LASTX is split over 52429 intervals between 52430
  // points.
  EXPECT_NEAR(d.F2HzPerPoint, (7604.450041814470751 + 408.37047100600989324) / 52429.0, 1e-12);
  EXPECT_NEAR(d.F2Data.SFO1, 399.78219837825, 1e-9);
  // The reader names the skipped LINK block in the status text.
  EXPECT_NE(f.platform.status_text.find("LINK"), std::string::npos) << f.platform.status_text;
  // YFACTOR 5e-8: the integers of the file, not their product truncated to 0.
  const auto y = f.real();
  EXPECT_GT(*std::max_element(y.begin(), y.end()), 1'000'000);
  // The first integer times the file's YFACTOR must give the file's first value within one YFACTOR
  // step.
  EXPECT_NEAR(y.front() * 4.9776292514548946375e-08, -0.00036584879853762686253, 4.9776292514548946375e-08);
}

TEST(JcampRealData, FullResolutionExportOfARealSpectrumReadsBackExactly)
{
  RealFixture f;
  ASSERT_EQ(f.read("aspirin-1h.dx"), 32768);
  // The scaling is updated before writing; the short-form check below reads spectrum_max.
  update_scale(f.ws);
  ASSERT_EQ(write_jdx_full(f.ws, f.tmp / "full.dx"), 32768);
  // The short form is written too and read back into g after the full-form check.
  ASSERT_EQ(write_jdx(f.ws, f.tmp / "short.dx"), 32768);
  RealFixture g;
  ASSERT_EQ(read_jdx(g.ws, f.tmp / "full.dx"), 32768);
  EXPECT_EQ(g.real(), f.real());
  // The left edge survives within a thousandth of a Hz.
  EXPECT_NEAR(g.ws.data.F2LeftHz, f.ws.data.F2LeftHz, 1e-3);
  // SF and SFO1 differ here: the axis comes back all the same.
  EXPECT_NEAR(g.ws.data.F2HzPerPoint, f.ws.data.F2HzPerPoint, 1e-9);
  ASSERT_EQ(read_jdx(g.ws, f.tmp / "short.dx"), 32768);
  const double m = f.ws.data.spectrum_max;
  const auto shortened = g.real();
  const auto original = f.real();
  // The short form stores each ordinate rescaled so that spectrum_max maps to 32760. Scaling back
  // must land within one step m / 32760 of the original. For example, with m = 32760000 a step is
  // 1000, so 123456 comes back as 123000, off by 456.
  for (std::size_t i = 0; i < original.size(); ++i)
    ASSERT_LE(std::fabs(shortened[i] * m / 32760.0 - original[i]), m / 32760.0) << i;
}

// The aspirin spectrum written again in each ordinate form other software uses.
std::string encoded(const std::vector<std::int32_t>& y, const std::string& form)
{
  // The x values written are n - 1 - i, so times XFACTOR they fall from FIRSTX to LASTX = 0.
  std::string text = "##TITLE= aspirin\n##JCAMP-DX= 4.24\n##DATA TYPE= NMR SPECTRUM\n##.OBSERVE FREQUENCY= 300.13\n"
                     "##XUNITS= HZ\n##FIRSTX= 4789.12587366797\n##LASTX= 0\n##XFACTOR= 0.146156983357279\n"
                     "##YFACTOR= 1\n##NPOINTS= " + std::to_string(y.size()) + "\n##XYDATA= (X++(Y..Y))\n";
  const auto x = [&](std::size_t i) { return std::to_string(y.size() - 1 - i); };
  std::size_t i = 0;
  while (i < y.size()) {
    std::string line = x(i);
    const std::size_t start = i;
    // DIFDUP lines are built whole by encode_difdup after the loop, so its loop body is skipped.
    if (form == "DIFDUP") break;
    // At most ten ordinates per line. For DIF the backing up below happens only after two or more
    // values, so each line advances and the loop ends.
    for (; i < y.size() && i < start + 10; ++i) {
      // AFFN separates values by spaces; PAC lets the sign separate them, adding '+' before
      // non-negative values.
      if (form == "AFFN") line += " " + std::to_string(y[i]);
      else if (form == "PAC") line += (y[i] < 0 ? "" : "+") + std::to_string(y[i]);
      else if (form == "SQZ") line += sqz_text(y[i]);
      else line += i == start ? sqz_text(y[i]) : dif_text(static_cast<long long>(y[i]) - y[i - 1]);  // DIF
    }
    // DIF lines end in a difference: the next line repeats the last value as its check.
    if (form == "DIF" && i < y.size() && i - start > 1) --i;
    text += line + "\n";
  }
  if (form == "DIFDUP")
    for (const auto& l : encode_difdup(std::vector<long long>(y.begin(), y.end()), 80, x)) text += l + "\n";
  return text + "##END=\n";
}

TEST(JcampRealData, EveryOrdinateFormOfTheSameSpectrumReadsAlike)
{
  RealFixture original;
  ASSERT_EQ(original.read("aspirin-1h.dx"), 32768);
  const auto y = original.real();
  for (const char* form : {"AFFN", "PAC", "SQZ", "DIF", "DIFDUP"}) {
    RealFixture f;
    const auto path = f.tmp / "aspirin.jdx";
    test::write_bytes(path, encoded(y, form));
    // On failure, the first message the reader raised is printed beside the form.
    ASSERT_EQ(read_jdx(f.ws, path), 32768) << form << ": " << (f.platform.messages().empty() ? "" : f.platform.messages()[0]);
    EXPECT_EQ(f.real(), y) << form;
    // Every form must give the same integers and the same axis as the original file.
    EXPECT_NEAR(f.ws.data.F2HzPerPoint, original.ws.data.F2HzPerPoint, 1e-9) << form;
  }
}

} // namespace
} // namespace vt
