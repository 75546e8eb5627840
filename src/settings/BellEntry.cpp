/*
 * Reads and writes one bell's six bytes inside a clock's flat bell table, builds the modify frame
 * that carries the whole table, and words the two messages for a bell that lacks its days or its
 * duration. Every read and write goes through the same offset check, so both sides agree on the
 * layout.
 */
#include "settings/BellEntry.h"

#include <algorithm>
#include <stdexcept>

namespace marindo {
namespace {

// Position 2 starts at byte 12; -1 or 30 throws before any byte of the table is touched.
std::size_t OffsetOf(int position) {
  if (position < 0 || position >= kBellCount) throw std::out_of_range("bell position");
  return static_cast<std::size_t>(position) * BellEntry::kSize;
}

}  // namespace

BellEntry BellAt(const BellTable& table, int position) {
  const std::size_t at = OffsetOf(position);
  return BellEntry{table[at], table[at + 1], table[at + 2], table[at + 3], table[at + 4], table[at + 5]};
}

void StoreBell(BellTable& table, int position, const BellEntry& entry) {
  const std::size_t at = OffsetOf(position);
  table[at] = entry.index;
  table[at + 1] = entry.hour;
  table[at + 2] = entry.minute;
  table[at + 3] = entry.second;
  table[at + 4] = entry.flags;
  table[at + 5] = entry.duration;
}

std::string DayMissingMessage(int bellNumber) {
  return "Please select a day of the week for bell " + std::to_string(bellNumber);
}

std::string DurationMissingMessage(int bellNumber) {
  return "Please set duration for bell " + std::to_string(bellNumber);
}

ClockFrame BellWriteFrame(const BellTable& bells) {
  // The code byte comes first, then the 180 table bytes, and ClockFrame::Build wraps them.
  std::array<std::uint8_t, 1 + ClockRecord::kBellBytes> payload{};
  payload[0] = code::kModifyBells;
  std::copy(bells.begin(), bells.end(), payload.begin() + 1);
  return ClockFrame::Build(payload);
}

}  // namespace marindo
