/*
 * Builds the settings store, workspace and router in member order, each using the one before it.
 * It then registers the readers and 2D steps with the workspace's loaders and loads the start-up
 * settings, so open() finds them in place.
 */
#include "shell/qt/veltrosan_doc.h"

#include "core/open_data_set.h"
#include "core/settings.h"
#include "numeric/message_sink.h"
#include "import/register_readers.h"
#include "jcamp/jcamp_reader.h"
#include "proc2d/proc2d.h"

#include <exception>
#include <system_error>

namespace vt {

CVeltrosanDoc::CVeltrosanDoc(Platform& platform, std::filesystem::path settings_file, std::filesystem::path work_dir)
  : store_(std::move(settings_file)), ws_(platform, store_, work_dir), router_(ws_)
{
  platform.set_work_dir(std::move(work_dir));
  register_readers(ws_.loaders);
  register_jcamp_readers(ws_.loaders);
  register_2d_steps(ws_.loaders);
  load_startup_settings(ws_);
}

bool CVeltrosanDoc::open(const std::string& path)
{
  // The recent-file list and the title must still name the data set from another folder.
  std::error_code ec;
  // A relative path is made absolute and normalised, e.g. "../a/./fid" from /data/x becomes
  // /data/a/fid. On an error or an empty path the text is used as given.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::string full = ec || path.empty() ? path : absolute.lexically_normal().string();
  try {
    return open_document(ws_, full) != 0;
  } catch (const AllocationFailed&) {
    // Reported by the allocator.
  } catch (const std::exception& e) {
    // Names the path as given, not the normalised one.
    ws_.platform.report_error(std::string("Opening ") + path + " was abandoned after an unexpected error: " + e.what());
  }
  return false;
}

std::string CVeltrosanDoc::title() const
{
  // The workspace stays "Untitled" while no data path is set.
  if (ws_.data.DataPath.empty()) return "Untitled";
  return document_title(ws_);
}

} // namespace vt
