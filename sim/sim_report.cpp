/*
 * Appends text to sim_out.txt in the working folder, and formats numbers into strings for report
 * listings. SimReport opens the file in append mode when it is constructed and closes it in its
 * destructor. Each short-lived report therefore adds to the earlier output rather than replacing
 * it.
 */
#include "sim/sim_report.h"
#include "core/text_file.h"

#include "core/workspace.h"

#include <charconv>
#include <cmath>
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
  // Empty text and an unopened file both write nothing, and no error is reported.
  if (file_ && !text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
}

void SimReport::printf(const char* format, ...)
{
  if (!file_) return;
  va_list args;
  va_start(args, format);
  // The whole text is formatted first and then written through put.
  const std::string text = c_vformat(format, args);
  va_end(args);
  put(text);
}

namespace {

void append_padded(std::string& out, const char* first, const char* last, int width)
{
  const auto length = static_cast<int>(last - first);
  // Shorter text is padded on the left, as printf's width does; longer text is never cut.
  if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
  out.append(first, last);
}

} // namespace

void append_fixed(std::string& out, double value, int width, int precision)
{
  // to_chars rounds the exact binary value as printf does; the spelling of NaN and infinity is
  // left to printf.
  char text[400];
  if (std::isfinite(value)) {
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    if (ec == std::errc()) {
      append_padded(out, text, end, width);
      return;
    }
  }
  // NaN, infinities and any to_chars failure fall back to printf formatting with the same width
  // and precision.
  out += c_format("%*.*f", width, precision, value);
}

void append_int(std::string& out, int value, int width)
{
  // Sixteen characters hold any int with its sign, so to_chars cannot run short here.
  char text[16];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  append_padded(out, text, end, width);
}

} // namespace vt
