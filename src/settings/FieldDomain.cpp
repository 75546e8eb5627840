/*
 * Converts field values between the model's terms and JSON for every DomainKind, and describes
 * each kind as JSON Schema. A value from a file goes first through CheckDomainJson, which appends
 * every problem it finds under the value's path. Only then does it go through DomainValue, which
 * dereferences its lookups without testing them. Printing goes the other way through DomainJson,
 * which gives null for any value DomainHolds rejects. Zones and bell times travel as packed
 * numbers, and a zone is matched only by the text the zone list prints, found by trying every
 * packed zone, so no zone text is parsed.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include "platform/Ipv4.h"
#include "settings/BasicSettings.h"
#include "settings/FieldTable.h"
#include "settings/SettingsLists.h"

namespace marindo {
namespace {

using Problems = std::vector<std::string>;

// A bell's days by their flag bits, Sunday bit 0.
constexpr std::array<std::string_view, 7> kDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// One part of an IPv4 address as inet_pton takes it: no leading zero.
constexpr const char* kOctet = "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])";

// No indent and the replace handler: a text with invalid UTF-8 is shown with replacement
// characters instead of making dump throw while a message is built.
std::string Shown(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Sun and Mon give "Sun, Mon"; no names give an empty text.
std::string Joined(std::span<const std::string_view> names) {
  std::string text;
  for (std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text;
}

// A flag or a text reads as -1, so the number tests below can run on any FieldValue.
std::int64_t NumberOf(const FieldValue& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number != nullptr ? *number : -1;
}

// Integers only: 3.5 gives nullopt. An unsigned value above LLONG_MAX clamps to LLONG_MAX, which
// then fails the range test instead of wrapping to a negative number.
std::optional<long long> WholeNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<unsigned long long>();
    return number > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(number);
  }
  if (value.is_number_integer()) return value.get<long long>();
  return std::nullopt;
}

// The index of the first name that matches exactly, case included; nullopt when none does.
std::optional<std::size_t> PositionOf(std::span<const std::string_view> names, std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

// How a message and the schema's description write a number domain:
// "0-23", "0, 3-15", "12, 24".
std::string NumberDomainText(const Domain& domain) {
  // {12, 24} gives "12, 24"; a range 3-15 with zeroToo gives "0, 3-15".
  if (domain.kind == DomainKind::Numbers) {
    std::string text;
    for (std::int64_t number : domain.numbers) text += (text.empty() ? "" : ", ") + std::to_string(number);
    return text;
  }
  const std::string range = std::to_string(domain.first) + "-" + std::to_string(domain.last);
  return domain.zeroToo ? "0, " + range : range;
}

// "UTC +5:45" as the zone list writes it, empty for a minutes code it has
// no text for.
std::string ZoneTextOf(std::int64_t packed) {
  // Built through a ClockRecord so that the text is exactly what ZoneText writes for a clock
  // holding this zone.
  const ZoneOffset zone = UnpackZone(packed);
  ClockRecord record;
  record.zoneNegative = zone.negative ? 1 : 0;
  record.zoneHours = zone.hours;
  record.zoneMinuteCode = zone.minuteCode;
  return ZoneText(record);
}

// Two tests: ZoneText must write a text, and the zone list must have an entry by that name.
// Otherwise the result is empty, which DomainHolds reads as outside the Zone domain.
std::string ZoneNameOf(std::int64_t packed) {
  std::string text = ZoneTextOf(packed);
  if (text.empty() || !ZoneEntryNamed(text)) return {};
  return text;
}

// The zone whose name the entry is: every zone the clock can hold, by the
// name it prints as, so that the name is never parsed.
std::optional<std::int64_t> ZoneValueNamed(std::string_view name) {
  // An unknown name stops here. The search tries the positive sign first, then hours and minute
  // codes upward, and keeps the first zone whose name equals the entry without its trailing
  // blanks. So for "UTC  0", which is written for zero of either sign, the positive zero is
  // returned.
  const auto entry = ZoneEntryNamed(name);
  if (!entry) return std::nullopt;
  for (int negative = 0; negative < 2; ++negative) {
    for (std::uint8_t hours = 0; hours <= wire::basic::kZoneHoursMask; ++hours) {
      for (std::uint8_t code = 0; code <= wire::basic::kZoneMinutesMask; ++code) {
        const std::int64_t packed = PackZone({negative != 0, hours, code});
        if (ZoneNameOf(packed) == TrimTrailingBlanks(*entry)) return packed;
      }
    }
  }
  return std::nullopt;
}

// "07:30:05": length 8, colons at 2 and 5, and digit pairs at 0, 3 and 6 give 7, 30 and 5. Each
// must be an item of its list, and the result packs to 7<<16 | 30<<8 | 5 = 466437. A sign, a blank
// or a single digit fails the digit test.
std::optional<std::int64_t> TimeNamed(std::string_view text) {
  constexpr std::size_t kLength = 8;
  if (text.size() != kLength || text[2] != ':' || text[5] != ':') return std::nullopt;
  std::array<std::uint8_t, 3> parts{};
  const std::array<NumberList, 3> lists{kHourList, kMinuteList, kSecondList};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char tens = text[3 * i];
    const char ones = text[3 * i + 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    parts[i] = static_cast<std::uint8_t>((tens - '0') * 10 + (ones - '0'));
    if (!lists[i].ItemOf(parts[i])) return std::nullopt;
  }
  return PackTime(parts[0], parts[1], parts[2]);
}

// Unpacks the three bytes: 466437 prints "07:30:05". The buffer fits the widest possible output,
// three bytes of three digits each.
std::string TimeText(std::int64_t packed) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>((packed >> 16) & 0xFF),
                static_cast<unsigned>((packed >> 8) & 0xFF), static_cast<unsigned>(packed & 0xFF));
  return text;
}

// Each part must be an item of its list, so a packed time holding a part the lists never offer is
// outside the Time domain.
bool TimeHeld(std::int64_t packed) {
  return kHourList.ItemOf(static_cast<std::uint8_t>((packed >> 16) & 0xFF)) &&
         kMinuteList.ItemOf(static_cast<std::uint8_t>((packed >> 8) & 0xFF)) &&
         kSecondList.ItemOf(static_cast<std::uint8_t>(packed & 0xFF));
}

bool CheckText(const Json& json, const std::string& path, Problems& problems) {
  if (json.is_string()) return true;
  problems.push_back(path + ": " + Shown(json) + " is not a text");
  return false;
}

// 3.5 gives "is not a whole number", "3" gives "is not a number", and 99 against 0-23 gives "is
// out of range 0-23".
bool CheckNumber(const Domain& domain, const Json& json, const std::string& path, Problems& problems) {
  const auto number = WholeNumber(json);
  if (!number) {
    problems.push_back(path + ": " + Shown(json) + (json.is_number() ? " is not a whole number" : " is not a number"));
    return false;
  }
  if (!DomainHolds(domain, FieldValue{std::int64_t{*number}})) {
    problems.push_back(path + ": " + Shown(json) + " is out of range " + NumberDomainText(domain));
    return false;
  }
  return true;
}

// The value must be a text first, then equal one of the names exactly: "mon" fails against "Mon".
bool CheckName(std::span<const std::string_view> names, const Json& json, const std::string& path, Problems& problems) {
  if (!CheckText(json, path, problems)) return false;
  if (PositionOf(names, json.get<std::string>())) return true;
  problems.push_back(path + ": " + Shown(json) + " is not one of " + Joined(names));
  return false;
}

// Checks every entry rather than stopping at the first, and succeeds only if it appended nothing,
// so one pass reports all the bad days.
bool CheckDays(const Json& json, const std::string& path, Problems& problems) {
  if (!json.is_array()) {
    problems.push_back(path + ": " + Shown(json) + " is not a list");
    return false;
  }
  // Eight or more entries are refused before any entry is looked at.
  if (json.size() > kDayNames.size()) {
    problems.push_back(path + ": has " + std::to_string(json.size()) + " entries; give 0 to " +
                       std::to_string(kDayNames.size()));
    return false;
  }
  const std::size_t before = problems.size();
  std::array<bool, kDayNames.size()> seen{};
  for (std::size_t i = 0; i < json.size(); ++i) {
    const std::string dayPath = path + "[" + std::to_string(i) + "]";
    // A bad entry is skipped before it can be marked seen. The second "Mon" in ["Mon", "Mon"] is
    // reported as given twice.
    if (!CheckName(kDayNames, json[i], dayPath, problems)) continue;
    const std::size_t day = *PositionOf(kDayNames, json[i].get<std::string>());
    if (seen[day]) problems.push_back(dayPath + ": " + Shown(json[i]) + " is given twice");
    seen[day] = true;
  }
  return problems.size() == before;
}

// Builds an alternation of every zone-list entry with its trailing blanks removed, escaping '+',
// the only character escaped, as "\+". The " *$" lets a file's text carry those blanks back. "UTC
// +5:45" becomes "UTC \+5:45".
std::string ZonePattern() {
  std::string pattern;
  for (std::string_view entry : kZoneEntries) {
    std::string escaped;
    for (char c : TrimTrailingBlanks(entry)) {
      if (c == '+') escaped += '\\';
      escaped += c;
    }
    pattern += (pattern.empty() ? "" : "|") + escaped;
  }
  return "^(" + pattern + ") *$";
}

}  // namespace

// Continuation bytes (10xxxxxx) add nothing and every other byte adds one. A four-byte lead (0xF0
// and up) adds a second for its surrogate pair, so "é" counts 1 and a four-byte emoji counts 2.
std::size_t CharacterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0U) != 0x80U) ++count;
    if (byte >= 0xF0U) ++count;
  }
  return count;
}

// Address and Days hold any number, since their form is checked on the JSON side. A Range 3-15
// with zeroToo holds 0 and 3 but not 1 or 16.
bool DomainHolds(const Domain& domain, const FieldValue& value) {
  switch (domain.kind) {
    case DomainKind::Flag:
      return std::holds_alternative<bool>(value);
    case DomainKind::Range: {
      const std::int64_t number = NumberOf(value);
      return (number >= domain.first && number <= domain.last) || (domain.zeroToo && number == 0);
    }
    case DomainKind::Numbers:
      return std::ranges::find(domain.numbers, NumberOf(value)) != domain.numbers.end();
    case DomainKind::Names: {
      // With base 1 and twelve names, 1 to 12 hold, and 0 holds only with zeroToo.
      const std::int64_t number = NumberOf(value);
      const auto count = static_cast<std::int64_t>(domain.names.size());
      return (number >= domain.base && number < domain.base + count) || (domain.zeroToo && number == 0);
    }
    case DomainKind::Address:
    case DomainKind::Days:
      return std::holds_alternative<std::int64_t>(value);
    case DomainKind::Zone:
      // A zone holds only when it has a name in the zone list.
      return !ZoneNameOf(NumberOf(value)).empty();
    case DomainKind::Time:
      return TimeHeld(NumberOf(value));
    case DomainKind::Text:
    case DomainKind::Reading:
      return std::holds_alternative<std::string>(value);
  }
  return false;
}

Json DomainJson(const Domain& domain, const FieldValue& value) {
  // A value outside the domain prints as null, whatever its kind.
  if (!DomainHolds(domain, value)) return nullptr;
  const std::int64_t number = NumberOf(value);
  switch (domain.kind) {
    case DomainKind::Flag:
      return std::get<bool>(value);
    case DomainKind::Range:
    case DomainKind::Numbers:
      return number;
    case DomainKind::Names:
      // zeroToo lets a base-1 Names domain hold 0, which has no name, so it prints null. With base
      // 0, 0 is the first name.
      if (number == 0 && domain.base != 0) return nullptr;
      return std::string(domain.names[static_cast<std::size_t>(number - domain.base)]);
    case DomainKind::Address:
      return FormatIpv4(static_cast<std::uint32_t>(number));
    case DomainKind::Zone:
      return ZoneNameOf(number);
    case DomainKind::Time:
      return TimeText(number);
    case DomainKind::Days: {
      Json days = Json::array();
      for (std::size_t day = 0; day < kDayNames.size(); ++day) {
        // Bit 0 is Sunday: 0x41 gives ["Sun", "Sat"].
        if (((number >> day) & 1) != 0) days.push_back(kDayNames[day]);
      }
      return days;
    }
    case DomainKind::Text:
    case DomainKind::Reading:
      return std::get<std::string>(value);
  }
  return nullptr;
}

// Needs a json that passed CheckDomainJson for this domain. Otherwise get can throw, and the Names
// and Days lookups dereference an empty optional.
FieldValue DomainValue(const Domain& domain, const Json& json) {
  switch (domain.kind) {
    case DomainKind::Flag:
      return json.get<bool>();
    case DomainKind::Range:
    case DomainKind::Numbers:
      return std::int64_t{json.get<long long>()};
    case DomainKind::Names:
      return static_cast<std::int64_t>(*PositionOf(domain.names, json.get<std::string>())) + domain.base;
    case DomainKind::Address:
      // An empty address, which the check lets through, does not parse and becomes 0, that is
      // 0.0.0.0.
      return std::int64_t{ParseDottedQuad(json.get<std::string>()).value_or(0)};
    case DomainKind::Zone:
      return ZoneValueNamed(json.get<std::string>()).value_or(0);
    case DomainKind::Time:
      return TimeNamed(json.get<std::string>()).value_or(0);
    case DomainKind::Days: {
      std::int64_t bits = 0;
      // ["Mon", "Fri"] gives bits 1 and 5, which is 0x22; a repeated day sets the same bit again.
      for (const Json& day : json) bits |= std::int64_t{1} << *PositionOf(kDayNames, day.get<std::string>());
      return bits;
    }
    case DomainKind::Text:
    case DomainKind::Reading:
      return json.get<std::string>();
  }
  return false;
}

bool CheckDomainJson(const Domain& domain, const Json& json, const std::string& path, Problems& problems) {
  switch (domain.kind) {
    case DomainKind::Flag:
      if (json.is_boolean()) return true;
      problems.push_back(path + ": " + Shown(json) + " is not true or false");
      return false;
    case DomainKind::Range:
    case DomainKind::Numbers:
      return CheckNumber(domain, json, path, problems);
    case DomainKind::Names:
      return CheckName(domain.names, json, path, problems);
    case DomainKind::Address:
      // A blank address field reads as 0.0.0.0, so an empty text is one too.
      if (!CheckText(json, path, problems)) return false;
      if (json.get<std::string>().empty() || ParseDottedQuad(json.get<std::string>())) return true;
      problems.push_back(path + ": " + Shown(json) + " is not a dotted IPv4 address");
      return false;
    case DomainKind::Text: {
      if (!CheckText(json, path, problems)) return false;
      // Characters are counted in UTF-16 units, and `takes` ends the message: "has 70 characters,
      // more than the 64 any clock takes".
      const std::size_t characters = CharacterCount(json.get<std::string>());
      if (characters <= domain.characters) return true;
      problems.push_back(path + ": has " + std::to_string(characters) + " characters, more than the " +
                         std::to_string(domain.characters) + " " + std::string(domain.takes));
      return false;
    }
    case DomainKind::Zone:
      if (!CheckText(json, path, problems)) return false;
      // A text passes only when it names a zone that the search in ZoneValueNamed can find.
      if (ZoneValueNamed(json.get<std::string>())) return true;
      problems.push_back(path + ": " + Shown(json) + " is not a time zone");
      return false;
    case DomainKind::Time:
      if (!CheckText(json, path, problems)) return false;
      if (TimeNamed(json.get<std::string>())) return true;
      problems.push_back(path + ": " + Shown(json) + " is not a time of day (HH:MM:SS)");
      return false;
    case DomainKind::Days:
      return CheckDays(json, path, problems);
    case DomainKind::Reading:
      return CheckText(json, path, problems);
  }
  return false;
}

std::string HeldText(const Domain& domain, const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  const std::int64_t number = NumberOf(value);
  switch (domain.kind) {
    case DomainKind::Names: {
      const auto count = static_cast<std::int64_t>(domain.names.size());
      // Only numbers that have a name are quoted; 0 under base 1, or any number past the list,
      // prints bare.
      if (number >= domain.base && number < domain.base + count) {
        return "\"" + std::string(domain.names[static_cast<std::size_t>(number - domain.base)]) + "\"";
      }
      return std::to_string(number);
    }
    case DomainKind::Zone: {
      const std::string text = ZoneTextOf(number);
      if (!text.empty()) return "\"" + text + "\"";
      // A zone with no list text is named by its minute code instead.
      return "a zone with minutes code " + std::to_string(UnpackZone(number).minuteCode);
    }
    case DomainKind::Time:
      return TimeText(number);
    default:
      return std::to_string(number);
  }
}

// Mirrors the JSON side of each kind. Names enumerate the names, not the numbers, and a Range with
// zeroToo becomes anyOf a const 0 and the range, just as DomainHolds allows.
Json DomainSchema(const Domain& domain) {
  switch (domain.kind) {
    case DomainKind::Flag:
      return {{"type", "boolean"}};
    case DomainKind::Range: {
      Json range = {{"type", "integer"}, {"minimum", domain.first}, {"maximum", domain.last}};
      if (!domain.zeroToo) return range;
      return {{"anyOf", Json::array({Json{{"const", 0}}, range})}};
    }
    case DomainKind::Numbers:
      return {{"enum", Json(std::vector<std::int64_t>(domain.numbers.begin(), domain.numbers.end()))}};
    case DomainKind::Names: {
      Json names = Json::array();
      for (std::string_view name : domain.names) names.push_back(name);
      return {{"enum", names}};
    }
    case DomainKind::Address: {
      // The whole address group is optional, so "" matches, and each octet rejects leading zeros:
      // "010" fails.
      const std::string octet = kOctet;
      return {{"type", "string"},
              {"pattern", "^(" + octet + "\\." + octet + "\\." + octet + "\\." + octet + ")?$"},
              {"description", "a dotted IPv4 address; empty for 0.0.0.0"}};
    }
    case DomainKind::Text:
      return {{"type", "string"}, {"maxLength", domain.characters}};
    case DomainKind::Zone:
      return {{"type", "string"}, {"pattern", ZonePattern()}, {"description", "an entry of the zone list"}};
    case DomainKind::Time:
      return {{"type", "string"}, {"pattern", "^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$"}};
    case DomainKind::Days: {
      Json names = Json::array();
      for (std::string_view name : kDayNames) names.push_back(name);
      // uniqueItems and at most seven items match what CheckDays refuses.
      return {{"type", "array"}, {"items", {{"enum", names}}}, {"uniqueItems", true}, {"maxItems", kDayNames.size()}};
    }
    case DomainKind::Reading:
      return {{"type", "string"}};
  }
  return Json::object();
}

}  // namespace marindo
