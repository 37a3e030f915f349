/*
 * Finds the user guide and opens it with the reader program from the settings. user_guide_folders
 * builds the search order, find_user_guide takes the first existing file, and open_user_guide_in
 * joins them, reporting a missing guide or a failed start through ws.platform.
 */
#include "shell/user_guide.h"

#include "core/settings.h"
#include "core/workspace.h"

#include <string>
#include <system_error>

#ifndef VT_SOURCE_DOCS
// Without a source docs folder the path stays empty and is left out of the search.
#define VT_SOURCE_DOCS ""
#endif

namespace vt {

std::vector<std::filesystem::path> user_guide_folders()
{
  std::vector<std::filesystem::path> folders{std::filesystem::path(executable_folder()) / "docs"};
  const std::filesystem::path source(VT_SOURCE_DOCS);
  // Skips the source folder when it is the same as the one beside the program.
  if (!source.empty() && source != folders.front()) folders.push_back(source);
  return folders;
}

std::optional<std::filesystem::path> find_user_guide(const std::vector<std::filesystem::path>& folders)
{
  // The error_code form does not throw, so an unreadable folder just counts as having no guide.
  std::error_code ec;
  for (const auto& folder : folders)
    for (const char* name : user_guide_files)
      if (std::filesystem::is_regular_file(folder / name, ec)) return folder / name;
  return std::nullopt;
}

void open_user_guide(Workspace& ws)
{
  open_user_guide_in(ws, user_guide_folders());
}

void open_user_guide_in(Workspace& ws, const std::vector<std::filesystem::path>& folders)
{
  const auto guide = find_user_guide(folders);
  if (!guide) {
    std::string where;
    for (const auto& folder : folders) where += "\n" + folder.string();
    ws.platform.message(Icon::warning, std::string("The user guide (") + user_guide_files[0] + " or " + user_guide_files[1] +
                                         ") was not found in:" + where);
    return;
  }
  std::string reader = get_setting_text(ws, "Acrobat Reader");
  // An empty setting falls back to its default, so a reader program is always named.
  if (reader.empty()) reader = default_setting_text("Acrobat Reader");
  if (!ws.platform.start_program({reader, guide->string()})) {
    ws.platform.message(Icon::warning, "The user guide could not be opened with '" + reader +
                                         "' (the \"Acrobat Reader\" setting).\nThe guide is " + guide->string());
    return;
  }
  ws.platform.status("User guide: " + guide->string());
}

} // namespace vt
