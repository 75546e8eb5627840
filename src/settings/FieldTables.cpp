/*
 * Defines the row table of each settings section. Each row pairs a JSON path and a value domain
 * with capture-free lambdas that read a member of the section's model into a FieldValue or write
 * one back. Rows can also carry predicates for when they print and whether a plan lists their
 * change, and a narrower domain of held values that may be written back. Templates stamp out
 * repeated rows from member pointers, so every lambda still converts to a plain function pointer.
 * The tables are constexpr arrays, checked at compile time by Complete and handed out as spans by
 * the accessors at the end.
 */
#include <algorithm>
#include <array>
#include <cstdint>

#include "settings/BasicSettings.h"
#include "settings/FieldTable.h"
#include "settings/OtherFrames.h"
#include "settings/SettingsLists.h"

namespace marindo {
namespace {

using V = FieldValue;

// std::get throws bad_variant_access for a flag or a text. A number is cut to its low 8 bits, so
// 256 would store 0, and only the domain's bounds keep it within 0-255.
constexpr std::uint8_t Byte(const V& value) { return static_cast<std::uint8_t>(std::get<std::int64_t>(value)); }
// Throws bad_variant_access unless the value is a flag.
constexpr bool Flag(const V& value) { return std::get<bool>(value); }
// Wraps a model byte or word as the int64 alternative.
constexpr V Number(std::int64_t number) { return V{number}; }

// The only time formats: timeFormat prints 24 when hour24 is on and 12 otherwise.
constexpr std::array<std::int64_t, 2> kTimeFormats{12, 24};
// The two display text limits that the text section's limit row can print.
constexpr std::array<std::int64_t, 2> kTextLimits{32, 64};
// In a base-0 Names domain the position is the model's number: "static" is 0 and "dynamic" is 1,
// and kEnergyDisplays, kServerModes and kTextModes work the same way.
constexpr std::array<std::string_view, 2> kAddressingModes{"static", "dynamic"};
constexpr std::array<std::string_view, 2> kEnergyDisplays{"dim", "close"};
constexpr std::array<std::string_view, 2> kServerModes{"addresses", "names"};
constexpr std::array<std::string_view, 2> kUnits{"C", "F"};  // 1 and 2 on the wire
constexpr std::array<std::string_view, 2> kTextModes{"roll", "alternate"};

// Each range runs from its list's first item to its last; kHour bounds both DST rule hours.
constexpr Domain kHour = RangeDomain(kHourList.first, kHourList.last);
// Base 1: the first name stands for 1, and 0 is outside unless zeroToo is set.
constexpr Domain kOrdinal = NamesDomain(kOrdinalNames, 1);
constexpr Domain kWeekday = NamesDomain(kWeekdayNames, 1);
constexpr Domain kMonth = NamesDomain(kMonthNames, 1);
constexpr Domain kEnergyHour = RangeDomain(kEnergyHourList.first, kEnergyHourList.last);
constexpr Domain kDisplaySeconds = RangeDomain(kDisplaySecondsList.first, kDisplaySecondsList.last);
// A rule the clock holds with a part of "none" goes back out as the 0 it is.
constexpr Domain kOrdinalOrNone = NamesDomain(kOrdinalNames, 1, true);
constexpr Domain kWeekdayOrNone = NamesDomain(kWeekdayNames, 1, true);
constexpr Domain kMonthOrNone = NamesDomain(kMonthNames, 1, true);

// ---------------------------------------------------------------------------
// Basic

bool DstShown(const BasicModel& m) { return m.dstOn; }
// Energy-saving from, to and display print only while saving is on.
bool EnergyShown(const BasicModel& m) { return m.energyOn; }
// Passed as ipAddress's matters, so a plan lists an address change only in static mode.
bool StaticMode(const BasicModel& m) { return m.addressing == Addressing::Static; }

// The member pointer picks dstStart or dstEnd as a template argument, so each lambda reaches it
// without a capture and stays convertible to a function pointer.
template <DstRule BasicModel::*Rule>
constexpr std::array<Field<BasicModel>, 4> DstRuleFields(std::string_view hour, std::string_view week,
                                                         std::string_view weekday, std::string_view month) {
  // All four rows print only while DST is on. The hour has no keep, so its domain is also what may
  // be written back. Week, weekday and month keep the domains that allow zero.
  return {{
      {.path = hour,
       .domain = kHour,
       .nullable = true,
       .get = [](const BasicModel& m, std::size_t) { return Number((m.*Rule).hour); },
       .set = [](BasicModel& m, std::size_t, const V& v) { (m.*Rule).hour = Byte(v); },
       .shown = DstShown},
      {.path = week,
       .domain = kOrdinal,
       .nullable = true,
       .get = [](const BasicModel& m, std::size_t) { return Number((m.*Rule).week); },
       .set = [](BasicModel& m, std::size_t, const V& v) { (m.*Rule).week = Byte(v); },
       .shown = DstShown,
       .keep = kOrdinalOrNone},
      {.path = weekday,
       .domain = kWeekday,
       .nullable = true,
       .get = [](const BasicModel& m, std::size_t) { return Number((m.*Rule).weekday); },
       .set = [](BasicModel& m, std::size_t, const V& v) { (m.*Rule).weekday = Byte(v); },
       .shown = DstShown,
       .keep = kWeekdayOrNone},
      {.path = month,
       .domain = kMonth,
       .nullable = true,
       .get = [](const BasicModel& m, std::size_t) { return Number((m.*Rule).month); },
       .set = [](BasicModel& m, std::size_t, const V& v) { (m.*Rule).month = Byte(v); },
       .shown = DstShown,
       .keep = kMonthOrNone},
  }};
}

// Uses the same member-pointer approach for the four address rows; matters stays null unless one
// is given.
template <std::uint32_t BasicModel::*Address>
constexpr Field<BasicModel> AddressField(std::string_view path, bool (*matters)(const BasicModel&) = nullptr) {
  // The uint32 in host order widens to int64 without a sign, so every address is 0 to 4294967295,
  // and set narrows it back.
  return {.path = path,
          .domain = AddressDomain(),
          .get = [](const BasicModel& m, std::size_t) { return Number(m.*Address); },
          .set = [](BasicModel& m, std::size_t,
                    const V& v) { m.*Address = static_cast<std::uint32_t>(std::get<std::int64_t>(v)); },
          .matters = matters};
}

// Built as constexpr arrays so the eight rows can be copied one by one into the flat kBasicFields
// table at compile time.
constexpr auto kDstStart =
    DstRuleFields<&BasicModel::dstStart>("dst.start.hour", "dst.start.week", "dst.start.weekday", "dst.start.month");
constexpr auto kDstEnd =
    DstRuleFields<&BasicModel::dstEnd>("dst.end.hour", "dst.end.week", "dst.end.weekday", "dst.end.month");

// Twenty-one rows in the order the walkers meet them, with the eight DST rule rows after
// dst.enabled. timeFormat sets hour24 on for 24 and off for 12. The zone travels packed: a stored
// {false, 5, code} reads as 5<<8 | code. addressing and energySaving.display use base-0 names, so
// "dynamic" and "close" are 1, and setting any nonzero number reads as the second. Only ipAddress
// passes StaticMode as matters; subnetMask, gateway and dnsServer leave it null.
constexpr std::array<Field<BasicModel>, 21> kBasicFields{{
    {.path = "timeFormat",
     .domain = NumbersDomain(kTimeFormats),
     .get = [](const BasicModel& m, std::size_t) { return Number(m.hour24 ? 24 : 12); },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.hour24 = std::get<std::int64_t>(v) == 24; }},
    {.path = "zone",
     .domain = ZoneDomain(),
     .nullable = true,
     .get = [](const BasicModel& m, std::size_t) { return Number(PackZone(m.zone)); },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.zone = UnpackZone(std::get<std::int64_t>(v)); }},
    {.path = "addressing",
     .domain = NamesDomain(kAddressingModes, 0),
     .get = [](const BasicModel& m, std::size_t) { return Number(m.addressing == Addressing::Dynamic ? 1 : 0); },
     .set = [](BasicModel& m, std::size_t,
               const V& v) { m.addressing = Byte(v) != 0 ? Addressing::Dynamic : Addressing::Static; }},
    AddressField<&BasicModel::ipAddress>("ipAddress", StaticMode),
    AddressField<&BasicModel::subnetMask>("subnetMask"),
    AddressField<&BasicModel::gateway>("gateway"),
    AddressField<&BasicModel::dnsServer>("dnsServer"),
    {.path = "dst.enabled",
     .domain = FlagDomain(),
     .get = [](const BasicModel& m, std::size_t) { return V{m.dstOn}; },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.dstOn = Flag(v); }},
    kDstStart[0],
    kDstStart[1],
    kDstStart[2],
    kDstStart[3],
    kDstEnd[0],
    kDstEnd[1],
    kDstEnd[2],
    kDstEnd[3],
    {.path = "energySaving.enabled",
     .domain = FlagDomain(),
     .get = [](const BasicModel& m, std::size_t) { return V{m.energyOn}; },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.energyOn = Flag(v); }},
    {.path = "energySaving.from",
     .domain = kEnergyHour,
     .nullable = true,
     .get = [](const BasicModel& m, std::size_t) { return Number(m.energyFrom); },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.energyFrom = Byte(v); },
     .shown = EnergyShown},
    {.path = "energySaving.to",
     .domain = kEnergyHour,
     .nullable = true,
     .get = [](const BasicModel& m, std::size_t) { return Number(m.energyTo); },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.energyTo = Byte(v); },
     .shown = EnergyShown},
    {.path = "energySaving.display",
     .domain = NamesDomain(kEnergyDisplays, 0),
     .get = [](const BasicModel& m, std::size_t) { return Number(m.energyClose ? 1 : 0); },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.energyClose = Byte(v) != 0; },
     .shown = EnergyShown},
    {.path = "brightness",
     .domain = NamesDomain(kBrightnessNames, 0),
     .nullable = true,
     .get = [](const BasicModel& m, std::size_t) { return Number(m.brightness); },
     .set = [](BasicModel& m, std::size_t, const V& v) { m.brightness = Byte(v); },
     // "Auto" is the clock's own choice: the operator's list offers the rest.
     .keep = NamesDomain(std::span(kBrightnessNames).first(kBrightnessChoices), 0)},
}};

// ---------------------------------------------------------------------------
// NTP servers

constexpr std::array<Field<NtpModel>, 3> kNtpFields{{
    {.path = "mode",
     .domain = NamesDomain(kServerModes, 0),
     .get = [](const NtpModel& m, std::size_t) { return Number(m.names ? 1 : 0); },
     .set = [](NtpModel& m, std::size_t, const V& v) { m.names = Byte(v) != 0; }},
    {.path = "servers",
     .domain = AddressDomain(),
     .get = [](const NtpModel& m, std::size_t i) { return Number(m.servers[i]); },
     .set = [](NtpModel& m, std::size_t i,
               const V& v) { m.servers[i] = static_cast<std::uint32_t>(std::get<std::int64_t>(v)); },
     .shown = [](const NtpModel& m) { return !m.names; },
     .count = kNtpAddresses},
    {.path = "names",
     .domain = TextDomain(wire::servers::kNameBytes, "a name field takes"),
     .get = [](const NtpModel& m, std::size_t i) { return V{m.hostNames[i]}; },
     .set = [](NtpModel& m, std::size_t i, const V& v) { m.hostNames[i] = std::get<std::string>(v); },
     .shown = [](const NtpModel& m) { return m.names; },
     .count = kNtpNames},
}};

// ---------------------------------------------------------------------------
// Display

bool SensorShown(const DisplayModel& m) { return m.sensor; }
// The two duration rows print only with a sensor and only when the display is not time-only.
bool DurationsShown(const DisplayModel& m) { return m.sensor && !m.timeOnly; }

// Part picks countdownStart or countdownDuration, and Index picks its byte, 0 to 2; list bounds
// the range. shown stays null, so by the Field rule these six rows always print.
template <std::array<std::uint8_t, 3> DisplayModel::*Part, std::size_t Index>
constexpr Field<DisplayModel> CountdownField(std::string_view path, NumberList list) {
  return {.path = path,
          .domain = RangeDomain(list.first, list.last),
          .nullable = true,
          .get = [](const DisplayModel& m, std::size_t) { return Number((m.*Part)[Index]); },
          .set = [](DisplayModel& m, std::size_t, const V& v) { (m.*Part)[Index] = Byte(v); }};
}

// Fifteen rows: six countdown rows, then the sensor rows. sensor, temperature and humidity are
// ReadOnly with no setter, and the two readings are texts made from the humiture reading,
// temperature in the model's unit. unit is named from kUnitCelsius up, so "C" is kUnitCelsius and
// "F" the next number. Its heldPrefix lets a held number with no name read as "unit " and the
// number. radio.id has no shown predicate, so it prints whether or not radio.on is set.
constexpr std::array<Field<DisplayModel>, 15> kDisplayFields{{
    CountdownField<&DisplayModel::countdownStart, 0>("countdownStart.hour", kCountdownLists[0]),
    CountdownField<&DisplayModel::countdownStart, 1>("countdownStart.minute", kCountdownLists[1]),
    CountdownField<&DisplayModel::countdownStart, 2>("countdownStart.second", kCountdownLists[2]),
    CountdownField<&DisplayModel::countdownDuration, 0>("countdownDuration.hours", kCountdownLists[3]),
    CountdownField<&DisplayModel::countdownDuration, 1>("countdownDuration.minutes", kCountdownLists[4]),
    CountdownField<&DisplayModel::countdownDuration, 2>("countdownDuration.seconds", kCountdownLists[5]),
    {.path = "sensor",
     .domain = FlagDomain(),
     .access = Access::ReadOnly,
     .get = [](const DisplayModel& m, std::size_t) { return V{m.sensor}; }},
    {.path = "temperature",
     .domain = ReadingDomain(),
     .access = Access::ReadOnly,
     .get = [](const DisplayModel& m, std::size_t) { return V{TemperatureText(m.humiture, m.unit)}; },
     .shown = SensorShown},
    {.path = "humidity",
     .domain = ReadingDomain(),
     .access = Access::ReadOnly,
     .get = [](const DisplayModel& m, std::size_t) { return V{HumidityText(m.humiture)}; },
     .shown = SensorShown},
    {.path = "unit",
     .domain = NamesDomain(kUnits, kUnitCelsius),
     .nullable = true,
     .get = [](const DisplayModel& m, std::size_t) { return Number(m.unit); },
     .set = [](DisplayModel& m, std::size_t, const V& v) { m.unit = Byte(v); },
     .shown = SensorShown,
     .heldPrefix = "unit "},
    {.path = "timeOnly",
     .domain = FlagDomain(),
     .get = [](const DisplayModel& m, std::size_t) { return V{m.timeOnly}; },
     .set = [](DisplayModel& m, std::size_t, const V& v) { m.timeOnly = Flag(v); },
     .shown = SensorShown},
    {.path = "timeSeconds",
     .domain = kDisplaySeconds,
     .nullable = true,
     .get = [](const DisplayModel& m, std::size_t) { return Number(m.timeSeconds); },
     .set = [](DisplayModel& m, std::size_t, const V& v) { m.timeSeconds = Byte(v); },
     .shown = DurationsShown},
    {.path = "humitureSeconds",
     .domain = kDisplaySeconds,
     .nullable = true,
     .get = [](const DisplayModel& m, std::size_t) { return Number(m.humitureSeconds); },
     .set = [](DisplayModel& m, std::size_t, const V& v) { m.humitureSeconds = Byte(v); },
     .shown = DurationsShown},
    {.path = "radio.on",
     .domain = FlagDomain(),
     .get = [](const DisplayModel& m, std::size_t) { return V{m.radioOn}; },
     .set = [](DisplayModel& m, std::size_t, const V& v) { m.radioOn = Flag(v); }},
    {.path = "radio.id",
     .domain = RangeDomain(kRadioIdList.first, kRadioIdList.last),
     .nullable = true,
     .get = [](const DisplayModel& m, std::size_t) { return Number(m.radioId); },
     .set = [](DisplayModel& m, std::size_t, const V& v) { m.radioId = Byte(v); }},
}};

// ---------------------------------------------------------------------------
// Display text

constexpr std::int64_t kLastAlternateSeconds = 0x7F;

// Four rows. mode is 0 for "roll" and 1 for "alternate". alternateSeconds prints only in alternate
// mode and takes 0 to 0x7F from a file, while its keep domain is the alternate list's range plus
// 0. text allows 64 UTF-16 units. limit is ReadOnly and prints DisplayTextLimit of longText, or
// null if that is neither 32 nor 64.
constexpr std::array<Field<TextModel>, 4> kTextFields{{
    {.path = "mode",
     .domain = NamesDomain(kTextModes, 0),
     .get = [](const TextModel& m, std::size_t) { return Number(m.alternate ? 1 : 0); },
     .set = [](TextModel& m, std::size_t, const V& v) { m.alternate = Byte(v) != 0; }},
    {.path = "alternateSeconds",
     .domain = RangeDomain(0, kLastAlternateSeconds),
     .nullable = true,
     .get = [](const TextModel& m, std::size_t) { return Number(m.alternateSeconds); },
     .set = [](TextModel& m, std::size_t, const V& v) { m.alternateSeconds = Byte(v); },
     .shown = [](const TextModel& m) { return m.alternate; },
     // The page's list offers 2-5; a held 0 goes back out as it is.
     .keep = RangeDomain(kAlternateList.first, kAlternateList.last, true)},
    {.path = "text",
     .domain = TextDomain(64, "any clock takes"),
     .get = [](const TextModel& m, std::size_t) { return V{m.text}; },
     .set = [](TextModel& m, std::size_t, const V& v) { m.text = std::get<std::string>(v); }},
    {.path = "limit",
     .domain = NumbersDomain(kTextLimits),
     .access = Access::ReadOnly,
     .get = [](const TextModel& m, std::size_t) { return Number(DisplayTextLimit(m.longText)); }},
}};

// ---------------------------------------------------------------------------
// Bells

constexpr std::array<Field<BellSetting>, 4> kBellFields{{
    {.path = "enabled",
     .domain = FlagDomain(),
     .get = [](const BellSetting& b, std::size_t) { return V{b.enabled}; },
     .set = [](BellSetting& b, std::size_t, const V& v) { b.enabled = Flag(v); }},
    {.path = "time",
     .domain = TimeDomain(),
     .nullable = true,
     .get = [](const BellSetting& b, std::size_t) { return Number(PackTime(b.hour, b.minute, b.second)); },
     .set =
         [](BellSetting& b, std::size_t, const V& v) {
           // Unpacked the same way TimeText unpacks: 466437 sets hour 7, minute 30 and second 5.
           const std::int64_t packed = std::get<std::int64_t>(v);
           b.hour = static_cast<std::uint8_t>((packed >> 16) & 0xFF);
           b.minute = static_cast<std::uint8_t>((packed >> 8) & 0xFF);
           b.second = static_cast<std::uint8_t>(packed & 0xFF);
         }},
    {.path = "days",
     .domain = DaysDomain(),
     .get = [](const BellSetting& b, std::size_t) { return Number(b.days); },
     .set = [](BellSetting& b, std::size_t, const V& v) { b.days = Byte(v); }},
    {.path = "duration",
     .domain = RangeDomain(kDurationList.first, kDurationList.last, true),
     .nullable = true,
     .get = [](const BellSetting& b, std::size_t) { return Number(b.duration); },
     .set = [](BellSetting& b, std::size_t, const V& v) { b.duration = Byte(v); }},
}};

// ---------------------------------------------------------------------------
// System

constexpr std::array<Field<SystemModel>, 2> kSystemFields{{
    {.path = "newPlatform",
     .domain = FlagDomain(),
     .access = Access::ReadOnly,
     .get = [](const SystemModel& m, std::size_t) { return V{m.newPlatform}; }},
    {.path = "uptimeDays",
     .domain = RangeDomain(0, 0xFFFF),
     .access = Access::ReadOnly,
     .get = [](const SystemModel& m, std::size_t) { return Number(m.uptimeDays); }},
}};

// Every row reads its field, and a written row also writes it: a row the
// array's size left default would print nothing and crash the walker.
template <class Model, std::size_t N>
constexpr bool Complete(const std::array<Field<Model>, N>& fields) {
  // Only path, get and, for a written row, set are required; shown, matters, keep and count may
  // stay at their defaults.
  return std::ranges::all_of(fields, [](const Field<Model>& field) {
    return !field.path.empty() && field.get != nullptr && (field.access == Access::ReadOnly || field.set != nullptr);
  });
}
// A row added without a path or a getter, or a written row without a setter, fails the build here.
static_assert(Complete(kBasicFields) && Complete(kNtpFields) && Complete(kDisplayFields) && Complete(kTextFields) &&
              Complete(kBellFields) && Complete(kSystemFields));

}  // namespace

// Each accessor hands out a span over a static table, valid for the whole run.
std::span<const Field<BasicModel>> BasicFields() { return kBasicFields; }
// NTP: servers and names are list rows of kNtpAddresses and kNtpNames values, reached by index i.
// mode picks which of them prints, the addresses while names is false. Names allow up to the
// wire's name bytes, counted in UTF-16 units.
std::span<const Field<NtpModel>> NtpFields() { return kNtpFields; }
std::span<const Field<DisplayModel>> DisplayFields() { return kDisplayFields; }
std::span<const Field<TextModel>> TextFields() { return kTextFields; }
// Bells: days stores the day set as a byte with Sunday as bit 0. duration takes the list's range
// or 0, the value a BellEntry reads as not set.
std::span<const Field<BellSetting>> BellFields() { return kBellFields; }
// System: both rows are ReadOnly, and uptimeDays spans 0 to 0xFFFF.
std::span<const Field<SystemModel>> SystemFields() { return kSystemFields; }

}  // namespace marindo
