#pragma once

#include "numeric/message_sink.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

struct Preferences;

enum class Icon { none, error, warning, information };

// The modeless panels the core may ask to close.
enum class Panel { process, process_2d, interactive_phasing, integration, baseline_points, stacked_traces,
                   simulation };

struct FileChoice {
  std::string title;
  std::string filter;        // e.g. "all files (*.*)"; several separated by ";;", the first preselected
  std::string start_folder;
  bool save = false;         // a save chooser rather than an open chooser
};

struct ProgramRun {
  std::vector<std::string> argv;       // started without a shell
  std::filesystem::path working_dir;
  std::filesystem::path stdin_file;    // empty: no redirection
  std::filesystem::path stdout_file;
};

// Everything the core shows to a user or asks of one goes through this interface. Texts are
// passed exactly as users see them.
class Platform : public MessageSink {
public:
  // Modal message box.
  virtual void message(Icon icon, std::string_view text) = 0;
  virtual bool ask_ok_cancel(std::string_view text) = 0;  // true for OK
  virtual bool ask_yes_no(std::string_view text) = 0;     // true for Yes
  // The status line, and the pane that shows the data format's name.
  virtual void status(std::string_view text) = 0;
  virtual void status_pane(std::string_view text) = 0;
  // A one-value dialog; nullopt on Cancel.
  virtual std::optional<std::string> prompt_value(std::string_view title, std::string_view label,
                                                  std::string_view initial) = 0;
  // nullopt on Cancel.
  virtual std::optional<std::string> choose_file(const FileChoice& choice) = 0;
  // The preferences dialog, filled with prefs; true on OK, with prefs holding the edited values.
  virtual bool edit_preferences(Preferences& prefs) = 0;
  virtual void redraw() = 0;
  virtual void rescale() = 0;
  virtual void progress_2d(std::string_view stage, int counter, int total) = 0;
  virtual void show_text_file(const std::filesystem::path& path) = 0;
  // Runs a program and waits; returns its exit status, or -1 when it could not start.
  virtual int run_program(const ProgramRun& run) = 0;
  // Starts a program the user goes on working with (a document viewer); false when it could not
  // be started. Where nothing can run beside the caller, it is run and waited for.
  virtual bool start_program(const std::vector<std::string>& argv)
  {
    ProgramRun run;
    run.argv = argv;
    return run_program(run) == 0;
  }
  virtual void close_panel(Panel panel) = 0;
  virtual void add_recent_file(const std::string& path) = 0;
  virtual void set_document_title(std::string_view title) = 0;

  // The working folder, where the error log sw_error.txt is appended to.
  void set_work_dir(std::filesystem::path dir) { work_dir_ = std::move(dir); }
  const std::filesystem::path& work_dir() const { return work_dir_; }

  // MessageSink
  void error_box(std::string_view text) override { message(Icon::error, text); }
  void info_box(std::string_view text) override { message(Icon::information, text); }
  // Error box plus a dated line "date time: text" in sw_error.txt of the working folder.
  void report_error(std::string_view text) override;

private:
  std::filesystem::path work_dir_ = ".";
};

} // namespace vt
