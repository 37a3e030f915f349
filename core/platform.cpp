/*
 * Shows an error in a message box and appends it, stamped with local date and time, to
 * sw_error.txt in the working folder.
 */
#include "core/platform.h"
#include "core/text_file.h"

#include <cstdio>
#include <ctime>
#include <memory>

namespace vt {

void Platform::report_error(std::string_view text)
{
  message(Icon::error, text);
  // The log opens in append mode and fclose runs on every return.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(open_work_file(work_dir_ / "sw_error.txt", "ab"),
                                                            &std::fclose);
  // When the log cannot be opened, only the message box remains.
  if (!log) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16], time[16];
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  // The precision bound is needed because the string_view need not end in a null character.
  std::fprintf(log.get(), "%s %s: %.*s\n", date, time, static_cast<int>(text.size()), text.data());
}

} // namespace vt
