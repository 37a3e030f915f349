/*
 * Holds the per-user settings as a small INI file. IniFile turns text into an ordered list of
 * sections with name/value pairs and back, keeping sections and entries in file order.
 * SettingsStore parses the whole file on every read and, on write, parses the current file, merges
 * the new values into [Preferences] and writes the result back atomically, so entries of other
 * sections are carried over.
 */
#include "core/settings_store.h"

#include "core/text_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vt {
namespace {

constexpr const char* section_name = "Preferences";

std::string trim(const std::string& s)
{
  // CR is trimmed too, so files with CRLF line ends parse like LF ones.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

} // namespace

IniFile IniFile::parse(const std::string& text)
{
  IniFile ini;
  // An unnamed first section holds any name=value lines that come before the first header.
  ini.sections_.push_back({"", {}});
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    // Comment lines starting with ';' or '#', and lines without '=', are not kept and so are gone
    // after a rewrite.
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      // A repeated header opens a second section of the same name instead of joining the first.
      ini.sections_.push_back({t.substr(1, t.size() - 2), {}});
      continue;
    }
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    // Name and value are both trimmed, so "Threads = 4" is stored as name "Threads" and value "4".
    ini.sections_.back().entries.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
  }
  return ini;
}

std::string IniFile::serialize() const
{
  std::string out;
  for (const auto& s : sections_) {
    // The leading unnamed section is written only when it has entries, and then without a header.
    if (s.name.empty() && s.entries.empty()) continue;
    // Sections after the first are separated by a blank line; entries are written as name=value
    // with no spaces.
    if (!s.name.empty()) out += (out.empty() ? "[" : "\n[") + s.name + "]\n";
    for (const auto& [k, v] : s.entries) out += k + "=" + v + "\n";
  }
  return out;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& name) const
{
  // With duplicate names, the first matching entry in file order wins.
  for (const auto& s : sections_)
    if (s.name == section)
      for (const auto& [k, v] : s.entries)
        if (k == name) return v;
  return std::nullopt;
}

void IniFile::set(const std::string& section, const std::string& name, const std::string& value)
{
  // Only the first section with this name is searched; a new name is appended to it, and a missing
  // section is added at the end.
  for (auto& s : sections_) {
    if (s.name != section) continue;
    for (auto& [k, v] : s.entries)
      if (k == name) {
        v = value;
        return;
      }
    s.entries.emplace_back(name, value);
    return;
  }
  sections_.push_back({section, {{name, value}}});
}

std::filesystem::path SettingsStore::default_path()
{
  std::filesystem::path base;
  // Falls back to $HOME/.config and, without HOME, to a .config folder relative to the working
  // directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = ".config";
  }
  return base / "Veltrosan Software" / "Veltrosan.ini";
}

std::optional<std::string> SettingsStore::read(const std::string& name) const
{
  // A missing or unreadable file gives no value, so every caller takes its default.
  const auto text = read_whole_file(file_, 1 << 20);
  if (!text) return std::nullopt;
  return IniFile::parse(*text).get(section_name, name);
}

bool SettingsStore::write(const std::map<std::string, std::string>& values)
{
  // Starting from the existing text keeps other sections and entries; when there is none, the file
  // is built from the new values alone.
  IniFile ini = IniFile::parse(read_whole_file(file_, 1 << 20).value_or(""));
  for (const auto& [k, v] : values) ini.set(section_name, k, v);
  std::error_code ec;
  // A failure to create the folder is ignored here; the atomic write below then fails and reports
  // it.
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  return write_file_atomically(file_, ini.serialize());
}

} // namespace vt
