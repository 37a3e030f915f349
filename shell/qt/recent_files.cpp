/*
 * Keeps the recently opened data sets in memory and mirrors them to a section of the settings
 * file. The constructor loads up to capacity entries. add and remove edit the list and then call
 * save. save merges the list into the file as it currently stands on disk, so values outside the
 * list are kept.
 */
#include "shell/qt/recent_files.h"

#include "core/settings_store.h"
#include "core/text_file.h"

#include <algorithm>
#include <system_error>

namespace vt {

namespace {

constexpr std::uintmax_t max_settings_bytes = 1 << 20;

// Index 0 becomes "File1", the newest entry.
std::string key(std::size_t i)
{
  return "File" + std::to_string(i + 1);
}

} // namespace

RecentFiles::RecentFiles(std::filesystem::path settings_file) : file_(std::move(settings_file))
{
  const auto text = read_whole_file(file_, max_settings_bytes);
  // A file that cannot be read leaves the list empty.
  if (!text) return;
  const IniFile ini = IniFile::parse(*text);
  for (std::size_t i = 0; i < capacity; ++i) {
    const auto value = ini.get(section, key(i));
    // Empty and duplicate values are skipped, so gaps among the keys leave no holes and each path
    // appears once.
    if (value && !value->empty() && std::find(entries_.begin(), entries_.end(), *value) == entries_.end())
      entries_.push_back(*value);
  }
}

bool RecentFiles::add(const std::string& path)
{
  // A line break would end the value early and corrupt the settings file.
  if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return true;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  entries_.insert(entries_.begin(), path);
  // The oldest entries beyond capacity fall off the end.
  if (entries_.size() > capacity) entries_.resize(capacity);
  return save();
}

bool RecentFiles::remove(const std::string& path)
{
  const auto size = entries_.size();
  entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
  // Writes only when something was removed; a path not in the list returns true.
  return entries_.size() == size || save();
}

bool RecentFiles::save() const
{
  // Read again: another program (the CLI, a second window) may have changed other values.
  IniFile ini;
  if (const auto text = read_whole_file(file_, max_settings_bytes)) ini = IniFile::parse(*text);
  // Every key up to capacity is written, emptied past the end of the list, so entries dropped
  // since the last save are cleared in the file.
  for (std::size_t i = 0; i < capacity; ++i) ini.set(section, key(i), i < entries_.size() ? entries_[i] : std::string());
  std::error_code ec;
  // A failure to create the folder is ignored here; the write's own result decides what save
  // returns.
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
  return write_file_atomically(file_, ini.serialize());
}

} // namespace vt
