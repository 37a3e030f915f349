/*
 * Unit tests for the FID-to-spectrum steps: reading and sizing the raw FID, window functions, the
 * Fourier transform and spectrum build, group-delay phasing, reversal, phase correction, transform
 * size rounding and the group-delay table. Most tests build a WorkspaceFixture, set SI and the
 * acquisition mode with set_size and install a fake Bruker reader through serve_fid before calling
 * read_fid or load_fid. Others fill FidWork directly with put_complex_tone before transform_fid
 * and build_spectrum or finish_spectrum. Results are read back from FidWork, SpecRe/SpecIm, the
 * F2/F1 records and the fixture's platform messages.
 */
#include "proc1d/transform.h"

#include "core/spectrum_ops.h"
#include "proc1d/kernels.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace vt {
namespace {

using test::WorkspaceFixture;

// A Bruker data set whose FID reader hands out the given values in the given element type.
template <typename T>
void serve_fid(Workspace& ws, Buffer<T> RawFid::*slot, std::vector<T> values, long long result = 1)
{
  ws.data.DataFormat = format_bruker;
  // The loader clears raw_fid first and hands back result unchanged when it is zero or negative,
  // simulating a failed or empty file. Otherwise it fills only the RawFid member chosen by slot;
  // values is captured by copy, so the lambda does not depend on the caller's vector.
  ws.loaders.bruker_fid = [slot, values, result](Workspace& w, const std::filesystem::path&) -> long long {
    w.data.raw_fid = RawFid{};
    if (result <= 0) return result;
    auto& buffer = w.data.raw_fid.*slot;
    buffer.allocate(values.size());
    std::copy(values.begin(), values.end(), buffer.data());
    return result;
  };
}

// Inclusive range: counting(1, 4) gives {1, 2, 3, 4}; from greater than to gives an empty vector.
std::vector<std::int32_t> counting(int from, int to)
{
  std::vector<std::int32_t> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::vector<double> fid_values(const DataSet& d, std::size_t n)
{
  return std::vector<double>(d.FidWork.data(), d.FidWork.data() + n);
}

void set_size(Workspace& ws, std::int32_t si, std::int32_t acq_mode)
{
  // Sets the processing and the acquisition SI alike; read_fid then raises the processing one to a
  // power of two when needed.
  ws.data.F2Proc.SI = ws.data.F2Data.SI = si;
  ws.data.AcqMode = acq_mode;
}

// A complex FID of n points, amplitude a, at bin m of an n-point transform.
void put_complex_tone(Workspace& ws, std::size_t capacity, std::size_t n, int m, double a)
{
  auto& d = ws.data;
  d.FidWork.allocate(capacity);
  for (std::size_t j = 0; j < n; ++j) {
    const auto c = std::polar(a, 2.0 * M_PI * m * static_cast<double>(j) / static_cast<double>(n));
    d.FidWork[2 * j] = c.real();
    d.FidWork[2 * j + 1] = c.imag();
  }
  // FidLength counts values, not complex points: n = 64 gives 128.
  d.FidLength = 2 * n;
}

// Index of the greatest magnitude; ties keep the earliest point. SpecIm must be at least as long
// as SpecRe.
std::size_t largest_point(const DataSet& d)
{
  std::size_t top = 0;
  for (std::size_t k = 0; k < d.SpecRe.size(); ++k)
    if (std::hypot(d.SpecRe[k], d.SpecIm[k]) > std::hypot(d.SpecRe[top], d.SpecIm[top])) top = k;
  return top;
}

double phase_degrees_at(const DataSet& d, std::size_t k)
{
  return std::atan2(static_cast<double>(d.SpecIm[k]), static_cast<double>(d.SpecRe[k])) * 180.0 / M_PI;
}

// --- reading the FID ---

TEST(ReadFid, ComplexLeftShiftLeavesZerosAtTheEnd)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  serve_fid(f.ws, &RawFid::i32, counting(1, 10));
  f.ws.proc.left_shift = 2;  // complex points: four values
  ASSERT_TRUE(read_fid(f.ws, false));
  // Complex data reserve 2 SI values: 128 for SI 64.
  EXPECT_EQ(d.FidWork.size(), 128u);
  EXPECT_EQ(d.FidLength, 10u) << "the shift does not shorten N";
  // A shift of 2 complex points drops the values 1 to 4, so 5 to 10 move to the front and the last
  // four of the ten stay zero.
  EXPECT_EQ(fid_values(d, 12), (std::vector<double>{5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}));
}

TEST(ReadFid, SequentialIntegersAlternateSignsByRawPosition)
{
  struct Case {
    std::int32_t shift;
    std::vector<double> expected;
  } cases[] = {
    {0, {1, -2, -3, 4, 5, -6, -7, 8}},
    {1, {-2, -3, 4, 5, -6, -7, 8, 0}},  // real samples: the shift counts values
  };
  // Sequential 32-bit integer data are negated in the pattern + - - + by raw position. With a
  // shift of 1 the value 2 keeps its minus, because the pattern follows where a value sat in the
  // file, not where it lands.
  for (const auto& c : cases) {
    SCOPED_TRACE("left shift " + std::to_string(c.shift));
    WorkspaceFixture f;
    set_size(f.ws, 64, acq_sequential);
    serve_fid(f.ws, &RawFid::i32, counting(1, 8));
    f.ws.proc.left_shift = c.shift;
    ASSERT_TRUE(read_fid(f.ws, false));
    // Sequential data reserve 4 SI values (256 for SI 64), against 2 SI for complex data.
    EXPECT_EQ(f.ws.data.FidWork.size(), 256u) << "4 SI values for sequential data";
    EXPECT_EQ(f.ws.data.FidLength, 8u);
    EXPECT_EQ(fid_values(f.ws.data, 8), c.expected);
  }
}

TEST(ReadFid, SignPatternOnlyForIntegerStorage)
{
  const std::vector<double> unchanged = {1, 2, 3, 4, 5, 6, 7, 8};
  // The generic lambda takes a member pointer and vector of any element type, so one check covers
  // the int16, float32 and float64 slots.
  auto check = [&](auto slot, auto values, const char* type) {
    SCOPED_TRACE(type);
    WorkspaceFixture f;
    set_size(f.ws, 64, acq_sequential);
    serve_fid(f.ws, slot, values);
    ASSERT_TRUE(read_fid(f.ws, false));
    EXPECT_EQ(fid_values(f.ws.data, 8), unchanged);
  };
  check(&RawFid::i16, std::vector<std::int16_t>{1, 2, 3, 4, 5, 6, 7, 8}, "int16");
  check(&RawFid::f32, std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, "float32");
  check(&RawFid::f64, std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}, "float64");

  // Simultaneous integer data keep their signs too.
  WorkspaceFixture f;
  set_size(f.ws, 64, acq_simultaneous);
  serve_fid(f.ws, &RawFid::i32, counting(1, 8));
  ASSERT_TRUE(read_fid(f.ws, false));
  EXPECT_EQ(fid_values(f.ws.data, 8), unchanged);
}

TEST(ReadFid, NegatingTheSmallestIntegerDoesNotOverflow)
{
  WorkspaceFixture f;
  set_size(f.ws, 64, acq_sequential);
  serve_fid(f.ws, &RawFid::i32, std::vector<std::int32_t>{0, std::numeric_limits<std::int32_t>::min(), 0, 0});
  ASSERT_TRUE(read_fid(f.ws, false));
  // The smallest int32 at a negated position must come out as +2^31, a value an int32 negation
  // cannot hold.
  EXPECT_EQ(f.ws.data.FidWork[1], 2147483648.0);
}

TEST(ReadFid, ZeroFillsShortAndCutsLongFids)
{
  struct Case {
    int values;
    std::size_t length;
  } cases[] = {{20, 20}, {128, 128}, {300, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.values) + " raw values");
    WorkspaceFixture f;
    auto& d = f.ws.data;
    set_size(f.ws, 64, acq_simultaneous);
    serve_fid(f.ws, &RawFid::i32, counting(1, c.values));
    ASSERT_TRUE(read_fid(f.ws, false));
    ASSERT_EQ(d.FidWork.size(), 128u);
    EXPECT_EQ(d.FidLength, c.length);
    for (std::size_t i = 0; i < d.FidWork.size(); ++i)
      EXPECT_EQ(d.FidWork[i], i < c.length ? static_cast<double>(i + 1) : 0.0) << i;
  }
}

TEST(ReadFid, TransformSizeFromAFileIsRaisedToAPowerOfTwo)
{
  WorkspaceFixture f;
  set_size(f.ws, 100, acq_simultaneous);
  serve_fid(f.ws, &RawFid::i32, counting(1, 400));
  ASSERT_TRUE(read_fid(f.ws, false));
  // SI 100 is raised to 128; the FID buffer and the 400 raw values are then cut to 2 * 128 = 256.
  EXPECT_EQ(f.ws.data.F2Proc.SI, 128);
  EXPECT_EQ(f.ws.data.FidWork.size(), 256u);
  EXPECT_EQ(f.ws.data.FidLength, 256u);
}

TEST(ReadFid, AbsurdTransformSizeIsReportedNotAllocated)
{
  WorkspaceFixture f;
  set_size(f.ws, 1 << 30, acq_simultaneous);
  serve_fid(f.ws, &RawFid::i32, counting(1, 8));
  // 2^30 is inside transform_size's range, yet read_fid must throw AllocationFailed, show an error
  // and leave FidWork unallocated.
  EXPECT_THROW(read_fid(f.ws, false), AllocationFailed);
  EXPECT_FALSE(f.platform.messages(Icon::error).empty());
  EXPECT_FALSE(f.ws.data.FidWork.present());
}

TEST(ReadFid, ReallocatesTheSpectrumArraysAtTheCurrentSize)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  d.F2Data.SI = 32;
  d.SpecRe.allocate(10);
  d.SpecRe[3] = 7;
  serve_fid(f.ws, &RawFid::i32, counting(1, 8));
  ASSERT_TRUE(read_fid(f.ws, false));
  // The spectrum arrays follow F2Data.SI, here 32, not F2Proc.SI, and come back zeroed, so the old
  // 7 at index 3 is gone.
  ASSERT_EQ(d.SpecRe.size(), 32u);
  ASSERT_EQ(d.SpecIm.size(), 32u);
  EXPECT_EQ(d.SpecRe[3], 0);
}

TEST(ReadFid, PrepareScalesTheFirstPointAndRemovesTheOffset)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  std::vector<std::int32_t> raw;
  for (int i = 0; i < 16; ++i) raw.push_back(i % 2 == 0 ? 4 : 2);
  serve_fid(f.ws, &RawFid::i32, raw);
  f.ws.proc.f2_first_point = 0.25;
  ASSERT_TRUE(read_fid(f.ws, true));
  // Tail of N/8 = 2 values: offsets 4/2 and 2/2.
  EXPECT_EQ(fid_values(d, 6), (std::vector<double>{-1, -0.5, 2, 1, 2, 1}));
  EXPECT_EQ(d.FidWork[16], 0.0) << "the zero filling stays untouched";
}

TEST(ReadFid, FailureShowsTheMessageAndKeepsTheSpectrum)
{
  auto prepare = [](WorkspaceFixture& f) {
    set_size(f.ws, 64, acq_simultaneous);
    f.ws.data.SpecRe.allocate(64);
    f.ws.data.SpecRe[5] = 123;
    f.ws.data.FidWork.allocate(4);
    f.ws.data.FidWork[0] = 9.0;
  };
  struct Case {
    const char* name;
    std::uint16_t format;
    long long result;
  } cases[] = {
    {"Bruker reader fails", format_bruker, -1},
    {"Bruker file holds no values", format_bruker, 0},
    {"Varian without a reader", format_varian, 1},
    {"JEOL without a reader", format_jeol, 1},
    {"Tecmag without a reader", format_tecmag, 1},
    {"JCAMP-DX", format_jcamp, 1},
    {"DISNMR", format_disnmr, 1},
  };
  // Every case must show exactly the one error message and leave the old spectrum, the old FID
  // buffer and the applied phase as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    prepare(f);
    serve_fid(f.ws, &RawFid::i32, counting(1, 8), c.result);
    // Set after serve_fid, which forces Bruker; for the other formats the fake Bruker loader is
    // never used.
    f.ws.data.DataFormat = c.format;
    f.ws.data.F2Data.PHC0 = 12.0f;
    EXPECT_FALSE(read_fid(f.ws, true));
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{" cannot read FID!"});
    EXPECT_EQ(f.ws.data.SpecRe[5], 123);
    EXPECT_EQ(f.ws.data.FidWork.size(), 4u);
    EXPECT_EQ(f.ws.data.FidWork[0], 9.0);
    EXPECT_EQ(load_fid(f.ws, true), 0);
    EXPECT_EQ(f.ws.data.F2Data.PHC0, 12.0f) << "a failed load changes no phase";
  }
}

TEST(ReadFid, TecmagIsReadAgainByItsOwnReader)
{
  WorkspaceFixture f;
  set_size(f.ws, 64, acq_simultaneous);
  f.ws.data.DataFormat = format_tecmag;
  f.ws.loaders.tecmag = [](Workspace& w, const std::filesystem::path&) -> long long {
    w.data.raw_fid = RawFid{};
    w.data.raw_fid.f32.allocate(4);
    for (std::size_t i = 0; i < 4; ++i) w.data.raw_fid.f32[i] = 0.5f + static_cast<float>(i);
    // The loader returns 16 while holding four float values; load_fid must still succeed, take the
    // four values unchanged and show no message.
    return 16;
  };
  ASSERT_EQ(load_fid(f.ws, false), 1);
  EXPECT_EQ(fid_values(f.ws.data, 4), (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
  EXPECT_TRUE(f.platform.messages().empty());
}

TEST(LoadFid, SuccessRestartsTheAppliedPhases)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  serve_fid(f.ws, &RawFid::i32, counting(1, 8));
  d.F2Data.PHC0 = 10.0f;
  d.F2Data.PHC1 = 20.0f;
  d.F1Data.PHC0 = 30.0f;
  d.F1Data.PHC1 = 40.0f;
  d.F2Proc.PHC0 = 50.0f;
  // A successful load zeroes the applied phases in F2Data and F1Data but keeps the processing
  // constant F2Proc.PHC0.
  EXPECT_EQ(load_fid(f.ws, true), 1);
  EXPECT_EQ(d.F2Data.PHC0, 0.0f);
  EXPECT_EQ(d.F2Data.PHC1, 0.0f);
  EXPECT_EQ(d.F1Data.PHC0, 0.0f);
  EXPECT_EQ(d.F1Data.PHC1, 0.0f);
  EXPECT_EQ(d.F2Proc.PHC0, 50.0f);
  EXPECT_TRUE(f.platform.messages().empty());
}

// In 2D mode the row comes from the raw 2D rows, never from the fid file: without rows there is
// nothing to load and the applied phases stay.
TEST(LoadFid, TwoDimensionalModeTakesNoFidFile)
{
  WorkspaceFixture f;
  set_size(f.ws, 64, acq_simultaneous);
  int reads = 0;
  // Counts loader calls; in 2D mode it must stay at zero.
  f.ws.loaders.bruker_fid = [&reads](Workspace&, const std::filesystem::path&) -> long long { return ++reads; };
  f.ws.data.ProgramMode = 1;
  f.ws.data.F2Data.PHC0 = 10.0f;
  EXPECT_EQ(load_fid(f.ws, true), 0);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(f.ws.data.F2Data.PHC0, 10.0f);
}

// --- windows on the workspace ---

TEST(WindowOperations, DimensionSelectsRecordsAndHandling)
{
  // 1 Hz wide F2 and LB = 1/pi: weight exp(-t). Value 1 tells complex (shares value 0's
  // weight 1) from real handling (t = 0.5).
  const float lb = static_cast<float>(1.0 / M_PI);
  struct Case {
    const char* name;
    int dimension;
    std::int32_t acq_mode;
    double value1;
    double value2;
  } cases[] = {
    {"F2 complex", dim_f2, acq_simultaneous, 1.0, std::exp(-1.0)},
    {"F2 sequential: real handling", dim_f2, acq_sequential, std::exp(-0.5), std::exp(-1.0)},
    {"other selector: complex pairs", 0, acq_sequential, 1.0, std::exp(-1.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    auto& d = f.ws.data;
    d.AcqMode = c.acq_mode;
    d.F2Data.SW = 1.0;
    d.F2Data.SF = 1.0;
    d.F2Proc.LB = lb;
    d.FidWork.allocate(8);
    for (std::size_t i = 0; i < 8; ++i) d.FidWork[i] = 1.0;
    d.FidLength = 8;
    apply_em(f.ws, c.dimension);
    EXPECT_NEAR(d.FidWork[1], c.value1, 1e-6);
    EXPECT_NEAR(d.FidWork[2], c.value2, 1e-6);
    // Every case, the selector 0 one too, records the applied LB in F2Data.
    EXPECT_EQ(d.F2Data.LB, lb);
  }
}

TEST(WindowOperations, F1UsesItsOwnRecordsAndDetectionMode)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.AcqMode = acq_simultaneous;
  d.F1Data.SW = 2.0;
  d.F1Data.SF = 1.0;
  d.F1Proc.LB = static_cast<float>(2.0 / M_PI);  // exp(-2 t), t = i / 4 with SW 2 Hz
  d.F1Proc.MC2 = 2;                             // real samples along F1
  d.F2Proc.LB = 50.0f;
  d.FidWork.allocate(8);
  for (std::size_t i = 0; i < 8; ++i) d.FidWork[i] = 1.0;
  d.FidLength = 8;
  apply_em(f.ws, dim_f1);
  // MC2 2 gives real handling with t = i / (2 SW) = i / 4: value 1 is at 0.25 s, giving exp(-0.5),
  // and value 4 is at 1 s, giving exp(-2).
  EXPECT_NEAR(d.FidWork[1], std::exp(-0.5), 1e-6);
  EXPECT_NEAR(d.FidWork[4], std::exp(-2.0), 1e-6);
  EXPECT_EQ(d.F1Data.LB, d.F1Proc.LB);
  // The F1 window neither uses F2Proc.LB nor writes F2Data.LB.
  EXPECT_EQ(d.F2Data.LB, 0.0f);
}

TEST(WindowOperations, OnlyTheStoredValuesAreWeighted)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.AcqMode = acq_simultaneous;
  d.F2Data.SW = 1.0;
  d.F2Data.SF = 1.0;
  d.F2Proc.LB = 1.0f;
  d.FidWork.allocate(8);
  for (std::size_t i = 0; i < 8; ++i) d.FidWork[i] = 1.0;
  d.FidLength = 4;
  apply_traf(f.ws, dim_f2);
  EXPECT_NE(d.FidWork[2], 1.0);
  // Only the first FidLength = 4 values are weighted; the zero-fill area beyond keeps its 1.0.
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(d.FidWork[i], 1.0) << i;
}

TEST(WindowOperations, GaussianRecordsWhatItApplied)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.AcqMode = acq_simultaneous;
  d.F2Data.SW = 1.0;
  d.F2Data.SF = 1.0;
  d.F2Proc.LB = -1.0f;
  d.F2Proc.GB = 0.0f;
  d.FidWork.allocate(16);
  for (std::size_t i = 0; i < 16; ++i) d.FidWork[i] = 1.0;
  d.FidLength = 16;
  apply_gm(f.ws, dim_f2);
  EXPECT_EQ(d.FidWork[8], 1.0) << "GB 0 applies nothing";
  EXPECT_EQ(d.F2Data.LB, 0.0f);

  d.F2Proc.GB = 0.3f;
  apply_gm(f.ws, dim_f2);
  EXPECT_GT(d.FidWork[4], 1.0);
  // With GB 0.3 the window raises value 4 above 1 and records both LB and GB; with GB 0 it changed
  // nothing and recorded nothing.
  EXPECT_EQ(d.F2Data.LB, -1.0f);
  EXPECT_EQ(d.F2Data.GB, 0.3f);
}

TEST(WindowOperations, SineBellsTakeTheShiftOfTheirDimension)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2SineShift = 90.0;
  d.F1SineShift = 0.0;
  for (int dimension : {dim_f2, dim_f1}) {
    // Reallocated and refilled each pass, so the F1 pass does not see the F2 result.
    d.FidWork.allocate(8);
    for (std::size_t i = 0; i < 8; ++i) d.FidWork[i] = 1.0;
    d.FidLength = 8;
    apply_sine2(f.ws, dimension);
    // F2's shift of 90 gives sin^2(3 pi / 8), about 0.854, at the first value; F1's shift of 0
    // gives 0.5. The last value is 0 in both.
    const double first = dimension == dim_f2 ? std::pow(std::sin(3 * M_PI / 8), 2) : 0.5;
    EXPECT_NEAR(d.FidWork[0], first, 1e-9) << dimension;
    EXPECT_EQ(d.FidWork[7], 0.0) << dimension;
  }
}

// --- transform and spectrum ---

TEST(TransformFid, PositiveFrequencyLandsLeftOfCentre)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  d.F2Data.SW = 2.0;
  d.F2Data.SFO1 = 500.0;
  put_complex_tone(f.ws, 128, 64, 5, 1000.0);
  transform_fid(f.ws);
  EXPECT_EQ(d.F2Data.SI, 64);
  // SW 2 at SFO1 500 spans 1000 Hz, split over SI - 1 = 63 steps.
  EXPECT_DOUBLE_EQ(d.F2HzPerPoint, 1000.0 / 63.0);
  build_spectrum(f.ws);
  ASSERT_EQ(d.SpecRe.size(), 64u);
  EXPECT_EQ(largest_point(d), 27u) << "SI/2 - 5";
  // An exact bin tone of amplitude 1000 sums to 64 * 1000 = 64000 in one point with about zero in
  // its neighbours, so the divisor stays 1.
  EXPECT_NEAR(d.SpecRe[27], 64000, 1);
  EXPECT_NEAR(d.SpecIm[27], 0, 1);
  EXPECT_NEAR(d.SpecRe[26], 0, 1);
  EXPECT_EQ(f.ws.proc.transform_divisor, 1.0);
}

TEST(TransformFid, SequentialDataKeepTheFirstHalfReversed)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_sequential);
  d.FidWork.allocate(256);
  for (std::size_t j = 0; j < 128; ++j) d.FidWork[j] = 1000.0 * std::cos(2.0 * M_PI * 10 * j / 128.0);
  d.FidLength = 128;
  transform_fid(f.ws);
  build_spectrum(f.ws);
  // 128 real values with a cosine at bin 10 put the line at SI - 1 - 10 = 53, again 64000 high.
  EXPECT_EQ(largest_point(d), 53u) << "SI - 1 - 10";
  EXPECT_NEAR(d.SpecRe[53], 64000, 1);
}

TEST(TransformFid, LargeMaximaChooseADivisor)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  put_complex_tone(f.ws, 128, 64, 5, 1e8);  // maximum 6.4e9
  transform_fid(f.ws);
  build_spectrum(f.ws);
  // The peak of 6.4e9 does not fit an int32 and neither would 3.2e9 after halving; divided by 4 it
  // is 1.6e9, which fits.
  EXPECT_EQ(f.ws.proc.transform_divisor, 4.0);
  EXPECT_NEAR(d.SpecRe[27], 1.6e9, 2);
}

TEST(TransformFid, BufferLeftForAnotherSizeIsRefitted)
{
  // A window-only command left a buffer for 64 points; the size is now 100, raised to 128.
  WorkspaceFixture f;
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_simultaneous);
  put_complex_tone(f.ws, 128, 64, 5, 1000.0);
  d.F2Proc.SI = 100;
  transform_fid(f.ws);
  EXPECT_EQ(d.F2Proc.SI, 128);
  EXPECT_EQ(d.F2Data.SI, 128);
  EXPECT_EQ(d.FidWork.size(), 256u);
  build_spectrum(f.ws);
  EXPECT_EQ(largest_point(d), 54u) << "bin 5 of 64 is bin 10 of 128";
  EXPECT_NEAR(d.SpecRe[54], 64000, 1);

  // Shrinking cuts the FID to 2 SI values.
  put_complex_tone(f.ws, 256, 128, 5, 1000.0);
  d.F2Proc.SI = 64;
  transform_fid(f.ws);
  EXPECT_EQ(d.FidWork.size(), 128u);
  EXPECT_EQ(d.FidLength, 128u);
}

TEST(TransformFid, OtherDetectionModesAreNotTransformed)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  // Mode 2 is neither simultaneous nor sequential: the FID and SI stay as they were and the built
  // spectrum is all zero.
  set_size(f.ws, 64, 2);
  put_complex_tone(f.ws, 128, 64, 5, 1000.0);
  const auto before = fid_values(d, 128);
  transform_fid(f.ws);
  EXPECT_EQ(fid_values(d, 128), before);
  EXPECT_EQ(d.F2Data.SI, 64);
  build_spectrum(f.ws);
  for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(d.SpecRe[k], 0) << k;
}

// Transform of a tone at bin 5 of 64 points, finished for the given format and group delay.
void finish_tone(WorkspaceFixture& f, std::uint16_t format, std::int32_t acq_mode, double grpdly)
{
  auto& d = f.ws.data;
  set_size(f.ws, 64, acq_mode);
  d.DataFormat = format;
  // GRPDLY is in points; finish_tone also sets SI, format and acquisition mode but leaves other
  // F2Data fields as the caller set them.
  d.F2Data.GRPDLY = grpdly;
  d.F2Data.DECIM = 5;  // not in the firmware table
  put_complex_tone(f.ws, 128, 64, 5, 1000.0);
  transform_fid(f.ws);
  finish_spectrum(f.ws);
}

TEST(FinishSpectrum, GroupDelayPhaseFollowsAnyReversal)
{
  // GRPDLY 0.25 points = 90 degrees over the spectrum: point k turns by 90 k / 64 degrees.
  struct Case {
    const char* name;
    std::uint16_t format;
    std::size_t peak;
  } cases[] = {
    {"Bruker", format_bruker, 27},
    {"Varian: reversed first, then phased at its new place", format_varian, 36},
    {"Tecmag", format_tecmag, 36},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    finish_tone(f, c.format, acq_digital_filter, 0.25);
    ASSERT_EQ(largest_point(f.ws.data), c.peak);
    // Varian and Tecmag spectra are reversed, so the line moves from 27 to 63 - 27 = 36 and turns
    // by 90 * 36 / 64 = 50.625 degrees. finish_spectrum frees FidWork but keeps both spectrum
    // arrays.
    EXPECT_NEAR(phase_degrees_at(f.ws.data, c.peak), 90.0 * c.peak / 64.0, 0.01);
    EXPECT_FALSE(f.ws.data.FidWork.present());
    EXPECT_TRUE(f.ws.data.SpecRe.present());
    EXPECT_TRUE(f.ws.data.SpecIm.present());
  }
}

TEST(FinishSpectrum, NoGroupDelayWithoutDigitalFilterOrKnownDelay)
{
  struct Case {
    const char* name;
    std::int32_t acq_mode;
    double grpdly;
  } cases[] = {
    {"simultaneous data", acq_simultaneous, 0.25},
    {"decimation not in the table", acq_digital_filter, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture f;
    finish_tone(f, format_bruker, c.acq_mode, c.grpdly);
    EXPECT_NEAR(f.ws.data.SpecRe[27], 64000, 1);
    // With no correction the line at 27 stays purely real: 64000 and an imaginary part of exactly
    // 0.
    EXPECT_EQ(f.ws.data.SpecIm[27], 0);
  }
}

TEST(FinishSpectrum, RecomputesTheVerticalScale)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SW = 2.0;
  d.F2Data.SFO1 = 500.0;
  d.F2LeftHz = 500.0;
  finish_tone(f, format_bruker, acq_simultaneous, 0.0);
  // finish_tone keeps the SW, SFO1 and F2LeftHz set above, and spectrum_max must come out as the
  // 64000 peak.
  EXPECT_NEAR(d.spectrum_max, 64000, 1);
}

TEST(DspPhase, RowsOfTheMatrices)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.GRPDLY = 1.0;  // 360 degrees
  alloc_2d(f.ws, 3, 4);
  for (auto* m : {&d.RR, &d.RI})
    for (auto& v : m->span()) v = 100;
  // Only row 1 is phased; rows 0 and 2 keep their 100 in RI.
  dsp_phase(f.ws, 1);
  EXPECT_EQ(d.RR.row(1)[0], 100);
  EXPECT_EQ(d.RI.row(1)[0], -100);
  EXPECT_NEAR(d.RR.row(1)[1], 100, 1);  // 90 degrees: re' = im, im' = re
  EXPECT_NEAR(d.RI.row(1)[1], 100, 1);
  EXPECT_NEAR(d.RR.row(1)[2], -100, 1);
  for (std::size_t r : {0u, 2u})
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(d.RI.row(r)[k], 100) << r << " " << k;
  dsp_phase(f.ws, 7);  // beyond the matrix: nothing
  dsp_phase(f.ws, -2);
  EXPECT_EQ(d.RI.row(1)[0], -100);
}

TEST(ReverseSpectrum, OneDimensionalAndRows)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 4;
  alloc_spectrum_arrays(f.ws);
  for (int k = 0; k < 4; ++k) {
    d.SpecRe[k] = k + 1;
    d.SpecIm[k] = -(k + 1);
  }
  // Row -1 selects the 1D SpecRe and SpecIm pair.
  reverse_spectrum(f.ws, -1);
  EXPECT_EQ(std::vector<std::int32_t>(d.SpecRe.data(), d.SpecRe.data() + 4), (std::vector<std::int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::vector<std::int32_t>(d.SpecIm.data(), d.SpecIm.data() + 4), (std::vector<std::int32_t>{-4, -3, -2, -1}));

  alloc_2d(f.ws, 2, 3);
  for (int k = 0; k < 3; ++k) d.RR.row(1)[k] = d.RI.row(1)[k] = k;
  reverse_spectrum(f.ws, 1);
  EXPECT_EQ(d.RR.row(1)[0], 2);
  // Row 1 of RI held {0, 1, 2} and now holds {2, 1, 0}.
  EXPECT_EQ(d.RI.row(1)[2], 0);
  EXPECT_EQ(d.SpecRe[0], 4) << "the 1D spectrum is not touched by a row reversal";
}

TEST(PhaseCorrect, AppliesTheConstantsAndAccumulatesThem)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Data.SI = 4;
  alloc_spectrum_arrays(f.ws);
  for (int k = 0; k < 4; ++k) d.SpecRe[k] = 1000;
  d.F2Proc.PHC0 = 90.0f;
  d.F2Proc.PHC1 = 360.0f;
  d.F2Data.PHC0 = 10.0f;
  d.F2Data.PHC1 = -5.0f;
  phase_correct(f.ws);
  // Point 0 turned by PHC0 only, point 1 by PHC0 + PHC1 / 4 = 180 degrees.
  EXPECT_NEAR(d.SpecRe[0], 0, 1);
  EXPECT_NEAR(d.SpecIm[0], 1000, 1);
  EXPECT_NEAR(d.SpecRe[1], -1000, 1);
  // The constants are added to what was applied, 10 + 90 = 100 and -5 + 360 = 355, and F2Proc is
  // set to the same totals.
  EXPECT_EQ(d.F2Data.PHC0, 100.0f);
  EXPECT_EQ(d.F2Data.PHC1, 355.0f);
  EXPECT_EQ(d.F2Proc.PHC0, 100.0f);
  EXPECT_EQ(d.F2Proc.PHC1, 355.0f);
}

TEST(PhaseCorrect, WithoutASpectrumNothingAccumulates)
{
  WorkspaceFixture f;
  auto& d = f.ws.data;
  d.F2Proc.PHC0 = 90.0f;
  phase_correct(f.ws);
  // With no spectrum arrays nothing is turned, nothing is added to F2Data and F2Proc keeps its
  // constant.
  EXPECT_EQ(d.F2Data.PHC0, 0.0f);
  EXPECT_EQ(d.F2Proc.PHC0, 90.0f);
}

// --- sizes and group delay ---

TEST(TransformSize, PowerOfTwoAtLeast64)
{
  struct Case {
    std::int64_t n;
    std::int32_t size;
  } cases[] = {{-5, 64}, {0, 64}, {1, 64}, {64, 64}, {65, 128}, {1000, 1024}, {16384, 16384},
               {16385, 32768}, {std::int64_t{1} << 30, 1 << 30}, {std::int64_t{1} << 40, 1 << 30}};
  // Anything at or below 64, negatives included, gives 64; powers of two stay; everything is
  // capped at 2^30, so 2^40 gives 2^30.
  for (const auto& c : cases) EXPECT_EQ(transform_size(c.n), c.size) << c.n;
}

TEST(GroupDelay, FirmwareTableAndStatedDelay)
{
  struct Case {
    std::int32_t dspfvs;
    std::int32_t decim;
    double grpdly;
    double degrees;
  } cases[] = {
    {10, 2, 0, 16110.0},
    {10, 16, 0, 25031.25},
    {10, 24, 0, 21967.5},
    {10, 2048, 0, 25377.27},
    {11, 2, 0, 16560.0},
    {11, 16, 0, 26010.0},
    {11, 1024, 0, 25942.5},
    {12, 16, 0, 25785.0},
    {12, 64, 0, 26055.0},
    {12, 1536, 0, 25890.0},
    {20, 16, 0, 25785.0},  // any other version reads the last column
    {0, 64, 0, 26055.0},
    {10, 5, 0, 0.0},       // decimation not in the table: no correction
    {21, 3640, 0, 0.0},
    {21, 3640, 76.0, 27360.0},  // stated delay in points
    {10, 24, 67.5, 24300.0},    // the stated delay wins over the table
    {10, 24, -3.0, 21967.5},
    {10, 24, std::nan(""), 21967.5},
  };
  // A stated delay above zero gives 360 degrees per point: 76 * 360 = 27360 and 67.5 * 360 =
  // 24300. A negative or NaN delay falls back to the firmware table.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(group_delay_degrees(c.dspfvs, c.decim, c.grpdly), c.degrees)
      << c.dspfvs << " " << c.decim << " " << c.grpdly;
}

} // namespace
} // namespace vt
