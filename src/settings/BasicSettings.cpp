/*
 * Turns raw fields of a clock record into the text shown for firmware version, last sync time and
 * time zone, and decides whether DST and energy saving are on. It also gives the operator's
 * message for each BasicRefusal.
 */
#include "settings/BasicSettings.h"

#include <cstdio>
#include <ctime>

namespace marindo {
namespace {

constexpr std::uint8_t kZoneMinutesHalf = 1;
constexpr std::uint8_t kZoneMinutesThreeQuarters = 2;

}  // namespace

std::string FormatFirmwareVersion(std::uint8_t major, std::uint8_t minor) {
  char text[16];
  // The minor part is padded to two digits, so 1 and 5 give "1.05".
  std::snprintf(text, sizeof text, "%d.%02d", major, minor);
  return text;
}

std::string FormatSyncTime(std::uint32_t secondsSince1970) {
  const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
  std::tm local{};
  // The time is shown in the machine's local zone; a failed conversion gives empty text.
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

std::string ZoneText(const ClockRecord& record) {
  // A zero offset prints as "UTC  0", with two blanks and no sign.
  if (record.zoneHours == 0 && record.zoneMinuteCode == 0) return "UTC  0";
  std::string text = "UTC ";
  text += record.zoneNegative != 0 ? '-' : '+';
  text += std::to_string(record.zoneHours);
  // Code 0 means whole hours, 1 adds ":30", 2 adds ":45"; negative, 5 hours, code 1 gives "UTC
  // -5:30", and any other code gives empty text.
  switch (record.zoneMinuteCode) {
    case 0:
      return text;
    case kZoneMinutesHalf:
      return text + ":30";
    case kZoneMinutesThreeQuarters:
      return text + ":45";
    default:
      return {};
  }
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  // Only spaces are trimmed; empty or all-blank text gives an empty view.
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool DstIsOn(const ClockRecord& record) {
  // DST counts as off when start and end share a month and that month is 0 or the weeks also
  // match; month 3 week 2 to month 3 week 4 is on.
  const bool off = record.dstStartMonth == record.dstEndMonth &&
                   (record.dstStartMonth == 0 || record.dstStartWeek == record.dstEndWeek);
  return !off;
}

// Equal from and to times mean energy saving is off.
bool EnergySavingIsOn(const ClockRecord& record) { return record.energyFrom != record.energyTo; }

std::string_view RefusalMessage(BasicRefusal refusal) {
  switch (refusal) {
    case BasicRefusal::InvalidIpAddress:
      return "Please input a valid IP address";
    case BasicRefusal::NoAddressingMode:
      return "Please choose static mode or dynamic mode";
  }
  // A value outside the enum gives an empty message.
  return {};
}

}  // namespace marindo
