/*
 * Tests how SiteEngine schedules per-clock jobs over a ClockLink bound to loopback. Run runs a
 * fixed count of jobs, at most `width` at a time. RunWhile starts jobs while a producer callback
 * still grows the item count, and ends with the count read when the producer returned. An optional
 * stop predicate halts new starts, and an exception from a job is rethrown to the caller. The
 * fakes and link exist only so the engine can be built; no job here talks to a clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LinkFakes.h"
#include "link/SiteEngine.h"

namespace marindo {
namespace {

using namespace std::chrono_literals;

class SiteEngineTest : public ::testing::Test {
 protected:
  SiteEngineTest()
      : names_(std::filesystem::temp_directory_path() / "marindo-site-engine-unused.ini", CodePage::Cp1252),
        link_(LinkServices{adapters_, neighbours_, probe_, names_}, Timings()) {}

  static LinkTimings Timings() {
    LinkTimings timings;
    timings.bindIp = 0x7F000001;
    timings.localPort = 0;
    return timings;
  }

  testing::FakeAdapters adapters_;
  testing::FakeNeighbours neighbours_;
  testing::FakeProbe probe_;
  ClockNames names_;
  // Declared after the fakes and names it takes by reference, so those exist first.
  ClockLink link_;
};

TEST_F(SiteEngineTest, NeverMoreJobsAtOnceThanItsWidth) {
  for (const std::size_t width : {std::size_t{1}, std::size_t{4}}) {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::vector<int> ran(12, 0);
    SiteEngine(link_, width).Run(ran.size(), [&](std::size_t i) {
      const int now = ++running;
      // Raises `most` to `now` unless another thread has already recorded a higher peak;
      // compare_exchange_weak reloads `seen` on each failure.
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // The sleep keeps jobs overlapping, so the peak reaches the full width instead of staying
      // lower.
      std::this_thread::sleep_for(10ms);
      ++ran[i];
      --running;
    });
    EXPECT_EQ(most, static_cast<int>(width));
    EXPECT_EQ(ran, std::vector<int>(12, 1));
  }
}

TEST_F(SiteEngineTest, JobsStartWhileTheListStillGrows) {
  std::mutex mutex;
  std::size_t listed = 0;
  std::vector<std::size_t> finished;
  std::atomic<bool> startedBeforeTheEnd{false};
  std::atomic<bool> producing{true};
  // The producer lists 20 items 5 ms apart, and the count callback reads under the same mutex. The
  // third callback sees each item while listing may still go on, and the fourth records it.
  SiteEngine(link_, 8).RunWhile(
      [&] {
        for (int i = 0; i < 20; ++i) {
          {
            const std::lock_guard lock(mutex);
            ++listed;
          }
          std::this_thread::sleep_for(5ms);
        }
        producing = false;
      },
      [&] {
        const std::lock_guard lock(mutex);
        return listed;
      },
      [&](std::size_t) {
        if (producing) startedBeforeTheEnd = true;
      },
      [&](std::size_t i) { finished.push_back(i); });
  EXPECT_TRUE(startedBeforeTheEnd);
  // Completion order is not fixed, so the indices are sorted before being compared with 0 to 19.
  std::sort(finished.begin(), finished.end());
  std::vector<std::size_t> all(20);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(finished, all);
}

// Anyone on the LAN can keep answering after a search has ended: what is
// listed then is no part of the run, which ends with the items of its search.
TEST_F(SiteEngineTest, ARunEndsWithTheItemsListedWhenItsSearchEnded) {
  std::atomic<std::size_t> listed{5};
  std::atomic<bool> listing{true};
  // Keeps the count rising every millisecond, during and after the 20 ms producer, like late
  // answers on the network.
  std::thread forger([&] {
    while (listing) {
      ++listed;
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::atomic<int>> ran(4096);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t items =
      SiteEngine(link_, 4).RunWhile([&] { std::this_thread::sleep_for(20ms); }, [&] { return listed.load(); },
                                    [&](std::size_t i) {
                                      if (i < ran.size()) ++ran[i];
                                      std::this_thread::sleep_for(5ms);
                                    });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  listing = false;
  forger.join();
  // The run returns its item count; the 4096 slots cover the indices the forger can reach in this
  // short run.
  ASSERT_LT(items, ran.size());
  EXPECT_GE(items, 5u);
  for (std::size_t i = 0; i < ran.size(); ++i) EXPECT_EQ(ran[i], i < items ? 1 : 0) << i;
  // Every item's job ran once, four at a time; none of the later ones.
  EXPECT_LT(elapsed, 20ms + (items / 4 + 2) * 5ms + 500ms);
}

TEST_F(SiteEngineTest, AStopStartsNoFurtherJobAndLetsThoseUnderWayEnd) {
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  // Width 2, with the stop raised at the second start: no third job starts, and both running jobs
  // finish their sleep.
  SiteEngine(link_, 2, [&] { return stop.load(); }).Run(10, [&](std::size_t) {
    if (++started == 2) stop = true;
    std::this_thread::sleep_for(20ms);
    ++ended;
  });
  EXPECT_EQ(started, 2);
  EXPECT_EQ(ended, 2);
}

TEST_F(SiteEngineTest, AFailingJobReachesTheCallerAndStopsTheRest) {
  std::atomic<int> ran{0};
  // Width 1 runs jobs in index order, so jobs 0, 1 and 2 run, and the throw from job 2 means no
  // later job starts.
  EXPECT_THROW(SiteEngine(link_, 1).Run(10,
                                        [&](std::size_t i) {
                                          ++ran;
                                          if (i == 2) throw std::runtime_error("bad clock");
                                        }),
               std::runtime_error);
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace marindo
