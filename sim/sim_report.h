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

// Appends value as printf's "%<width>.<precision>f" and "%<width>d" would print it, without
// printf's cost on long listings.
void append_fixed(std::string& out, double value, int width, int precision);
void append_int(std::string& out, int value, int width);

} // namespace vt
