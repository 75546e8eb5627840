#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clocks/ClockRecord.h"
#include "link/ClockFrame.h"
#include "link/CommandCodes.h"
#include "platform/CodePage.h"
#include "settings/SettingsLists.h"

namespace marindo {

// The display text modify (code 0x0B), the text field's limits and the
// humiture texts, as plain values, so that the bytes can be checked without
// any window.

// The text frame comes in two sizes; which one a clock takes is its record's
// longText flag.
enum class DisplayTextForm { Short, Long };

// Text bytes of the form's field on the wire: 32 or 64.
std::size_t DisplayTextFieldBytes(DisplayTextForm form);
// Characters the text field takes for a clock: 64 with longText, else 32.
int DisplayTextLimit(bool longText);
// The counter beside the text field: "12/32".
std::string DisplayTextCounter(int length, int limit);

// 42 or 74 bytes. `roll` false means alternate, with `alternateSeconds` (the
// decimal value of its list's text) masked to seven bits. The text is UTF-8;
// its code-page form is cut at the last whole character that fits the field,
// and the frame's final byte stays zero.
ClockFrame BuildTextFrameFrom(DisplayTextForm form, bool roll, long alternateSeconds, std::string_view text,
                              CodePage cp);

// "-5.3°C" (UTF-8): whole degrees signed, tenths, then the unit's sign ("°C"
// for 1, "°F" for 2, nothing for other units).
std::string TemperatureText(const Humiture& humiture, std::uint8_t unit);
// "45.6 %".
std::string HumidityText(const Humiture& humiture);
// A clock without a sensor reports unit 0, or a humidity of exactly 0.0 %.
bool HasHumitureSensor(std::uint8_t unit, std::string_view humidityText);

// The display text the clock reported, in UTF-8.
std::string DisplayTextOf(const ClockRecord& record, CodePage cp);

// The count-down lists of the display page, start hour, minute, second, then
// duration hours, minutes, seconds.
inline constexpr std::array<NumberList, 6> kCountdownLists{kHourList,          kMinuteList, kSecondList,
                                                           kDurationHoursList, kMinuteList, kSecondList};
// The record's count-down byte of a slot of kCountdownLists.
std::uint8_t CountdownValue(const ClockRecord& record, std::size_t slot);
// The clock reports a humiture sensor.
bool RecordHasSensor(const ClockRecord& record);

}  // namespace marindo
