#pragma once

#include "core/text_file.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

struct Workspace;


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
