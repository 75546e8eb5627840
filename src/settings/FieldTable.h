#pragma once

// The fields of a settings section, one row each: where the JSON names it,
// which values it may take, whether a modify writes it, and how it is read
// from and laid into the section's model. Printing, checking a file, laying
// a file over a clock, planning a change and the JSON Schema all walk these
// rows, so a new field is one row plus its bytes in the model's codec.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/SectionModels.h"

namespace marindo {

// Keys keep the order they were written in, so that what we print reads in
// the order of the windows' pages.
using Json = nlohmann::ordered_json;

// One field's value in the model's terms: a flag, a number (the clock's own
// number, an address in host order, a packed time or a set of day bits), or
// a text in UTF-8.
using FieldValue = std::variant<bool, std::int64_t, std::string>;

enum class DomainKind {
  Flag,     // true or false
  Range,    // whole numbers first-last, and 0 too with zeroToo
  Numbers,  // whole numbers from a short list
  Names,    // names for the numbers base, base+1, ...; 0 too with zeroToo
  Address,  // dotted IPv4 text; an empty text is 0.0.0.0
  Text,     // text of at most `characters` characters
  Zone,     // an entry of the time zone list
  Time,     // a bell's time, "HH:MM:SS"
  Days,     // a set of weekday names, each at most once
  Reading,  // a text the clock reports
};

struct Domain {
  DomainKind kind = DomainKind::Flag;
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool zeroToo = false;
  std::span<const std::int64_t> numbers{};
  std::span<const std::string_view> names{};
  std::int64_t base = 0;
  std::size_t characters = 0;
  std::string_view takes{};  // "a name field takes": what the character limit belongs to
};

constexpr Domain FlagDomain() { return {.kind = DomainKind::Flag}; }
constexpr Domain RangeDomain(std::int64_t first, std::int64_t last, bool zeroToo = false) {
  return {.kind = DomainKind::Range, .first = first, .last = last, .zeroToo = zeroToo};
}
constexpr Domain NumbersDomain(std::span<const std::int64_t> numbers) {
  return {.kind = DomainKind::Numbers, .numbers = numbers};
}
constexpr Domain NamesDomain(std::span<const std::string_view> names, std::int64_t base, bool zeroToo = false) {
  return {.kind = DomainKind::Names, .zeroToo = zeroToo, .names = names, .base = base};
}
constexpr Domain AddressDomain() { return {.kind = DomainKind::Address}; }
constexpr Domain TextDomain(std::size_t characters, std::string_view takes) {
  return {.kind = DomainKind::Text, .characters = characters, .takes = takes};
}
constexpr Domain ZoneDomain() { return {.kind = DomainKind::Zone}; }
constexpr Domain TimeDomain() { return {.kind = DomainKind::Time}; }
constexpr Domain DaysDomain() { return {.kind = DomainKind::Days}; }
constexpr Domain ReadingDomain() { return {.kind = DomainKind::Reading}; }

// A bell's time packed into one number: hour << 16 | minute << 8 | second.
constexpr std::int64_t PackTime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  return std::int64_t{hour} << 16 | std::int64_t{minute} << 8 | second;
}
// A zone packed into one number: negative << 16 | hours << 8 | minutes code.
constexpr std::int64_t PackZone(const ZoneOffset& zone) {
  return std::int64_t{zone.negative ? 1 : 0} << 16 | std::int64_t{zone.hours} << 8 | zone.minuteCode;
}
constexpr ZoneOffset UnpackZone(std::int64_t packed) {
  return {((packed >> 16) & 1) != 0, static_cast<std::uint8_t>((packed >> 8) & 0xFF),
          static_cast<std::uint8_t>(packed & 0xFF)};
}

// Characters as the windows' text fields count them: UTF-16 units.
std::size_t CharacterCount(std::string_view utf8);
// The value in the domain: what a file may give and what prints as itself.
bool DomainHolds(const Domain& domain, const FieldValue& value);
// The value as JSON; null for a value outside the domain.
Json DomainJson(const Domain& domain, const FieldValue& value);
// The value a checked JSON value stands for.
FieldValue DomainValue(const Domain& domain, const Json& json);
// Appends why `json` is no value of the domain, each problem starting with
// `path`; false when there was one.
bool CheckDomainJson(const Domain& domain, const Json& json, const std::string& path,
                     std::vector<std::string>& problems);
// The JSON Schema of one value of the domain.
Json DomainSchema(const Domain& domain);
// A value the clock holds, as a message names it: a name in quotes, a time,
// or the bare number.
std::string HeldText(const Domain& domain, const FieldValue& value);

enum class Access { Written, ReadOnly };

template <class Model>
struct Field {
  // The JSON path within the section: "dst.start.hour".
  std::string_view path;
  Domain domain;
  Access access = Access::Written;
  // A file may give null: keep what the clock holds. These are the fields
  // that print null for a value outside their domain.
  bool nullable = false;
  FieldValue (*get)(const Model&, std::size_t) = nullptr;
  void (*set)(Model&, std::size_t, const FieldValue&) = nullptr;
  // Printed while true; always when null.
  bool (*shown)(const Model&) = nullptr;
  // A list of up to `count` values, of which a file gives at least one and
  // the rest read as empty; 0 for one value.
  std::size_t count = 0;
  // The values a clock may hold and have written back unchanged; the
  // domain's when its kind is Flag (no field is a flag with a narrower rule).
  Domain keep = FlagDomain();
  // What a message puts before a held number that has no name: "unit ".
  std::string_view heldPrefix{};
  // A plan lists a change of the field only while true: in dynamic mode the
  // clock's own address is not the file's to change.
  bool (*matters)(const Model&) = nullptr;
};

template <class Model>
const Domain& KeepDomain(const Field<Model>& field) {
  return field.keep.kind == DomainKind::Flag ? field.domain : field.keep;
}

std::span<const Field<BasicModel>> BasicFields();
std::span<const Field<NtpModel>> NtpFields();
std::span<const Field<DisplayModel>> DisplayFields();
std::span<const Field<TextModel>> TextFields();
// One bell's fields; the bells section is a list of them, each entry naming
// its bell.
std::span<const Field<BellSetting>> BellFields();
std::span<const Field<SystemModel>> SystemFields();

}  // namespace marindo
