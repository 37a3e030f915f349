/*
 * Interprets lines of the command window. A line is split into at most three tokens, and the first
 * is looked up in a fixed table of words. Any parameter the word carries is stored in F2Proc or in
 * the experiment number, and then its request code is sent through the router. Parameter words
 * have code 0, so they change settings without sending anything. read_experiment serves the read
 * request: it finds the sibling experiment folder, switches between 1D and 2D to match fid or ser,
 * and reloads and redraws.
 */
#include "shell/command_line.h"

#include "core/open_data_set.h"
#include "core/spectrum_ops.h"
#include "core/text_file.h"
#include "core/workspace.h"
#include "proc1d/transform.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace vt {
namespace {

// The array size must equal the number of entries. Several words are aliases of one request.
// re/read both set the experiment number and send a request.
constexpr std::array<CommandWord, 50> words = {{
  {"ft", request::ft, CommandParameter::none},
  {"ef", request::em_ft, CommandParameter::none},
  {"efp", request::em_ft_pk, CommandParameter::none},
  {"wft", request::em_ft_pk, CommandParameter::none},
  {"gf", request::gm_ft, CommandParameter::none},
  {"gfp", request::gm_ft_pk, CommandParameter::none},
  {"pk", request::phase_last, CommandParameter::none},
  {"lpf", request::lp_forward, CommandParameter::none},
  {"lpb", request::lp_backward, CommandParameter::none},
  {"abs", request::baseline_least_squares, CommandParameter::none},
  {"fabs", request::baseline_fully_automatic, CommandParameter::none},
  {"apk", request::auto_phase, CommandParameter::none},
  {"rev", request::reverse, CommandParameter::none},
  {"hw", request::hogwash, CommandParameter::none},
  {"hogwash", request::hogwash, CommandParameter::none},
  {"trafft", request::traf_ft, CommandParameter::none},
  {"em", request::em, CommandParameter::none},
  {"gm", request::gm, CommandParameter::none},
  {"traf", request::traf, CommandParameter::none},
  {"trafs", request::trafs, CommandParameter::none},
  {"edp", request::edit_processing, CommandParameter::none},
  {"edproc", request::edit_processing, CommandParameter::none},
  {"edhw", request::edit_hogwash, CommandParameter::none},
  {"edshifts", request::edit_shifts, CommandParameter::none},
  {"edj", request::edit_j, CommandParameter::none},
  {"edd", request::edit_d, CommandParameter::none},
  {"edsim", request::edit_simulation, CommandParameter::none},
  {"eddnmr", request::edit_dnmr, CommandParameter::none},
  {"edmch", request::edit_mechanism, CommandParameter::none},
  {"sim", request::run_nummrit, CommandParameter::none},
  {"dnmr", request::run_dnmr, CommandParameter::none},
  {"mexico", request::run_mexico, CommandParameter::none},
  {"open", request::open, CommandParameter::none},
  {"re", request::read_experiment, CommandParameter::experiment},
  {"read", request::read_experiment, CommandParameter::experiment},
  {"xwinnmr", request::format_bruker, CommandParameter::none},
  {"uxnmr", request::format_bruker, CommandParameter::none},
  {"bruker", request::format_bruker, CommandParameter::none},
  {"vnmr", request::format_varian, CommandParameter::none},
  {"varian", request::format_varian, CommandParameter::none},
  {"jdf", request::format_jeol_delta, CommandParameter::none},
  {"lb", 0, CommandParameter::lb},
  {"gb", 0, CommandParameter::gb},
  {"size", 0, CommandParameter::size},
  {"si", 0, CommandParameter::size},
  {"fn", 0, CommandParameter::size},
  {"ph0", 0, CommandParameter::phc0},
  {"phc0", 0, CommandParameter::phc0},
  {"ph1", 0, CommandParameter::phc1},
  {"phc1", 0, CommandParameter::phc1},
}};

// "%f": the longest leading number of the token. Infinities and NaN would poison every later
// transform, so they count as no number at all.
std::optional<float> decode_float(const std::string& token)
{
  // strtof skips leading white space and stops at the first character that is not part of a
  // number. So "2.5Hz" gives 2.5, while "abc" and an overflowing "1e999" (infinite) give nullopt.
  if (token.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(token.c_str(), &end);
  if (end == token.c_str() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "%d": the leading decimal integer of the token, saturated to the 32-bit range.
std::optional<std::int32_t> decode_int(const std::string& token)
{
  // For example, "12abc" gives 12 and "99999999999" gives INT32_MAX.
  if (token.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(token.c_str(), &end, 10);
  if (end == token.c_str()) return std::nullopt;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

void set_parameter(Workspace& ws, CommandParameter parameter, const std::string& argument)
{
  auto& proc = ws.data.F2Proc;
  switch (parameter) {
    case CommandParameter::lb:
      // An argument that does not decode leaves the current value unchanged.
      if (auto v = decode_float(argument)) proc.LB = *v;
      break;
    case CommandParameter::gb:
      if (auto v = decode_float(argument)) proc.GB = *v;
      break;
    case CommandParameter::phc0:
      if (auto v = decode_float(argument)) proc.PHC0 = *v;
      break;
    case CommandParameter::phc1:
      if (auto v = decode_float(argument)) proc.PHC1 = *v;
      break;
    case CommandParameter::size:
      if (auto v = decode_int(argument)) proc.SI = *v;
      // Runs even when no integer was decoded, so a bare "si" re-rounds the existing SI.
      proc.SI = transform_size(proc.SI);
      break;
    case CommandParameter::experiment:
      if (auto v = decode_int(argument)) ws.data.experiment_number = *v;
      break;
    case CommandParameter::none: break;
  }
}

// Tests only that the path opens as a regular file; the handle is closed at once.
bool file_opens(const std::filesystem::path& path)
{
  std::FILE* f = open_regular_file(path);
  if (!f) return false;
  std::fclose(f);
  return true;
}

} // namespace

std::span<const CommandWord> command_words()
{
  return words;
}

const CommandWord* find_command_word(std::string_view word)
{
  // A linear, case-sensitive search of exact words, returning the first entry that matches.
  for (const auto& w : words)
    if (w.word == word) return &w;
  return nullptr;
}

std::vector<std::string> command_tokens(std::string_view line)
{
  // The line is cut before splitting, so text past 259 characters never yields tokens.
  line = line.substr(0, command_line_limit);
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (tokens.size() < 3) {
    pos = line.find_first_not_of(command_delimiters, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = line.find_first_of(command_delimiters, pos);
    if (end == std::string_view::npos) end = line.size();
    // A token longer than 79 characters is cut, but pos moves to its real end, so the rest is
    // skipped rather than becoming a new token. For example, "lb=0.3" gives "lb" and "0.3".
    tokens.emplace_back(line.substr(pos, std::min(end - pos, command_token_limit)));
    pos = end;
  }
  return tokens;
}

CommandOutcome apply_command_line(Router& router, std::string_view line)
{
  CommandOutcome outcome;
  const auto tokens = command_tokens(line);
  if (tokens.empty()) {
    outcome.empty = true;
    return outcome;
  }
  // A missing argument is the empty string, which every decoder rejects.
  const std::string argument = tokens.size() > 1 ? tokens[1] : std::string();
  const CommandWord* word = find_command_word(tokens[0]);
  if (!word) {
    outcome.code = request::unknown_command;
  } else {
    set_parameter(router.workspace(), word->parameter, argument);
    outcome.code = word->code;
  }
  // Only nonzero codes are sent. For parameter words, status stays done.
  if (outcome.code != 0) outcome.status = router.send(Message::LWIDCMDmsg, outcome.code);
  return outcome;
}

void read_experiment(Workspace& ws)
{
  auto& d = ws.data;
  // DataDir ends with '/': drop its last folder, keep the one above with its '/'.
  std::string parent = d.DataDir;
  // For example, a DataDir of "/data/sample/1/" with experiment 5 gives "/data/sample/5/". With no
  // slash at all, the result is just "5/".
  if (parent.empty()) return;
  if (parent.back() == '/') parent.pop_back();
  const auto slash = parent.find_last_of('/');
  parent = slash == std::string::npos ? std::string() : parent.substr(0, slash + 1);
  const std::string dir = parent + std::to_string(d.experiment_number) + "/";

  std::string name;
  // fid is tried before ser, and the program mode is switched to match the file found.
  if (file_opens(dir + "fid")) {
    name = "fid";
    if (d.ProgramMode == 1) set_1d_mode(ws);
  } else if (file_opens(dir + "ser")) {
    name = "ser";
    if (d.ProgramMode == 0) set_2d_mode(ws);
  } else {
    // With neither file, the data set, peaks and display are left as they were.
    return;
  }
  d.DataDir = dir;
  d.DataPath = dir + name;
  d.DataFileName = name;
  d.Title.clear();
  // The work buffer, peaks and integrals belong to the experiment that was shown before.
  ws.proc.keep_fid = false;
  ws.peaks.clear();
  ws.integrals.clear();

  // Loading happens after the paths have been replaced, so a failed load is reported but the new
  // paths stay set and the display is still refreshed.
  if (d.ProgramMode == 0) {
    if (!load_1d(ws)) ws.platform.message(Icon::error, "Could not load selected data set");
  } else {
    if (!load_2d(ws)) ws.platform.message(Icon::error, "Could not load selected 2D data set");
  }
  ws.platform.set_document_title(document_title(ws));

  auto& v = ws.display;
  v.PlotLeftHz = d.F2LeftHz;
  // The plotted span is SW times SF in 1D and SW times SFO1 in 2D, measured down from the left
  // edge.
  v.PlotRightHz = d.F2LeftHz - d.F2Data.SW * (d.ProgramMode == 0 ? d.F2Data.SF : d.F2Data.SFO1);
  v.CursorCount = 0;
  v.RedrawRescale = 1;
  if (d.ProgramMode == 0) update_scale(ws);
  ws.platform.redraw();
}

} // namespace vt
