#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

struct Workspace;

// printf formatting in the C locale, whatever locale a GUI toolkit has switched the process to:
// the report and the spin system files must keep their decimal points.
std::string c_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The simulation report sim_out.txt in the working folder, opened for appending. Writes to a
// report that could not be opened are dropped.
class SimReport {
public:
  explicit SimReport(const Workspace& ws);
  ~SimReport();
  SimReport(const SimReport&) = delete;
  SimReport& operator=(const SimReport&) = delete;

  bool is_open() const { return file_ != nullptr; }
  void put(std::string_view text);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
  std::FILE* file_ = nullptr;
};

std::filesystem::path sim_report_path(const Workspace& ws);

} // namespace vt
