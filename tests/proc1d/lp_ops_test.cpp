/*
 * Tests the linear-prediction commands on a synthetic FID whose true value is known at every
 * index, so predicted points can be compared with the function's own continuation. LpFixture
 * writes a Bruker data set (acqus, procs and fid) built from true_fid into tmp, opens it, and
 * clears the recorded calls and redraws. Each case runs a command and compares FidWork with the
 * prepared true values. It then checks the flags left behind and shows that cmd_ft transforms the
 * kept FID exactly as a manual load, copy and transform does. Refused commands must leave the
 * spectrum and FID buffer untouched and make only the error call.
 */
#include "proc1d/lp_ops.h"

#include "core/open_data_set.h"
#include "import/register_readers.h"
#include "proc1d/commands.h"
#include "proc1d/kernels.h"
#include "proc1d/transform.h"
#include "support/workspace_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Two damped lines: complex points for simultaneous data, real samples for sequential data.
double line_part(std::size_t t, bool imaginary)
{
  // Each line decays by a fixed factor per point (0.985 and 0.97) and turns by a fixed angle per
  // point (0.61 and -1.37 rad), so any stretch of the FID continues the same two exponentials.
  const std::complex<double> z = 1.0e6 * std::pow(0.985, double(t)) * std::polar(1.0, 0.61 * double(t)) +
                                 4.0e5 * std::pow(0.97, double(t)) * std::polar(1.0, -1.37 * double(t));
  return imaginary ? z.imag() : z.real();
}

// The true FID values 0..count-1 as the FID work buffer holds them after a read: interleaved
// complex points, or real samples with the receiver-phase pattern + - - + of sequential data.
std::vector<double> true_fid(std::size_t count, bool sequential)
{
  std::vector<double> v(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Complex data interleave real and imaginary values: indices 4 and 5 are the real and
    // imaginary parts of point 2.
    if (!sequential) {
      v[i] = line_part(i / 2, i % 2 == 1);
    } else {
      v[i] = line_part(i, false);
      // Sequential samples 0..3 carry + - - +, and the pattern repeats every four samples.
      if (i % 4 == 1 || i % 4 == 2) v[i] = -v[i];
    }
  }
  return v;
}

// A Bruker 1D data set of TD values, written with the sign pattern undone for sequential data.
struct LpFixture : test::WorkspaceFixture {
  LpFixture()
  {
    register_readers(ws.loaders);
    ws.live.auto_load = 0;
    ws.live.auto_save = 0;
  }

  bool open(std::size_t td, int si, bool sequential = false, std::size_t corrupted = 0)
  {
    auto values = true_fid(td, sequential);
    std::vector<std::int32_t> raw(td);
    for (std::size_t i = 0; i < td; ++i) {
      // The sign is flipped again on the same samples, so the file holds the plain real parts and
      // the reader's pattern brings the buffer back to true_fid.
      const bool flipped = sequential && (i % 4 == 1 || i % 4 == 2);
      raw[i] = static_cast<std::int32_t>(std::lround(flipped ? -values[i] : values[i]));
      // Corrupted leading values are still compared against true_fid, so the test passes only if
      // backward prediction rebuilds them.
      if (i < corrupted) raw[i] = 77777;
    }
    const fs::path dir = tmp / "lp/1";
    test::write_bytes(dir / "acqus", "##$TD= " + std::to_string(td) + "\n##$SW= 10.0\n##$SFO1= 400.0\n##$BYTORDA= 0\n" +
                                         "##$AQ_mod= " + (sequential ? "2" : "1") + "\n##$DECIM= 1\n##$DTYPA= 0\n##END=\n");
    test::write_bytes(dir / "pdata/1/procs", "##$SI= " + std::to_string(si) + "\n##$SF= 400.0\n##END=\n");
    test::write_bytes(dir / "fid", test::int32_le(raw));
    const bool opened = open_document(ws, (dir / "fid").string()) == 1;
    // Clearing here means the tests see only the calls and redraws made by the command under test.
    platform.calls.clear();
    platform.redraws = 0;
    return opened;
  }

  std::vector<double> fid() const
  {
    const auto& d = ws.data;
    // Holds the copy to the buffer's size even if FidLength is larger.
    return std::vector<double>(d.FidWork.data(), d.FidWork.data() + std::min(d.FidLength, d.FidWork.size()));
  }
  std::vector<std::int32_t> re() const { return {ws.data.SpecRe.data(), ws.data.SpecRe.data() + ws.data.SpecRe.size()}; }
};

// What prepare_fid makes of the given values.
std::vector<double> prepared(std::vector<double> v, double first_point, bool complex_data)
{
  // The DC offset is measured from the tail after first-point scaling, in the same order as the
  // preparation being imitated.
  scale_first_point(v, first_point, complex_data);
  remove_dc_offset(v, tail_dc_offset(v));
  return v;
}

double relative_difference(const std::vector<double>& a, const std::vector<double>& b)
{
  double diff = 0.0, norm = 0.0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    diff += (a[i] - b[i]) * (a[i] - b[i]);
    norm += b[i] * b[i];
  }
  // The error is relative to b and runs over b's length, so `a` must be at least as long as b.
  return std::sqrt(diff / norm);
}

TEST(LpOperations, PredictTheTrueFidAndKeepItForTheTransform)
{
  struct Case {
    const char* name;
    std::function<void(Workspace&)> run;
    std::function<void(ProcessingSettings&)> settings;
    bool sequential;
    std::size_t td;
    int si;
    std::size_t corrupted;   // leading raw values written wrong
    std::size_t left_shift;  // points
    std::size_t length;      // FID length afterwards
    const char* status;
  };
  // Expected lengths are the values kept plus the predicted count, held to 2 SI: 256 + 128 = 384;
  // 256 - 2·3 + 64 = 314 after a left shift of 3; 200 + 512 held to 256; 200 + 100 held to 256 for
  // the full sequential case.
  const Case cases[] = {
    {"forward, complex, SVD with reflection", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 4, s.lp_predicted = 128, s.lp_reflect_roots = true; }, false, 256,
     256, 0, 0, 384, "LP processing complete"},
    // The prediction starts right after the measured values, not after the zeros a left shift
    // leaves at the end.
    {"forward after a left shift", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 4, s.lp_predicted = 64, s.lp_reflect_roots = true; }, false, 256,
     256, 0, 3, 314, "LP processing complete"},
    {"forward, full buffer", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 4, s.lp_predicted = 512, s.lp_reflect_roots = true; }, false, 200,
     128, 0, 0, 256, "LP processing complete"},
    // Real samples carry the receiver-phase pattern, and the prediction continues it.
    {"forward, real type on sequential data", cmd_lp_forward,
     [](ProcessingSettings& s) {
       s.lp_coefficients = 8, s.lp_predicted = 56, s.lp_reflect_roots = true, s.lp_type = lp_type_real;
     },
     true, 200, 128, 0, 0, 256, "LP processing complete"},
    // The buffer holds 4 SI sequential samples, but a transform takes 2 SI of them.
    {"forward, real type on sequential data, full", cmd_lp_forward,
     [](ProcessingSettings& s) {
       s.lp_coefficients = 8, s.lp_predicted = 100, s.lp_reflect_roots = true, s.lp_type = lp_type_real;
     },
     true, 200, 128, 0, 0, 256, "LP processing complete"},
    {"backward", cmd_lp_backward,
     [](ProcessingSettings& s) { s.lp_back_input = 64, s.lp_back_coefficients = 16, s.lp_back_predicted = 8; }, false,
     256, 256, 8, 0, 256, "LP (back) processing complete"},
    {"forward over the last input points", cmd_lp_forward_window,
     [](ProcessingSettings& s) { s.lp_coefficients = 16, s.lp_predicted = 128, s.lp_input = 64; }, false, 256, 256,
     0, 0, 384, "LP processing complete"},
  };
  for (const auto& c : cases) {
    LpFixture f;
    ASSERT_TRUE(f.open(c.td, c.si, c.sequential, c.corrupted)) << c.name;
    c.settings(f.ws.proc);
    f.ws.proc.left_shift = static_cast<std::int32_t>(c.left_shift);
    c.run(f.ws);

    // A left shift of n drops n complex points (2n values) or n sequential samples, so the
    // expected FID starts that far into true_fid.
    const std::size_t skip = (c.sequential ? 1 : 2) * c.left_shift;
    const auto expected = prepared(
      [&] {
        // Generating length + skip values leaves exactly `length` values once the skipped ones are
        // cut off.
        auto v = true_fid(c.length + skip, c.sequential);
        return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(skip), v.end());
      }(),
      f.ws.proc.f2_first_point, !c.sequential);
    ASSERT_EQ(f.ws.data.FidLength, c.length) << c.name;
    EXPECT_LT(relative_difference(f.fid(), expected), 1e-5) << c.name;
    EXPECT_EQ(f.platform.status_text, c.status) << c.name;
    EXPECT_TRUE(f.platform.messages().empty()) << c.name;
    EXPECT_TRUE(f.ws.proc.keep_fid) << c.name;
    EXPECT_TRUE(f.ws.proc.fid_on_show) << c.name;
    EXPECT_EQ(f.platform.redraws, 1) << c.name;
    // The real display array shows the buffer as far as both go.
    const auto re = f.re();
    for (std::size_t k = 0; k < re.size(); ++k)
      ASSERT_EQ(re[k], k < c.length ? std::lround(f.ws.data.FidWork[k]) : 0) << c.name << " point " << k;

    // The next transform takes the predicted FID as it is.
    const auto kept = f.fid();
    cmd_ft(f.ws);
    EXPECT_EQ(f.platform.status_text, "FT complete") << c.name;
    // cmd_ft clears keep_fid, so a kept FID is used by one transform only.
    EXPECT_FALSE(f.ws.proc.keep_fid) << c.name;
    // A second data set transforms the kept values by hand. Equal real arrays show that cmd_ft
    // used the predicted FID rather than rereading the file.
    LpFixture g;
    ASSERT_TRUE(g.open(c.td, c.si, c.sequential, c.corrupted));
    g.ws.proc.left_shift = f.ws.proc.left_shift;
    ASSERT_EQ(load_fid(g.ws, false), 1);
    std::copy(kept.begin(), kept.end(), g.ws.data.FidWork.data());
    g.ws.data.FidLength = kept.size();
    transform_fid(g.ws);
    finish_spectrum(g.ws);
    EXPECT_EQ(f.re(), g.re()) << c.name;
  }
}

TEST(LpOperations, BackwardWithoutPredictedPointsOnlyKeepsTheFid)
{
  LpFixture f;
  ASSERT_TRUE(f.open(256, 256));
  // With nothing to predict, the command still marks the FID as kept, and the buffer must equal a
  // fresh read with first-point scaling.
  f.ws.proc.lp_back_predicted = 0;
  cmd_lp_backward(f.ws);
  EXPECT_TRUE(f.ws.proc.keep_fid);
  EXPECT_EQ(f.platform.status_text, "LP (back) processing complete");
  const auto after = f.fid();
  ASSERT_EQ(load_fid(f.ws, true), 1);
  EXPECT_EQ(after, f.fid()) << "the same as a plain read with first-point scaling";
}

TEST(LpOperations, RefusalsChangeNothing)
{
  struct Case {
    const char* name;
    std::function<void(Workspace&)> run;
    std::function<void(ProcessingSettings&)> settings;
    const char* message;
  };
  // Each refused request exceeds a limit by one: 129 input points against TD / 2 = 128; 128 + 100
  // + 29 = 257 values and 250 + 7 = 257 values against 256; 100 coefficients against the
  // reflection limit of 99.
  const Case cases[] = {
    {"backward input above TD / 2", cmd_lp_backward, [](ProcessingSettings& s) { s.lp_back_input = 129; },
     "LP Backwards: too many input points"},
    {"backward fit beyond the FID", cmd_lp_backward,
     [](ProcessingSettings& s) { s.lp_back_input = 128, s.lp_back_coefficients = 100, s.lp_back_predicted = 29; },
     "LP Backwards: 256 values are too few for 128 input points, 100 coefficients and 29 predicted points"},
    {"reflection of 100 roots", cmd_lp_forward,
     [](ProcessingSettings& s) { s.lp_coefficients = 100, s.lp_reflect_roots = true; },
     "Reflect roots inside unit circle works with at most 99 coefficients, not 100"},
    {"window fit beyond the FID", cmd_lp_forward_window,
     [](ProcessingSettings& s) { s.lp_input = 250, s.lp_coefficients = 7; },
     "LP: 256 values are too few for 250 input points and 7 coefficients"},
  };
  for (const auto& c : cases) {
    LpFixture f;
    ASSERT_TRUE(f.open(256, 256));
    // A transformed spectrum is made first, so a refusal that changed the display arrays would be
    // caught.
    cmd_em_ft(f.ws);
    const auto spectrum = f.re();
    f.platform.calls.clear();
    c.settings(f.ws.proc);
    c.run(f.ws);
    EXPECT_EQ(f.platform.messages(Icon::error), std::vector<std::string>{c.message}) << c.name;
    // The error message is the only call, so a refusal neither sets a status nor redraws.
    EXPECT_EQ(f.platform.calls.size(), 1u) << c.name;
    EXPECT_EQ(f.re(), spectrum) << c.name;
    EXPECT_FALSE(f.ws.proc.keep_fid) << c.name;
    EXPECT_FALSE(f.ws.data.FidWork.present()) << c.name;
  }
}

TEST(LpOperations, LargestReflectedOrderAndSettingsOutOfRangeRun)
{
  // 99 coefficients with reflection, and negative counts, finish without a message.
  for (auto settings : std::vector<std::function<void(ProcessingSettings&)>>{
         [](ProcessingSettings& s) { s.lp_coefficients = 99, s.lp_reflect_roots = true, s.lp_method = lp_method_burg; },
         [](ProcessingSettings& s) { s.lp_coefficients = -3, s.lp_predicted = -10; },
       }) {
    LpFixture f;
    ASSERT_TRUE(f.open(256, 256));
    settings(f.ws.proc);
    cmd_lp_forward(f.ws);
    EXPECT_EQ(f.platform.status_text, "LP processing complete");
    EXPECT_TRUE(f.platform.messages().empty());
    // These settings are checked only for running to completion with finite values, not for
    // prediction accuracy.
    for (double v : f.fid()) ASSERT_TRUE(std::isfinite(v));
  }
}

} // namespace
} // namespace vt
