/*
 * Parses JCAMP-DX text in one pass into blocks of labels and tables. Parser::run reads line by
 * line: a "##" line is a label, which opens a block at TITLE (or when none is open), closes the
 * innermost one at END, and starts a table at XYDATA, XYPOINTS or DATATABLE. Other lines are data
 * lines of the current table or continuations of the last label's value. Table setup draws the
 * axis, factors and declared size from earlier labels; each data line is decoded by decode_asdf
 * and checked against its Y check value and its abscissa. The first failure is kept with its line
 * number and ends the parse, and blocks still open are closed at the end.
 */
#include "jcamp/jcamp_file.h"

#include "jcamp/asdf.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vt {
namespace {

// Larger tables are damage; a garbage file must not grow one without end.
constexpr std::size_t max_table_points = std::size_t{1} << 24;

std::string_view trim(std::string_view s)
{
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view strip_comment(std::string_view s)
{
  const auto at = s.find("$$");
  return at == std::string_view::npos ? s : s.substr(0, at);
}

// The ordinate symbol of a table form: "(X++(R..R))" gives R, "(XY..XY)" gives Y.
std::optional<std::string> table_symbol(std::string_view form, bool& pairs)
{
  const std::string f = jcamp_key(form);
  if (f.rfind("(X++(", 0) == 0) {
    const auto dots = f.find("..", 5);
    if (dots == std::string::npos || dots == 5) return std::nullopt;
    pairs = false;
    return f.substr(5, dots - 5);
  }
  if (f.rfind("(X", 0) == 0) {
    const auto dots = f.find("..", 2);
    if (dots == std::string::npos || dots == 2) return std::nullopt;
    pairs = true;
    return f.substr(2, dots - 2);
  }
  return std::nullopt;
}

std::string format_number(double v)
{
  char buffer[64];
  // Ten significant digits keep error messages short yet exact enough to compare values.
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

// What a table needs of the labels before it: its axis, factors and declared size.
struct TableSetup {
  double x_factor = 1.0;
  bool x_known = false;
  // first_x and last_x only count when x_known is set.
  double first_x = 0.0;
  double last_x = 0.0;
};

class Parser {
public:
  explicit Parser(std::string_view text) : text_(text) {}

  JcampFile run()
  {
    std::string_view line;
    while (next_line(line)) {
      // Once a failure is recorded no later line is handled.
      if (!file_.error.empty()) break;
      handle(line);
    }
    // A file that stops without its "##END=" still gives what it holds.
    while (!open_.empty()) close_block();
    return std::move(file_);
  }

private:
  bool next_line(std::string_view& line)
  {
    if (pos_ >= text_.size()) return false;
    const auto end = text_.find('\n', pos_);
    const auto stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(pos_, stop - pos_);
    // CRLF files lose the '\r' here, so keys and values match either way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // pos_ moves past the newline; a last line without one is still returned once.
    pos_ = stop + 1;
    ++line_no_;
    return true;
  }

  void fail(std::size_t line, std::string what)
  {
    // Only the first failure is kept.
    if (!file_.error.empty()) return;
    file_.error_line = line;
    file_.error = std::move(what);
  }

  void handle(std::string_view line)
  {
    if (line.size() >= 2 && line[0] == '#' && line[1] == '#') {
      // Any label ends the current table, so its data lines stop at the next "##".
      table_ = nullptr;
      label(line);
      return;
    }
    if (table_) {
      data_line(line);
      return;
    }
    // Continuation of the last label's value; text outside any block is ignored.
    if (!open_.empty() && !open_.back().labels.empty()) {
      const auto more = trim(strip_comment(line));
      if (!more.empty()) {
        auto& value = open_.back().labels.back().value;
        value += '\n';
        value += more;
      }
    }
  }

  void label(std::string_view line)
  {
    const auto eq = line.find('=');
    // The name lies between "##" and '=', or is the whole rest without '='; the value is trimmed
    // and loses any "$$" comment.
    const std::string_view name = line.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
    const std::string key = jcamp_key(name);
    const std::string value(eq == std::string_view::npos ? std::string_view{} : trim(strip_comment(line.substr(eq + 1))));
    // TITLE opens a nested block one level deeper without closing the current one; a label before
    // any TITLE opens a block too.
    if (key == "TITLE" || open_.empty()) {
      open_.emplace_back();
      open_.back().depth = static_cast<int>(open_.size()) - 1;
      open_.back().first_line = line_no_;
    }
    // END closes only the innermost block; since blocks enter file_.blocks as they close, nested
    // blocks come before their parent.
    if (key == "END") {
      close_block();
      return;
    }
    auto& block = open_.back();
    block.labels.push_back({key, value, std::string(line), line_no_});
    if (key == "XYDATA" || key == "XYPOINTS") start_xy_table(block, value);
    else if (key == "DATATABLE") start_page(block, value);
  }

  void close_block()
  {
    file_.blocks.push_back(std::move(open_.back()));
    open_.pop_back();
  }

  void start_xy_table(JcampBlock& block, std::string_view form)
  {
    bool pairs = false;
    const auto symbol = table_symbol(form, pairs);
    if (!symbol) {
      fail(line_no_, "unknown table form '" + std::string(form) + "'");
      return;
    }
    TableSetup setup;
    // Factors and axis come from labels earlier in the same block; number takes the first label
    // with that key.
    setup.x_factor = block.number("XFACTOR").value_or(1.0);
    const auto first = block.number("FIRSTX");
    const auto last = block.number("LASTX");
    setup.x_known = first && last;
    setup.first_x = first.value_or(0.0);
    setup.last_x = last.value_or(0.0);
    JcampTable t;
    t.symbol = *symbol;
    t.y_factor = block.number("YFACTOR").value_or(1.0);
    t.x_units = jcamp_key(block.text("XUNITS"));
    // An NPOINTS below 0 or at 1e12 and above is ignored.
    if (const auto n = block.number("NPOINTS"); n && *n >= 0 && *n < 1e12) t.declared = static_cast<long long>(*n);
    begin_table(block, std::move(t), setup, pairs);
  }

  // An NTUPLES page: the variables' lists give its factor, axis and size by symbol.
  void start_page(JcampBlock& block, std::string_view value)
  {
    const auto parts = jcamp_list(value);
    bool pairs = false;
    const auto symbol = parts.empty() ? std::nullopt : table_symbol(parts[0], pairs);
    if (!symbol) {
      fail(line_no_, "unknown table form '" + std::string(value) + "'");
      return;
    }
    const auto symbols = jcamp_list(block.text("SYMBOL"));
    // Finds the item of list label name at the position of sym in SYMBOL: with SYMBOL "X, R, I"
    // and FACTOR "1, 2, 3", column("FACTOR", "R") gives "2".
    auto column = [&](std::string_view name, std::string_view sym) -> std::optional<std::string> {
      const auto items = jcamp_list(block.text(name));
      for (std::size_t k = 0; k < symbols.size() && k < items.size(); ++k)
        if (jcamp_key(symbols[k]) == sym) return items[k];
      return std::nullopt;
    };
    auto column_number = [&](std::string_view name, std::string_view sym) -> std::optional<double> {
      const auto item = column(name, sym);
      return item ? jcamp_number(*item) : std::nullopt;
    };
    // Labels inside the page (NPOINTS, FIRSTX, ...) override the lists.
    auto page = [&](std::string_view key) -> std::optional<double> {
      // Walks back only to the latest PAGE label, so values from an earlier page do not carry
      // over.
      for (auto it = block.labels.rbegin(); it != block.labels.rend() && it->key != "PAGE"; ++it)
        if (it->key == key) return jcamp_number(it->value);
      return std::nullopt;
    };
    TableSetup setup;
    setup.x_factor = page("XFACTOR").value_or(column_number("FACTOR", "X").value_or(1.0));
    const auto first = page("FIRSTX") ? page("FIRSTX") : column_number("FIRST", "X");
    const auto last = page("LASTX") ? page("LASTX") : column_number("LAST", "X");
    setup.x_known = first && last;
    setup.first_x = first.value_or(0.0);
    setup.last_x = last.value_or(0.0);
    JcampTable t;
    t.symbol = *symbol;
    t.y_factor = page("YFACTOR").value_or(column_number("FACTOR", *symbol).value_or(1.0));
    t.x_units = jcamp_key(column("UNITS", "X").value_or(block.text("XUNITS")));
    const auto n = page("NPOINTS") ? page("NPOINTS") : column_number("VARDIM", *symbol);
    if (n && *n >= 0 && *n < 1e12) t.declared = static_cast<long long>(*n);
    begin_table(block, std::move(t), setup, pairs);
  }

  void begin_table(JcampBlock& block, JcampTable t, const TableSetup& setup, bool pairs)
  {
    t.label_line = line_no_;
    t.first_x = setup.first_x;
    t.last_x = setup.last_x;
    t.x_known = setup.x_known;
    block.tables.push_back(std::move(t));
    // Every label clears table_ before a new table or block can be added, which keeps this pointer
    // into block.tables valid while data lines arrive.
    table_ = &block.tables.back();
    setup_ = setup;
    pairs_ = pairs;
    // A new table starts with no pending Y check and no pair abscissas.
    previous_dif_ = false;
    pair_x_.clear();
  }

  void data_line(std::string_view line)
  {
    if (trim(strip_comment(line)).empty()) return;
    AsdfLine decoded;
    // A line may overrun the declared points (the reader reports that), but not by orders of
    // magnitude: a few bytes of repeat count must not expand to millions of values.
    const auto& declared = table_->declared;
    // NPOINTS 1000 gives room 2016 and a decode limit of 4034 values; with no declared size the
    // table cap applies.
    const std::size_t room = declared > 0 ? static_cast<std::size_t>(std::min<long long>(
                                                2 * declared + 16, static_cast<long long>(max_table_points)))
                                          : max_table_points;
    if (const auto problem = decode_asdf(line, !pairs_, decoded, 2 * room + 2)) {
      fail(line_no_, *problem);
      return;
    }
    auto& t = *table_;
    if (t.y.size() + decoded.values.size() > max_table_points) {
      fail(line_no_, "more points than any spectrum holds");
      return;
    }
    if (pairs_) {
      for (std::size_t k = 0; k < decoded.values.size(); ++k)
        (k % 2 == 0 ? pair_x_ : t.y).push_back(decoded.values[k]);
      if (pair_x_.size() != t.y.size()) {
        fail(line_no_, "an abscissa without its ordinate");
        return;
      }
      // The axis is redefined from the pairs seen so far, scaled by the X factor, replacing FIRSTX
      // and LASTX.
      t.first_x = pair_x_.front() * setup_.x_factor;
      t.last_x = pair_x_.back() * setup_.x_factor;
      t.x_known = true;
    } else {
      auto& v = decoded.values;
      if (v.size() < 2) {
        fail(line_no_, "a line without ordinates");
        return;
      }
      std::size_t from = 1;
      // After a line ending in a DIF, v[1] must equal the last stored Y; it is then dropped, so
      // copying starts at 2, v[0] being X.
      if (previous_dif_) {
        if (t.y.empty() || v[1] != t.y.back()) {
          fail(line_no_, "the Y check value " + format_number(v[1]) + " does not repeat the last value " +
                             (t.y.empty() ? std::string("(none)") : format_number(t.y.back())) +
                             " of the line before");
          return;
        }
        from = 2;
      }
      // The index is the count of points stored before this line's first value: with a Y check,
      // the line's X belongs to the repeated point, one earlier.
      if (!x_fits(v[0] * setup_.x_factor, decoded.first_resolution, t.y.size() - (from - 1))) return;
      t.y.insert(t.y.end(), v.begin() + static_cast<std::ptrdiff_t>(from), v.end());
    }
    // line_ends and line_numbers grow together, one entry per accepted line.
    previous_dif_ = decoded.ends_in_dif;
    t.line_ends.push_back(t.y.size());
    t.line_numbers.push_back(line_no_);
  }

  // The abscissa that opens a line must belong to the point it starts with: a lost or doubled
  // line shows here rather than as a spectrum shifted along its axis.
  bool x_fits(double x, double resolution, std::size_t index)
  {
    const auto& t = *table_;
    // Without FIRSTX and LASTX, or with fewer than two declared points, there is no spacing to
    // check against.
    if (!t.x_known || t.declared < 2) return true;
    const double delta = (t.last_x - t.first_x) / static_cast<double>(t.declared - 1);
    const double expected = t.first_x + static_cast<double>(index) * delta;
    // Tolerance is one and a half spacings plus the rounding of the written X. FIRSTX 0, LASTX 999
    // and NPOINTS 1000 give delta 1 and, for an X written "250" with factor 1, a tolerance of 2.5:
    // at index 248 it passes, at 247 (off by 3) it fails.
    const double tolerance = 1.5 * std::fabs(delta) + resolution * std::fabs(setup_.x_factor);
    if (std::fabs(x - expected) <= tolerance) return true;
    // Which point the X would be, for the message only.
    const double at = delta != 0.0 ? (x - t.first_x) / delta : 0.0;
    fail(line_no_, "X = " + format_number(x) + " is point " + format_number(std::round(at)) + " of the axis, but " +
                       std::to_string(index) + " points come before it");
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_no_ = 0;
  JcampFile file_;
  std::vector<JcampBlock> open_;
  // Table receiving data lines, or nullptr between tables; it points into the innermost open
  // block.
  JcampTable* table_ = nullptr;
  TableSetup setup_;
  bool pairs_ = false;
  // Whether the last accepted line ended in a DIF, requiring a Y check on the next one.
  bool previous_dif_ = false;
  // X values of a pair table, kept apart from the Y values and used to set first_x and last_x.
  std::vector<double> pair_x_;
};

} // namespace

// The first label with the key; later duplicates are never found.
const JcampLabel* JcampBlock::find(std::string_view key) const
{
  for (const auto& l : labels)
    if (l.key == key) return &l;
  return nullptr;
}

std::string JcampBlock::text(std::string_view key) const
{
  const auto* l = find(key);
  return l ? l->value : std::string();
}

// nullopt when the label is missing or its value holds no finite number.
std::optional<double> JcampBlock::number(std::string_view key) const
{
  const auto* l = find(key);
  return l ? jcamp_number(l->value) : std::nullopt;
}

// First table whose symbol matches exactly, such as "Y" or "R".
const JcampTable* JcampBlock::table(std::string_view symbol) const
{
  for (const auto& t : tables)
    if (t.symbol == symbol) return &t;
  return nullptr;
}

// Keys compare without blanks, '-', '/' or '_' and in upper case: "X Units" and "x_units" both
// give "XUNITS".
std::string jcamp_key(std::string_view label)
{
  std::string key;
  for (const char c : label) {
    if (c == ' ' || c == '\t' || c == '-' || c == '/' || c == '_') continue;
    key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return key;
}

std::optional<double> jcamp_number(std::string_view text)
{
  const std::string s(trim(text));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod takes the leading number and ignores the rest, so "12.5 Hz" gives 12.5; no number or a
  // non-finite result gives nullopt.
  const double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Splits on commas and trims each item; empty text yields one empty item, and "a,,b" three items
// with an empty middle one.
std::vector<std::string> jcamp_list(std::string_view text)
{
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto stop = comma == std::string_view::npos ? text.size() : comma;
    items.emplace_back(trim(text.substr(start, stop - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

JcampFile parse_jcamp(std::string_view text)
{
  return Parser(text).run();
}

} // namespace vt
