/*
 * Chooses a thread count for line passes, holds the messages a line reports until they can be
 * replayed, and runs independent lines on a pool of threads while the calling thread delivers
 * completions in order. run_lines hands out line indices through an atomic counter; each finished
 * line sets its own flag, and the calling thread, which also takes lines, advances a cursor over
 * contiguous set flags, calling done for each. A mutex and condition variable wake the caller when
 * a flag is set, a worker exits or a line throws.
 */
#include "proc2d/line_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vt {
namespace {

// More threads than this only add start-up cost on any machine the program targets.
constexpr unsigned max_workers = 64;

} // namespace

unsigned line_workers(std::int32_t setting, std::size_t lines)
{
  // hardware_concurrency may return 0; the clamp that follows raises it to one.
  unsigned wanted = setting > 0 ? static_cast<unsigned>(setting) : std::thread::hardware_concurrency();
  wanted = std::clamp(wanted, 1u, max_workers);
  // Zero lines still give one worker.
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(wanted, lines)));
}

void DeferredMessages::error_box(std::string_view text)
{
  held_.emplace_back(Kind::error_box, std::string(text));
}

void DeferredMessages::report_error(std::string_view text)
{
  held_.emplace_back(Kind::report_error, std::string(text));
}

void DeferredMessages::info_box(std::string_view text)
{
  held_.emplace_back(Kind::info_box, std::string(text));
}

void DeferredMessages::replay(MessageSink& sink)
{
  // Kinds are replayed interleaved, as they arrived.
  for (const auto& [kind, text] : held_) {
    switch (kind) {
      case Kind::error_box: sink.error_box(text); break;
      case Kind::report_error: sink.report_error(text); break;
      case Kind::info_box: sink.info_box(text); break;
    }
  }
  held_.clear();
}

void run_lines(std::size_t count, unsigned workers, const std::function<void(unsigned, std::size_t)>& line,
               const std::function<void(std::size_t)>& done)
{
  // Workers end up between 1 and the line count; zero lines take the single-worker path and call
  // nothing.
  workers = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), std::max<std::size_t>(count, 1)));
  if (workers == 1) {
    for (std::size_t i = 0; i < count; ++i) {
      line(0, i);
      done(i);
    }
    return;
  }

  // The trailing () value-initialises every flag to false.
  const std::unique_ptr<std::atomic<bool>[]> finished(new std::atomic<bool>[count]());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::exception_ptr failure;
  // Counts the started threads only; the calling thread is not included.
  unsigned running = workers - 1;
  std::size_t reported = 0;

  // One line for worker w; false when none is left or the run has stopped.
  const auto take_line = [&](unsigned w) {
    // Checked before taking an index, so after a failure no new line starts, though lines already
    // running finish.
    if (stop.load()) return false;
    // fetch_add gives each index to exactly one worker; the counter may run past count without
    // harm.
    const std::size_t i = next.fetch_add(1);
    if (i >= count) return false;
    try {
      line(w, i);
    } catch (...) {
      const std::lock_guard lock(mutex);
      // Only the first exception is kept.
      if (!failure) failure = std::current_exception();
      stop.store(true);
      changed.notify_all();
      // The throwing line is never flagged, so done is not called for it or for any line after it.
      return false;
    }
    finished[i].store(true, std::memory_order_release);
    // Taking the lock orders the store before a waiter's check: no wake-up is lost.
    { const std::lock_guard lock(mutex); }
    changed.notify_all();
    return true;
  };
  const auto pass_on = [&] {
    while (reported < count && finished[reported].load(std::memory_order_acquire)) done(reported++);
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    // Whatever leaves this block (a throwing done() included) stops the hand-out before the joins.
    struct StopOnExit {
      std::atomic<bool>& stop;
      ~StopOnExit() { stop.store(true); }
    };
    for (unsigned w = 1; w < workers; ++w) {
      threads.emplace_back([&, w] {
        while (take_line(w)) {
        }
        const std::lock_guard lock(mutex);
        --running;
        changed.notify_all();
      });
    }
    // Declared after threads, so it is destroyed first and sets stop before the jthread
    // destructors join.
    const StopOnExit stop_on_exit{stop};
    while (take_line(0)) pass_on();
    for (;;) {
      pass_on();
      std::unique_lock lock(mutex);
      if (running == 0) break;
      changed.wait(lock, [&] {
        return running == 0 || (reported < count && finished[reported].load(std::memory_order_acquire));
      });
    }
  }
  // A worker may finish a line after the last pass_on and before it decrements running, so one
  // more pass follows the joins.
  pass_on();
  // Rethrown only after done has run for the lines finished ahead of the failing one.
  if (failure) std::rethrow_exception(failure);
}

} // namespace vt
