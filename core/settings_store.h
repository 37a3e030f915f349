#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// A small INI file: [Section] headers and name=value lines. Names keep their spaces
// ("Default Folder"); unknown sections and lines survive a rewrite.
class IniFile {
public:
  static IniFile parse(const std::string& text);
  std::string serialize() const;

  std::optional<std::string> get(const std::string& section, const std::string& name) const;
  void set(const std::string& section, const std::string& name, const std::string& value);

private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  std::vector<Section> sections_;
};

// The per-user settings store, section [Preferences]. Every read goes to the file, so a value
// written by another process (the GUI, another CLI run) is seen at the next read.
class SettingsStore {
public:
  explicit SettingsStore(std::filesystem::path file) : file_(std::move(file)) {}

  // $XDG_CONFIG_HOME/Veltrosan Software/Veltrosan.ini, ~/.config/... when unset.
  static std::filesystem::path default_path();

  const std::filesystem::path& path() const { return file_; }
  std::optional<std::string> read(const std::string& name) const;
  // Writes several values in one rewrite of the file (temporary file renamed into place).
  // Returns false when the file could not be written.
  bool write(const std::map<std::string, std::string>& values);

private:
  std::filesystem::path file_;
};

} // namespace vt
