#pragma once

#include "numeric/message_sink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

// The lines of a 2D pass (rows or columns) are independent: they may run on several threads,
// each worker with its own FID work buffer, while the calling thread alone talks to the platform.

// Workers for `lines` lines under the "Threads" setting: 0 (or a value that makes no sense) for
// one per core, never more than there are lines, at least one.
unsigned line_workers(std::int32_t setting, std::size_t lines);

// What a line's numerics report, held until the calling thread passes it on in line order.
class DeferredMessages : public MessageSink {
public:
  void error_box(std::string_view text) override;
  void report_error(std::string_view text) override;
  void info_box(std::string_view text) override;
  // Passes everything held on to sink, in the order reported, and forgets it.
  void replay(MessageSink& sink);

private:
  enum class Kind { error_box, report_error, info_box };
  std::vector<std::pair<Kind, std::string>> held_;
};

// Runs line(worker, i) for every i < count on `workers` threads, the calling one among them,
// handing the lines out in ascending order; worker < workers tells whose buffers to use. done(i)
// runs on the calling thread for each line once it and every line before it have finished, so in
// line order. With one worker no thread is started: line(0, i), done(i), in turn. An exception in
// a line stops the hand-out; it is rethrown here once every worker has stopped, after done() for
// the lines finished before it.
void run_lines(std::size_t count, unsigned workers, const std::function<void(unsigned, std::size_t)>& line,
               const std::function<void(std::size_t)>& done);

} // namespace vt
