#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// The File menu's list of recently opened data sets, newest first, kept in the settings file
// beside [Preferences] in a section of its own ("File1" = newest), so that it survives the
// program and the other settings survive it.
class RecentFiles {
public:
  static constexpr std::size_t capacity = 4;
  static constexpr const char* section = "Recent File List";

  explicit RecentFiles(std::filesystem::path settings_file);

  const std::vector<std::string>& entries() const { return entries_; }
  // Puts path first (removing an earlier entry of it) and writes the list. False when the
  // settings file could not be written (the list in memory is updated all the same).
  bool add(const std::string& path);
  // Forgets a path that no longer opens.
  bool remove(const std::string& path);

private:
  bool save() const;

  std::filesystem::path file_;
  std::vector<std::string> entries_;
};

} // namespace vt
