#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// A JCAMP-DX file as read: its blocks (nested LINK blocks flattened, in the order they end),
// each with its labelled records and its decoded data tables. Pure: no workspace, no files.

struct JcampLabel {
  std::string key;     // compared form: upper case, without blanks, "-", "/" and "_"
  std::string value;   // text after "=" without comment, trimmed; continuation lines joined by "\n"
  std::string line;    // the label's line as read, line end removed
  std::size_t line_no = 0;
};

// One table of ordinates: XYDATA, XYPOINTS or one NTUPLES page.
struct JcampTable {
  std::string symbol = "Y";   // the ordinate variable: Y, or R and I of NTUPLES pages
  std::vector<double> y;      // ordinates in file units; multiply by y_factor for the values
  double y_factor = 1.0;
  double first_x = 0.0;       // abscissa of the first and the last ordinate, x units
  double last_x = 0.0;
  bool x_known = false;
  std::string x_units;        // compared form, e.g. "HZ", "PPM", "SECONDS"
  long long declared = -1;    // NPOINTS or VAR_DIM; -1 when the file does not say
  std::size_t label_line = 0;
  // Points held after each data line and that line's number, for a table longer than declared.
  std::vector<std::size_t> line_ends;
  std::vector<std::size_t> line_numbers;
};

struct JcampBlock {
  std::vector<JcampLabel> labels;
  std::vector<JcampTable> tables;
  int depth = 0;              // 0 for a top-level block, 1 inside a LINK block
  std::size_t first_line = 0;

  const JcampLabel* find(std::string_view key) const;   // first label of that compared key
  std::string text(std::string_view key) const;         // its value, "" when absent
  std::optional<double> number(std::string_view key) const;
  const JcampTable* table(std::string_view symbol) const;
};

struct JcampFile {
  std::vector<JcampBlock> blocks;
  // Damage that stops the reading: the line it was found on and what is wrong.
  std::size_t error_line = 0;
  std::string error;
};

// Upper case without blanks, "-", "/" and "_": the form in which labels are compared.
std::string jcamp_key(std::string_view label);
// The leading number of a value ("300.13", "1.2e-3 $$ x"); nullopt when there is none.
std::optional<double> jcamp_number(std::string_view text);
// A comma-separated NTUPLES list ("HZ, ARBITRARY UNITS") as trimmed items.
std::vector<std::string> jcamp_list(std::string_view text);

JcampFile parse_jcamp(std::string_view text);

} // namespace vt
