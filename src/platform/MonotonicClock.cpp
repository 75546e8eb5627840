/*
 * Supplies the one program-wide clock that reads std::chrono::steady_clock.
 */
#include "platform/MonotonicClock.h"

namespace marindo {
namespace {

class SystemSteadyClock final : public MonotonicClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

MonotonicClock& SteadyClock() {
  // A function-local static: built on first use and shared by every caller.
  static SystemSteadyClock clock;
  return clock;
}

}  // namespace marindo
