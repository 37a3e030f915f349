#pragma once

#include "core/platform.h"

#include <QFileDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class CMainFrame;

// The platform of the desktop program: message boxes, questions, prompts and file choosers as
// Qt dialogs over the main window, the status line and panes of its status bar, redraws of its
// view, outside programs through QProcess.
//
// Without interaction (the --grab and --export runs, the tests) nothing waits for a user:
// messages go to stderr and are kept in shown_messages(), questions get the preset answer,
// prompts and file choosers are cancelled.
class QtPlatform : public Platform {
public:
  QtPlatform() = default;

  void attach(CMainFrame* frame) { frame_ = frame; }
  void set_interactive(bool on) { interactive_ = on; }
  bool interactive() const { return interactive_; }
  // Scripted runs (--grab, --export) also write every status-line text to stderr as
  // "status: TEXT", as the command-line program does.
  void set_echo_status(bool on) { echo_status_ = on; }
  // The answer to questions without interaction (true: OK / Yes).
  void set_preset_answer(bool yes) { preset_answer_ = yes; }
  // The preferences dialog; until one is set, edit_preferences answers Cancel.
  std::function<bool(Preferences&)> preferences_dialog;
  // When set, answers the file choosers in place of the dialog (nullopt: Cancel), with or
  // without interaction.
  std::function<std::optional<std::string>(const FileChoice&)> file_chooser;
  // When set, starts the viewers (the user guide) in place of a detached process; true when
  // started.
  std::function<bool(const std::vector<std::string>& argv)> program_starter;

  const std::vector<std::pair<Icon, std::string>>& shown_messages() const { return shown_; }
  const std::string& last_status() const { return last_status_; }

  void message(Icon icon, std::string_view text) override;
  bool ask_ok_cancel(std::string_view text) override;
  bool ask_yes_no(std::string_view text) override;
  void status(std::string_view text) override;
  void status_pane(std::string_view text) override;
  std::optional<std::string> prompt_value(std::string_view title, std::string_view label,
                                          std::string_view initial) override;
  std::optional<std::string> choose_file(const FileChoice& choice) override;
  bool edit_preferences(Preferences& prefs) override;
  void redraw() override;
  void rescale() override;
  void progress_2d(std::string_view stage, int counter, int total) override;
  void show_text_file(const std::filesystem::path& path) override;
  int run_program(const ProgramRun& run) override;
  bool start_program(const std::vector<std::string>& argv) override;
  void close_panel(Panel panel) override;
  void add_recent_file(const std::string& path) override;
  void set_document_title(std::string_view title) override;

private:
  bool ask(std::string_view text, bool yes_no);

  QPointer<CMainFrame> frame_;
  bool interactive_ = true;
  bool preset_answer_ = true;
  bool echo_status_ = false;
  std::vector<std::pair<Icon, std::string>> shown_;
  std::string last_status_;
};

// Leaves out the warnings Qt gives on every start without a window system ("This plugin does not
// support propagateSizeHints()"), which say nothing about the program.
void drop_harmless_qt_warnings();

// A file chooser's filter in Qt's form: "all files (*.*)" matches names without a dot too, as
// the data files "fid" and "ser" have none.
std::string qt_file_filter(std::string_view filter);

// The file dialog of the program: Qt's own (the same on every desktop), starting in the chosen
// folder with the first filter selected, and offering the given folders (those of the recent
// data sets) in its history and, for numbered experiment folders their sample folder, in its
// side bar. An open dialog also takes an experiment folder, for its fid or ser, instead of going
// into it.
class FileDialog : public QFileDialog {
  Q_OBJECT

public:
  FileDialog(QWidget* parent, const FileChoice& choice, const std::vector<std::string>& recent_folders);
  // The path chosen on Accept.
  QString chosen() const;

public slots:
  void accept() override;

private:
  QString experiment_;
};

} // namespace vt
