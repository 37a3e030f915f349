/*
 * Tests the Bruker import at three levels. apply_bruker_param_line is checked on single "##$KEY=
 * value" lines, and read_bruker_params and read_bruker_params_f1 on whole files. The binary
 * readers read_bruker_fid and read_bruker_ser are checked together with their row layout,
 * bruker_ser_row_stride. Line tests compare each field with a default-built ParamRecord, so a
 * skipped key must leave exactly the start-up value. File tests write inputs into a temporary
 * directory through the BrukerFiles fixture, whose workspace the readers fill; int32s, doubles and
 * padded_rows build binary data byte by byte in either order.
 */
#include "import/bruker_reader.h"

#include "core/workspace.h"
#include "support/recording_platform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::read_text;
using test::write_bytes;

// --- parameter lines ---

struct FieldValue {
  double value;
  bool single;  // a 32-bit float field: the expected value is rounded the same way
};

// Reads the named field as a double, so one table can hold integer, float and double fields, and
// flags the float ones as single. An unknown name fails the test instead of passing on a zero.
FieldValue field(const ParamRecord& r, const std::string& name)
{
  if (name == "SFO1") return {r.SFO1, false};
  if (name == "SW") return {r.SW, false};
  if (name == "SF") return {r.SF, false};
  if (name == "GRPDLY") return {r.GRPDLY, false};
  if (name == "LB") return {r.LB, true};
  if (name == "GB") return {r.GB, true};
  if (name == "OFFSET") return {r.OFFSET, true};
  if (name == "PHC0") return {r.PHC0, true};
  if (name == "PHC1") return {r.PHC1, true};
  if (name == "SSB") return {r.SSB, true};
  if (name == "TD") return {double(r.TD), false};
  if (name == "SI") return {double(r.SI), false};
  if (name == "DECIM") return {double(r.DECIM), false};
  if (name == "DSPFVS") return {double(r.DSPFVS), false};
  if (name == "BYTORDA") return {double(r.BYTORDA), false};
  if (name == "AQ_mod") return {double(r.AQ_mod), false};
  if (name == "DIGMOD") return {double(r.DIGMOD), false};
  if (name == "NS") return {double(r.NS), false};
  if (name == "WDW") return {double(r.WDW), false};
  if (name == "PH_mod") return {double(r.PH_mod), false};
  if (name == "MC2") return {double(r.MC2), false};
  if (name == "DTYPA") return {double(r.DTYPA), false};
  ADD_FAILURE() << "no field " << name;
  return {0, false};
}

struct LineCase {
  BrukerDim dim;
  std::string line;
  std::string name;
  std::optional<double> data;  // expected in the Data record; nullopt: start-up value kept
  std::optional<double> proc;  // the same for the Proc record
};

constexpr auto f2 = BrukerDim::f2;
constexpr auto f1 = BrukerDim::f1;
// kept means the field must still hold what a default-built ParamRecord holds.
constexpr std::optional<double> kept;

TEST(BrukerParamLine, StoresEachKeyInItsRecordsWithItsConversion)
{
  // Keys match whole and by case, so sfo1, SFO12 and SW_h change nothing. Space, '=', ':', ';',
  // ',' and tab separate key from value, and text after the number is dropped. LB, GB, PHC0, PHC1
  // and SSB go only to Proc, NS only to Data, and MC2 only through the F1 table, which also skips
  // DECIM, NS and GRPDLY and negates both phases.
  const std::vector<LineCase> cases = {
    // delimiters and key matching
    {f2, "##$SFO1= 400.1324", "SFO1", 400.1324, 400.1324},
    {f2, "##$SFO1 = 400.13", "SFO1", 400.13, 400.13},
    {f2, "##$SFO1:400.13", "SFO1", 400.13, 400.13},
    {f2, "  ##$SFO1=;,\t 400.13 MHz", "SFO1", 400.13, 400.13},
    {f2, "##$sfo1= 400.13", "SFO1", kept, kept},
    {f2, "##$SFO12= 400.13", "SFO1", kept, kept},
    {f2, "##$SW_h= 4789.27", "SW", kept, kept},
    // 64-bit floats keep their digits
    {f2, "##$SFO1= 300.132250975", "SFO1", 300.132250975, 300.132250975},
    {f2, "##$SW= 15.9572055821827", "SW", 15.9572055821827, 15.9572055821827},
    {f2, "##$SF= 400.13", "SF", 400.13, 400.13},
    {f2, "##$SFO1= 1.5e2", "SFO1", 150.0, 150.0},
    {f2, "##$SFO1= 400.13abc", "SFO1", 400.13, 400.13},
    {f2, "##$SFO1= 1e400", "SFO1", kept, kept},
    {f2, "##$SFO1= nan", "SFO1", kept, kept},
    {f2, "##$GRPDLY= 67.9842071533203", "GRPDLY", 67.9842071533203, 67.9842071533203},
    // 32-bit floats
    {f2, "##$OFFSET= 12.5", "OFFSET", 12.5, 12.5},
    {f2, "##$LB= 0.3", "LB", kept, 0.3},
    {f2, "##$LB= 1e39", "LB", kept, kept},
    {f2, "##$GB= 0.1", "GB", kept, 0.1},
    {f2, "##$PHC0= 45.5", "PHC0", kept, 45.5},
    {f2, "##$PHC1= -12.25", "PHC1", kept, -12.25},
    {f2, "##$SSB= 2", "SSB", kept, 2.0},
    // integers
    {f2, "##$TD= 16384", "TD", 16384, 16384},
    {f2, "##$TD= +128", "TD", 128, 128},
    // point counts no array can have are ignored: the loader divides by them and sizes with them
    {f2, "##$TD= -5", "TD", kept, kept},
    {f2, "##$TD= 99999999999", "TD", kept, kept},
    {f2, "##$TD= -2147483648", "TD", kept, kept},
    {f2, "##$TD= 268435456", "TD", 268435456, 268435456},
    {f2, "##$TD= 268435457", "TD", kept, kept},
    {f2, "##$SI= -2147483648", "SI", kept, kept},
    {f1, "##$TD= -2147483648", "TD", kept, kept},
    {f1, "##$SI= 2147483647", "SI", kept, kept},
    {f2, "##$NS= -99999999999", "NS", -2147483648.0, kept},
    {f2, "##$TD= abc", "TD", kept, kept},
    {f2, "##$TD=", "TD", kept, kept},
    {f2, "##$DECIM= 3637.33333333333", "DECIM", 3637, 3637},
    {f2, "##$DSPFVS= 20", "DSPFVS", 20, 20},
    {f2, "##$SI= 32768", "SI", 32768, 32768},
    {f2, "##$BYTORDA= 1", "BYTORDA", 1, 1},
    {f2, "##$AQ_mod= 3", "AQ_mod", 3, 3},
    {f2, "##$DIGMOD= 1", "DIGMOD", 1, 1},
    {f2, "##$NS= 32", "NS", 32, kept},
    {f2, "##$WDW= 3", "WDW", 3, 3},
    {f2, "##$PH_mod= 2", "PH_mod", 2, 2},
    {f2, "##$DTYPA= 2", "DTYPA", 2, 2},
    {f2, "##$MC2= 3", "MC2", kept, kept},
    // the F1 reader: its own key table, phases with inverted sign
    {f1, "##$PHC0= 45.5", "PHC0", kept, -45.5},
    {f1, "##$PHC1= -30", "PHC1", kept, 30.0},
    {f1, "##$MC2= 3", "MC2", 3, 3},
    {f1, "##$TD= 128", "TD", 128, 128},
    {f1, "##$SI= 1024", "SI", 1024, 1024},
    {f1, "##$SF= 500.13", "SF", 500.13, 500.13},
    {f1, "##$SFO1= 500.13224958474", "SFO1", 500.13224958474, 500.13224958474},
    {f1, "##$OFFSET= 6.012192", "OFFSET", 6.012192, 6.012192},
    {f1, "##$LB= 0.3", "LB", kept, 0.3},
    {f1, "##$WDW= 3", "WDW", 3, 3},
    {f1, "##$SSB= 4", "SSB", kept, 4.0},
    {f1, "##$DECIM= 16", "DECIM", kept, kept},
    {f1, "##$NS= 16", "NS", kept, kept},
    {f1, "##$GRPDLY= 67.98", "GRPDLY", kept, kept},
  };
  const ParamRecord startup;
  // Limits traced by the table: a double past range (1e400) or nan, and a float past range (1e39),
  // leave the field alone. TD values that are negative or above 2^28 = 268435456 are refused, as
  // are SI values at either int32 end. NS below the int32 range is stored as -2147483648 instead,
  // and DECIM 3637.33 truncates to 3637.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + (c.dim == f2 ? " (F2)" : " (F1)"));
    DataSet ds;
    BrukerFileKeys keys;
    // Each case starts from a fresh DataSet and BrukerFileKeys, so nothing carries over between
    // lines.
    apply_bruker_param_line(ds, c.dim, c.line, keys);
    const ParamRecord& data = c.dim == f2 ? ds.F2Data : ds.F1Data;
    const ParamRecord& proc = c.dim == f2 ? ds.F2Proc : ds.F1Proc;
    const auto expect = [&](const ParamRecord& r, const std::optional<double>& e) {
      const FieldValue v = field(r, c.name);
      const double want = e ? *e : field(startup, c.name).value;
      // Float fields are expected after rounding through float: 0.3 stored in LB equals
      // double(float(0.3)), not 0.3.
      EXPECT_EQ(v.value, v.single ? double(float(want)) : want);
    };
    expect(data, c.data);
    expect(proc, c.proc);
    // The other dimension never changes.
    const ParamRecord& other_data = c.dim == f2 ? ds.F1Data : ds.F2Data;
    const ParamRecord& other_proc = c.dim == f2 ? ds.F1Proc : ds.F2Proc;
    // The other dimension's records must still hold the start-up values.
    expect(other_data, std::nullopt);
    expect(other_proc, std::nullopt);
  }
}

TEST(BrukerParamLine, NegatedZeroPhaseIsPlusZero)
{
  DataSet ds;
  BrukerFileKeys keys;
  // Negating a parsed 0 must give +0, not -0, in the F1 phase.
  apply_bruker_param_line(ds, f1, "##$PHC0= 0", keys);
  // A nonzero PHC1 first, so the check sees the 0.0 line overwrite it.
  ds.F1Proc.PHC1 = 7.0f;
  apply_bruker_param_line(ds, f1, "##$PHC1= 0.0", keys);
  EXPECT_FALSE(std::signbit(ds.F1Proc.PHC0));
  EXPECT_EQ(ds.F1Proc.PHC1, 0.0f);
  EXPECT_FALSE(std::signbit(ds.F1Proc.PHC1));
}

TEST(BrukerParamLine, TextValuesAreOneTokenAsWritten)
{
  struct TextCase {
    BrukerDim dim;
    std::string line;
    std::string where;
    std::string expected;
  };
  // A value is its first token with angle brackets kept, so "<cosy gp>" stops at the space, and an
  // empty value stores "". NUC1 goes to Data only, so Proc keeps "-?-". The F1 table reads neither
  // PULPROG nor INSTRUM, whose defaults stay "" and "unknown".
  const std::vector<TextCase> cases = {
    {f2, "##$NUC1= <1H>", "F2Data.NUC1", "<1H>"},
    {f2, "##$NUC1= <1H>", "F2Proc.NUC1", "-?-"},
    {f2, "##$INSTRUM= <spect>", "F2Data.INSTRUM", "<spect>"},
    {f2, "##$PULPROG= <zg30>", "PULPROG", "<zg30>"},
    {f2, "##$PULPROG= <cosy gp>", "PULPROG", "<cosy"},
    {f2, "##$NUC1=", "F2Data.NUC1", ""},
    {f2, "##$Nuc1= <13C>", "F2Data.NUC1", "-?-"},
    {f1, "##$NUC1= <13C>", "F1Data.NUC1", "<13C>"},
    {f1, "##$NUC1= <13C>", "F2Data.NUC1", "-?-"},
    {f1, "##$PULPROG= <zg30>", "PULPROG", ""},
    {f1, "##$INSTRUM= <spect>", "F1Data.INSTRUM", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " -> " + c.where);
    DataSet ds;
    BrukerFileKeys keys;
    apply_bruker_param_line(ds, c.dim, c.line, keys);
    const std::string actual = c.where == "F2Data.NUC1"      ? ds.F2Data.NUC1
                               : c.where == "F2Proc.NUC1"    ? ds.F2Proc.NUC1
                               : c.where == "F1Data.NUC1"    ? ds.F1Data.NUC1
                               : c.where == "F2Data.INSTRUM" ? ds.F2Data.INSTRUM
                               : c.where == "F1Data.INSTRUM" ? ds.F1Data.INSTRUM
                                                             : ds.PULPROG;
    EXPECT_EQ(actual, c.expected);
  }
}

TEST(BrukerParamLine, SsbSetsTheSineShiftOfItsDimension)
{
  struct ShiftCase {
    BrukerDim dim;
    std::string ssb;
    double degrees;
  };
  // The shift is 180 / SSB degrees for an SSB of 1 or more (1 gives 180, 2 gives 90, 4 gives 45),
  // and 0 for anything below 1, including 0.5 and 0.99.
  const std::vector<ShiftCase> cases = {
    {f2, "2", 90.0}, {f2, "0", 0.0}, {f2, "0.5", 0.0}, {f2, "1", 180.0}, {f1, "4", 45.0}, {f1, "0.99", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("SSB " + c.ssb);
    DataSet ds;
    ds.F2SineShift = ds.F1SineShift = -1.0;  // so that a missed update shows
    BrukerFileKeys keys;
    apply_bruker_param_line(ds, c.dim, "##$SSB= " + c.ssb, keys);
    EXPECT_DOUBLE_EQ(c.dim == f2 ? ds.F2SineShift : ds.F1SineShift, c.degrees);
    EXPECT_EQ(c.dim == f2 ? ds.F1SineShift : ds.F2SineShift, -1.0);
  }
  DataSet ds;
  // A preset shift that an unconvertible SSB must leave in place.
  ds.F2SineShift = 30.0;
  BrukerFileKeys keys;
  apply_bruker_param_line(ds, f2, "##$SSB= none", keys);
  EXPECT_EQ(ds.F2SineShift, 30.0) << "a value that does not convert changes nothing";
}

// --- parameter files ---

class BrukerFiles : public ::testing::Test {
protected:
  test::RecordingPlatform platform;
  test::TempDir tmp;
  SettingsStore store{tmp / "settings.ini"};
  // Declared after platform, store and tmp because it is built from them, and members are
  // initialized in declaration order.
  Workspace ws{platform, store, tmp.path()};

  // Writes the bytes under the temporary directory and returns the path; reusing a name overwrites
  // the earlier file.
  std::filesystem::path file(const std::string& name, const std::string& bytes)
  {
    auto p = tmp / name;
    write_bytes(p, bytes);
    return p;
  }
};

TEST_F(BrukerFiles, DetectionModeFollowsAqModAndDecimAfterAnF2File)
{
  struct ModeCase {
    BrukerDim dim;
    std::int32_t before;
    std::string text;
    std::int32_t after;
  };
  // The mode changes only after an F2 file, and key order does not matter, as the eighth case puts
  // DECIM before AQ_mod. In each case here a DECIM of 16, 24 or 3637 yields the digital filter.
  // The F1 reader leaves AcqMode and params_read as they were.
  const std::vector<ModeCase> cases = {
    {f2, 0, "##$AQ_mod= 3\n##$DECIM= 1\n", acq_simultaneous},
    {f2, 0, "##$AQ_mod= 3\n##$DECIM= 16\n", acq_digital_filter},
    {f2, 3, "##$AQ_mod= 0\n##$DECIM= 1\n", acq_digital_filter},
    {f2, 0, "##$AQ_mod= 5\n##$DECIM= 1\n", acq_sequential},
    {f2, 1, "##$AQ_mod= 2\n##$DECIM= 1\n", acq_sequential},
    {f2, 0, "##$AQ_mod= 1\n##$DECIM= 0\n", acq_simultaneous},
    {f2, 1, "##$AQ_mod= 2\n##$DECIM= 24\n", acq_digital_filter},
    {f2, 1, "##$DECIM= 3637.33333333333\n##$AQ_mod= 0\n", acq_digital_filter},
    {f1, 1, "##$AQ_mod= 2\n##$DECIM= 16\n", acq_simultaneous},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ws.data = DataSet{};
    ws.data.AcqMode = c.before;
    const auto p = file("params", c.text);
    EXPECT_EQ(c.dim == f2 ? read_bruker_params(ws, p) : read_bruker_params_f1(ws, p), 1);
    EXPECT_EQ(ws.data.AcqMode, c.after);
    EXPECT_EQ(ws.data.params_read, c.dim == f2);
  }
}

TEST_F(BrukerFiles, LineEndsAndALastLineWithoutOne)
{
  // CRLF and LF lines are mixed and the last one has no line end; the CR must not end up in NUC1.
  const auto p = file("acqus", "##TITLE= Parameter file\r\n##$NUC1= <1H>\r\n##$TD= 128\n"
                               "##$SFO1= 400.13\r\n##$PULPROG= <zg30>");
  EXPECT_EQ(read_bruker_params(ws, p), 1);
  EXPECT_EQ(ws.data.F2Data.NUC1, "<1H>");
  EXPECT_EQ(ws.data.F2Data.TD, 128);
  EXPECT_EQ(ws.data.F2Data.SFO1, 400.13);
  EXPECT_EQ(ws.data.PULPROG, "<zg30>");
}

TEST_F(BrukerFiles, ALongLineIsReadInPiecesOf2047Characters)
{
  // The tail of an over-long line counts as a line of its own exactly when the cut falls
  // before it.
  const std::string head = "##$COMMENT= ";
  // 2047 characters, so the cut falls exactly where ##$TD begins; that tail reads as a line of its
  // own and TD becomes 77.
  const std::string at_cut = head + std::string(2047 - head.size(), 'x') + "##$TD= 77\n";
  // One character shorter, so the 2047-character piece already holds the first '#' of ##$SI. The
  // tail then starts with "#$SI", matches nothing and leaves SI at its default.
  const std::string across_cut = head + std::string(2046 - head.size(), 'x') + "##$SI= 77\n";
  EXPECT_EQ(read_bruker_params(ws, file("procs", at_cut + across_cut)), 1);
  EXPECT_EQ(ws.data.F2Data.TD, 77);
  EXPECT_EQ(ws.data.F2Data.SI, ParamRecord{}.SI);
}

TEST_F(BrukerFiles, AcquisitionKeysAnAcquisitionFileLacksFallBackToZero)
{
  // An acquisition file, one that has TD, sets DTYPA in Data and GRPDLY in both records.
  ASSERT_EQ(read_bruker_params(ws, file("a1", "##$DTYPA= 2\n##$GRPDLY= 67.98\n##$TD= 64\n")), 1);
  ASSERT_EQ(ws.data.F2Proc.GRPDLY, 67.98);
  ASSERT_EQ(ws.data.F2Data.DTYPA, 2);

  // A processing file has no TD and leaves them alone.
  ASSERT_EQ(read_bruker_params(ws, file("procs", "##$SI= 32\n##$GRPDLY= \n")), 1);
  EXPECT_EQ(ws.data.F2Data.GRPDLY, 67.98);
  EXPECT_EQ(ws.data.F2Data.DTYPA, 2);

  // The next data set's acquisition file: one without the keys, one whose GRPDLY is unreadable.
  for (const std::string text : {"##$TD= 64\n", "##$TD= 64\n##$GRPDLY= ?\n##$DTYPA= x\n"}) {
    SCOPED_TRACE(text);
    // Nonzero values first, so the reset to 0 in both Data and Proc shows.
    ws.data.F2Data.GRPDLY = ws.data.F2Proc.GRPDLY = 5.0;
    ws.data.F2Data.DTYPA = ws.data.F2Proc.DTYPA = 2;
    ASSERT_EQ(read_bruker_params(ws, file("a2", text)), 1);
    EXPECT_EQ(ws.data.F2Data.GRPDLY, 0.0);
    EXPECT_EQ(ws.data.F2Proc.GRPDLY, 0.0);
    EXPECT_EQ(ws.data.F2Data.DTYPA, 0);
    EXPECT_EQ(ws.data.F2Proc.DTYPA, 0);
  }
}

TEST_F(BrukerFiles, UnopenableParameterFilesReturnZeroAndChangeNothing)
{
  std::filesystem::create_directory(tmp / "pdata");
  // A missing file and a directory both return 0 from either reader, leave params_read unset and
  // post no message.
  for (const auto& p : {tmp / "missing", tmp / "pdata"}) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(read_bruker_params(ws, p), 0);
    EXPECT_EQ(read_bruker_params_f1(ws, p), 0);
  }
  EXPECT_FALSE(ws.data.params_read);
  EXPECT_TRUE(platform.messages().empty());
}

TEST_F(BrukerFiles, GarbageParameterFilesReadToTheirEnd)
{
  // A fixed seed, so a failure reproduces with the same bytes.
  std::mt19937 gen(12345);
  std::string noise(200'000, '\0');
  for (auto& ch : noise) ch = static_cast<char>(gen() & 0xff);
  const std::vector<std::pair<std::string, std::string>> cases = {
    {"empty", ""},
    {"random bytes", noise},
    {"one long line", std::string(1'000'000, 'y')},
    {"delimiters only", "==== ;;,,\t::\n\n\r\n"},
    {"NUL bytes", std::string("##$TD\0= 5\n\0\0\0", 13)},
    {"keys without values", "##$\n##$TD\n##$SFO1\n##$DECIM=\n"},
  };
  const ParamRecord startup;
  // Each input must read to its end with result 1 and leave every checked field at its start-up
  // value. In the NUL case the byte after TD keeps that line from setting TD.
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    ws.data = DataSet{};
    EXPECT_EQ(read_bruker_params(ws, file("acqus", text)), 1);
    EXPECT_EQ(read_bruker_params_f1(ws, file("acqu2s", text)), 1);
    EXPECT_EQ(ws.data.F2Data.TD, startup.TD);
    EXPECT_EQ(ws.data.F2Data.SFO1, startup.SFO1);
    EXPECT_EQ(ws.data.F1Proc.SFO1, startup.SFO1);
    EXPECT_EQ(ws.data.F2Data.DECIM, startup.DECIM);
    EXPECT_EQ(ws.data.F2Data.NUC1, startup.NUC1);
  }
  EXPECT_TRUE(platform.messages().empty());
}

// --- fid and ser ---

std::string int32s(const std::vector<std::int32_t>& values, bool big_endian)
{
  std::string out;
  for (auto v : values) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>(u >> (big_endian ? 24 - 8 * b : 8 * b)));
  }
  return out;
}

// Each double as the eight bytes of its bit pattern, in the chosen order.
std::string doubles(const std::vector<double>& values, bool big_endian)
{
  std::string out;
  for (auto v : values) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>(u >> (big_endian ? 56 - 8 * b : 8 * b)));
  }
  return out;
}

struct FidCase {
  std::string name;
  std::int32_t td;
  std::int32_t bytorda;
  std::int32_t dtypa;
  std::string bytes;
  // What read_bruker_fid returns: the file bytes used, 0 when the file holds no usable value, -1
  // when it cannot be read or TD is refused.
  long long result;
  std::vector<double> values;  // the whole raw FID
};

TEST_F(BrukerFiles, FidValuesInBothByteOrdersAndTypes)
{
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  // BYTORDA 1 means big-endian and any other value little-endian. DTYPA 2 means float64 into
  // raw.f64, anything else int32 into raw.i32. In every case the raw FID has TD values: a short
  // file is zero-filled, a longer one is read only up to TD, and half a value at the end is not
  // counted, so 2 int32s plus 2 bytes return 8.
  const std::vector<FidCase> cases = {
    {"int32 little-endian", 4, 0, 0, int32s({1, -2, 256, lo}, false), 16, {1, -2, 256, lo}},
    {"int32 big-endian, bytes as stored", 2, 1, 0, std::string("\x00\x00\x01\x00\xff\xff\xff\xfe", 8), 8, {256, -2}},
    {"int32 big-endian", 3, 1, 0, int32s({123456789, -1000, 7}, true), 12, {123456789, -1000, 7}},
    {"BYTORDA other than 1 is little-endian", 2, 2, 0, int32s({300, -4}, false), 8, {300, -4}},
    {"float64 little-endian", 4, 0, 2, doubles({1.5, -2.25, 1e10, 67.98}, false), 32, {1.5, -2.25, 1e10, 67.98}},
    {"float64 big-endian, bytes as stored", 1, 1, 2, std::string("\x3f\xf0\0\0\0\0\0\0", 8), 8, {1.0}},
    {"float64 big-endian", 2, 1, 2, doubles({-2.5, 3e-7}, true), 16, {-2.5, 3e-7}},
    {"short file: the rest is 0", 6, 0, 0, int32s({7, 8, 9}, false), 12, {7, 8, 9, 0, 0, 0}},
    {"short float64 file", 3, 1, 2, doubles({4.0}, true), 8, {4.0, 0.0, 0.0}},
    {"longer file: TD values", 2, 0, 0, int32s({1, 2, 3, 4}, false), 8, {1, 2}},
    {"half a value at the end", 4, 0, 0, int32s({5, 6}, false) + "\x01\x02", 8, {5, 6, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.data = DataSet{};
    ws.data.F2Data.TD = c.td;
    ws.data.F2Data.BYTORDA = c.bytorda;
    ws.data.F2Data.DTYPA = c.dtypa;
    EXPECT_EQ(read_bruker_fid(ws, file("fid", c.bytes)), c.result);
    const RawFid& raw = ws.data.raw_fid;
    EXPECT_EQ(raw.i32.present(), c.dtypa != 2);
    EXPECT_EQ(raw.f64.present(), c.dtypa == 2);
    EXPECT_FALSE(raw.i16.present() || raw.f32.present());
    ASSERT_EQ(raw.size(), c.values.size());
    for (std::size_t k = 0; k < c.values.size(); ++k) EXPECT_EQ(raw.as_double(k), c.values[k]) << "value " << k;
  }
}

TEST_F(BrukerFiles, FidReplacesThePreviousRawFid)
{
  // A float64 buffer left from an earlier read must be released when an int32 FID replaces it.
  ws.data.raw_fid.f64.allocate(8);
  ws.data.F2Data.TD = 2;
  EXPECT_EQ(read_bruker_fid(ws, file("fid", int32s({1, 2}, false))), 8);
  EXPECT_FALSE(ws.data.raw_fid.f64.present());
  EXPECT_TRUE(ws.data.raw_fid.i32.present());

  // A failed read leaves no raw FID behind either.
  EXPECT_EQ(read_bruker_fid(ws, tmp / "missing"), -1);
  EXPECT_FALSE(ws.data.raw_fid.present());
}

struct BadDataCase {
  std::string name;
  std::int32_t td1;  // ser only
  std::int32_t td2;
  std::int32_t dtypa;
  std::optional<std::string> bytes;  // nullopt: no file
  long long result;
};

TEST_F(BrukerFiles, FidFilesThatHoldNoUsableDataFail)
{
  const std::string small = int32s(std::vector<std::int32_t>(16, 3), false);
  // Empty files, files under one value and a TD of 0 or less return 0. A missing file, a
  // directory, or a TD far beyond the 64-byte file (2^25 int32s or 2^24 float64s, 128 MiB each)
  // return -1. 2^20 int32s, 4 MiB, is still read: 64 bytes, the rest zero.
  const std::vector<BadDataCase> cases = {
    {"no file", 0, 4, 0, std::nullopt, -1},
    {"empty file", 0, 4, 0, "", 0},
    {"less than one value", 0, 4, 0, "abc", 0},
    {"TD 0", 0, 0, 0, small, 0},
    {"negative TD", 0, -5, 0, small, 0},
    {"TD far beyond the file", 0, 1 << 25, 0, small, -1},
    {"largest TD", 0, std::numeric_limits<std::int32_t>::max(), 0, small, -1},
    {"float64 TD far beyond the file", 0, 1 << 24, 2, small, -1},
    {"TD beyond the file within reason", 0, 1 << 20, 0, small, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.data = DataSet{};
    ws.data.F2Data.TD = c.td2;
    ws.data.F2Data.DTYPA = c.dtypa;
    const auto p = c.bytes ? file("fid", *c.bytes) : tmp / "no-fid";
    EXPECT_EQ(read_bruker_fid(ws, p), c.result);
    EXPECT_EQ(ws.data.raw_fid.present(), c.result > 0);
    if (c.result > 0) {
      ASSERT_EQ(ws.data.raw_fid.size(), std::size_t(c.td2));
      // Sixteen values come from the file; from index 16 on, the FID is zero-filled.
      EXPECT_EQ(ws.data.raw_fid.as_int(15), 3);
      EXPECT_EQ(ws.data.raw_fid.as_int(16), 0);
      EXPECT_EQ(ws.data.raw_fid.as_int(c.td2 - 1), 0);
    }
  }
  std::filesystem::create_directory(tmp / "dir");
  ws.data.F2Data.TD = 4;
  EXPECT_EQ(read_bruker_fid(ws, tmp / "dir"), -1);
  EXPECT_TRUE(platform.messages().empty());
}

TEST(BrukerSerLayout, EachRowStartsOnA1024ByteBoundary)
{
  struct StrideCase {
    std::size_t values, size, stride;
  };
  // A row's byte count rounded up to a multiple of 1024: 257 × 4 = 1028 gives 2048, 129 × 8 = 1032
  // gives 2048, 2048 × 4 = 8192 stays, and 0 values give 0.
  for (const auto& c : std::vector<StrideCase>{{4, 4, 1024}, {256, 4, 1024}, {257, 4, 2048}, {2048, 4, 8192},
                                               {3, 8, 1024}, {128, 8, 1024}, {129, 8, 2048}, {0, 4, 0}}) {
    EXPECT_EQ(bruker_ser_row_stride(c.values, c.size), c.stride) << c.values << " x " << c.size;
  }
}

// Rows written the way the spectrometer writes them: each padded to 1024 bytes with junk.
std::string padded_rows(const std::vector<std::string>& rows)
{
  std::string out;
  for (const auto& r : rows) {
    out += r;
    // The outer % 1024 gives no padding to a row that already fills whole blocks; the 0x5a bytes
    // are filler the reader must skip.
    out += std::string((1024 - r.size() % 1024) % 1024, '\x5a');
  }
  return out;
}

struct SerCase {
  std::string name;
  std::int32_t td1;
  std::int32_t td2;
  std::int32_t bytorda;
  std::int32_t dtypa;
  std::string bytes;
  // Bytes of row data read, with padding not counted.
  long long result;
  std::vector<std::vector<double>> rows;
};

TEST_F(BrukerFiles, SerRowsHonourPaddingByteOrderAndType)
{
  // 256 int32s fill exactly 1024 bytes, so these rows sit back to back with no padding between
  // them.
  std::vector<std::int32_t> wide0(256), wide1(256);
  for (int c = 0; c < 256; ++c) {
    wide0[c] = c - 128;
    wide1[c] = 1000 + c;
  }
  const auto as_doubles = [](const std::vector<std::int32_t>& v) { return std::vector<double>(v.begin(), v.end()); };
  // Results count data bytes only: three rows of 16 give 48, and two rows of 1024 give 2048. A
  // file ending inside row two gives 16 + 8 = 24 with the rest zero, and rows beyond TD1 are
  // ignored.
  const std::vector<SerCase> cases = {
    {"padded int32 little-endian", 3, 4, 0, 0,
     padded_rows({int32s({1, 2, 3, 4}, false), int32s({5, 6, 7, 8}, false), int32s({-9, 10, 11, 12}, false)}), 48,
     {{1, 2, 3, 4}, {5, 6, 7, 8}, {-9, 10, 11, 12}}},
    {"rows of exactly 1024 bytes, big-endian", 2, 256, 1, 0, int32s(wide0, true) + int32s(wide1, true), 2048,
     {as_doubles(wide0), as_doubles(wide1)}},
    {"padded float64 big-endian", 2, 3, 1, 2,
     padded_rows({doubles({1.5, -2.5, 1e9}, true), doubles({0.25, 4.0, -8.0}, true)}), 48,
     {{1.5, -2.5, 1e9}, {0.25, 4.0, -8.0}}},
    {"file ends inside the second row", 4, 4, 0, 0,
     padded_rows({int32s({1, 2, 3, 4}, false)}) + int32s({5, 6}, false), 24,
     {{1, 2, 3, 4}, {5, 6, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"more rows in the file than TD", 1, 4, 0, 0,
     padded_rows({int32s({1, 2, 3, 4}, false), int32s({5, 6, 7, 8}, false)}), 16, {{1, 2, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.data = DataSet{};
    ws.data.F1Data.TD = c.td1;
    ws.data.F2Data.TD = c.td2;
    ws.data.F2Data.BYTORDA = c.bytorda;
    ws.data.F2Data.DTYPA = c.dtypa;
    EXPECT_EQ(read_bruker_ser(ws, file("ser", c.bytes)), c.result);
    const RawRows& raw = ws.data.raw_2d;
    EXPECT_EQ(raw.i32.present(), c.dtypa != 2);
    EXPECT_EQ(raw.f64.present(), c.dtypa == 2);
    // In every case here the matrix is TD1 rows by TD2 columns, however many rows the file holds.
    ASSERT_EQ(raw.rows(), c.rows.size());
    ASSERT_EQ(raw.cols(), std::size_t(c.td2));
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      for (std::size_t k = 0; k < c.rows[r].size(); ++k)
        EXPECT_EQ(raw.as_double(r, k), c.rows[r][k]) << "row " << r << " value " << k;
  }
}

TEST_F(BrukerFiles, SerFilesThatHoldNoUsableDataFail)
{
  const std::string one_row = padded_rows({int32s({1, 2, 3, 4}, false)});
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  // A TD1 or TD2 of 0 or less gives 0, as does an empty file. Matrices far beyond the one-row file
  // (2^20 × 64 int32s or 2^19 × 64 float64s, 256 MiB each, or both TDs at the int32 maximum) give
  // -1. 1000 rows of 4 int32s are read: 16 bytes, the other rows zero.
  const std::vector<BadDataCase> cases = {
    {"no file", 2, 4, 0, std::nullopt, -1},
    {"empty file", 2, 4, 0, "", 0},
    {"no F1 increments", 0, 4, 0, one_row, 0},
    {"negative F1 TD", -3, 4, 0, one_row, 0},
    {"negative F2 TD", 2, -3, 0, one_row, 0},
    {"both TDs largest", big, big, 0, one_row, -1},
    {"matrix far beyond the file", 1 << 20, 64, 0, one_row, -1},
    {"float64 matrix far beyond the file", 1 << 19, 64, 2, one_row, -1},
    {"rows beyond the file within reason", 1000, 4, 0, one_row, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws.data = DataSet{};
    ws.data.F1Data.TD = c.td1;
    ws.data.F2Data.TD = c.td2;
    ws.data.F2Data.DTYPA = c.dtypa;
    const auto p = c.bytes ? file("ser", *c.bytes) : tmp / "no-ser";
    EXPECT_EQ(read_bruker_ser(ws, p), c.result);
    EXPECT_EQ(ws.data.raw_2d.present(), c.result > 0);
    if (c.result > 0) {
      EXPECT_EQ(ws.data.raw_2d.rows(), std::size_t(c.td1));
      EXPECT_EQ(ws.data.raw_2d.as_int(0, 3), 4);
      // The last row lies past the file's one row, so it is zero-filled.
      EXPECT_EQ(ws.data.raw_2d.as_int(c.td1 - 1, 3), 0);
    }
  }
  EXPECT_TRUE(platform.messages().empty());
}

TEST_F(BrukerFiles, SerReadingIsTracedInErrlogBser)
{
  // One padded row of 4 int32s gives 16 bytes, and a TD1 of 2 zero-fills the second row.
  const auto ser = file("ser", padded_rows({int32s({1, 2, 3, 4}, false)}));
  ws.data.F1Data.TD = 2;
  ws.data.F2Data.TD = 4;
  ASSERT_EQ(read_bruker_ser(ws, ser), 16);
  ASSERT_EQ(read_bruker_ser(ws, tmp / "gone"), -1);
  // errlog_bser in the workspace directory gets one appended block per call, and a failed open
  // logs 0 bytes read.
  EXPECT_EQ(read_text(tmp / "errlog_bser"), "\nVeltrosan: get_ser(): reading " + ser.string() +
                                                "\nVeltrosan: get_ser(): *** 16 bytes read ***\n"
                                                "Veltrosan: get_ser(): closing files\n"
                                                "\nVeltrosan: get_ser(): reading " + (tmp / "gone").string() +
                                                "\nVeltrosan: get_ser(): *** 0 bytes read ***\n"
                                                "Veltrosan: get_ser(): closing files\n");
}

} // namespace
} // namespace vt
