#pragma once

#include "core/platform.h"
#include "core/settings.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::test {

// One recorded platform call: its kind ("message", "status", "choose_file", …), icon and text.
struct Call {
  std::string kind;
  Icon icon = Icon::none;
  std::string text;
};

// Records every call and answers questions from queues (OK / Yes / Cancel when a queue is empty:
// see the defaults below).
class RecordingPlatform : public Platform {
public:
  std::vector<Call> calls;
  std::deque<bool> answers;                        // ask_ok_cancel and ask_yes_no
  std::deque<std::optional<std::string>> values;   // prompt_value
  std::deque<std::optional<std::string>> files;    // choose_file
  std::optional<Preferences> edited_preferences;   // edit_preferences: nullopt = Cancel
  std::vector<FileChoice> file_choices;
  std::vector<ProgramRun> program_runs;
  int program_status = 0;
  std::string status_text;
  std::string status_pane_text;
  std::string document_title;
  std::vector<std::string> recent_files;
  int redraws = 0;
  int rescales = 0;
  // Messages and progress reports from a thread other than the one that made the platform (the
  // workers of a 2D pass must leave the platform to the calling thread).
  std::atomic<int> foreign_calls{0};

  void message(Icon icon, std::string_view text) override
  {
    note_thread();
    calls.push_back({"message", icon, std::string(text)});
  }
  bool ask_ok_cancel(std::string_view text) override;
  bool ask_yes_no(std::string_view text) override;
  void status(std::string_view text) override;
  void status_pane(std::string_view text) override;
  std::optional<std::string> prompt_value(std::string_view title, std::string_view label,
                                          std::string_view initial) override;
  std::optional<std::string> choose_file(const FileChoice& choice) override;
  bool edit_preferences(Preferences& prefs) override;
  void redraw() override { ++redraws; }
  void rescale() override { ++rescales; }
  void progress_2d(std::string_view stage, int counter, int total) override;
  void show_text_file(const std::filesystem::path& path) override;
  int run_program(const ProgramRun& run) override;
  void close_panel(Panel panel) override;
  void add_recent_file(const std::string& path) override { recent_files.push_back(path); }
  void set_document_title(std::string_view title) override { document_title = title; }

  // Texts of the message boxes, in order.
  std::vector<std::string> messages() const;
  // Message boxes with this icon.
  std::vector<std::string> messages(Icon icon) const;
  bool saw_message(std::string_view text) const;

protected:
  void note_thread()
  {
    if (std::this_thread::get_id() != home_) ++foreign_calls;
  }

private:
  std::thread::id home_ = std::this_thread::get_id();
};

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// Writes bytes to a file, creating its folders.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
std::string read_text(const std::filesystem::path& path);
// The bytes of int32 values stored little-endian, as in fid and 1r files written on a PC.
std::string int32_le(const std::vector<std::int32_t>& values);
// A file read back as little-endian int32 values; an incomplete value at the end is left out.
std::vector<std::int32_t> read_int32_le(const std::filesystem::path& path);
// Copies a data set folder from the shared test data into dest (recursively) and returns the copy.
std::filesystem::path copy_shared_data(const std::string& relative, const std::filesystem::path& dest);
std::filesystem::path shared_data(const std::string& relative);

} // namespace vt::test
