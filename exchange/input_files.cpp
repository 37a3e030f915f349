/*
 * Turns the DNMR3 input file and the MEXICO mechanism file into a Job: an ExchangeSystem, a
 * frequency grid, a title and, for mechanism files, an output folder. Both parsers first split the
 * text into lines (trailing '\r' dropped) and split lines into tokens at spaces and tabs, reading
 * numbers with from_chars so the locale never matters. The DNMR3 parser reads its header line and
 * an optional multiplicity line and title, then reads every later value from one token stream
 * whatever the line breaks. The mechanism parser scans keyed grid lines up to a '#' line holding
 * "path", then reads non-comment lines one non-blank line at a time. Both report the first problem
 * through error and nullopt, and they pass the finished system to check_system.
 */
#include "exchange/input_files.h"

#include <charconv>
#include <cmath>
#include <numeric>
#include <vector>

namespace vt::exchange {
namespace {

// The views point into text, so text must outlive them; empty text gives no lines, a final '\n'
// adds no empty last line, and empty lines inside the text are kept, e.g. "a\r\n\nb\n" gives "a",
// "", "b".
std::vector<std::string_view> lines_of(std::string_view text)
{
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Only spaces and tabs separate tokens, so other white space stays inside a token; a line of
// separators gives no tokens.
std::vector<std::string_view> tokens_of(std::string_view line)
{
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Numbers in the C notation whatever the locale.
std::optional<double> number(std::string_view t)
{
  // from_chars does not accept a leading '+', so one is removed here: "+2.5" reads as 2.5.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole token must be used, so "1.5x" fails, and from_chars accepts "inf" and "nan", which
  // the finiteness test then refuses.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A whole number of moderate size: anything larger is no count, index or size here, and must not
// reach the conversion to int.
std::optional<int> whole(std::optional<double> v)
{
  // A missing value passes through as nullopt; 3.0 gives 3, 2.5 and 2e9 give nullopt.
  if (!v || *v != std::trunc(*v) || std::fabs(*v) > 1e9) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<int> integer(std::string_view t)
{
  return whole(number(t));
}

// The numbers after the title, read in order whatever the line breaks.
class NumberStream {
public:
  // Holds views of the tokens on every line from `from` to the end, so the lines must outlive the
  // stream.
  NumberStream(const std::vector<std::string_view>& lines, std::size_t from)
  {
    for (std::size_t k = from; k < lines.size(); ++k)
      for (auto t : tokens_of(lines[k])) tokens_.push_back(t);
  }
  // A token is used up even when it is not a number, and the caller cannot tell the end of the
  // input from a bad token.
  std::optional<double> real()
  {
    if (next_ >= tokens_.size()) return std::nullopt;
    return number(tokens_[next_++]);
  }
  // Gives the raw token, for markers compared as text.
  std::optional<std::string_view> word()
  {
    if (next_ >= tokens_.size()) return std::nullopt;
    return tokens_[next_++];
  }

private:
  std::vector<std::string_view> tokens_;
  std::size_t next_ = 0;
};

bool grid_sound(const FrequencyGrid& g, std::string& error)
{
  // Point counts run from 2 to 2^24, and at(k) divides by points - 1.
  if (g.points < 2 || g.points > (1 << 24)) {
    error = "the spectrum size must be 2 to 16777216 points";
    return false;
  }
  // Written as a negation so that a NaN width fails too.
  if (!(g.width_hz > 0.0)) {
    error = "the spectral width must be greater than 0";
    return false;
  }
  return true;
}

std::optional<Job> fail(std::string& error, std::string text)
{
  error = std::move(text);
  return std::nullopt;
}

} // namespace

std::optional<Job> parse_dnmr3_input(std::string_view text, std::string& error)
{
  const auto lines = lines_of(text);
  if (lines.empty()) return fail(error, "the input is empty");
  const auto head = tokens_of(lines[0]);
  // Only the first five tokens are read, so the trailing "0" of the header is not checked.
  if (head.size() < 5 || head[0] != "0001") return fail(error, "the first line must read \"0001 a NCONFIG MU d 0\"");
  const auto a = integer(head[1]), nconfig = integer(head[2]), mu = integer(head[3]), d = integer(head[4]);
  if (!a || !nconfig || !mu || !d) return fail(error, "the first line holds a value that is not a whole number");
  if (*d < 1 || *d > 6) return fail(error, "the groups per configuration must be 1 to 6");
  if (*a < 1 || *a > max_spins)
    return fail(error, "at most " + std::to_string(max_spins) + " nuclei per configuration can be simulated");
  if (*nconfig < 1 || *nconfig > 3) return fail(error, "the configurations must be 1 to 3");
  if (*mu != 0 && *mu != 1) return fail(error, "MU must be 0 or 1");

  std::size_t line = 1;
  // When d equals a there is no multiplicity line, and every group is one nucleus.
  std::vector<int> size(static_cast<std::size_t>(*d), 1);
  if (*d != *a) {
    if (line >= lines.size()) return fail(error, "the multiplicity line is missing");
    const auto t = tokens_of(lines[line++]);
    if (t.size() < size.size()) return fail(error, "the multiplicity line needs one value per group");
    for (std::size_t g = 0; g < size.size(); ++g) {
      const auto m = integer(t[g]);
      if (!m || *m < 1) return fail(error, "a multiplicity must be a whole number of at least 1");
      size[g] = *m;
    }
  }
  // For example a = 3 and d = 2 need a line like "2 1".
  if (std::accumulate(size.begin(), size.end(), 0) != *a)
    return fail(error, "the multiplicities do not add up to the number of nuclei");
  Job job;
  // When the input ends here, the title stays empty and the first shift read then fails.
  if (line < lines.size()) job.title = std::string(lines[line++]);

  NumberStream in(lines, line);
  // With mutual exchange (MU 1) only one configuration is described, and NCONFIG - 1 permutation
  // vectors follow its couplings.
  const int blocks = *mu == 1 ? 1 : *nconfig;
  const std::size_t groups = static_cast<std::size_t>(*d);
  std::vector<std::vector<double>> shifts(static_cast<std::size_t>(blocks), std::vector<double>(groups));
  std::vector<std::vector<std::vector<double>>> j(static_cast<std::size_t>(blocks),
                                                  std::vector<std::vector<double>>(groups, std::vector<double>(groups, 0.0)));
  for (std::size_t c = 0; c < shifts.size(); ++c) {
    for (auto& s : shifts[c]) {
      const auto v = in.real();
      if (!v) return fail(error, "a shift is missing or not a number");
      s = *v;
    }
    // Upper-triangle order, e.g. for three groups: J12, J13, J23; each value is stored at both
    // [g][h] and [h][g].
    for (std::size_t g = 0; g + 1 < groups; ++g)
      for (std::size_t h = g + 1; h < groups; ++h) {
        const auto v = in.real();
        if (!v) return fail(error, "a coupling is missing or not a number");
        j[c][g][h] = j[c][h][g] = *v;
      }
  }
  std::vector<std::vector<int>> perms;
  if (*mu == 1)
    for (int c = 2; c <= *nconfig; ++c) {
      std::vector<int> p(groups);
      for (auto& x : p) {
        const auto v = whole(in.real());
        if (!v) return fail(error, "a permutation vector is missing or not whole numbers");
        // The file numbers groups from 1 and the code from 0, so "2 1" becomes {1, 0}.
        x = *v - 1;
      }
      perms.push_back(p);
    }
  const auto m1 = in.word(), m2 = in.word();
  // Compared as text, so "1" or "1.0" does not stand for "01".
  if (!m1 || !m2 || *m1 != "01" || *m2 != "01") return fail(error, "the line \"01 01 first width SI\" is missing");
  const auto first = in.real(), width = in.real();
  const auto si = whole(in.real());
  if (!first || !width || !si) return fail(error, "the line \"01 01 first width SI\" does not read");
  job.grid = {*first, *width, *si};
  if (!grid_sound(job.grid, error)) return std::nullopt;

  // MU 1 keeps its single configuration at population 1. MU 0 reads one value per configuration
  // and scales the values to a sum of 1, e.g. 3 and 1 become 0.75 and 0.25.
  std::vector<double> pop(static_cast<std::size_t>(blocks), 1.0);
  if (*mu == 0) {
    for (auto& p : pop) {
      const auto v = in.real();
      if (!v || *v < 0.0) return fail(error, "a population is missing or negative");
      p = *v;
    }
    const double sum = std::accumulate(pop.begin(), pop.end(), 0.0);
    if (!(sum > 0.0)) return fail(error, "the populations add up to 0");
    for (auto& p : pop) p /= sum;
  }
  const auto t2 = in.real();
  if (!t2 || !(*t2 > 0.0)) return fail(error, "T2 must be greater than 0");
  // For example T2 = 0.5 s gives r2 = 2 per second.
  job.system.r2 = 1.0 / *t2;

  ExchangeSystem& sys = job.system;
  sys.spins = *a;
  for (int c = 0; c < blocks; ++c)
    sys.configs.push_back(configuration_of_groups(size, shifts[static_cast<std::size_t>(c)], j[static_cast<std::size_t>(c)],
                                                  pop[static_cast<std::size_t>(c)]));
  if (*mu == 1) {
    const auto k = in.real();
    if (!k || *k < 0.0) return fail(error, "the rate constant is missing or negative");
    for (const auto& p : perms) {
      // The group permutation is expanded into nuclei. Each transfer runs from configuration 0 to
      // itself, all with the same rate k.
      const auto map = spin_map_of_group_map(size, p);
      if (map.empty()) return fail(error, "a permutation vector is not a permutation of groups of equal size");
      sys.transfers.push_back({0, 0, *k, map});
    }
  } else {
    std::vector<int> identity(static_cast<std::size_t>(*a));
    std::iota(identity.begin(), identity.end(), 0);
    // Rates are read in the order K(1,2), K(1,3), K(2,3), and pairs naming a configuration beyond
    // NCONFIG are skipped without reading, so NCONFIG 2 reads only K(1,2).
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pr : pairs) {
      if (pr[1] >= *nconfig) continue;
      const auto k = in.real();
      if (!k || *k < 0.0) return fail(error, "a rate constant is missing or negative");
      // A zero rate adds no process, so its populations are not checked either.
      if (*k == 0.0) continue;
      const double pi = pop[static_cast<std::size_t>(pr[0])], pj = pop[static_cast<std::size_t>(pr[1])];
      if (!(pi > 0.0) || !(pj > 0.0)) return fail(error, "configurations that exchange need populations greater than 0");
      // Detailed balance: the reverse rate keeps the populations at equilibrium.
      sys.transfers.push_back({pr[0], pr[1], *k, identity});
      // For example k = 10 with populations 0.75 and 0.25 gives a reverse rate of 30, and then
      // 0.75 * 10 = 0.25 * 30.
      sys.transfers.push_back({pr[1], pr[0], *k * pi / pj, identity});
    }
  }
  // Any problem the parser did not catch, such as a spin map that is not a permutation, is
  // reported from here.
  if (auto why = check_system(sys); !why.empty()) return fail(error, why);
  return job;
}

std::optional<Job> parse_mechanism(std::string_view text, std::string& error)
{
  const auto lines = lines_of(text);
  Job job;
  // The first line is always the title; the keys are looked for only from the second line on.
  if (!lines.empty()) job.title = std::string(lines[0]);
  std::optional<double> si, sw, sf, offset;
  std::size_t k = 1;
  // A key given twice keeps its last value. Without a '#' line holding "path", k runs to the end,
  // and either the key check or the folder check then fails.
  for (; k < lines.size(); ++k) {
    const auto t = tokens_of(lines[k]);
    if (t.size() >= 2 && t[0] == "##$SI=") si = number(t[1]);
    else if (t.size() >= 2 && t[0] == "##$SW_p=") sw = number(t[1]);
    else if (t.size() >= 2 && t[0] == "##$SF=") sf = number(t[1]);
    else if (t.size() >= 2 && t[0] == "##$OFFSET=") offset = number(t[1]);
    else if (!lines[k].empty() && lines[k][0] == '#' && lines[k].find("path") != std::string_view::npos) break;
  }
  if (!si || !sw || !sf || !offset) return fail(error, "the keys ##$SI=, ##$SW_p=, ##$SF= and ##$OFFSET= are needed");
  const auto points = whole(si);
  if (!points) return fail(error, "##$SI= must be a whole number");
  // OFFSET times SF gives the first frequency and SW_p is the width itself, e.g. OFFSET 10 and SF
  // 400 give 4000 Hz.
  job.grid = {*offset * *sf, *sw, *points};
  if (!grid_sound(job.grid, error)) return std::nullopt;
  // The pre-increment steps past the "path" line, so the folder is the line after it.
  if (++k >= lines.size()) return fail(error, "the output folder line is missing");
  job.output_folder = std::string(lines[k++]);

  // From here on: comment lines start with '#', everything else is read in order.
  std::vector<std::string_view> body;
  // Blank lines stay in the body, but next_line steps over any line without tokens.
  for (; k < lines.size(); ++k)
    if (lines[k].empty() || lines[k][0] != '#') body.push_back(lines[k]);
  std::size_t b = 0;
  auto next_line = [&]() -> std::optional<std::vector<std::string_view>> {
    while (b < body.size()) {
      auto t = tokens_of(body[b++]);
      if (!t.empty()) return t;
    }
    return std::nullopt;
  };
  const auto counts = next_line();
  // The second value (the exchange count) is required but never used.
  if (!counts || counts->size() < 3) return fail(error, "the site line \"sites exchanges ratio\" is missing");
  const auto sites = integer((*counts)[0]);
  const auto ratio = number((*counts)[2]);
  if (!sites || *sites < 1 || *sites > 3) return fail(error, "the sites must be 1 to 3");
  if (!ratio || !(*ratio > 0.0)) return fail(error, "the population ratio must be greater than 0");

  ExchangeSystem& sys = job.system;
  std::vector<std::vector<int>> perm;
  std::vector<double> rates;
  for (int s = 0; s < *sites; ++s) {
    const auto letters = next_line();
    if (!letters) return fail(error, "a site's spin system is missing");
    // The nucleus count is the length of the first token, e.g. "ABC" gives 3.
    const int d = static_cast<int>((*letters)[0].size());
    if ((*letters)[0] == "invalid" || d < 1 || d > max_spins)
      return fail(error, "a site must have 1 to " + std::to_string(max_spins) + " nuclei");
    if (s == 0) sys.spins = d;
    else if (d != sys.spins) return fail(error, "every site must have the same number of nuclei");
    const auto p = next_line();
    if (!p || p->size() < static_cast<std::size_t>(d)) return fail(error, "a site's permutation is missing");
    std::vector<int> map;
    for (int i = 0; i < d; ++i) {
      const auto v = integer((*p)[static_cast<std::size_t>(i)]);
      // Only the range of each entry is checked here. Any repeat makes the derived spin maps fail
      // in check_system, provided a transfer is built.
      if (!v || *v < 0 || *v >= d) return fail(error, "a permutation holds a value outside 0 to d - 1");
      map.push_back(*v);
    }
    perm.push_back(map);
    const auto r = next_line();
    if (!r || r->size() < static_cast<std::size_t>(d)) return fail(error, "a site's relaxation rates are missing");
    // Rates from every site are pooled and later averaged into one r2.
    for (int i = 0; i < d; ++i) {
      const auto v = number((*r)[static_cast<std::size_t>(i)]);
      if (!v || !(*v > 0.0)) return fail(error, "relaxation rates must be greater than 0");
      rates.push_back(*v);
    }
    Configuration c;
    c.shift_hz.assign(static_cast<std::size_t>(d), 0.0);
    c.j_hz.assign(static_cast<std::size_t>(d), std::vector<double>(static_cast<std::size_t>(d), 0.0));
    // Row i holds i + 1 values, the couplings to nuclei 0 to i - 1 followed by the shift of
    // nucleus i: for two nuclei the rows read "v1" and "J12 v2".
    for (int i = 0; i < d; ++i) {
      const auto row = next_line();
      if (!row || row->size() < static_cast<std::size_t>(i + 1)) return fail(error, "a site's shifts and couplings are missing");
      for (int m = 0; m <= i; ++m) {
        const auto v = number((*row)[static_cast<std::size_t>(m)]);
        if (!v) return fail(error, "a shift or coupling is not a number");
        if (m == i) c.shift_hz[static_cast<std::size_t>(i)] = *v;
        else c.j_hz[static_cast<std::size_t>(i)][static_cast<std::size_t>(m)] = c.j_hz[static_cast<std::size_t>(m)][static_cast<std::size_t>(i)] = *v;
      }
    }
    sys.configs.push_back(c);
  }
  const auto k12 = next_line();
  // Only the first token of the line is read.
  const auto rate = k12 ? number((*k12)[0]) : std::nullopt;
  if (!rate || *rate < 0.0) return fail(error, "the rate constant is missing or negative");

  // One transverse rate for every coherence: the mean of the rates given.
  sys.r2 = std::accumulate(rates.begin(), rates.end(), 0.0) / static_cast<double>(rates.size());
  // Site 1 holds the fraction 1 / (1 + ratio), site 2 ratio / (1 + ratio).
  if (*sites >= 2) {
    // For example ratio 3 gives 0.25 and 0.75. With a single site the population stays 1 and no
    // transfer is built. A third site gets population 0, so it gives no signal, and no transfer
    // reaches it.
    sys.configs[0].population = 1.0 / (1.0 + *ratio);
    sys.configs[1].population = *ratio / (1.0 + *ratio);
    for (std::size_t s = 2; s < sys.configs.size(); ++s) sys.configs[s].population = 0.0;
    // Nucleus i of site 1 is nucleus perm[1][i] of site 2 (site 1's own numbering is the identity).
    std::vector<int> forward(static_cast<std::size_t>(sys.spins)), backward(static_cast<std::size_t>(sys.spins));
    for (int i = 0; i < sys.spins; ++i) {
      // For example perm[0] = {1, 0} and perm[1] = {0, 1} give forward = {1, 0}.
      const int to = perm[1][static_cast<std::size_t>(perm[0][static_cast<std::size_t>(i)])];
      forward[static_cast<std::size_t>(i)] = to;
      // Filled in this way, backward is the inverse of forward when forward is a permutation.
      backward[static_cast<std::size_t>(to)] = i;
    }
    if (*rate > 0.0) {
      sys.transfers.push_back({0, 1, *rate, forward});
      // For example k = 6 and ratio 3 give a reverse rate of 2, and 0.25 * 6 = 0.75 * 2 keeps the
      // site populations steady.
      sys.transfers.push_back({1, 0, *rate / *ratio, backward});
    }
  }
  if (auto why = check_system(sys); !why.empty()) return fail(error, why);
  return job;
}

} // namespace vt::exchange
