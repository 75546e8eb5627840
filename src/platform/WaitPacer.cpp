/*
 * Splits a wait for a deadline into interval-long slices and calls whileWaiting at most once per
 * interval.
 */
#include "platform/WaitPacer.h"

#include <algorithm>

namespace marindo {

void WaitPacer::Pace() {
  if (!whileWaiting_) return;
  const auto now = clock_.Now();
  if (now - lastCall_ < interval_) return;
  lastCall_ = now;
  whileWaiting_();
}

WaitPacer::Slice WaitPacer::Next(Deadline deadline) const {
  const auto left =
      std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - clock_.Now()), std::chrono::microseconds{0});
  // With a 50 ms interval and 120 ms left, the slices are 50, 50, then a last one of 20.
  if (!whileWaiting_ || left <= interval_) return {left, true};
  return {interval_, false};
}

}  // namespace marindo
