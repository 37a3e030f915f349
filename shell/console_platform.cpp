/*
 * Implements the console side of the platform interface: messages, questions and status lines are
 * printed as prefixed text to one stream, questions take a fixed yes/no answer, and dialogs return
 * their initial value or nothing. External programs are started without a shell through
 * posix_spawnp. The progress bar is used only on a terminal, and progress_fill_ records between
 * calls whether a bar line is open, so a bar ends only when its counter reaches total or a call
 * comes with no total.
 */
#include "shell/console_platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vt {

// fileno is only called for a non-null stream; set_progress_bar can change this choice later.
ConsolePlatform::ConsolePlatform(bool answer_yes, std::FILE* out)
  : answer_yes_(answer_yes), out_(out), progress_bar_(out != nullptr && isatty(fileno(out)) == 1)
{
}

void ConsolePlatform::progress_2d(std::string_view stage, int counter, int total)
{
  if (!progress_bar_) return;
  constexpr int width = 30;
  // Without a total the stage is printed as a plain line, after ending any open bar line so the
  // bar is not overwritten.
  if (total <= 0) {
    if (progress_fill_ >= 0) std::fputc('\n', out_);
    std::fprintf(out_, "%.*s\n", static_cast<int>(stage.size()), stage.data());
    progress_fill_ = -1;
    return;
  }
  // The counter is clamped to 0..total and multiplied in long long so counter * 30 cannot
  // overflow; counter 50 of total 200 gives 50 * 30 / 200 = 7 '#'.
  const int fill = static_cast<int>(static_cast<long long>(std::clamp(counter, 0, total)) * width / total);
  // Redrawn when the bar grows and at both ends, not for every row.
  if (fill != progress_fill_ || counter <= 1 || counter >= total) {
    // The carriage return redraws the bar in place, and padding the stage to 36 columns keeps the
    // brackets in one spot.
    std::fprintf(out_, "\r%-36.*s [%s%s]", static_cast<int>(stage.size()), stage.data(), std::string(fill, '#').c_str(),
                 std::string(width - fill, ' ').c_str());
    progress_fill_ = fill;
  }
  // Finishing moves to a new line and resets the fill, so the next stage starts a fresh bar.
  if (counter >= total) {
    std::fputc('\n', out_);
    progress_fill_ = -1;
  }
  std::fflush(out_);
}

std::string ConsolePlatform::format_message(Icon icon, std::string_view text)
{
  const char* kind = "message";
  switch (icon) {
    case Icon::error: kind = "error"; break;
    case Icon::warning: kind = "warning"; break;
    case Icon::information: kind = "info"; break;
    case Icon::none: break;
  }
  std::string out = std::string(kind) + ": ";
  // Continuation lines are indented so a multi-line box stays one readable message.
  for (char c : text) {
    out += c;
    // For example, text "a", newline, "b" with Icon::error gives "error: a" followed by an
    // indented "  b".
    if (c == '\n') out += "  ";
  }
  return out;
}

void ConsolePlatform::message(Icon icon, std::string_view text)
{
  std::fprintf(out_, "%s\n", format_message(icon, text).c_str());
}

bool ConsolePlatform::ask_ok_cancel(std::string_view text)
{
  // The fixed answer is printed next to the question, so the output shows how each one was
  // decided.
  std::fprintf(out_, "question: %.*s -> %s\n", static_cast<int>(text.size()), text.data(), answer_yes_ ? "OK" : "Cancel");
  return answer_yes_;
}

bool ConsolePlatform::ask_yes_no(std::string_view text)
{
  std::fprintf(out_, "question: %.*s -> %s\n", static_cast<int>(text.size()), text.data(), answer_yes_ ? "Yes" : "No");
  return answer_yes_;
}

void ConsolePlatform::status(std::string_view text)
{
  last_status_ = text;
  std::fprintf(out_, "status: %.*s\n", static_cast<int>(text.size()), text.data());
}

std::optional<std::string> ConsolePlatform::prompt_value(std::string_view, std::string_view, std::string_view initial)
{
  return std::string(initial);
}

std::optional<std::string> ConsolePlatform::choose_file(const FileChoice&)
{
  return std::nullopt;
}

void ConsolePlatform::show_text_file(const std::filesystem::path& path)
{
  std::fprintf(out_, "file: %s\n", path.c_str());
}

int ConsolePlatform::run_program(const ProgramRun& run)
{
  if (run.argv.empty() || run.argv.front().empty()) return -1;
  // The redirections name files as the caller sees them, whatever folder the program starts in.
  std::error_code ec;
  const std::string in = run.stdin_file.empty() ? std::string() : std::filesystem::absolute(run.stdin_file, ec).string();
  const std::string out = run.stdout_file.empty() ? std::string() : std::filesystem::absolute(run.stdout_file, ec).string();
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  bool ok = true;
  // Any failed file action clears ok and the spawn is skipped; standard output is created or
  // truncated with mode 0644.
  if (!in.empty()) ok &= ::posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0) == 0;
  if (!out.empty()) ok &= ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) == 0;
  if (!run.working_dir.empty()) ok &= ::posix_spawn_file_actions_addchdir_np(&actions, run.working_dir.c_str()) == 0;
  std::vector<char*> args;
  for (const auto& a : run.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // No shell: each argument reaches the program as it stands. A program that cannot be started,
  // or a redirection that cannot be opened, is reported here rather than as an exit status.
  const int spawned = ok ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) : -1;
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A wait interrupted by a signal is retried, and any other error gives -1.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // Only a normal exit returns its status; a child ended by a signal gives -1, the same as a
  // failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vt
