#include "sim/spin_file.h"

#include "core/text_file.h"
#include "core/workspace.h"
#include "dnmr/exchange_files.h"
#include "sim/sim_report.h"
#include "sim/spin_system.h"
#include "sim/text_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace vt {
namespace {

// A stray CR splits like a blank, so that a file from another system reads back as written.
constexpr std::string_view spin_delimiters = "= \t\r";
constexpr double absent_coupling_hz = 1e-5;

std::string species_line(const SpinGroup& g)
{
  return g.spin == 1 ? c_format("species=%s\n", g.species.c_str())
                     : c_format("species=%s    spin=%d\n", g.species.c_str(), g.spin);
}

// "j(A,B)" when both groups can be found again by name, else "j12": the reader takes both.
std::string pair_token(char kind, const SpinSystem& s, int a, int b)
{
  if (has_unique_name(s, a) && has_unique_name(s, b))
    return c_format("%c(%s,%s)", kind, s.groups[a].name.c_str(), s.groups[b].name.c_str());
  return c_format("%c%d%d", kind, a, b);
}

std::string exchange_text(const ExchangeParams& x)
{
  std::string t = "\n";
  t += c_format("##$T2= %f\n", x.T2);
  t += c_format("##$RC[1][2]= %f\n", x.RC[1][2]);
  t += c_format("##$RC[1][3]= %f\n", x.RC[1][3]);
  t += c_format("##$RC[2][3]= %f\n", x.RC[2][3]);
  t += c_format("##$MU= %1d\n", x.MU);
  t += c_format("##$NCONFIG= %1d\n", x.NCONFIG);
  t += c_format("##$PVEC2= %d %d %d %d %d\n", x.PVEC2[1], x.PVEC2[2], x.PVEC2[3], x.PVEC2[4], x.PVEC2[5]);
  if (x.NCONFIG == 3)
    t += c_format("##$PVEC3= %d %d %d %d %d\n", x.PVEC3[1], x.PVEC3[2], x.PVEC3[3], x.PVEC3[4], x.PVEC3[5]);
  if (x.MU == 0) {
    t += c_format("##$POP[1]= %f\n", x.POP[1]);
    t += c_format("##$POP[2]= %f\n", x.POP[2]);
    t += c_format("##$POP[3]= %f\n", x.POP[3]);
  }
  return t;
}

// Group numbers of a numeric pair written by the writer ("j%d%d"): the first digit is a, the
// rest b. b never starts with 0, so "j105" can only be groups 10 and 5.
bool decode_written_pair(std::string_view digits, int& a, int& b)
{
  if (digits.size() < 2 || !all_digits(digits)) return false;
  std::string_view rest = digits.substr(1);
  a = digits[0] - '0';
  if (rest[0] == '0') {
    if (a != 1 || rest.size() < 2) return false;
    a = 10;
    rest = rest.substr(1);
    if (rest[0] == '0') return false;
  }
  const auto v = scan_int(rest);
  if (!v) return false;
  b = *v;
  return true;
}

// "x(A,B...": the two names between the parenthesis, split at the first comma.
bool split_pair_names(std::string_view token, std::string_view& first, std::string_view& second)
{
  const std::string_view body = token.substr(2);
  const auto comma = body.find(',');
  if (comma == std::string_view::npos) return false;
  first = body.substr(0, comma);
  const std::string_view rest = body.substr(comma + 1);
  second = rest.substr(0, rest.find(')'));
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

// A fixed table of the model. A file that asks for more is refused: keeping the first entries
// and dropping the rest would simulate another system than the one written.
struct TableLimit {
  const char* plural;
  const char* singular;
  int limit;
  const char* holder;
};
constexpr TableLimit group_limit{"groups", "group", max_groups, "a spin system holds"};
constexpr TableLimit option_limit{"options", "option", option_slot_count, "the option table holds"};
constexpr TableLimit varied_limit{"varied parameters", "varied parameter", max_varied_parameters, "a fit takes"};

// The line as a message can show it: control bytes replaced, a long line shortened.
std::string quoted_line(std::string_view line)
{
  constexpr std::size_t shown = 60;
  std::string out;
  for (char c : line.substr(0, shown)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7f ? '?' : c);
  }
  if (line.size() > shown) out += "...";
  return out;
}

std::string overflow_text(const TableLimit& t, const std::filesystem::path& path, int line_number,
                          std::string_view line)
{
  return c_format("Too many %s in spin system file %s:\nline %d \"%s\" would be %s %d, but %s at most %d %s.",
                  t.plural, path.c_str(), line_number, quoted_line(line).c_str(), t.singular, t.limit + 1, t.holder,
                  t.limit, t.plural);
}

// Everything one read collects; it replaces the model only when the whole file has been read.
struct SpinFileParse {
  SpinSystem sys;
  std::array<OptionSlot, option_slot_count> options{};
  std::size_t next_option = 0;
  std::optional<std::string> title;
  ParameterMap map;
  GroupNumbers j_numbers{};  // numbers given in this read, to skip a parameter named twice
  GroupNumbers d_numbers{};
  GroupFlags j_written{};    // couplings given in their own order, which a reversed name does not replace
  std::array<std::int32_t, max_groups + 1> shift_numbers{};
  int numbered = 0;
  int n = 0;                 // groups read
  std::string species;
  std::int32_t spin = 1;

  bool valid(int g) const { return g >= 1 && g <= n; }
  int named(std::string_view name) const { return find_group(sys, n, clean_group_name(name)); }

  const TableLimit* option_line(std::string line)
  {
    if (!line.empty() && line[0] == '#') line[0] = ' ';
    const auto tokens = split_tokens(line, spin_delimiters);
    for (std::size_t t = 0; t < tokens.size() && t < 6; t += 2) {
      if (next_option >= options.size()) return &option_limit;
      OptionSlot& slot = options[next_option++];
      slot.name = cut_text(tokens[t], option_text_chars);
      slot.value = t + 1 < tokens.size() ? cut_text(tokens[t + 1], option_text_chars) : std::string();
    }
    return nullptr;
  }

  const TableLimit* group_line(std::string_view line)
  {
    const auto tokens = split_tokens(line, spin_delimiters);
    if (tokens.empty()) return nullptr;
    if (tokens[0] == "species") {
      species = tokens.size() > 1 ? cut_text(tokens[1], species_chars) : std::string();
      spin = 1;
      if (tokens.size() > 3 && tokens[2] == "spin") {
        // A spin of 0 or less would describe no nucleus; such a block keeps spin 1/2.
        const auto v = scan_int(tokens[3]);
        if (v && *v >= 1) spin = *v;
      }
      return nullptr;
    }
    if (tokens[0][0] < '0' || tokens[0][0] > '9') return nullptr;
    if (n >= max_groups) return &group_limit;
    SpinGroup& g = sys.groups[++n];
    g.label = cut_text(tokens[0], group_label_chars);
    g.shift = tokens.size() > 1 ? scan_double(tokens[1]).value_or(0.0) : 0.0;
    g.name = tokens.size() > 3 && tokens[2] == "name" ? clean_group_name(tokens[3]) : std::string();
    g.species = species;
    g.spin = spin;
    return nullptr;
  }

  void coupling_line(std::string_view line)
  {
    const auto tokens = split_tokens(line, spin_delimiters);
    if (tokens.size() < 2) return;
    const std::string_view form = tokens[0];
    const auto value = scan_double(tokens[1]);
    if (!value) return;
    int a = 0, b = 0;
    char kind = 0;
    std::string_view first, second;
    if ((starts_with(form, "j(") || starts_with(form, "d(")) && split_pair_names(form, first, second)) {
      kind = form[0];
      a = named(first);
      b = named(second);
    } else if (form.size() >= 2 && all_digits(form)) {
      kind = 'j';
      a = form[0] - '0';
      b = scan_int(form.substr(1)).value_or(0);
    } else if ((form[0] == 'j' || form[0] == 'd') && decode_written_pair(form.substr(1), a, b)) {
      kind = form[0];
    } else {
      return;
    }
    if (kind == 'd') sys.dipolar = true;
    if (!valid(a) || !valid(b)) return;
    if (kind == 'j') {
      const bool reversed = order_coupling(a, b);
      if (reversed && j_written[a][b]) return;
      if (!reversed) j_written[a][b] = 1;
      sys.J[a][b] = *value;
    } else {
      sys.D[std::min(a, b)][std::max(a, b)] = *value;
    }
  }

  // Only between two pair groups do j(A,B) and j(B,A) name different couplings; otherwise the
  // coupling lives above the diagonal, where the engine and the tables look for it.
  // Returns whether the names were swapped.
  bool order_coupling(int& a, int& b) const
  {
    if (a <= b || (is_pair_label(sys.groups[a].label) && is_pair_label(sys.groups[b].label))) return false;
    std::swap(a, b);
    return true;
  }

  const TableLimit* vary(ParamKind kind, int a, int b)
  {
    if (!valid(a) || (kind != ParamKind::shift && !valid(b))) return nullptr;
    std::int32_t* number = nullptr;
    if (kind == ParamKind::shift) {
      number = &shift_numbers[a];
      b = 0;
    } else if (kind == ParamKind::j) {
      order_coupling(a, b);
      number = &j_numbers[a][b];
    } else {
      if (a > b) std::swap(a, b);
      number = &d_numbers[a][b];
    }
    // A parameter named twice would get a second number that nothing depends on, and the fit
    // would stop on a singular system.
    if (*number != 0) return nullptr;
    if (numbered >= max_varied_parameters) return &varied_limit;
    *number = ++numbered;
    if (kind == ParamKind::shift) {
      sys.groups[a].vary = 1;
      map.shift[a] = *number;
    } else if (kind == ParamKind::j) {
      sys.vary_J[a][b] = 1;
      map.J[a][b] = *number;
    } else {
      sys.vary_D[a][b] = 1;
      map.D[a][b] = *number;
    }
    map.entries.push_back({*number, a, b, kind});
    return nullptr;
  }

  const TableLimit* varied_line(std::string_view line)
  {
    const auto tokens = split_tokens(line, spin_delimiters);
    if (tokens.empty()) return nullptr;
    const std::string_view form = tokens[0];
    std::string_view first, second;
    int a = 0, b = 0;
    if (form.size() == 1 && all_digits(form)) return vary(ParamKind::shift, form[0] - '0', 0);
    if (form.size() == 2 && all_digits(form)) return vary(ParamKind::j, form[0] - '0', form[1] - '0');
    if (starts_with(form, "v(")) {
      const std::string_view body = form.substr(2);
      return vary(ParamKind::shift, named(body.substr(0, body.find(')'))), 0);
    }
    if (starts_with(form, "j(") || starts_with(form, "d(")) {
      if (!split_pair_names(form, first, second)) return nullptr;
      return vary(form[0] == 'j' ? ParamKind::j : ParamKind::d, named(first), named(second));
    }
    if (form[0] == 'v' && form.size() > 1 && all_digits(form.substr(1)))
      return vary(ParamKind::shift, scan_int(form.substr(1)).value_or(0), 0);
    if ((form[0] == 'j' || form[0] == 'd') && decode_written_pair(form.substr(1), a, b))
      return vary(form[0] == 'j' ? ParamKind::j : ParamKind::d, a, b);
    return nullptr;
  }

  // Reads the sections of the file. Stops at the first line that would overflow a table of the
  // model, which it returns with that line and its number.
  struct Stop {
    const TableLimit* limit = nullptr;
    int line_number = 0;
    std::string line;
  };
  Stop read_sections(CutLineReader& in)
  {
    int section = 1;
    int blank_run = 0;
    int line_number = 0;
    std::string line;
    while (in.next(line)) {
      ++line_number;
      if (line.empty()) {
        // In the group section one blank line separates species blocks and two end it.
        if (section == 3 && ++blank_run < 2) continue;
        ++section;
        blank_run = 0;
        continue;
      }
      blank_run = 0;
      const TableLimit* limit = nullptr;
      switch (section) {
      case 1: limit = option_line(line); break;
      case 2:
        title = cut_text(line, spin_title_chars);
        while (!title->empty() && title->back() == '\r') title->pop_back();
        break;
      case 3: limit = group_line(line); break;
      case 4: coupling_line(line); break;
      case 5: limit = varied_line(line); break;
      default: break;
      }
      if (limit) return {limit, line_number, line};
    }
    return {};
  }
};

// The exchange keys, wherever they stand in the file. Values outside the ranges the exchange
// programs accept are brought back into them.
void read_exchange_keys(CutLineReader& in, ExchangeParams& x)
{
  std::string line;
  while (in.next(line)) {
    const auto tokens = split_tokens(line, " \t\v\f");
    if (tokens.empty()) continue;
    const std::string_view key = tokens[0];
    std::size_t pos = static_cast<std::size_t>(key.data() - line.data()) + key.size();
    auto real = [&](double& field, double lo, double hi) {
      if (const auto v = scan_double(line, pos)) field = std::clamp(*v, lo, hi);
    };
    auto integer = [&](std::int32_t& field, int lo, int hi) {
      if (const auto v = scan_int(line, pos)) field = std::clamp<std::int32_t>(*v, lo, hi);
    };
    auto digits = [&](std::array<std::int32_t, 6>& vec) {
      // One digit per value: "1 2 3 4 5" and "12345" read alike.
      for (int k = 1; k <= 5; ++k) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] < '0' || line[pos] > '9') return;
        vec[k] = std::min(line[pos++] - '0', 5);
      }
    };
    if (key == "##$T2=") real(x.T2, 0.0001, 1000.0);
    else if (key == "##$RC[1][2]=") real(x.RC[1][2], 0.0, 1e7);
    else if (key == "##$RC[1][3]=") real(x.RC[1][3], 0.0, 1e7);
    else if (key == "##$RC[2][3]=") real(x.RC[2][3], 0.0, 1e7);
    else if (key == "##$MU=") integer(x.MU, 0, 1);
    else if (key == "##$NCONFIG=") integer(x.NCONFIG, 2, 3);
    else if (key == "##$PVEC2=") digits(x.PVEC2);
    else if (key == "##$PVEC3=") digits(x.PVEC3);
    else if (key == "##$POP[1]=") real(x.POP[1], 0.0, 1.0);
    else if (key == "##$POP[2]=") real(x.POP[2], 0.0, 1.0);
    else if (key == "##$POP[3]=") real(x.POP[3], 0.0, 1.0);
  }
}

} // namespace

std::string spin_file_text(const Workspace& ws)
{
  const SpinModel& m = ws.sim;
  const SpinSystem& s = m.system();

  std::string t = "#";
  bool any_option = false;
  for (const OptionSlot& o : m.options) {
    if (o.name.size() <= 1) continue;
    t += c_format(" %s=%s\n", o.name.c_str(), o.value.c_str());
    any_option = true;
  }
  // Each pair ends its own line; without one the "#" line must still end before the blank line,
  // or the title would be read as options.
  if (!any_option) t += "\n";

  t += "\n";
  t += ws.data.Title.empty() ? std::string("NUMMRIT spin system file generated by Veltrosan\n")
                             : c_format("%s\n", ws.data.Title.c_str());
  t += "\n";

  t += species_line(s.groups[1]);
  const SpinGroup* previous = &s.groups[1];
  for (int g = 1; g <= max_groups; ++g) {
    const SpinGroup& grp = s.groups[g];
    if (!grp.used()) continue;
    // A new block also where only the spin changes: a block carries one spin for its groups.
    if (g > 1 && (grp.species != previous->species || grp.spin != previous->spin)) t += "\n" + species_line(grp);
    t += c_format("%s  %f  name=%s\n", grp.label.c_str(), grp.shift, grp.name.c_str());
    previous = &grp;
  }

  t += "\n\n";
  for (int a = 1; a <= max_groups; ++a)
    for (int b = 1; b <= max_groups; ++b)
      if (std::abs(s.J[a][b]) > absent_coupling_hz) {
        const std::string token = pair_token('j', s, a, b);
        t += c_format(token[1] == '(' ? "%s  %lf\n" : "%s   %lf\n", token.c_str(), s.J[a][b]);
      }
  for (int a = 1; a <= max_groups; ++a)
    for (int b = a; b <= max_groups; ++b)
      if (std::abs(s.D[a][b]) > absent_coupling_hz) {
        const std::string token = pair_token('d', s, a, b);
        t += c_format(token[1] == '(' ? "%s  %lf\n" : "%s   %lf\n", token.c_str(), s.D[a][b]);
      }

  t += "\n";
  for (int g = 1; g <= max_groups; ++g) {
    if (!s.groups[g].vary) continue;
    if (has_unique_name(s, g)) {
      t += c_format("v(%s)\n", s.groups[g].name.c_str());
    } else {
      // The one-digit form reaches groups 1 to 9 only.
      t += g <= 9 ? c_format("%d\n", g) : c_format("v%d\n", g);
    }
  }
  for (int a = 1; a <= max_groups; ++a)
    for (int b = 1; b <= max_groups; ++b)
      if (s.vary_J[a][b]) t += pair_token('j', s, a, b) + "\n";
  for (int a = 1; a <= max_groups; ++a)
    for (int b = a; b <= max_groups; ++b)
      if (s.vary_D[a][b]) t += pair_token('d', s, a, b) + "\n";

  if (ws.data.SimMode == 3) t += exchange_text(m.exchange);
  t += "\n";
  return t;
}

int write_spins(Workspace& ws, const std::filesystem::path& path)
{
  if (ws.sim.trace) ws.platform.message(Icon::none, "write_spins(): \n   writing " + path.string());
  if (!write_file_atomically(path, spin_file_text(ws))) {
    ws.platform.message(Icon::error, "Cannot open spin system file for writing");
    return 0;
  }
  if (ws.data.SimMode == 3) write_exchange_inputs(ws);
  return 1;
}

int write_working_spins(Workspace& ws)
{
  const auto path = ws.work_dir / "spin_system";
  // Before anything has been entered or read, the model is no one's system: a file written by
  // hand or left by an earlier session is worth more than an empty one.
  if (holds_no_system(ws.sim) && spin_file_has_groups(path)) return 1;
  return write_spins(ws, path);
}

bool spin_file_has_groups(const std::filesystem::path& path)
{
  CutLineReader in(path, sim_line_chars);
  if (!in.is_open()) return false;
  SpinFileParse p;
  const SpinFileParse::Stop stop = p.read_sections(in);
  return p.n > 0 || stop.limit != nullptr;
}

void write_exchange_inputs(Workspace& ws)
{
  write_exchange_files(ws);
}

int read_spin_system(Workspace& ws, const std::filesystem::path& path, int clear, int build_map)
{
  SimReport out(ws);
  if (!out.is_open()) {
    ws.platform.message(Icon::error, "Cannot open output file for writing");
    return -1;
  }
  out.printf("\n\n***  Reading spin system from: %s  ***\n", path.c_str());
  CutLineReader in(path, sim_line_chars);
  if (!in.is_open()) {
    out.printf("\n***  Error: cannot open %s  ***\n", path.c_str());
    return -1;
  }

  SpinModel& m = ws.sim;
  SpinFileParse p;
  if (!clear) {
    const SpinSystem& old = m.system();
    for (int g = 1; g <= max_groups; ++g) p.sys.groups[g].vary = old.groups[g].vary;
    p.sys.vary_J = old.vary_J;
    p.sys.vary_D = old.vary_D;
    p.options = m.options;
    p.next_option = 0;
    for (std::size_t k = 0; k < p.options.size(); ++k)
      if (!p.options[k].name.empty()) p.next_option = k + 1;
  }

  const SpinFileParse::Stop stop = p.read_sections(in);
  if (stop.limit) {
    // The model stays as it was.
    const std::string text = overflow_text(*stop.limit, path, stop.line_number, stop.line);
    out.printf("\n***  Error: %s  ***\n", text.c_str());
    ws.platform.message(Icon::error, text);
    return -1;
  }
  // Slots past the groups read are empty, and their vary flags with them.
  for (int g = p.n + 1; g <= max_groups; ++g) {
    p.sys.groups[g] = SpinGroup{};
    for (int k = 1; k <= max_groups; ++k) {
      p.sys.vary_J[g][k] = p.sys.vary_J[k][g] = 0;
      p.sys.vary_D[g][k] = p.sys.vary_D[k][g] = 0;
    }
  }

  ExchangeParams exchange = m.exchange;
  if (ws.data.SimMode == 3) {
    in.rewind();
    read_exchange_keys(in, exchange);
  }

  m.system() = p.sys;
  m.options = p.options;
  if (p.title) {
    m.title = *p.title;
    if (!ws.data.SpecRe.present()) ws.data.Title = m.title;
  }
  m.exchange = exchange;
  m.param_count = count_varied(m.system());
  if (build_map) m.map = p.map;

  if (ws.data.SimMode == 3) (void)write_spins(ws, path);
  return 0;
}

} // namespace vt
