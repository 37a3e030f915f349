#include "core/platform.h"

#include <cstdio>
#include <ctime>
#include <fstream>

namespace vt {

void Platform::report_error(std::string_view text)
{
  message(Icon::error, text);
  std::ofstream log(work_dir_ / "sw_error.txt", std::ios::app | std::ios::binary);
  if (!log) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  log << date << ' ' << time << ": " << text << '\n';
}

} // namespace vt
