// A clock's settings as JSON fields: what is printed for a record, what a
// settings file may say, and the frames written from a record with a file's
// fields laid over it, which must be the windows' frames to the byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "settings/SettingsJson.h"

namespace marindo {
namespace {

using Built = std::variant<ClockFrame, std::string>;
using Bytes = std::vector<std::uint8_t>;
using Changes = std::map<std::size_t, std::uint8_t>;  // payload offset -> byte

// The code page Build uses unless a case gives another. Under it, a character outside the page is
// refused (see "text the code page lacks").
constexpr CodePage kCp = CodePage::Cp1252;
// The JSON files carry UTF-8, but the frames carry the code page's bytes. Each of these three-byte
// characters becomes two bytes in code page 936, so sixteen of them exactly fill the 32-byte text
// field and fifteen fill a 30-byte name field.
constexpr const char* kMiddle = "\xE4\xB8\xAD";  // 中, two bytes in code page 936

template <std::size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
  field.fill(0);
  std::memcpy(field.data(), text.data(), std::min(N, text.size()));
}

// Bell numbers here are one-based, as printed in "bell"; StoreBell takes the zero-based slot.
void SetBell(ClockRecord& r, int number, BellEntry entry) { StoreBell(r.bells, number - 1, entry); }

// Returns an empty string when times is zero or negative.
std::string Repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A clock with every setting in use and within what the pages offer.
ClockRecord BaseRecord() {
  ClockRecord r;
  r.hour24 = 1;
  // Goes out as payload byte 1 = 0x40, that is 8 << 3; the sign and minute code sit in the other
  // bits.
  r.zoneHours = 8;            // UTC +8
  r.ipAddress = 0xC0A80114;   // 192.168.1.20
  r.subnetMask = 0xFFFFFF00;  // 255.255.255.0
  r.gateway = 0xC0A80101;     // 192.168.1.1
  r.dnsServer = 0x08080808;
  r.brightness = 2;  // Normal
  // The rule goes out as payload bytes 19–24: 3, 0x67, 2, 10, 0x67, 3. Each week-and-weekday pair
  // shares one byte, with the week in the high nibble and the weekday in the low one.
  r.dstStartMonth = 3;
  r.dstStartWeek = 6;
  r.dstStartWeekday = 7;
  r.dstStartHour = 2;
  r.dstEndMonth = 10;
  r.dstEndWeek = 6;
  r.dstEndWeekday = 7;
  r.dstEndHour = 3;
  // From 22 to 6 with the display closed goes out as byte 25 = 22 and byte 26 = 0x34, which is 6
  // << 3 plus 0x04 for "close". Choosing "dim" leaves 0x30.
  r.energyFrom = 22;
  r.energyTo = 6;
  r.energyClose = 1;
  r.countdownStart = {8, 30, 0};
  r.countdownDuration = {1, 0, 0};
  // Prints as unit "C" and goes out as display payload byte 7 = 1. Setting it to 0 prints no
  // sensor, and 2 prints "F".
  r.tempUnit = 1;
  // Prints as "-5.3°C" and "45.6 %". A humidity of exactly 0.0 % makes the display frame send no
  // unit or durations.
  r.humiture = Humiture{-5, 3, true, 45, 6};
  // The time and humiture durations. In the display payload they go out as byte 12 = 5 << 4 | 3 =
  // 0x53 and byte 13 = 3 << 4 = 0x30.
  r.displayTimes = {5, 3, 0};
  r.radio = 0x85;
  r.ntpMode = 0;
  SetText(r.ntpServers[0].address, "10.0.0.1");
  SetText(r.ntpServers[1].address, "10.0.0.2");
  SetText(r.ntpServers[2].address, "0.0.0.0");
  r.textRoll = 1;
  r.textAlternateSeconds = 3;
  SetText(r.text, "HELLO");
  r.textLead = 12;
  SetBell(r, 1, {0, 7, 30, 0, 0xBE, 5});   // enabled, Mon-Fri
  SetBell(r, 2, {1, 12, 0, 0, 0x01, 10});  // Sunday, not enabled
  SetBell(r, 30, {29, 23, 59, 59, 0xC0, 15});
  return r;
}

// Returns the whole frame, header and trailing bytes included. A refusal records a failure and
// gives an empty vector, so later size checks fail instead of reading past the end.
Bytes BytesOf(const Built& built) {
  if (const auto* message = std::get_if<std::string>(&built)) {
    ADD_FAILURE() << "no frame: " << *message;
    return {};
  }
  const ClockFrame& frame = std::get<ClockFrame>(built);
  return {frame.Bytes().begin(), frame.Bytes().end()};
}

// Returns just the payload. Every offset in a Changes map and in the held cases counts from here:
// byte 0 is the section's modify code, so payload offset k is frame offset k + 4.
Bytes PayloadOf(const Built& built) {
  if (const auto* message = std::get_if<std::string>(&built)) {
    ADD_FAILURE() << "no frame: " << *message;
    return {};
  }
  const ClockFrame& frame = std::get<ClockFrame>(built);
  return {frame.Payload().begin(), frame.Payload().end()};
}

// For cases that must be refused: returns the refusal text, or records a failure and returns an
// empty string when a frame was built.
std::string MessageOf(const Built& built) {
  if (const auto* message = std::get_if<std::string>(&built)) return *message;
  ADD_FAILURE() << "a frame where a message was expected";
  return {};
}

// Maps each offset whose byte differs to its new value. Only the common length is compared, so a
// length change shows up only through the size check.
Changes Differences(const Bytes& before, const Bytes& after) {
  Changes changes;
  EXPECT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) changes[i] = after[i];
  }
  return changes;
}

// An empty string means no fields at all, passed as a null Json, which gives the unchanged modify.
// Any other string is parsed, and malformed JSON throws.
Built Build(const ClockRecord& r, Section section, std::string_view fields, CodePage cp = kCp) {
  return BuildSectionFrame(r, section, fields.empty() ? Json() : Json::parse(fields), cp);
}

std::vector<std::string> Check(Section section, std::string_view fields) {
  return CheckSectionJson(section, Json::parse(fields));
}

// ---------------------------------------------------------------------------

TEST(SettingsJsonSectionTest, NamesQueriesAndWritability) {
  // Each section's printed name, the query codes that fill it and whether a modify exists for it.
  // System can be read but not written.
  const struct {
    Section section;
    const char* name;
    std::vector<std::uint8_t> queries;
    bool writable;
  } cases[] = {
      {Section::Basic, "basic", {0x02}, true},     {Section::Ntp, "ntp", {0x03}, true},
      {Section::Display, "display", {0x05}, true}, {Section::Text, "text", {0x0A}, true},
      {Section::Bells, "bells", {0x04}, true},     {Section::System, "system", {0x10}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SectionName(c.section), c.name);
    EXPECT_EQ(SectionNamed(c.name), c.section);
    EXPECT_EQ(SectionQueries(c.section), c.queries) << c.name;
    EXPECT_EQ(SectionWritable(c.section), c.writable) << c.name;
  }
  // Names are matched exactly and are case-sensitive, so "Basic" and the singular "bell" are not
  // found.
  EXPECT_EQ(SectionNamed("Basic"), std::nullopt);
  EXPECT_EQ(SectionNamed("bell"), std::nullopt);
}

// ---------------------------------------------------------------------------
// What is printed

TEST(SectionToJsonTest, PrintsEachSectionInThePagesOrder) {
  const ClockRecord r = BaseRecord();
  EXPECT_EQ(SectionToJson(r, Section::Basic, kCp), Json::parse(R"({
    "timeFormat": 24, "zone": "UTC +8", "addressing": "static",
    "ipAddress": "192.168.1.20", "subnetMask": "255.255.255.0", "gateway": "192.168.1.1", "dnsServer": "8.8.8.8",
    "dst": {"enabled": true,
            "start": {"hour": 2, "week": "Last", "weekday": "Sun", "month": "Mar"},
            "end": {"hour": 3, "week": "Last", "weekday": "Sun", "month": "Oct"}},
    "energySaving": {"enabled": true, "from": 22, "to": 6, "display": "close"},
    "brightness": "Normal"})"));
  EXPECT_EQ(SectionToJson(r, Section::Ntp, kCp), Json::parse(R"({
    "mode": "addresses", "servers": ["10.0.0.1", "10.0.0.2", "0.0.0.0", "0.0.0.0", "0.0.0.0"]})"));
  EXPECT_EQ(SectionToJson(r, Section::Display, kCp), Json::parse(R"({
    "countdownStart": {"hour": 8, "minute": 30, "second": 0},
    "countdownDuration": {"hours": 1, "minutes": 0, "seconds": 0},
    "sensor": true, "temperature": "-5.3\u00B0C", "humidity": "45.6 %", "unit": "C",
    "timeOnly": false, "timeSeconds": 5, "humitureSeconds": 3,
    "radio": {"on": true, "id": 5}})"));
  EXPECT_EQ(SectionToJson(r, Section::Text, kCp),
            Json::parse(R"({"mode": "alternate", "alternateSeconds": 3, "text": "HELLO", "limit": 32})"));
  EXPECT_EQ(SectionToJson(r, Section::System, kCp), Json::parse(R"({"newPlatform": false, "uptimeDays": 12})"));

  // Every one of the 30 bells is printed, even unset ones. Bell 6 is all zero, so it prints as
  // disabled with no days and duration 0.
  const Json bells = SectionToJson(r, Section::Bells, kCp);
  ASSERT_EQ(bells.size(), 30u);
  EXPECT_EQ(bells[0], Json::parse(R"({"bell": 1, "enabled": true, "time": "07:30:00",
                                      "days": ["Mon", "Tue", "Wed", "Thu", "Fri"], "duration": 5})"));
  EXPECT_EQ(bells[29], Json::parse(R"({"bell": 30, "enabled": true, "time": "23:59:59",
                                       "days": ["Sat"], "duration": 15})"));
  EXPECT_EQ(bells[5], Json::parse(R"({"bell": 6, "enabled": false, "time": "00:00:00", "days": [], "duration": 0})"));
}

TEST(SectionToJsonTest, OffSettingsAndMissingSensorLeaveTheirDetailsOut) {
  ClockRecord r = BaseRecord();
  // The end now falls in the same month (3) and week (6) as the start, which the clock reads as
  // DST off. Only "enabled": false is printed.
  r.dstEndMonth = 3;
  r.dstEndWeek = 6;  // same month and week: off
  // From and to are both 22, which is off, so the hours and display mode are left out.
  r.energyTo = 22;
  // Unit 0 means no sensor. The readings, the unit, timeOnly and both durations are all left out,
  // and only "sensor": false remains.
  r.tempUnit = 0;
  r.textRoll = 0;
  // In name mode there are always two name fields. The second is all zero here, so it prints as
  // "".
  r.ntpMode = 1;
  SetText(r.ntpServers[0].name, "pool.ntp.org");
  r.uptimeDays = 400;
  r.newPlatform = true;
  const Json basic = SectionToJson(r, Section::Basic, kCp);
  EXPECT_EQ(basic["dst"], Json::parse(R"({"enabled": false})"));
  EXPECT_EQ(basic["energySaving"], Json::parse(R"({"enabled": false})"));
  const Json display = SectionToJson(r, Section::Display, kCp);
  EXPECT_EQ(display["sensor"], false);
  for (const char* key : {"temperature", "humidity", "unit", "timeOnly", "timeSeconds", "humitureSeconds"}) {
    EXPECT_FALSE(display.contains(key)) << key;
  }
  EXPECT_FALSE(SectionToJson(r, Section::Text, kCp).contains("alternateSeconds"));
  EXPECT_EQ(SectionToJson(r, Section::Ntp, kCp), Json::parse(R"({"mode": "names", "names": ["pool.ntp.org", ""]})"));
  EXPECT_EQ(SectionToJson(r, Section::System, kCp), Json::parse(R"({"newPlatform": true, "uptimeDays": 400})"));

  // A zero humiture duration means the time shows alone, so timeOnly is true and timeSeconds is
  // left out. Unit 2 prints as "F".
  r.displayTimes[1] = 0;
  r.tempUnit = 2;
  const Json timeOnly = SectionToJson(r, Section::Display, kCp);
  EXPECT_EQ(timeOnly["unit"], "F");
  EXPECT_EQ(timeOnly["timeOnly"], true);
  EXPECT_FALSE(timeOnly.contains("timeSeconds"));
}

TEST(SectionToJsonTest, DoubleByteTextsPrintAsUtf8) {
  ClockRecord r = BaseRecord();
  SetText(r.text, "A\xD6\xD0\xCE\xC4");  // A中文 in code page 936
  r.ntpMode = 1;
  SetText(r.ntpServers[1].name, "\xD6\xD0");
  // The double-byte field is decoded through code page 936 and printed as UTF-8, so the two
  // two-byte characters become two three-byte sequences.
  EXPECT_EQ(SectionToJson(r, Section::Text, CodePage::Cp936)["text"], "A\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(SectionToJson(r, Section::Ntp, CodePage::Cp936)["names"][1], kMiddle);
}

// ---------------------------------------------------------------------------
// An unchanged Modify: the windows' bytes

TEST(SettingsJsonUnchangedFrameTest, BasicIsTheWindowsFrame) {
  // Starts from a default record, so only these fields shape the frame. The frame is a four-byte
  // header whose fourth byte, 0x1B = 27, is the payload's length, then the 27-byte payload, then
  // two trailing bytes.
  ClockRecord r;
  r.hour24 = 1;
  r.zoneHours = 8;
  // The flags byte goes out as 0xD0: 0x80 for 24 hours, 0x10 for Normal brightness and 0x40 for
  // dynamic. The four address bytes after it are zero.
  r.dynamicIp = 1;
  r.ipAddress = 0xC0A80114;  // the address a dynamic clock got is not sent
  r.subnetMask = 0xFFFFFF00;
  r.gateway = 0xC0A80101;
  r.dnsServer = 0xC0A80101;
  r.brightness = 2;
  r.energyFrom = 22;  // 22 to 22 is off and goes out as 0 to 0
  r.energyTo = 22;
  r.energyClose = 1;
  // Start and end share month 3, and both weeks are left at their default, so the rule reads as
  // off. All six DST bytes go out as zero even though a start hour is set.
  r.dstStartMonth = 3;  // same month and week: off, sent as zeros
  r.dstEndMonth = 3;
  r.dstStartHour = 2;
  const Bytes expected{0x51, 0x4B, 0x80, 0x1B, 0x06, 0x40, 0xD0, 0x00, 0x00, 0x00, 0x00,
                       0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01, 0xC0, 0xA8, 0x01,
                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x00};
  EXPECT_EQ(BytesOf(Build(r, Section::Basic, "")), expected);
}

// Payload layout: 0 the code, 1 the zone, 2 the flags, 3–6 the address, 7–10 the mask, 11–14 the
// gateway, 15–18 the DNS server, 19–24 the DST rule, 25 the energy "from" hour, 26 the "to" hour
// with the display mode.
TEST(SettingsJsonUnchangedFrameTest, BasicCarriesTheRuleAndThePeriod) {
  const Bytes payload = PayloadOf(Build(BaseRecord(), Section::Basic, ""));
  const Bytes expected{0x06, 0x40, 0x90, 192, 168, 1, 20,   255, 255, 255,  0, 192, 168, 1,
                       1,    8,    8,    8,   8,   3, 0x67, 2,   10,  0x67, 3, 22,  0x34};
  EXPECT_EQ(payload, expected);
}

// The 14-byte payload carries the code, the count-down start (8, 30, 0) and duration (1, 0, 0),
// unit 1, radio 0x85, three zero bytes and the durations 0x53, 0x30. The humiture readings held in
// the record go out as zero here.
TEST(SettingsJsonUnchangedFrameTest, DisplayIsTheWindowsFrame) {
  const Bytes expected{0x51, 0x4B, 0x80, 0x0E, 0x09, 0x08, 0x1E, 0x00, 0x01, 0x00,
                       0x00, 0x01, 0x85, 0x00, 0x00, 0x00, 0x53, 0x30, 0xC4, 0x56};
  EXPECT_EQ(BytesOf(Build(BaseRecord(), Section::Display, "")), expected);
}

TEST(SettingsJsonUnchangedFrameTest, DisplayOfAClockWithoutSensorSendsNoUnitOrDurations) {
  ClockRecord r = BaseRecord();
  // With 0.0 % humidity the unit byte (7) and both duration bytes (12, 13) go out as zero,
  // although BaseRecord's unit is 1.
  r.humiture.humidityWhole = 0;  // 0.0 %: no sensor, whatever the unit
  r.humiture.humidityTenths = 0;
  const Bytes payload = PayloadOf(Build(r, Section::Display, ""));
  ASSERT_EQ(payload.size(), 14u);
  EXPECT_EQ(payload[7], 0);
  EXPECT_EQ(payload[12], 0);
  EXPECT_EQ(payload[13], 0);
  r = BaseRecord();
  // In time-only form, byte 12 is fixed at 0x10 and byte 13 at 0, whatever the time duration held;
  // the first display time is 5 here.
  r.displayTimes[1] = 0;  // time only
  const Bytes timeOnly = PayloadOf(Build(r, Section::Display, ""));
  EXPECT_EQ(timeOnly[12], 0x10);
  EXPECT_EQ(timeOnly[13], 0);
}

// Short form: the code, a zero byte, 0x83 (0x80 for alternate plus 3 seconds), HELLO zero-padded
// to 32 bytes and one final zero byte, 36 payload bytes in all. The header's length byte 0x24
// matches.
TEST(SettingsJsonUnchangedFrameTest, TextIsTheWindowsFrameInTheClocksForm) {
  Bytes expected{0x51, 0x4B, 0x80, 0x24, 0x0B, 0x00, 0x83, 0x48, 0x45, 0x4C, 0x4C, 0x4F};
  expected.resize(expected.size() + 28, 0);
  expected.insert(expected.end(), {0x41, 0x7D});
  ClockRecord r = BaseRecord();
  EXPECT_EQ(BytesOf(Build(r, Section::Text, "")), expected);
  // The long form widens the text to 64 bytes: a 68-byte payload plus the 4-byte header and 2
  // trailing bytes makes 74.
  r.longText = true;
  const Bytes longForm = BytesOf(Build(r, Section::Text, ""));
  EXPECT_EQ(longForm.size(), 74u);
}

TEST(SettingsJsonUnchangedFrameTest, NtpAddressesAndNames) {
  Bytes expected{0x51, 0x4B, 0x80, 0x16, 0x07, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02};
  expected.resize(expected.size() + 12, 0);
  expected.insert(expected.end(), {0x27, 0x5C});
  ClockRecord r = BaseRecord();
  EXPECT_EQ(BytesOf(Build(r, Section::Ntp, "")), expected);

  // Name form: the code, mode 1 and two 30-byte name fields at payload offsets 2 and 32, 62 bytes
  // in all. A shorter name is zero-padded; a 30-byte name fills its field with no terminator.
  r.ntpMode = 1;
  SetText(r.ntpServers[0].name, "pool.ntp.org");
  SetText(r.ntpServers[1].name, Repeated("t", 30));  // a full field has no terminator
  const Bytes payload = PayloadOf(Build(r, Section::Ntp, ""));
  ASSERT_EQ(payload.size(), 62u);
  EXPECT_EQ(payload[1], 1);
  EXPECT_EQ(std::string(payload.begin() + 2, payload.begin() + 14), "pool.ntp.org");
  EXPECT_EQ(payload[14], 0);
  EXPECT_EQ(std::string(payload.begin() + 32, payload.end()), Repeated("t", 30));
}

TEST(SettingsJsonUnchangedFrameTest, BellsAreWrittenWithTheirPositionsAsIndex) {
  ClockRecord r = BaseRecord();
  // Each bell takes six bytes in the record, so bell 2's index byte is at 6. The frame still
  // writes 0x01 there, because the index comes from the bell's position.
  r.bells[6] = 0xEE;  // bell 2's index byte as some clock reported it
  const Bytes bytes = BytesOf(Build(r, Section::Bells, ""));
  ASSERT_EQ(bytes.size(), 187u);
  // Frame offsets: bell n starts at 5 + 6 × (n − 1). Bell 7 at 41 is unset and still carries its
  // index, 6.
  EXPECT_EQ(Bytes(bytes.begin() + 5, bytes.begin() + 11), (Bytes{0x00, 7, 30, 0, 0xBE, 5}));
  EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.begin() + 17), (Bytes{0x01, 12, 0, 0, 0x01, 10}));
  EXPECT_EQ(Bytes(bytes.begin() + 41, bytes.begin() + 47), (Bytes{0x06, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(bytes.begin() + 179, bytes.begin() + 185), (Bytes{0x1D, 23, 59, 59, 0xC0, 15}));
}

// ---------------------------------------------------------------------------
// Printing and writing back: the same frame as an unchanged Modify

using Change = std::function<void(ClockRecord&)>;

struct RecordCase {
  const char* name;
  Change change;
};

// Each case edits BaseRecord to a value the pages can show. One case is added per brightness
// choice and per zone-list entry, labelled by that entry's name.
std::vector<RecordCase> RecordsWithinThePagesRanges() {
  std::vector<RecordCase> cases{
      {"base", [](ClockRecord&) {}},
      {"12 hours, dynamic", [](ClockRecord& r) { r.hour24 = 0, r.dynamicIp = 1; }},
      {"dst off", [](ClockRecord& r) { r.dstStartMonth = r.dstEndMonth = 0; }},
      {"dst first Monday of January",
       [](ClockRecord& r) { r.dstStartMonth = 1, r.dstStartWeek = 1, r.dstStartWeekday = 1, r.dstStartHour = 0; }},
      {"dst in one month", [](ClockRecord& r) { r.dstEndMonth = 3, r.dstEndWeek = 2, r.dstEndHour = 23; }},
      {"energy off", [](ClockRecord& r) { r.energyTo = r.energyFrom; }},
      {"energy dim from 0", [](ClockRecord& r) { r.energyClose = 0, r.energyFrom = 0, r.energyTo = 23; }},
      {"no sensor", [](ClockRecord& r) { r.tempUnit = 0; }},
      {"fahrenheit, time only",
       [](ClockRecord& r) {
         // The second display time is 0, so this is time-only form in Fahrenheit; the 7 in the
         // third slot is held as it is.
         r.tempUnit = 2, r.displayTimes = {0, 0, 7};
       }},
      {"durations at the ends",
       [](ClockRecord& r) {
         // The ends of the ranges: 15 is the longest time duration and 1 the shortest humiture one
         // that still alternates.
         r.displayTimes = {15, 1, 3};
       }},
      {"radio closed, id 59", [](ClockRecord& r) { r.radio = 59; }},
      {"count-down at the ends",
       [](ClockRecord& r) {
         // The largest values the pages allow: 23:59:59 for the start, and 9 hours for the
         // duration since its hours run 0–9.
         r.countdownStart = {23, 59, 59}, r.countdownDuration = {9, 59, 59};
       }},
      {"roll, empty text", [](ClockRecord& r) { r.textRoll = 0, r.textAlternateSeconds = 0, r.text.fill(0); }},
      {"long text", [](ClockRecord& r) { r.longText = true, SetText(r.text, Repeated("x", 64)); }},
      {"short text full", [](ClockRecord& r) { SetText(r.text, Repeated("\xE9", 32)); }},  // é in code page 1252
      {"names",
       [](ClockRecord& r) {
         r.ntpMode = 1, SetText(r.ntpServers[0].name, "pool.ntp.org"), SetText(r.ntpServers[1].name, "time.nist.gov");
       }},
      {"no bells", [](ClockRecord& r) { r.bells.fill(0); }},
      {"every bell",
       [](ClockRecord& r) {
         // Minutes 2k − 1 stay in 1–59, seconds 59 − k stay at 29 or above, and durations 3 + k %
         // 13 stay in 3–15. The days byte k × 9 wraps at 256, but for no k in 1–30 are its low
         // seven bits all zero, so no bell has a duration with no day.
         for (int n = 1; n <= kBellCount; ++n) {
           const auto k = static_cast<std::uint8_t>(n);
           // The index byte is given as 0 for every bell; the frame writes positions anyway, so
           // both sides of the comparison agree.
           SetBell(r, n,
                   {0, static_cast<std::uint8_t>(k % 24), static_cast<std::uint8_t>(k * 2 - 1),
                    static_cast<std::uint8_t>(59 - k), static_cast<std::uint8_t>(k * 9),
                    static_cast<std::uint8_t>(3 + k % 13)});
         }
       }},
  };
  for (std::uint8_t brightness = 0; brightness < kBrightnessChoices; ++brightness) {
    cases.push_back({kBrightnessNames[brightness].data(), [brightness](ClockRecord& r) { r.brightness = brightness; }});
  }
  // kZoneOffsets is read at the same index as kZoneEntries, so the two tables must stay in step.
  for (std::size_t item = 0; item < kZoneEntries.size(); ++item) {
    const ZoneOffset zone = kZoneOffsets[item];
    cases.push_back({kZoneEntries[item].data(), [zone](ClockRecord& r) {
                       r.zoneNegative = zone.negative ? 1 : 0;
                       r.zoneHours = zone.hours;
                       r.zoneMinuteCode = zone.minuteCode;
                     }});
  }
  return cases;
}

// Printing a record, checking the printed JSON and laying it back over the same record must
// reproduce the frame built with no fields. Printed values therefore have to read back to the
// exact bytes they came from.
void ExpectRoundTrip(const ClockRecord& r, Section section, CodePage cp) {
  SCOPED_TRACE(SectionName(section));
  const Json printed = SectionToJson(r, section, cp);
  EXPECT_EQ(CheckSectionJson(section, printed), std::vector<std::string>{}) << printed.dump();
  const Bytes unchanged = BytesOf(BuildSectionFrame(r, section, {}, cp));
  EXPECT_FALSE(unchanged.empty());
  EXPECT_EQ(BytesOf(BuildSectionFrame(r, section, printed, cp)), unchanged) << printed.dump();
}

TEST(SettingsJsonRoundTripTest, PrintedSettingsWriteTheUnchangedFrame) {
  for (const RecordCase& c : RecordsWithinThePagesRanges()) {
    SCOPED_TRACE(c.name);
    ClockRecord r = BaseRecord();
    c.change(r);
    // System has no modify, so it is skipped.
    for (Section section : kAllSections) {
      if (SectionWritable(section)) ExpectRoundTrip(r, section, kCp);
    }
  }
}

TEST(SettingsJsonRoundTripTest, DoubleByteTextsAndNames) {
  ClockRecord r = BaseRecord();
  // Sixteen two-byte characters exactly fill the 32-byte text field, and fifteen at 797 fill a
  // 30-byte name. Both round-trip only if the width checks count bytes in the code page, not
  // characters.
  SetText(r.text, Repeated("\xD6\xD0", 16));  // 16 characters fill the 32 bytes
  r.ntpMode = 1;
  SetText(r.ntpServers[0].name, Repeated("\xD6\xD0", 15));
  SetText(r.ntpServers[1].name, "ntp.\xD6\xD0");
  ExpectRoundTrip(r, Section::Text, CodePage::Cp936);
  ExpectRoundTrip(r, Section::Ntp, CodePage::Cp936);
}

// ---------------------------------------------------------------------------
// Fields laid over the record change their bytes and nothing else

struct FieldCase {
  const char* fields;
  Changes changes;
};

// The baseline is the unchanged payload. Each case must differ from it at exactly the listed
// offsets. A refused build has already been reported by PayloadOf and is skipped.
void ExpectChanges(const ClockRecord& r, Section section, const std::vector<FieldCase>& cases) {
  const Bytes unchanged = PayloadOf(Build(r, section, ""));
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.fields);
    const Bytes changed = PayloadOf(Build(r, section, c.fields));
    if (changed.empty()) continue;
    EXPECT_EQ(Differences(unchanged, changed), c.changes);
  }
}

// Zone bytes are the sign in 0x80, the hours shifted left by 3 and the minute code shifted left by
// 1. UTC −9:30 gives 0x80 | 9 << 3 | 1 << 1 = 0xCA. Zone names must match the list's spelling,
// padding included, hence "UTC -9 " and "UTC  0". Brightness steps by 8 from 0x80 (OFF) to 0xA0
// (Brilliant), with the 24-hour bit kept. A null, such as "week": null, keeps the held value.
TEST(SettingsJsonFieldsTest, BasicFieldsChangeOnlyTheirBytes) {
  ExpectChanges(
      BaseRecord(), Section::Basic,
      {
          {R"({"timeFormat": 12})", {{2, 0x10}}},
          {R"({"timeFormat": 24})", {}},
          {R"({"zone": "UTC -9:30"})", {{1, 0xCA}}},
          {R"({"zone": "UTC -9 "})", {{1, 0xC8}}},
          {R"({"zone": "UTC  0"})", {{1, 0x00}}},
          {R"({"zone": null})", {}},
          {R"({"addressing": "dynamic"})", {{2, 0xD0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
          {R"({"ipAddress": "10.0.0.9"})", {{3, 10}, {4, 0}, {5, 0}, {6, 9}}},
          {R"({"gateway": "192.168.1.254", "dnsServer": ""})", {{14, 254}, {15, 0}, {16, 0}, {17, 0}, {18, 0}}},
          {R"({"dst": {"enabled": false}})", {{19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}}},
          {R"({"dst": {"start": {"month": "Apr", "hour": 23}}})", {{19, 4}, {21, 23}}},
          {R"({"dst": {"end": {"week": "First", "weekday": "Mon"}}})", {{23, 0x11}}},
          {R"({"dst": {"enabled": true, "start": {"week": null}}})", {}},
          {R"({"energySaving": {"enabled": false}})", {{25, 0}, {26, 0}}},
          {R"({"energySaving": {"display": "dim"}})", {{26, 0x30}}},
          {R"({"energySaving": {"from": 21, "to": 7}})", {{25, 21}, {26, 0x3C}}},
          {R"({"brightness": "Brilliant"})", {{2, 0xA0}}},
          {R"({"brightness": "OFF"})", {{2, 0x80}}},
      });
}

// Starts from a clock with both settings off, so every part of the DST rule must be given, and all
// six bytes are sent. For example, Second Sat is 0x26 and Third Fri is 0x35.
TEST(SettingsJsonFieldsTest, SwitchingOnNeedsEveryPartAndSendsIt) {
  ClockRecord r = BaseRecord();
  r.dstStartMonth = r.dstEndMonth = 0;
  r.energyTo = r.energyFrom;
  ExpectChanges(r, Section::Basic,
                {
                    {R"({"dst": {"enabled": true,
                                 "start": {"hour": 1, "week": "Second", "weekday": "Sat", "month": "Feb"},
                                 "end": {"hour": 4, "week": "Third", "weekday": "Fri", "month": "Nov"}}})",
                     {{19, 2}, {20, 0x26}, {21, 1}, {22, 11}, {23, 0x35}, {24, 4}}},
                    // Switching on checks "Display Dim".
                    {R"({"energySaving": {"enabled": true, "from": 0, "to": 5}})", {{26, 0x28}}},
                });
}

// Byte 12 is time << 4 | humiture, and byte 13 carries the humiture duration again in its high
// nibble, so 0 and 15 give 0x0F and 0xF0. The radio's top bit is "on": off leaves 0x05, and id 59
// with it on gives 0xBB. Sensor, temperature and humidity are read-only, so giving them changes
// nothing.
TEST(SettingsJsonFieldsTest, DisplayFieldsChangeOnlyTheirBytes) {
  ExpectChanges(BaseRecord(), Section::Display,
                {
                    {R"({"countdownStart": {"minute": 45}})", {{2, 45}}},
                    {R"({"countdownDuration": {"hours": 9, "seconds": 59}})", {{4, 9}, {6, 59}}},
                    {R"({"unit": "F"})", {{7, 2}}},
                    {R"({"timeOnly": true})", {{12, 0x10}, {13, 0}}},
                    {R"({"timeOnly": false})", {}},
                    {R"({"timeSeconds": 0, "humitureSeconds": 15})", {{12, 0x0F}, {13, 0xF0}}},
                    {R"({"radio": {"on": false}})", {{8, 0x05}}},
                    {R"({"radio": {"id": 59}})", {{8, 0xBB}}},
                    {R"({"sensor": false, "temperature": "1.0\u00B0C", "humidity": "1.0 %"})", {}},
                });
  // From time-only form with every duration 0: giving only humitureSeconds 4 sends 0x04, 0x40, and
  // adding timeSeconds 2 makes byte 12 0x24.
  ClockRecord timeOnly = BaseRecord();
  timeOnly.displayTimes = {0, 0, 0};
  ExpectChanges(timeOnly, Section::Display,
                {{R"({"timeOnly": false, "humitureSeconds": 4})", {{12, 0x04}, {13, 0x40}}},
                 {R"({"timeOnly": false, "timeSeconds": 2, "humitureSeconds": 4})", {{12, 0x24}, {13, 0x40}}}});
}

// Byte 2 holds 0x80 for alternate plus the seconds, so roll is 0 and 127 seconds is 0xFF. "HI"
// keeps the H at byte 3 and zeroes the old tail. Limit 64 changes nothing, since the form comes
// from the record.
TEST(SettingsJsonFieldsTest, TextFieldsChangeOnlyTheirBytes) {
  ExpectChanges(BaseRecord(), Section::Text,
                {
                    {R"({"mode": "roll"})", {{2, 0}}},
                    {R"({"mode": "alternate"})", {}},
                    {R"({"alternateSeconds": 127})", {{2, 0xFF}}},
                    {R"({"text": "HI"})", {{4, 'I'}, {5, 0}, {6, 0}, {7, 0}}},
                    {R"({"limit": 64})", {}},
                });
  // The record holds no alternate seconds while rolling, so switching to alternate without seconds
  // picks 2 (0x82), and giving 9 gives 0x89.
  ClockRecord roll = BaseRecord();
  roll.textRoll = 0;
  // Choosing "Alternate(s):" selects its first entry, 2 seconds.
  ExpectChanges(
      roll, Section::Text,
      {{R"({"mode": "alternate"})", {{2, 0x82}}}, {R"({"mode": "alternate", "alternateSeconds": 9})", {{2, 0x89}}}});
}

// Bell n sits at payload offset 1 + 6 × (n − 1) as index, hour, minute, second, days and duration.
// The days byte has 0x80 for enabled plus one bit per day, Sun = 0x01 up to Sat = 0x40. So
// enabling bell 2 turns 0x01 into 0x81, and bell 7 with Mon gives 0x82 at 41.
TEST(SettingsJsonFieldsTest, BellFieldsChangeOnlyTheirBell) {
  ExpectChanges(BaseRecord(), Section::Bells,
                {
                    {R"([{"bell": 2, "enabled": true}])", {{11, 0x81}}},
                    {R"([{"bell": 1, "time": "08:15:30"}])", {{2, 8}, {3, 15}, {4, 30}}},
                    {R"([{"bell": 1, "days": ["Sat", "Sun"]}])", {{5, 0xC1}}},
                    {R"([{"bell": 30, "duration": 3}, {"bell": 1, "time": null}])", {{180, 3}}},
                    {R"([{"bell": 2, "enabled": false, "days": [], "duration": 0}])", {{11, 0}, {12, 0}}},
                    {R"([{"bell": 7, "enabled": true, "time": "06:00:00", "days": ["Mon"], "duration": 15}])",
                     {{38, 6}, {41, 0x82}, {42, 15}}},
                });
}

TEST(SettingsJsonFieldsTest, NtpServersAndNames) {
  const ClockRecord r = BaseRecord();
  // Entries not given are 0.0.0.0, as blank rows are.
  Bytes payload = PayloadOf(Build(r, Section::Ntp, R"({"servers": ["10.0.0.3"]})"));
  Bytes expected(22, 0);
  expected[0] = 0x07;
  expected[2] = 10;
  expected[5] = 3;
  EXPECT_EQ(payload, expected);

  // Switching to names sends mode 1 and the given name. The missing second name goes out as an
  // all-zero field, and nothing of the old addresses remains.
  payload = PayloadOf(Build(r, Section::Ntp, R"({"mode": "names", "names": ["pool.ntp.org"]})"));
  ASSERT_EQ(payload.size(), 62u);
  EXPECT_EQ(payload[1], 1);
  EXPECT_EQ(std::string(payload.begin() + 2, payload.begin() + 14), "pool.ntp.org");
  EXPECT_TRUE(std::all_of(payload.begin() + 14, payload.end(), [](std::uint8_t b) { return b == 0; }));

  ClockRecord names = r;
  names.ntpMode = 1;
  SetText(names.ntpServers[0].name, "a.example");
  SetText(names.ntpServers[1].name, "b.example");
  payload = PayloadOf(Build(names, Section::Ntp, R"({"mode": "addresses", "servers": ["1.2.3.4", "", "5.6.7.8"]})"));
  expected = Bytes(22, 0);
  expected[0] = 0x07;
  std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, expected.begin() + 2);
  std::copy_n(Bytes{5, 6, 7, 8}.begin(), 4, expected.begin() + 10);
  EXPECT_EQ(payload, expected);

  // An empty name clears its field, while a given one replaces the held name in the second field.
  payload = PayloadOf(Build(names, Section::Ntp, R"({"names": ["", "c.example"]})"));
  ASSERT_EQ(payload.size(), 62u);
  EXPECT_EQ(payload[2], 0);
  EXPECT_EQ(std::string(payload.begin() + 32, payload.begin() + 41), "c.example");
}

// ---------------------------------------------------------------------------
// Values the pages cannot show: refused unless the file gives a new one

struct HeldCase {
  const char* name;
  Change change;
  Section section;
  const char* message;
  const char* newValue;  // fields that replace the held value
  std::size_t offset;    // and the payload byte they give
  std::uint8_t byte;
};

// Each case holds a value that prints and passes the check but has no byte the pages could write.
// With no fields the build is refused with the case's message; once the file gives a value, that
// value's byte appears at the offset. For example, auto brightness replaced by Dim gives 0x88, and
// a time duration of 20 replaced by 4 gives 4 << 4 | 3 = 0x43.
TEST(SettingsJsonHeldValueTest, RefusedUntilTheFileGivesANewValue) {
  const HeldCase cases[] = {
      {"auto brightness", [](ClockRecord& r) { r.brightness = 5; }, Section::Basic,
       "basic.brightness: the clock holds \"Auto\", which cannot be written back as it is; the file must give a value",
       R"({"brightness": "Dim"})", 2, 0x88},
      {"brightness beyond the table", [](ClockRecord& r) { r.brightness = 7; }, Section::Basic,
       "basic.brightness: the clock holds 7, which cannot be written back as it is; the file must give a value",
       R"({"brightness": "Bright"})", 2, 0x98},
      {"zone minutes code 3", [](ClockRecord& r) { r.zoneMinuteCode = 3; }, Section::Basic,
       "basic.zone: the clock holds a zone with minutes code 3, which cannot be written back as it is; the file must "
       "give a value",
       R"({"zone": "UTC -12"})", 1, 0xE0},
      {"zone beyond the list", [](ClockRecord& r) { r.zoneHours = 15; }, Section::Basic,
       "basic.zone: the clock holds \"UTC +15\", which cannot be written back as it is; the file must give a value",
       R"({"zone": "UTC +14"})", 1, 0x70},
      {"dst month 13", [](ClockRecord& r) { r.dstStartMonth = 13; }, Section::Basic,
       "basic.dst.start.month: the clock holds 13, which cannot be written back as it is; the file must give a value",
       R"({"dst": {"start": {"month": "Apr"}}})", 19, 4},
      {"dst hour 24", [](ClockRecord& r) { r.dstEndHour = 24; }, Section::Basic,
       "basic.dst.end.hour: the clock holds 24, which cannot be written back as it is; the file must give a value",
       R"({"dst": {"end": {"hour": 1}}})", 24, 1},
      {"energy hour 30", [](ClockRecord& r) { r.energyTo = 30; }, Section::Basic,
       "basic.energySaving.to: the clock holds 30, which cannot be written back as it is; the file must give a value",
       R"({"energySaving": {"to": 5}})", 26, 0x2C},
      {"count-down hour 24", [](ClockRecord& r) { r.countdownStart[0] = 24; }, Section::Display,
       "display.countdownStart.hour: the clock holds 24, which cannot be written back as it is; the file must give "
       "a value",
       R"({"countdownStart": {"hour": 0}})", 1, 0},
      {"count-down hours 10", [](ClockRecord& r) { r.countdownDuration[0] = 10; }, Section::Display,
       "display.countdownDuration.hours: the clock holds 10, which cannot be written back as it is; the file must "
       "give a value",
       R"({"countdownDuration": {"hours": 9}})", 4, 9},
      {"radio id 75", [](ClockRecord& r) { r.radio = 0x80 | 75; }, Section::Display,
       "display.radio.id: the clock holds 75, which cannot be written back as it is; the file must give a value",
       R"({"radio": {"id": 1}})", 8, 0x81},
      {"unknown unit", [](ClockRecord& r) { r.tempUnit = 3; }, Section::Display,
       "display.unit: the clock holds unit 3, which cannot be written back as it is; the file must give a value",
       R"({"unit": "C"})", 7, 1},
      {"time duration 20", [](ClockRecord& r) { r.displayTimes[0] = 20; }, Section::Display,
       "display.timeSeconds: the clock holds 20, which cannot be written back as it is; the file must give a value",
       R"({"timeSeconds": 4})", 12, 0x43},
      {"alternate seconds not in the list", [](ClockRecord& r) { r.textAlternateSeconds = 10; }, Section::Text,
       "text.alternateSeconds: the clock holds 10, which cannot be written back as it is; the file must give a value",
       R"({"alternateSeconds": 10})", 2, 0x8A},
      {"text longer than the field", [](ClockRecord& r) { SetText(r.text, Repeated("y", 40)); }, Section::Text,
       "text.text: the clock holds a text that has 40 characters, more than the 32 allowed; the file must give a "
       "value",
       R"({"text": "OK"})", 3, 'O'},
      {"bell hour 24",
       [](ClockRecord& r) {
         // Bell 3's hour is at payload offset 1 + 12 + 1 = 14, and bell 4's duration at 1 + 18 + 5
         // = 24.
         SetBell(r, 3, {2, 24, 0, 0, 0x80, 5});
       },
       Section::Bells,
       "bells: bell 3 time: the clock holds 24:00:00, which cannot be written back as it is; the file must give a "
       "value",
       R"([{"bell": 3, "time": "21:00:00"}])", 14, 21},
      {"bell duration 2",
       [](ClockRecord& r) {
         SetBell(r, 4, {3, 6, 0, 0, 0x02, 2});
       },
       Section::Bells,
       "bells: bell 4 duration: the clock holds 2, which cannot be written back as it is; the file must give a value",
       R"([{"bell": 4, "duration": 3}])", 24, 3},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRecord r = BaseRecord();
    c.change(r);
    // What is printed for such a clock still passes the check.
    const Json printed = SectionToJson(r, c.section, kCp);
    EXPECT_EQ(CheckSectionJson(c.section, printed), std::vector<std::string>{}) << printed.dump();
    EXPECT_EQ(MessageOf(Build(r, c.section, "")), c.message);
    const Bytes payload = PayloadOf(Build(r, c.section, c.newValue));
    ASSERT_GT(payload.size(), c.offset);
    EXPECT_EQ(payload[c.offset], c.byte);
  }
}

// Two held values and one bad field give three lines joined by newlines. Zone comes first even
// though brightness is set first in the record, so the order follows the section's fields, not the
// order of the problems.
TEST(SettingsJsonHeldValueTest, EveryProblemIsReportedOnItsOwnLine) {
  ClockRecord r = BaseRecord();
  r.brightness = 5;
  r.zoneMinuteCode = 3;
  const std::string message = MessageOf(Build(r, Section::Basic, R"({"ipAddress": "0.0.0.0"})"));
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 2) << message;
  EXPECT_EQ(message.rfind("basic.zone: ", 0), 0u) << message;
  EXPECT_NE(message.find("\nbasic.brightness: "), std::string::npos) << message;
  EXPECT_NE(message.find("\nbasic.ipAddress: "), std::string::npos) << message;
}

// ---------------------------------------------------------------------------
// What the windows refuse, and files that cannot mean what they say

struct RefusalCase {
  const char* name;
  Change change;
  Section section;
  std::string fields;
  std::string message;
  CodePage cp = kCp;
};

// Each case edits BaseRecord and expects this exact refusal text. Some come from the settings
// pages' own wording, as with the bells; others name the field path and what to give instead.
TEST(SettingsJsonRefusalTest, FieldsThatCannotGoToThisClock) {
  const auto none = [](ClockRecord&) {};
  const auto namesForm = [](ClockRecord& r) { r.ntpMode = 1; };
  const auto dstOff = [](ClockRecord& r) { r.dstStartMonth = r.dstEndMonth = 0; };
  const auto energyOff = [](ClockRecord& r) { r.energyTo = r.energyFrom; };
  const auto noSensor = [](ClockRecord& r) { r.tempUnit = 0; };
  const auto timeOnly = [](ClockRecord& r) { r.displayTimes[1] = 0; };
  const RefusalCase cases[] = {
      {"static without address", none, Section::Basic, R"({"ipAddress": "0.0.0.0"})",
       "basic.ipAddress: Please input a valid IP address"},
      {"static with a blank address", none, Section::Basic, R"({"ipAddress": ""})",
       "basic.ipAddress: Please input a valid IP address"},
      {"switching to static", [](ClockRecord& r) { r.dynamicIp = 1, r.ipAddress = 0xFFFFFFFF; }, Section::Basic,
       R"({"addressing": "static"})", "basic.ipAddress: Please input a valid IP address"},
      {"brightness Auto", none, Section::Basic, R"({"brightness": "Auto"})",
       "basic.brightness: \"Auto\" is the clock's own choice and cannot be written; give OFF, Dim, Normal, Bright, "
       "Brilliant"},
      {"energy from equals to", none, Section::Basic, R"({"energySaving": {"from": 6}})",
       "basic.energySaving: \"from\" and \"to\" are both 6; a period needs two different hours (or \"enabled\": "
       "false)"},
      {"energy switched on without hours", energyOff, Section::Basic, R"({"energySaving": {"enabled": true, "to": 5}})",
       "basic.energySaving.from: energy saving is off on the clock; the file must give a value to switch it on"},
      {"energy hours while off", none, Section::Basic, R"({"energySaving": {"enabled": false, "from": 3}})",
       "basic.energySaving.from: energy saving stays off; give \"enabled\": true to use it"},
      {"dst switched on in part", dstOff, Section::Basic,
       R"({"dst": {"enabled": true, "start": {"hour": 1, "week": "First", "weekday": "Sun"},
                   "end": {"hour": 1, "week": "Last", "weekday": "Sun", "month": "Oct"}}})",
       "basic.dst.start.month: daylight saving is off on the clock; the file must give a value to switch it on"},
      {"dst rule that reads as off", none, Section::Basic, R"({"dst": {"end": {"month": "Mar"}}})",
       "basic.dst: a rule that starts and ends in the same week of the same month is off on the clock; give "
       "different ones or \"enabled\": false"},
      {"dst rule while off", dstOff, Section::Basic, R"({"dst": {"end": {"month": "Mar"}}})",
       "basic.dst.end: daylight saving stays off; give \"enabled\": true to use it"},
      {"addresses without servers", namesForm, Section::Ntp, R"({"mode": "addresses"})",
       "ntp.servers: the clock holds its servers as names; the file must give \"servers\" to switch to addresses"},
      {"names without names", none, Section::Ntp, R"({"mode": "names"})",
       "ntp.names: the clock holds its servers as addresses; the file must give \"names\" to switch to names"},
      {"names in address form", none, Section::Ntp, R"({"names": ["pool.ntp.org"]})",
       "ntp.names: the mode is \"addresses\"; give \"mode\": \"names\" to use it"},
      {"servers in name form", namesForm, Section::Ntp, R"({"servers": ["1.2.3.4"]})",
       "ntp.servers: the mode is \"names\"; give \"mode\": \"addresses\" to use it"},
      {"name over 30 bytes", namesForm, Section::Ntp, R"({"names": ["a", ")" + Repeated("\\u4e2d", 16) + R"("]})",
       "ntp.names[1]: \"" + Repeated(kMiddle, 16) + "\" is 32 bytes in code page 936, more than its 30-byte field",
       CodePage::Cp936},
      {"unit without sensor", noSensor, Section::Display, R"({"unit": "C", "timeSeconds": null})",
       "display.unit: this clock has no humiture sensor"},
      {"alternating without durations", timeOnly, Section::Display, R"({"timeOnly": false})",
       "display.humitureSeconds: alternating with the humiture is off on the clock; the file must give a value to "
       "switch it on"},
      {"alternating for no time", none, Section::Display, R"({"humitureSeconds": 0})",
       "display.humitureSeconds: 0 shows the time alone; give 1-15 or \"timeOnly\": true"},
      {"durations with time only", timeOnly, Section::Display, R"({"timeSeconds": 3})",
       "display.timeSeconds: the time shows alone; give \"timeOnly\": false to use it"},
      {"seconds while rolling", none, Section::Text, R"({"mode": "roll", "alternateSeconds": 3})",
       "text.alternateSeconds: the mode is \"roll\"; give \"mode\": \"alternate\" to use it"},
      {"text over the limit", none, Section::Text, R"({"text": "123456789012345678901234567890123"})",
       "text.text: \"123456789012345678901234567890123\" has 33 characters, more than the 32 allowed"},
      {"text over the field", none, Section::Text, R"({"text": ")" + Repeated("\\u4e2d", 16) + R"(!"})",
       "text.text: \"" + Repeated(kMiddle, 16) + "!\" is 33 bytes in code page 936, more than its 32-byte field",
       CodePage::Cp936},
      {"text the code page lacks", none, Section::Text, R"({"text": "a\u4e2d"})",
       "text.text: \"a\xE4\xB8\xAD\" has characters that code page 1252 cannot write"},
      {"bell without duration", none, Section::Bells, R"([{"bell": 12, "days": ["Sun"]}])",
       "Please set duration for bell 12"},
      {"bell without day", none, Section::Bells, R"([{"bell": 2, "days": []}])",
       "Please select a day of the week for bell 2"},
      {"system", none, Section::System, "", "system: read only; nothing of it can be written"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRecord r = BaseRecord();
    c.change(r);
    EXPECT_EQ(MessageOf(Build(r, c.section, c.fields, c.cp)), c.message);
  }
}

// Texts that exactly fill their field are sent whole, with nothing cut. The long form's 64 text
// bytes end at payload byte 66, and byte 67 stays zero.
TEST(SettingsJsonRefusalTest, TextsThatFitAreSentWhole) {
  ClockRecord r = BaseRecord();
  const std::string sixteen = Repeated(kMiddle, 16);
  Bytes payload = PayloadOf(BuildSectionFrame(r, Section::Text, Json{{"text", sixteen}}, CodePage::Cp936));
  ASSERT_EQ(payload.size(), 36u);
  EXPECT_EQ(std::string(payload.begin() + 3, payload.begin() + 35), Repeated("\xD6\xD0", 16));
  r.longText = true;
  payload = PayloadOf(BuildSectionFrame(r, Section::Text, Json{{"text", Repeated("z", 64)}}, kCp));
  ASSERT_EQ(payload.size(), 68u);
  EXPECT_EQ(std::string(payload.begin() + 3, payload.begin() + 67), Repeated("z", 64));
  EXPECT_EQ(payload[67], 0);
  r.ntpMode = 1;
  payload = PayloadOf(BuildSectionFrame(r, Section::Ntp, Json{{"names", {Repeated(kMiddle, 15)}}}, CodePage::Cp936));
  ASSERT_EQ(payload.size(), 62u);
  EXPECT_EQ(std::string(payload.begin() + 2, payload.begin() + 32), Repeated("\xD6\xD0", 15));
}

// ---------------------------------------------------------------------------
// The schema, without any clock

struct SchemaCase {
  Section section;
  const char* fields;
  std::vector<std::string> problems;
};

// Problems come back in the section's own field order, not the file's. In the display cases
// countdownStart comes before countdownDuration, and unit comes before the radio keys, though the
// file lists them the other way round. In a bell, "given twice" is reported after that entry's
// other keys.
TEST(CheckSectionJsonTest, EachProblemNamesItsPath) {
  const SchemaCase cases[] = {
      {Section::Basic, R"({"timeFormat": "24"})", {"basic.timeFormat: \"24\" is not a number"}},
      {Section::Basic, R"({"timeFormat": 13})", {"basic.timeFormat: 13 is out of range 12, 24"}},
      {Section::Basic, R"({"timeFormat": -24})", {"basic.timeFormat: -24 is out of range 12, 24"}},
      {Section::Basic, R"({"zone": "UTC +15"})", {"basic.zone: \"UTC +15\" is not a time zone"}},
      {Section::Basic, R"({"zone": "UTC 0"})", {"basic.zone: \"UTC 0\" is not a time zone"}},
      {Section::Basic, R"({"addressing": "DHCP"})", {"basic.addressing: \"DHCP\" is not one of static, dynamic"}},
      {Section::Basic,
       R"({"ipAddress": "10.1", "gateway": 5})",
       {"basic.ipAddress: \"10.1\" is not a dotted IPv4 address", "basic.gateway: 5 is not a text"}},
      {Section::Basic, R"({"dst": {"start": {"hour": 25}}})", {"basic.dst.start.hour: 25 is out of range 0-23"}},
      {Section::Basic,
       R"({"dst": {"end": {"week": "Sixth"}}})",
       {"basic.dst.end.week: \"Sixth\" is not one of First, Second, Third, Fourth, Fifth, Last"}},
      {Section::Basic,
       R"({"dst": {"enabled": "yes", "start": []}})",
       {"basic.dst.enabled: \"yes\" is not true or false", "basic.dst.start: [] is not an object"}},
      {Section::Basic,
       R"({"energySaving": {"from": 5.5, "to": -1, "display": "off"}})",
       {"basic.energySaving.from: 5.5 is not a whole number", "basic.energySaving.to: -1 is out of range 0-23",
        "basic.energySaving.display: \"off\" is not one of dim, close"}},
      {Section::Basic,
       R"({"brightness": "normal"})",
       {"basic.brightness: \"normal\" is not one of OFF, Dim, Normal, Bright, Brilliant, Auto"}},
      {Section::Basic,
       R"({"Zone": "UTC +8", "dst": {"start": {"day": "Sun"}}})",
       {"basic.Zone: unknown key", "basic.dst.start.day: unknown key"}},
      {Section::Basic, R"([])", {"basic: [] is not an object"}},
      {Section::Ntp,
       R"({"mode": "ip", "servers": []})",
       {"ntp.mode: \"ip\" is not one of addresses, names", "ntp.servers: has 0 entries; give 1 to 5"}},
      {Section::Ntp,
       R"({"servers": ["1.1.1.1", "1.1.1.1", "1.1.1.1", "1.1.1.1", "1.1.1.1", "1.1.1.1"]})",
       {"ntp.servers: has 6 entries; give 1 to 5"}},
      {Section::Ntp,
       R"({"servers": ["1.1.1.1", "300.1.1.1"], "names": "x"})",
       {"ntp.servers[1]: \"300.1.1.1\" is not a dotted IPv4 address", "ntp.names: \"x\" is not a list"}},
      {Section::Ntp, R"({"names": ["a", "b", "c"]})", {"ntp.names: has 3 entries; give 1 to 2"}},
      {Section::Ntp,
       R"({"names": [7, "1234567890123456789012345678901"]})",
       {"ntp.names[0]: 7 is not a text", "ntp.names[1]: has 31 characters, more than the 30 a name field takes"}},
      {Section::Display,
       R"({"countdownDuration": {"hours": 10}, "countdownStart": {"hours": 1}})",
       {"display.countdownStart.hours: unknown key", "display.countdownDuration.hours: 10 is out of range 0-9"}},
      {Section::Display,
       R"({"radio": {"id": 60, "on": 1}, "timeSeconds": 16, "unit": "K"})",
       {"display.unit: \"K\" is not one of C, F", "display.timeSeconds: 16 is out of range 0-15",
        "display.radio.on: 1 is not true or false", "display.radio.id: 60 is out of range 0-59"}},
      {Section::Display,
       R"({"sensor": "no", "humidity": 45})",
       {"display.sensor: \"no\" is not true or false", "display.humidity: 45 is not a text"}},
      {Section::Text,
       R"({"mode": "scroll", "alternateSeconds": 128, "limit": 40})",
       {"text.mode: \"scroll\" is not one of roll, alternate", "text.alternateSeconds: 128 is out of range 0-127",
        "text.limit: 40 is out of range 32, 64"}},
      {Section::Text,
       R"({"text": "12345678901234567890123456789012345678901234567890123456789012345"})",
       {"text.text: has 65 characters, more than the 64 any clock takes"}},
      {Section::Bells, R"({"bell": 1})", {"bells: {\"bell\":1} is not a list"}},
      {Section::Bells,
       R"([{"time": "07:00:00"}, {"bell": 31}, {"bell": 0.5}])",
       {"bells[0].bell: missing; each entry names its bell", "bells[1].bell: 31 is out of range 1-30",
        "bells[2].bell: 0.5 is not a whole number"}},
      {Section::Bells,
       R"([{"bell": 3, "time": "25:00:00"}, {"bell": 4, "time": "7:00:00"}])",
       {"bells[0].time: \"25:00:00\" is not a time of day (HH:MM:SS)",
        "bells[1].time: \"7:00:00\" is not a time of day (HH:MM:SS)"}},
      {Section::Bells,
       R"([{"bell": 3, "duration": 2, "days": ["Mon", "mon", "Mon"]}, {"bell": 3, "enabled": 0}])",
       {"bells[0].days[1]: \"mon\" is not one of Sun, Mon, Tue, Wed, Thu, Fri, Sat",
        "bells[0].days[2]: \"Mon\" is given twice", "bells[0].duration: 2 is out of range 0, 3-15",
        "bells[1].enabled: 0 is not true or false", "bells[1].bell: bell 3 is given twice"}},
      {Section::Bells,
       R"([{"bell": 3, "duration": 16, "ring": true}])",
       {"bells[0].ring: unknown key", "bells[0].duration: 16 is out of range 0, 3-15"}},
      {Section::System,
       R"({"uptimeDays": -1, "newPlatform": "yes"})",
       {"system.newPlatform: \"yes\" is not true or false", "system.uptimeDays: -1 is out of range 0-65535"}},
  };
  for (const SchemaCase& c : cases) {
    EXPECT_EQ(Check(c.section, c.fields), c.problems) << c.fields;
  }
}

// Any subset may be given. Null keeps the held value, and read-only keys such as temperature,
// limit and uptimeDays are accepted with any value of the right type.
TEST(CheckSectionJsonTest, AcceptsSubsetsNullsAndReadOnlyKeys) {
  const std::pair<Section, const char*> cases[] = {
      {Section::Basic, R"({})"},
      {Section::Basic, R"({"zone": "UTC +8 ", "brightness": null, "dst": {"start": {"month": null, "hour": 0}}})"},
      {Section::Basic, R"({"ipAddress": "", "energySaving": {"from": null, "to": 23}})"},
      {Section::Ntp, R"({"servers": ["1.2.3.4"], "names": [""]})"},
      {Section::Display, R"({"sensor": true, "temperature": "x", "unit": null, "radio": {"id": null}})"},
      {Section::Text, R"({"limit": 64, "text": "", "alternateSeconds": null})"},
      {Section::Bells, R"([])"},
      {Section::Bells, R"([{"bell": 30}, {"bell": 1, "time": null, "duration": null, "days": []}])"},
      {Section::System, R"({"uptimeDays": 65535})"},
  };
  for (const auto& [section, fields] : cases) {
    EXPECT_EQ(Check(section, fields), std::vector<std::string>{}) << fields;
  }
  // A null Json, meaning no fields at all, passes the check for every section.
  for (Section section : kAllSections) EXPECT_TRUE(CheckSectionJson(section, {}).empty());
}

// BuildSectionFrame runs the same check first and joins the problems with newlines, again in the
// section's order: zone before brightness.
TEST(CheckSectionJsonTest, BuildingRefusesWhatTheCheckRefuses) {
  EXPECT_EQ(MessageOf(Build(BaseRecord(), Section::Basic, R"({"brightness": 3, "zone": "UTC 8"})")),
            "basic.zone: \"UTC 8\" is not a time zone\nbasic.brightness: 3 is not a text");
  EXPECT_EQ(MessageOf(Build(BaseRecord(), Section::Bells, R"([{"bell": 2, "time": "12:60:00"}])")),
            "bells[0].time: \"12:60:00\" is not a time of day (HH:MM:SS)");
}

}  // namespace
}  // namespace marindo
