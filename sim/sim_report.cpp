#include "sim/sim_report.h"
#include "core/text_file.h"

#include "core/workspace.h"

#include <cstdarg>

namespace vt {

std::filesystem::path sim_report_path(const Workspace& ws)
{
  return ws.work_dir / "sim_out.txt";
}

SimReport::SimReport(const Workspace& ws) : file_(open_work_file(sim_report_path(ws), "ab"))
{
}

SimReport::~SimReport()
{
  if (file_) std::fclose(file_);
}

void SimReport::put(std::string_view text)
{
  if (file_ && !text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
}

void SimReport::printf(const char* format, ...)
{
  if (!file_) return;
  va_list args;
  va_start(args, format);
  const std::string text = c_vformat(format, args);
  va_end(args);
  put(text);
}

} // namespace vt
