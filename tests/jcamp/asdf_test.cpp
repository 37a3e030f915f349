#include "jcamp/asdf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vt {
namespace {

struct DecodeCase {
  const char* line;
  std::vector<double> values;
  bool ends_in_dif;
};

TEST(AsdfDecode, EveryOrdinateFormAndTheirMixtures)
{
  const DecodeCase cases[] = {
    // AFFN: blanks, commas and semicolons separate; decimals and exponents.
    {"100 1 2 3 4", {100, 1, 2, 3, 4}, false},
    {"0.5, 1.5E+02;-2.5e-1 3", {0.5, 150, -0.25, 3}, false},
    // An unsigned E is the SQZ letter, not an exponent: a real line of a compressed table.
    {"4597.232e9989J153", {4597.232, -59989, -58836}, true},
    // PAC: the sign is the separator.
    {"16383 +2259260-5242968-7176216", {16383, 2259260, -5242968, -7176216}, false},
    // SQZ: the first digit and its sign in one letter; @ is 0.
    {"1@A1a2B", {1, 0, 11, -12, 2}, false},
    {"7I99i99", {7, 999, -999}, false},
    // DIF: each value the one before plus the difference; % is a zero difference.
    {"1A0Nl%", {1, 10, 15, 12, 12}, true},
    {"0A0r", {0, 10, 1}, true},
    // DUP repeats the value before (SQZ) or the difference before (DIF), counting itself.
    {"1ET", {1, 5, 5}, false},
    {"1EJT", {1, 5, 6, 7}, true},
    {"1@JZ", {1, 0, 1, 2, 3, 4, 5, 6, 7, 8}, true},
    {"1AS0", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false},
    {"1@Js", {1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
    // A value after the differences ends the DIF state.
    {"1EJC", {1, 5, 6, 3}, false},
    // Negative values in every form; a comment is not data.
    {"-5 -3jJj $$ 4 5", {-5, -3, -4, -3, -4}, true},
    {"1 2 3$$N", {1, 2, 3}, false},
  };
  for (const auto& c : cases) {
    AsdfLine out;
    const auto problem = decode_asdf(c.line, true, out);
    EXPECT_FALSE(problem) << c.line << ": " << problem.value_or("");
    EXPECT_EQ(out.values, c.values) << c.line;
    EXPECT_EQ(out.ends_in_dif, c.ends_in_dif) << c.line;
  }
}

TEST(AsdfDecode, ResolutionOfTheAbscissaAsWritten)
{
  AsdfLine out;
  ASSERT_FALSE(decode_asdf("4645.125A12", true, out));
  EXPECT_DOUBLE_EQ(out.first_resolution, 0.001);
  ASSERT_FALSE(decode_asdf("32767a18793", true, out));
  EXPECT_DOUBLE_EQ(out.first_resolution, 1.0);
}

TEST(AsdfDecode, DamagedLinesAreRefusedWithTheReason)
{
  const char* bad[] = {
    "1J5",      // a difference right after the abscissa has no ordinate to refer to
    "1T",       // nor has a repeat
    "1A5?",     // a missing value
    "1A5#3",    // a character of no form
    "1 - 2",    // a sign without a number
    "1A5S.5",   // a repeat count must be whole
  };
  for (const char* line : bad) {
    AsdfLine out;
    const auto problem = decode_asdf(line, true, out);
    ASSERT_TRUE(problem) << line;
    EXPECT_FALSE(problem->empty());
  }
  // Without an abscissa a leading difference is just as wrong; pairs of AFFN values are fine.
  AsdfLine out;
  EXPECT_TRUE(decode_asdf("J5", false, out));
  EXPECT_FALSE(decode_asdf("5321,5835", false, out));
  EXPECT_EQ(out.values, (std::vector<double>{5321, 5835}));
}

TEST(AsdfEncode, LettersOfEachForm)
{
  EXPECT_EQ(sqz_text(0), "@");
  EXPECT_EQ(sqz_text(1234), "A234");
  EXPECT_EQ(sqz_text(-987), "i87");
  EXPECT_EQ(dif_text(0), "%");
  EXPECT_EQ(dif_text(35), "L5");
  EXPECT_EQ(dif_text(-2147483648LL), "k147483648");
  EXPECT_EQ(dup_text(2), "T");
  EXPECT_EQ(dup_text(9), "s");
  EXPECT_EQ(dup_text(10), "S0");
  EXPECT_EQ(dup_text(95), "s5");
}

// Decodes encoded lines back as a reader does: the first ordinate of a line after one ending in
// a difference is the check value and must repeat the last one.
std::vector<long long> decode_lines(const std::vector<std::string>& lines)
{
  std::vector<long long> y;
  bool check = false;
  for (const auto& l : lines) {
    AsdfLine out;
    EXPECT_FALSE(decode_asdf(l, true, out)) << l;
    std::size_t from = 1;
    if (check) {
      EXPECT_EQ(static_cast<long long>(out.values.at(1)), y.back()) << l;
      from = 2;
    }
    for (std::size_t k = from; k < out.values.size(); ++k) y.push_back(static_cast<long long>(out.values[k]));
    check = out.ends_in_dif;
  }
  return y;
}

TEST(AsdfEncode, DifDupRoundTripKeepsEveryInteger)
{
  std::mt19937 rng(7);
  std::uniform_int_distribution<long long> wide(-2147483648LL, 2147483647LL);
  std::uniform_int_distribution<int> small(-3, 3);
  std::vector<long long> y;
  for (int i = 0; i < 3000; ++i) {
    if (i % 500 < 40) y.push_back(0);  // flat runs: DUP of a zero difference
    else if (i % 7 == 0) y.push_back(wide(rng));
    else y.push_back((y.empty() ? 0 : y.back()) + small(rng));
  }
  const auto lines = encode_difdup(y, 80, [](std::size_t i) { return std::to_string(i); });
  for (const auto& l : lines) EXPECT_LE(l.size(), 80u + 20u) << l;
  EXPECT_EQ(decode_lines(lines), y);

  // One point and two points are tables too.
  EXPECT_EQ(decode_lines(encode_difdup({42}, 80, [](std::size_t) { return std::string("0"); })),
            (std::vector<long long>{42}));
  EXPECT_EQ(decode_lines(encode_difdup({-5, -5}, 80, [](std::size_t i) { return std::to_string(i); })),
            (std::vector<long long>{-5, -5}));
}

} // namespace
} // namespace vt
