#include "shell/example_data.h"

#include "core/text_file.h"
#include "support/recording_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::read_int32_le;
using test::read_text;
using test::TempDir;

// Parameter values keyed without their "##$" prefix, tokenised as the Bruker reader does.
std::map<std::string, std::string> read_params(const fs::path& path)
{
  std::map<std::string, std::string> out;
  std::string text = read_text(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto tokens = split_tokens(std::string_view(text).substr(start, end - start), "= \t:;,");
    if (!tokens.empty() && tokens[0].starts_with("##$")) {
      std::string key(tokens[0].substr(3));
      EXPECT_EQ(out.count(key), 0u) << "duplicate key " << key << " in " << path;
      out[key] = tokens.size() > 1 ? std::string(tokens[1]) : std::string();
    }
    start = end + 1;
  }
  return out;
}

double number(const std::map<std::string, std::string>& params, const std::string& key)
{
  auto it = params.find(key);
  if (it == params.end()) {
    ADD_FAILURE() << "missing ##$" << key;
    return std::nan("");
  }
  return std::stod(it->second);
}

// Unnormalised radix-2 transform with exp(+2πi jk/n), the program's sign.
void fft(std::vector<std::complex<double>>& a)
{
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2.0 * M_PI / static_cast<double>(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        auto w = std::polar(1.0, angle * static_cast<double>(k));
        auto u = a[i + k];
        auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

class ExampleDataSet : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(write_example_data_set(dir.path(), error)) << error;
    acqus = read_params(dir.path() / "1" / "acqus");
    procs = read_params(dir.path() / "1" / "pdata" / "1" / "procs");
  }

  TempDir dir;
  std::map<std::string, std::string> acqus;
  std::map<std::string, std::string> procs;
};

TEST_F(ExampleDataSet, WritesTheBrukerLayoutWithTheDeclaredFidSize)
{
  const fs::path expno = dir.path() / "1";
  for (const char* name : {"fid", "acqus", "pdata/1/procs", "pdata/1/title"})
    EXPECT_TRUE(fs::is_regular_file(expno / name)) << name;
  EXPECT_EQ(fs::file_size(expno / "fid"), static_cast<std::uintmax_t>(number(acqus, "TD")) * 4);

  // The title is read as one line of at most 79 characters.
  std::string title = read_text(expno / "pdata" / "1" / "title");
  std::string first_line = title.substr(0, title.find('\n'));
  EXPECT_NE(first_line.find("Ethyl 4-aminobenzoate"), std::string::npos) << first_line;
  EXPECT_LE(first_line.size(), 79u);

  // Nothing else is left behind, such as temporary files.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), dir.path()).string());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"1/acqus", "1/fid", "1/pdata/1/procs", "1/pdata/1/title"}));
}

TEST_F(ExampleDataSet, ParameterFilesDescribeOneConsistentAcquisition)
{
  struct Expected {
    const std::map<std::string, std::string>* file;
    const char* key;
    const char* value;
  };
  const Expected exact[] = {
      {&acqus, "TD", "32768"},     {&acqus, "NS", "16"},          {&acqus, "AQ_mod", "1"},
      {&acqus, "DECIM", "1"},      {&acqus, "DSPFVS", "0"},       {&acqus, "DIGMOD", "0"},
      {&acqus, "DTYPA", "0"},      {&acqus, "BYTORDA", "0"},      {&acqus, "NUC1", "<1H>"},
      {&acqus, "PULPROG", "<zg30>"}, {&procs, "WDW", "1"},        {&procs, "LB", "0.3"},
      {&procs, "PHC0", "0"},       {&procs, "PHC1", "0"},         {&procs, "SSB", "0"},
      {&procs, "BYTORDP", "0"},
  };
  for (const auto& e : exact) {
    auto it = e.file->find(e.key);
    ASSERT_NE(it, e.file->end()) << e.key;
    EXPECT_EQ(it->second, e.value) << e.key;
  }
  ASSERT_NE(acqus.count("INSTRUM"), 0u);
  EXPECT_EQ(acqus.at("INSTRUM").front(), '<');

  const double sfo1 = number(acqus, "SFO1");
  const double sw = number(acqus, "SW");
  const double sw_h = number(acqus, "SW_h");
  const double sf = number(procs, "SF");
  const double td = number(acqus, "TD");
  const double si = number(procs, "SI");
  EXPECT_NEAR(sfo1, 400.13, 0.01);
  EXPECT_NEAR(number(acqus, "BF1") + number(acqus, "O1") * 1e-6, sfo1, 1e-9);
  EXPECT_GE(sw, 12.0);
  EXPECT_LE(sw, 16.0);
  EXPECT_NEAR(sw_h, sw * sfo1, 1e-6);
  EXPECT_NEAR(number(procs, "SW_p"), sw_h, 1e-6);
  // A referencing that the loader accepts as it stands (it replaces SF beyond 10 %).
  EXPECT_LT(std::abs(sf - sfo1) / sfo1, 1e-4);
  // SI: a power of two holding every complex point.
  EXPECT_GE(si, td / 2);
  EXPECT_EQ(std::exp2(std::round(std::log2(si))), si);

  // OFFSET names the ppm of the leftmost point of the scale the loader builds from SW, SFO1 and
  // SF, with the carrier in the middle; the window must contain TMS.
  const double left_hz = sw * sfo1 / 2.0 + (sfo1 - sf) * 1e6;
  const double offset = number(procs, "OFFSET");
  EXPECT_NEAR(offset, left_hz / sf, 1e-5);
  EXPECT_GT(offset, 9.0);
  EXPECT_LT(offset - sw * sfo1 / sf, -0.5);

  for (const char* file : {"1/acqus", "1/pdata/1/procs"}) {
    std::string text = read_text(dir.path() / file);
    EXPECT_TRUE(text.starts_with("##TITLE= ")) << file;
    EXPECT_TRUE(text.ends_with("##END=\n")) << file;
  }
}

TEST_F(ExampleDataSet, FidIsDecayingAndInASensibleIntegerRange)
{
  auto fid = read_int32_le(dir.path() / "1" / "fid");
  ASSERT_EQ(fid.size(), 32768u);
  double peak = 0.0;
  for (auto v : fid) peak = std::max(peak, std::abs(static_cast<double>(v)));
  EXPECT_GT(peak, 1 << 20);
  EXPECT_LT(peak, 1 << 28);  // head room for the integer spectrum after the transform

  auto rms = [&](std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(fid[i]) * fid[i];
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  const double head = rms(0, 512);
  const double tail = rms(fid.size() - 2048, fid.size());
  EXPECT_LT(tail, head * 0.03);  // decayed to the noise
  EXPECT_GT(tail, 0.0);          // noise, not silence
}

TEST(ExampleData, OutputIsTheSameOnEveryWriteAndOverwritesCleanly)
{
  TempDir a;
  TempDir b;
  std::string error;
  ASSERT_TRUE(write_example_data_set(a.path(), error)) << error;
  ASSERT_TRUE(write_example_data_set(b.path() / "nested" / "set", error)) << error;
  for (const char* file : {"1/fid", "1/acqus", "1/pdata/1/procs", "1/pdata/1/title"}) {
    std::string first = read_text(a.path() / file);
    EXPECT_FALSE(first.empty()) << file;
    EXPECT_EQ(first, read_text(b.path() / "nested" / "set" / file)) << file;
  }
  std::string fid_before = read_text(a.path() / "1" / "fid");
  ASSERT_TRUE(write_example_data_set(a.path(), error)) << error;
  EXPECT_EQ(read_text(a.path() / "1" / "fid"), fid_before);
}

TEST(ExampleData, FailsWhenTheFolderCannotBeCreated)
{
  TempDir tmp;
  test::write_bytes(tmp / "plain-file", "x");
  std::string error;
  EXPECT_FALSE(write_example_data_set(tmp / "plain-file" / "example", error));
  EXPECT_NE(error.find("plain-file"), std::string::npos) << error;
  EXPECT_EQ(read_text(tmp / "plain-file"), "x");
}

// The processed spectrum, built as the program does it: zero filling to SI, the +1 transform,
// halves swapped so that point 0 is the high-frequency end; Hz from F2LeftHz and F2HzPerPoint.
class ExampleSpectrum : public ExampleDataSet {
protected:
  void SetUp() override
  {
    ExampleDataSet::SetUp();
    auto fid = read_int32_le(dir.path() / "1" / "fid");
    si = static_cast<std::size_t>(number(procs, "SI"));
    const double sw = number(acqus, "SW");
    const double sfo1 = number(acqus, "SFO1");
    sf = number(procs, "SF");
    left_hz = sw * sfo1 / 2.0 + (sfo1 - sf) * 1e6;
    hz_per_point = sw * sfo1 / static_cast<double>(si - 1);

    std::vector<std::complex<double>> data(si);
    for (std::size_t k = 0; k < fid.size() / 2 && k < si; ++k) data[k] = {double(fid[2 * k]), double(fid[2 * k + 1])};
    fft(data);
    real.resize(si);
    for (std::size_t k = 0; k < si; ++k) real[k] = data[(k + si / 2) % si].real();
  }

  double point_of(double ppm, double offset_hz = 0.0) const { return (left_hz - (ppm * sf + offset_hz)) / hz_per_point; }

  // The highest point within a few points of the expected position.
  std::size_t local_max(double expected) const
  {
    auto from = static_cast<std::size_t>(std::max(0.0, std::floor(expected) - 4));
    auto to = std::min(si - 1, static_cast<std::size_t>(std::ceil(expected) + 4));
    std::size_t best = from;
    for (std::size_t k = from; k <= to; ++k)
      if (real[k] > real[best]) best = k;
    return best;
  }

  std::size_t si = 0;
  double sf = 0.0, left_hz = 0.0, hz_per_point = 0.0;
  std::vector<double> real;
};

TEST_F(ExampleSpectrum, TallestLineIsTmsAtZeroPpm)
{
  auto tallest = std::max_element(real.begin(), real.end()) - real.begin();
  EXPECT_NEAR(static_cast<double>(tallest), point_of(0.0), 1.0);
}

TEST_F(ExampleSpectrum, LinesSitAtTheirShiftsAndCouplings)
{
  struct Case {
    const char* label;
    double ppm;
    double offset_hz;
  };
  const Case cases[] = {
      {"H-2,6 low", 7.86, -4.35}, {"H-2,6 high", 7.86, 4.35}, {"CHCl3", 7.26, 0.0},
      {"H-3,5 low", 6.64, -4.35}, {"H-3,5 high", 6.64, 4.35}, {"OCH2 1", 4.32, -10.65},
      {"OCH2 2", 4.32, -3.55},    {"OCH2 3", 4.32, 3.55},     {"OCH2 4", 4.32, 10.65},
      {"NH2", 4.04, 0.0},         {"CH3 1", 1.36, -7.1},      {"CH3 2", 1.36, 0.0},
      {"CH3 3", 1.36, 7.1},       {"TMS", 0.0, 0.0},
  };
  // Noise: the spread of a stretch without lines, far from every signal (11-12 ppm).
  double noise = 0.0;
  const auto quiet_from = static_cast<std::size_t>(point_of(12.0));
  const auto quiet_to = static_cast<std::size_t>(point_of(11.0));
  for (std::size_t k = quiet_from; k < quiet_to; ++k) noise += real[k] * real[k];
  noise = std::sqrt(noise / static_cast<double>(quiet_to - quiet_from));

  for (const auto& c : cases) {
    double expected = point_of(c.ppm, c.offset_hz);
    std::size_t found = local_max(expected);
    EXPECT_NEAR(static_cast<double>(found), expected, 1.0) << c.label;
    EXPECT_GT(real[found], 50.0 * noise) << c.label << ": absorption line well above the noise";
  }

  // First-order intensities: a quartet 1:3:3:1 and a triplet 1:2:1.
  auto height = [&](double ppm, double hz) { return real[local_max(point_of(ppm, hz))]; };
  EXPECT_NEAR(height(4.32, -3.55) / height(4.32, -10.65), 3.0, 0.3);
  EXPECT_NEAR(height(4.32, 3.55) / height(4.32, 10.65), 3.0, 0.3);
  EXPECT_NEAR(height(1.36, 0.0) / height(1.36, -7.1), 2.0, 0.2);
  EXPECT_NEAR(height(1.36, 0.0) / height(1.36, 7.1), 2.0, 0.2);
  // The two halves of the aromatic AA'XX' system carry equal intensity.
  EXPECT_NEAR(height(7.86, 4.35) / height(6.64, 4.35), 1.0, 0.1);

  // Nothing at the mirror image of the aromatic doublet about the carrier (6.0 ppm): a sign
  // error of the FID frequencies would put it there.
  double mirror = real[local_max(point_of(2 * 6.0 - 7.86, 4.35))];
  EXPECT_LT(mirror, 0.02 * height(7.86, 4.35));
}

TEST_F(ExampleSpectrum, MatchesTheDeclaredLineList)
{
  // Every multiplet of the published list shows up where it says, so the list can be used to
  // check processed spectra of the example.
  for (const auto& m : example_multiplets()) {
    double half = m.coupled_spins * m.j_hz / 2.0;
    for (int i = 0; i <= m.coupled_spins; ++i) {
      double expected = point_of(m.ppm, -half + i * m.j_hz);
      EXPECT_NEAR(static_cast<double>(local_max(expected)), expected, 1.0) << m.label << " line " << i;
    }
  }
}

} // namespace
} // namespace vt
