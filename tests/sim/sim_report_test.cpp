#include "sim/sim_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace vt {
namespace {

// The listings' numbers against printf itself, where the two could part: halfway cases (exact in
// binary, so the tie rule decides), values just either side of a rounding boundary, negative
// zero and values that round to it, numbers wider than the field, and what is not finite.
TEST(ListingFields, PrintAsPrintfDoes)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,       -0.0,      0.125,        0.375,     2.5,        -2.5,         1.0005,
                           1.00049999, 0.00005,  -0.00004,     123.4565,  99999.9999, 1e12,         -7654321.98765,
                           5e-324,    1e300,     std::nextafter(0.0625, 1.0), std::nextafter(0.0625, 0.0),
                           inf,       -inf,      std::numeric_limits<double>::quiet_NaN()};
  const int formats[][2] = {{9, 3}, {9, 5}, {12, 4}, {10, 5}, {0, 0}, {1, 1}};
  for (const double v : values)
    for (const auto& [width, precision] : formats) {
      std::string got = "x";
      append_fixed(got, v, width, precision);
      EXPECT_EQ(got, "x" + c_format("%*.*f", width, precision, v)) << v << " as %" << width << "." << precision << "f";
    }
  for (const int v : {0, 7, -7, 123456, 1234567, INT_MAX, INT_MIN})
    for (const int width : {6, 11, 0}) {
      std::string got;
      append_int(got, v, width);
      EXPECT_EQ(got, c_format("%*d", width, v)) << v;
    }
}

} // namespace
} // namespace vt
