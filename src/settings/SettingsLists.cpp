/*
 * Turns raw clock values into what the windows' lists can show, so a value with no list entry
 * becomes 0, empty text or no item. The NumberList, name and zone lookups answer single values.
 * Each AsListsShow overload copies a whole section model and rewrites it as its page would show
 * it: off rules and periods blanked, unlisted values zeroed, and a sensor-less display set to time
 * only.
 */
#include "settings/SettingsLists.h"

#include "settings/BasicSettings.h"
#include "settings/OtherFrames.h"

namespace marindo {
namespace {

// The value a list of numbers shows for `value`, 0 when it offers none.
std::uint8_t Listed(std::uint8_t value, const NumberList& list) { return list.ItemOf(value) ? value : 0; }

// The one-based number a list of `count` names shows, 0 when it has no name
// for it.
std::uint8_t Named(std::uint8_t number, std::size_t count) {
  // A number outside 1..count shows no name. For the twelve month names, 13 and 0 both give 0.
  return number >= 1 && std::size_t{number} <= count ? number : 0;
}

DstRule ListedRule(const DstRule& rule) {
  return {Listed(rule.hour, kHourList), Named(rule.week, kOrdinalNames.size()),
          Named(rule.weekday, kWeekdayNames.size()), Named(rule.month, kMonthNames.size())};
}

// Only the hours and minute code are compared, so ZoneItemOf matches any zero offset to a zero
// entry even if the two differ elsewhere.
bool IsZero(const ZoneOffset& zone) { return zone.hours == 0 && zone.minuteCode == 0; }

}  // namespace

std::optional<int> NumberList::ItemOf(std::uint8_t value) const {
  // Items count from `first`. With first 3 and last 15, value 3 is item 0, 15 is item 12, and 2
  // has no item.
  if (value < first || value > last) return std::nullopt;
  return value - first;
}

std::string ListText(std::uint8_t value, const NumberList& list) {
  return list.ItemOf(value) ? std::to_string(value) : std::string();
}

std::string NameOf(std::span<const std::string_view> names, unsigned number) {
  if (number < 1 || number > names.size()) return {};
  return std::string(names[number - 1]);
}

std::optional<int> ZoneItemOf(const ZoneOffset& zone) {
  for (std::size_t item = 0; item < kZoneOffsets.size(); ++item) {
    const ZoneOffset& entry = kZoneOffsets[item];
    // The first matching entry wins, so a zone listed twice always maps to the earlier item.
    if (entry == zone || (IsZero(entry) && IsZero(zone))) return static_cast<int>(item);
  }
  return std::nullopt;
}

std::optional<std::string_view> ZoneEntryNamed(std::string_view name) {
  // Both sides are trimmed, so "UTC +5:45" finds an entry stored with a trailing blank. The
  // stored, untrimmed entry is what gets returned, and an empty or all-blank name never matches.
  const std::string_view trimmed = TrimTrailingBlanks(name);
  if (trimmed.empty()) return std::nullopt;
  for (std::string_view entry : kZoneEntries) {
    if (TrimTrailingBlanks(entry) == trimmed) return entry;
  }
  return std::nullopt;
}

// An off rule or period shows its lists empty, and "Display Close"
// unchecked.
BasicModel AsListsShow(const BasicModel& model) {
  BasicModel shown = model;
  const std::optional<int> zone = ZoneItemOf(model.zone);
  // A zone with no list entry shows as a default ZoneOffset.
  shown.zone = zone ? kZoneOffsets[static_cast<std::size_t>(*zone)] : ZoneOffset{};
  shown.dstStart = model.dstOn ? ListedRule(model.dstStart) : DstRule{};
  shown.dstEnd = model.dstOn ? ListedRule(model.dstEnd) : DstRule{};
  shown.energyFrom = model.energyOn ? Listed(model.energyFrom, kEnergyHourList) : 0;
  shown.energyTo = model.energyOn ? Listed(model.energyTo, kEnergyHourList) : 0;
  shown.energyClose = model.energyOn && model.energyClose;
  if (model.brightness >= kBrightnessChoices) shown.brightness = 0;
  return shown;
}

// Without a sensor the time shows alone.
DisplayModel AsListsShow(const DisplayModel& model) {
  DisplayModel shown = model;
  for (std::size_t slot = 0; slot < model.countdownStart.size(); ++slot) {
    shown.countdownStart[slot] = Listed(model.countdownStart[slot], kCountdownLists[slot]);
    // The duration slots use the lists three places after the start slots.
    shown.countdownDuration[slot] = Listed(model.countdownDuration[slot], kCountdownLists[slot + 3]);
  }
  const bool unitShown = model.sensor && (model.unit == kUnitCelsius || model.unit == kUnitFahrenheit);
  if (!unitShown) shown.unit = kUnitNone;
  // Time-only is forced when there is no sensor, and the two durations are then zeroed.
  shown.timeOnly = model.timeOnly || !model.sensor;
  shown.timeSeconds = shown.timeOnly ? 0 : Listed(model.timeSeconds, kDisplaySecondsList);
  shown.humitureSeconds = shown.timeOnly ? 0 : Listed(model.humitureSeconds, kDisplaySecondsList);
  shown.radioId = Listed(model.radioId, kRadioIdList);
  return shown;
}

TextModel AsListsShow(const TextModel& model) {
  TextModel shown = model;
  // Roll mode shows no alternate interval.
  shown.alternateSeconds = model.alternate ? Listed(model.alternateSeconds, kAlternateList) : 0;
  return shown;
}

BellsModel AsListsShow(const BellsModel& model) {
  BellsModel shown = model;
  for (BellSetting& bell : shown.bells) {
    // Each part is checked against its own list, so one unlisted minute zeroes only that minute.
    bell.hour = Listed(bell.hour, kHourList);
    bell.minute = Listed(bell.minute, kMinuteList);
    bell.second = Listed(bell.second, kSecondList);
    bell.duration = Listed(bell.duration, kDurationList);
  }
  return shown;
}

}  // namespace marindo
