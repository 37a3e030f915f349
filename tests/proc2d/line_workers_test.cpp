/*
 * Tests the helpers that split 2D work into lines. line_workers picks a worker count from a thread
 * setting and a line count. run_lines runs a per-line job on numbered workers and hands each
 * finished line to a second callback on the calling thread, in line order. DeferredMessages holds
 * message-box calls and replays them into a MessageSink. The tests cover the count rules, single
 * runs per line, ordered delivery, how an exception reaches the caller, and replay happening once.
 */
#include "proc2d/line_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

// The cases show a positive setting used as given but capped by the line count (3 for 2 lines) and
// by 64. Zero lines still give one worker, and a zero or negative setting falls back to the core
// count capped at 64.
TEST(LineWorkers, CountFollowsTheSettingAndTheLines)
{
  // hardware_concurrency may report 0, so at least one core is assumed for the expected counts.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    std::int32_t setting;
    std::size_t lines;
    unsigned workers;
  } cases[] = {
    {1, 1000, 1}, {3, 1000, 3}, {3, 2, 2}, {4, 0, 1}, {0, 1000, std::min(cores, 64u)}, {-5, 1000, std::min(cores, 64u)},
    {1000, 1000, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(line_workers(c.setting, c.lines), c.workers) << c.setting << " " << c.lines;
}

// Every line runs once, on a worker index below the count, and done() follows line order on the
// calling thread whatever the number of workers.
TEST(LineWorkers, EveryLineRunsOnceAndIsPassedOnInOrderOnTheCallingThread)
{
  for (const unsigned workers : {1u, 2u, 3u, 8u}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{257}}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " lines");
      // Atomic counters, one per line, because the job callback may increment them from several
      // threads at once.
      const auto runs = std::make_unique<std::atomic<int>[]>(count + 1);
      std::atomic<bool> bad_worker{false};
      std::vector<std::size_t> order;
      bool off_thread = false;
      const auto caller = std::this_thread::get_id();
      run_lines(
        count, workers,
        [&](unsigned w, std::size_t i) {
          if (w >= workers) bad_worker = true;
          ++runs[i];
        },
        [&](std::size_t i) {
          // The second callback must stay on the caller's thread, so it may touch unsynchronised
          // state such as order.
          if (std::this_thread::get_id() != caller) off_thread = true;
          // A line is passed on only after it ran.
          EXPECT_EQ(runs[i].load(), 1) << i;
          order.push_back(i);
        });
      EXPECT_FALSE(bad_worker);
      EXPECT_FALSE(off_thread);
      ASSERT_EQ(order.size(), count);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(runs[i].load(), 1) << i;
      }
    }
  }
}

// A failing line reaches the caller as the same exception, after the lines before it were passed
// on and none after it.
TEST(LineWorkers, AnExceptionInALineReachesTheCallerAfterTheLinesBeforeIt)
{
  for (const unsigned workers : {1u, 2u, 3u}) {
    SCOPED_TRACE(workers);
    std::vector<std::size_t> passed;
    try {
      run_lines(
        100, workers,
        [](unsigned, std::size_t i) {
          // With several workers, later lines may still run, but none of them may be passed on.
          if (i == 37) throw std::runtime_error("line 37");
        },
        [&](std::size_t i) { passed.push_back(i); });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "line 37");
    }
    ASSERT_EQ(passed.size(), 37u);
    for (std::size_t i = 0; i < passed.size(); ++i) EXPECT_EQ(passed[i], i);
  }
}

// Records each call with its kind as a prefix, so order and kind are compared in one vector.
struct RecordingSink : MessageSink {
  std::vector<std::string> seen;
  void error_box(std::string_view text) override { seen.push_back("error " + std::string(text)); }
  void report_error(std::string_view text) override { seen.push_back("report " + std::string(text)); }
  void info_box(std::string_view text) override { seen.push_back("info " + std::string(text)); }
};

TEST(LineWorkers, DeferredMessagesReplayInOrderOnce)
{
  DeferredMessages held;
  held.info_box("a");
  held.error_box("b");
  held.report_error("c");
  RecordingSink sink;
  held.replay(sink);
  EXPECT_EQ(sink.seen, (std::vector<std::string>{"info a", "error b", "report c"}));
  // A second replay adds nothing: the held messages are gone after the first.
  held.replay(sink);
  EXPECT_EQ(sink.seen.size(), 3u);
}

} // namespace
} // namespace vt
