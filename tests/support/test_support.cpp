/*
 * Implements the recording platform and the file helpers used by the tests. Each platform call is
 * appended to calls, with its kind and a text summary, before any answer is taken, so the order of
 * prompts can be checked even when a queue is empty. Answers come off the front of their queues.
 * TempDir makes a folder with a unique name and deletes it on destruction. write_bytes with
 * int32_le, and read_int32_le, form a round trip for little-endian binary files.
 */
#include "support/recording_platform.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace vt::test {

bool RecordingPlatform::ask_ok_cancel(std::string_view text)
{
  calls.push_back({"ask_ok_cancel", Icon::none, std::string(text)});
  // ask_ok_cancel and ask_yes_no share one answers queue, so queued answers are used in question
  // order whatever the kind; an empty queue answers true.
  if (answers.empty()) return true;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

bool RecordingPlatform::ask_yes_no(std::string_view text)
{
  calls.push_back({"ask_yes_no", Icon::none, std::string(text)});
  if (answers.empty()) return true;
  bool a = answers.front();
  answers.pop_front();
  return a;
}

void RecordingPlatform::status(std::string_view text)
{
  calls.push_back({"status", Icon::none, std::string(text)});
  status_text = text;
}

void RecordingPlatform::status_pane(std::string_view text)
{
  calls.push_back({"status_pane", Icon::none, std::string(text)});
  status_pane_text = text;
}

std::optional<std::string> RecordingPlatform::prompt_value(std::string_view title, std::string_view label,
                                                           std::string_view initial)
{
  // Title, label and initial value are joined with '|' so one text field holds all three.
  calls.push_back({"prompt_value", Icon::none, std::string(title) + "|" + std::string(label) + "|" + std::string(initial)});
  // An empty queue, like a queued nullopt, acts as Cancel.
  if (values.empty()) return std::nullopt;
  auto v = values.front();
  values.pop_front();
  return v;
}

std::optional<std::string> RecordingPlatform::choose_file(const FileChoice& choice)
{
  calls.push_back({"choose_file", Icon::none, choice.title});
  // The whole FileChoice is kept because the call record holds only its title.
  file_choices.push_back(choice);
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

bool RecordingPlatform::edit_preferences(Preferences& prefs)
{
  calls.push_back({"edit_preferences", Icon::none, {}});
  // nullopt means Cancel: prefs is left untouched and false returned.
  if (!edited_preferences) return false;
  prefs = *edited_preferences;
  return true;
}

void RecordingPlatform::progress_2d(std::string_view stage, int counter, int total)
{
  note_thread();
  calls.push_back({"progress_2d", Icon::none, std::string(stage) + " " + std::to_string(counter) + "/" + std::to_string(total)});
}

void RecordingPlatform::show_text_file(const std::filesystem::path& path)
{
  calls.push_back({"show_text_file", Icon::none, path.string()});
}

int RecordingPlatform::run_program(const ProgramRun& run)
{
  // Records the first argv element, or an empty text when argv is empty; the result is whatever
  // program_status the test set.
  calls.push_back({"run_program", Icon::none, run.argv.empty() ? std::string() : run.argv.front()});
  program_runs.push_back(run);
  return program_status;
}

void RecordingPlatform::close_panel(Panel panel)
{
  // The panel is recorded as its integer value.
  calls.push_back({"close_panel", Icon::none, std::to_string(static_cast<int>(panel))});
}

std::vector<std::string> RecordingPlatform::messages() const
{
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.kind == "message") out.push_back(c.text);
  return out;
}

std::vector<std::string> RecordingPlatform::messages(Icon icon) const
{
  std::vector<std::string> out;
  for (const auto& c : calls)
    if (c.kind == "message" && c.icon == icon) out.push_back(c.text);
  return out;
}

bool RecordingPlatform::saw_message(std::string_view text) const
{
  for (const auto& c : calls)
    if (c.kind == "message" && c.text == text) return true;
  return false;
}

TempDir::TempDir()
{
  // The counter is shared by all TempDir objects in the process; together with the process id and
  // a random number it keeps names distinct across tests and parallel test processes.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = "veltrosan-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(rd() % 1000000);
    auto p = std::filesystem::temp_directory_path() / name;
    // create_directory returns false when the folder already exists, so a clash just tries another
    // name; after 100 clashes the constructor throws.
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, ec);
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes)
{
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checking the stream after the write catches both a file that could not be opened and a failed
  // write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_text(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // Binary mode avoids newline translation; an unreadable file yields an empty string.
  s << in.rdbuf();
  return s.str();
}

std::string int32_le(const std::vector<std::int32_t>& values)
{
  std::string out(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(values[i]);
    // Low byte first: for example -2 is 0xFFFFFFFE and becomes FE FF FF FF.
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((u >> (8 * b)) & 0xff);
  }
  return out;
}

std::vector<std::int32_t> read_int32_le(const std::filesystem::path& path)
{
  const std::string bytes = read_text(path);
  // Integer division drops a partial trailing value: 10 bytes give 2 values.
  std::vector<std::int32_t> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t u = 0;
    // Byte 3 is shifted in first, so byte 0 ends in the low bits.
    for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
    values[i] = static_cast<std::int32_t>(u);
  }
  return values;
}

std::filesystem::path shared_data(const std::string& relative)
{
  // VT_SHARED_DATA is a build-time definition naming the shared test data folder.
  return std::filesystem::path(VT_SHARED_DATA) / relative;
}

std::filesystem::path copy_shared_data(const std::string& relative, const std::filesystem::path& dest)
{
  auto src = shared_data(relative);
  // The copy lands under dest with the source's last path component, so "a/b" becomes dest/b.
  auto target = dest / src.filename();
  std::filesystem::copy(src, target, std::filesystem::copy_options::recursive);
  return target;
}

} // namespace vt::test
