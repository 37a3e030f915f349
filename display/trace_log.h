#pragma once

#include <cstdio>

namespace vt {

struct Workspace;

// The printing routines' trace, appended to swlog.txt in the working folder. When the file
// cannot be opened the user is told once and the drawing goes on without it.
class TraceLog {
public:
  explicit TraceLog(Workspace& ws);
  ~TraceLog();
  TraceLog(const TraceLog&) = delete;
  TraceLog& operator=(const TraceLog&) = delete;

  void write(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
  std::FILE* file_ = nullptr;
};

} // namespace vt
