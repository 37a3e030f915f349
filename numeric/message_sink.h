#pragma once

#include <stdexcept>
#include <string_view>

namespace vt {

// numeric/ sits below the platform: its allocators and solvers report through this sink,
// which the platform layer implements.
class MessageSink {
public:
  virtual ~MessageSink() = default;
  // A modal error box with the text.
  virtual void error_box(std::string_view text) = 0;
  // An error box plus a dated line in the error log.
  virtual void report_error(std::string_view text) = 0;
  // A modal information box; a sink without one shows the text as an error box.
  virtual void info_box(std::string_view text) { error_box(text); }
};

// Thrown after an allocation failure has been reported: the operation that asked for the
// memory stops instead of going on with an unusable array.
class AllocationFailed : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace vt
