#pragma once

#include <chrono>

namespace marindo {

// The time that deadlines are measured on. The program's is the system's
// steady clock; tests move one of their own, so that a wait of seconds
// takes none.
class MonotonicClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~MonotonicClock() = default;
  virtual TimePoint Now() const = 0;
};

// std::chrono::steady_clock; one for the whole program.
MonotonicClock& SteadyClock();

}  // namespace marindo
