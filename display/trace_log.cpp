/*
 * Holds swlog.txt open for appending for the object's lifetime, and write() is a printf-style
 * append that does nothing if opening failed.
 */
#include "display/trace_log.h"
#include "core/text_file.h"

#include "core/workspace.h"

#include <cstdarg>

namespace vt {

TraceLog::TraceLog(Workspace& ws)
{
  const auto path = ws.work_dir / "swlog.txt";
  file_ = open_work_file(path, "a");
  if (!file_) ws.platform.message(Icon::none, "Cannot open debug file: swlog.txt");
}

TraceLog::~TraceLog()
{
  if (file_) std::fclose(file_);
}

void TraceLog::write(const char* format, ...)
{
  if (!file_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
}

} // namespace vt
