#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "clocks/ClockRecord.h"
#include "link/CommandCodes.h"

namespace marindo {

// The texts the "Basic  Info" tab shows a clock's basic settings with (modify
// code 0x06, same layout as the reply to query 0x02), and the clocks' rules
// for what reads as switched off.

inline constexpr std::size_t kBasicPayloadSize = wire::basic::kSize;
using BasicPayload = std::array<std::uint8_t, kBasicPayloadSize>;

// The position in this table is the brightness on the wire. "Auto" is the
// clock's own choice: the operator's list offers only the first five.
inline constexpr std::array<std::string_view, 6> kBrightnessNames{"OFF",    "Dim",       "Normal",
                                                                  "Bright", "Brilliant", "Auto"};
inline constexpr std::size_t kBrightnessChoices = 5;

// "%d.%02d": major 1, minor 5 give "1.05".
std::string FormatFirmwareVersion(std::uint8_t major, std::uint8_t minor);
// The clock's last synchronisation in the PC's local time, "%Y-%m-%d %H:%M:%S".
std::string FormatSyncTime(std::uint32_t secondsSince1970);

// The zone as the zone list writes it, without the trailing blank that pads
// one-digit whole hours: "UTC -9", "UTC +5:45", "UTC  0" (for zero whatever
// the sign). Empty for a minutes code the list has no entry for.
std::string ZoneText(const ClockRecord& record);
std::string_view TrimTrailingBlanks(std::string_view text);

// The clocks' encoding of "off": a DST rule whose start and end months are
// equal and either none (0) or with equal ordinals; an energy-saving period
// that starts and ends at the same hour.
bool DstIsOn(const ClockRecord& record);
bool EnergySavingIsOn(const ClockRecord& record);

// Why the operator's input cannot go to the clock.
enum class BasicRefusal { InvalidIpAddress, NoAddressingMode };
std::string_view RefusalMessage(BasicRefusal refusal);

}  // namespace marindo
