#pragma once

#include "core/platform.h"

#include <cstdio>
#include <string>

namespace vt {

// The platform of the command-line driver: messages go to stderr prefixed by their kind, questions
// are answered by the policy given on the command line, nothing is drawn.
class ConsolePlatform : public Platform {
public:
  explicit ConsolePlatform(bool answer_yes = true, std::FILE* out = stderr);

  void message(Icon icon, std::string_view text) override;
  bool ask_ok_cancel(std::string_view text) override;
  bool ask_yes_no(std::string_view text) override;
  void status(std::string_view text) override;
  void status_pane(std::string_view) override {}
  std::optional<std::string> prompt_value(std::string_view title, std::string_view label,
                                          std::string_view initial) override;
  std::optional<std::string> choose_file(const FileChoice& choice) override;
  bool edit_preferences(Preferences&) override { return false; }
  void redraw() override {}
  void rescale() override {}
  // A bar redrawn in place on one line, only when the output is a terminal (a log file would
  // fill with thousands of lines).
  void progress_2d(std::string_view stage, int counter, int total) override;
  void set_progress_bar(bool on) { progress_bar_ = on; }
  void show_text_file(const std::filesystem::path& path) override;
  int run_program(const ProgramRun& run) override;
  void close_panel(Panel) override {}
  void add_recent_file(const std::string&) override {}
  void set_document_title(std::string_view) override {}

  // The status line as last set ("" before the first status).
  const std::string& last_status() const { return last_status_; }

  // Text of a message as printed: "error: …", "warning: …", "info: …", "message: …".
  static std::string format_message(Icon icon, std::string_view text);

private:
  bool answer_yes_;
  std::FILE* out_;
  std::string last_status_;
  bool progress_bar_ = false;
  int progress_fill_ = -1;  // '#' drawn on the current bar line; -1 when no bar line is open
};

} // namespace vt
