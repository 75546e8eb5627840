#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "clocks/ClockRecord.h"
#include "link/ClockFrame.h"
#include "link/CommandCodes.h"
#include "settings/SettingsLists.h"

namespace marindo {

// One bell of a clock's schedule as it travels in the tables of codes 0x04
// and 0x08: index, hour, minute, second, flags, duration, one byte each.
struct BellEntry {
  static constexpr std::size_t kSize = 6;
  static constexpr std::uint8_t kEnabled = 0x80;  // flags bit 7
  static constexpr std::uint8_t kDays = 0x7F;     // flags bits 0-6, Sunday first

  std::uint8_t index = 0;  // written on every write, never trusted on a read
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t flags = 0;
  std::uint8_t duration = 0;  // seconds; 0 = not set

  friend bool operator==(const BellEntry&, const BellEntry&) = default;
};

inline constexpr int kBellCount = 30;
inline constexpr int kDaysPerWeek = 7;
using BellTable = std::array<std::uint8_t, ClockRecord::kBellBytes>;
static_assert(ClockRecord::kBellBytes == kBellCount * BellEntry::kSize);

// Bell `position` (0 to 29) of a table; positions outside the table throw
// std::out_of_range.
BellEntry BellAt(const BellTable& table, int position);
void StoreBell(BellTable& table, int position, const BellEntry& entry);

std::string DayMissingMessage(int bellNumber);
std::string DurationMissingMessage(int bellNumber);

// The 187-byte write of code 0x08 carrying `bells`.
ClockFrame BellWriteFrame(const BellTable& bells);

}  // namespace marindo
