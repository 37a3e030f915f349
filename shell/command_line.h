#pragma once

#include "shell/router.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct Workspace;

// What a command word does besides (or instead of) sending its request.
enum class CommandParameter {
  none,        // an action: only the request is sent
  lb,          // F2Proc.LB <- "%f"
  gb,          // F2Proc.GB <- "%f"
  size,        // F2Proc.SI <- "%d", rounded up to a transform size
  phc0,        // F2Proc.PHC0 <- "%f"
  phc1,        // F2Proc.PHC1 <- "%f"
  experiment,  // experiment number <- "%d", then the request
};

struct CommandWord {
  std::string_view word;
  int code;  // LWIDCMDmsg request code; 0 for the parameter words, which send none
  CommandParameter parameter;
};

// The command words in matching order (exact, case-sensitive; the first match wins).
std::span<const CommandWord> command_words();
const CommandWord* find_command_word(std::string_view word);

// Tokens are split at any run of these characters.
inline constexpr std::string_view command_delimiters = "= \t:;,";
// A longer line is cut to line_limit characters and a longer token to token_limit characters
// before anything is decoded, as the fixed buffers of the command window would hold them.
inline constexpr std::size_t command_line_limit = 259;
inline constexpr std::size_t command_token_limit = 79;

// The command word and up to two arguments (the second is read but used by no word).
std::vector<std::string> command_tokens(std::string_view line);

struct CommandOutcome {
  bool empty = false;      // no word on the line: nothing happened
  int code = 0;            // request sent to the main window, 0 when none
  RunStatus status = RunStatus::done;
};

// One line of the command window: a parameter word changes F2Proc at once (nothing is processed
// or redrawn); any other word is sent as its LWIDCMDmsg request, an unknown one as 9999.
CommandOutcome apply_command_line(Router& router, std::string_view line);

// Request 301: loads experiment ws.data.experiment_number of the same sample (the folder beside
// the current DataDir), as fid in 1D or ser in 2D; nothing happens when the folder holds neither.
void read_experiment(Workspace& ws);

} // namespace vt
