#include "link/SiteEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace marindo {
namespace {

// How long an idle worker waits before it looks for new items again.
constexpr std::chrono::milliseconds kIdleLook{5};

}  // namespace

SiteEngine::SiteEngine(ClockLink& link, std::size_t width, StopCheck stop)
    : link_(link), width_(std::max<std::size_t>(width, 1)), stop_(std::move(stop)) {}

void SiteEngine::Run(std::size_t count, const Job& job, const Job& finished) {
  if (count == 0) return;
  RunOn(
      std::min(width_, count), [] {}, [count] { return count; }, job, finished);
}

std::size_t SiteEngine::RunWhile(const std::function<void()>& produce, const std::function<std::size_t()>& listed,
                                 const Job& job, const Job& finished) {
  return RunOn(width_, produce, listed, job, finished);
}

std::size_t SiteEngine::RunOn(std::size_t threads, const std::function<void()>& produce,
                              const std::function<std::size_t()>& listed, const Job& job, const Job& finished) {
  std::atomic<bool> produced{false};
  // The run's length, fixed once `produce` has returned; written before
  // `produced`, so a worker that sees `produced` sees it.
  std::atomic<std::size_t> items{0};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> next{0};
  std::mutex finishing;
  std::exception_ptr failure;
  auto fail = [&] {
    // The first failure goes to the caller once every thread has ended; no
    // job starts after it.
    const std::lock_guard lock(finishing);
    if (!failure) failure = std::current_exception();
    stopping = true;
  };
  const auto stopped = [&] { return stopping || (stop_ && stop_()); };
  auto work = [&] {
    try {
      while (!stopped()) {
        const bool complete = produced;
        const std::size_t limit = complete ? items.load() : listed();
        std::size_t i = next;
        if (i < limit) {
          if (!next.compare_exchange_weak(i, i + 1)) continue;
          job(i);
          if (finished) {
            const std::lock_guard lock(finishing);
            finished(i);
          }
        } else if (complete) {
          return;
        } else {
          std::this_thread::sleep_for(kIdleLook);
        }
      }
    } catch (...) {
      fail();
    }
  };
  link_.StartConcurrent();
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);
  try {
    produce();
  } catch (...) {
    fail();
  }
  items = listed();
  produced = true;
  for (std::thread& worker : workers) worker.join();
  link_.StopConcurrent();
  if (failure) std::rethrow_exception(failure);
  return items;
}

}  // namespace marindo
