#include "sim/sim_report.h"
#include "core/text_file.h"

#include "core/workspace.h"

#include <clocale>
#include <cstdarg>
#include <locale.h>

namespace vt {
namespace {

locale_t c_locale()
{
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

std::string vformat(const char* format, va_list args)
{
  const locale_t loc = c_locale();
  const locale_t old = loc ? uselocale(loc) : static_cast<locale_t>(nullptr);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  if (loc) uselocale(old);
  return text;
}

} // namespace

std::string c_format(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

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
  const std::string text = vformat(format, args);
  va_end(args);
  put(text);
}

} // namespace vt
