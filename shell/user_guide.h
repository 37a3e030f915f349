#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

struct Workspace;

// The user guide is docs/user-guide.html (rendered by the build when it can) or the Markdown
// source docs/user-guide.md.
inline constexpr const char* user_guide_files[] = {"user-guide.html", "user-guide.md"};

// Where the guide is looked for, in order: docs/ beside the running program (the build copies it
// there), then the docs/ folder of the source tree the program was built from.
std::vector<std::filesystem::path> user_guide_folders();

// The first guide in the folders; within one folder the HTML before the Markdown.
std::optional<std::filesystem::path> find_user_guide(const std::vector<std::filesystem::path>& folders);

// Help, User Guide (F1): opens the guide with the program of the "Acrobat Reader" setting
// (xdg-open unless set). When the guide is missing or the program fails, a message says where
// the guide was looked for or where it is.
void open_user_guide(Workspace& ws);
// The same with the folders to look in.
void open_user_guide_in(Workspace& ws, const std::vector<std::filesystem::path>& folders);

} // namespace vt
