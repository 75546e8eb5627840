// What a modify frame would change, field by field: the frames come from the
// same codecs the command line sends, so a layout laid over the record at the
// wrong offset shows here as a change nobody asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "link/CommandCodes.h"
#include "settings/SectionPlan.h"

namespace marindo {
namespace {

// Every codec call in this file uses this single-byte code page, and all the texts in the cases
// below are plain ASCII.
constexpr CodePage kCp = CodePage::Cp1252;

// Writes text into a fixed-size char field and zero-pads the rest. A text of N or more bytes fills
// the field completely, with no terminator, and anything past N bytes is dropped.
template <std::size_t N>
void SetText(std::array<char, N>& field, std::string_view text) {
  // Clearing the field first means no byte from an earlier, longer text can survive past the end
  // of a shorter one.
  field.fill(0);
  std::memcpy(field.data(), text.data(), std::min(N, text.size()));
}

// A clock with a sensor, DST and energy saving on, alternating text and
// three bells set.
ClockRecord Record() {
  ClockRecord r;
  r.hour24 = 1;
  // In the plan lines this prints as the zone the basic section keeps; no case below changes it.
  r.zoneHours = 8;
  r.ipAddress = 0xC0A80114;
  r.subnetMask = 0xFFFFFF00;
  r.gateway = 0xC0A80101;
  r.dnsServer = 0x08080808;
  r.brightness = 2;
  r.dstStartMonth = 3;
  // Week 6 and weekday 7 print as "Last" and "Sun". The start and end fall in different months, so
  // DST prints as enabled, and switching it off lists all eight rule rows as going to (none).
  r.dstStartWeek = 6;
  r.dstStartWeekday = 7;
  r.dstStartHour = 2;
  r.dstEndMonth = 10;
  r.dstEndWeek = 6;
  r.dstEndWeekday = 7;
  r.dstEndHour = 3;
  r.energyFrom = 22;
  // From 22 to 6 is two different hours, so energy saving stays on.
  r.energyTo = 6;
  r.energyClose = 1;
  r.countdownStart = {8, 30, 0};
  r.countdownDuration = {1, 0, 0};
  r.tempUnit = kUnitCelsius;
  // The humidity is not 0.0 %, so the clock counts as having a sensor, and the display cases can
  // change the unit and the durations.
  r.humiture = Humiture{-5, 3, true, 45, 6};
  r.displayTimes = {5, 3, 0};
  // The plan shows this as radio.on true and radio.id 5, so the top bit is the on flag and the low
  // bits are the id.
  r.radio = 0x85;
  r.ntpMode = 0;
  SetText(r.ntpServers[0].address, "10.0.0.1");
  SetText(r.ntpServers[1].address, "10.0.0.2");
  SetText(r.ntpServers[2].address, "0.0.0.0");
  SetText(r.ntpServers[3].address, "0.0.0.0");
  SetText(r.ntpServers[4].address, "0.0.0.0");
  r.textRoll = 1;
  r.textAlternateSeconds = 3;
  SetText(r.text, "HELLO");
  r.textLead = 12;
  // StoreBell takes a zero-based slot. The days byte 0xBE prints as Mon–Fri and the last byte, 5,
  // is the duration, as the "bells days are one field" case shows.
  StoreBell(r.bells, 0, {0, 7, 30, 0, 0xBE, 5});
  StoreBell(r.bells, 1, {1, 12, 0, 0, 0x01, 10});
  StoreBell(r.bells, 29, {29, 23, 59, 59, 0xC0, 15});
  return r;
}

// Builds the modify frame that BuildSectionFrame makes from the record with the given fields laid
// over it. On a refusal the failure is recorded first; the std::get that follows then throws
// std::bad_variant_access and ends the test.
ClockFrame FrameFor(const ClockRecord& record, Section section, const Json& fields) {
  auto built = BuildSectionFrame(record, section, fields, kCp);
  if (const auto* refusal = std::get_if<std::string>(&built)) ADD_FAILURE() << *refusal;
  return std::get<ClockFrame>(built);
}

// Turns each FieldChange into its one-line text, in the order PlanSection returns them. The
// expected lists depend on that order, for example the DST rows coming before brightness.
std::vector<std::string> PlanText(const ClockRecord& record, Section section, const Json& fields) {
  const ClockFrame frame = FrameFor(record, section, fields);
  std::vector<std::string> lines;
  for (const FieldChange& change : PlanSection(record, section, frame, kCp)) lines.push_back(FieldChangeText(change));
  return lines;
}

// One plan case: the fields laid over Record() and the exact change lines expected. "(none)" marks
// a field that is absent on one side of the change.
struct PlanCase {
  const char* name;
  Section section;
  const char* fields;
  std::vector<std::string> expected;
};

// Shared by the two tests below. The first checks the change text, and the second checks that the
// planned frame decodes and encodes back to itself, so every case must build without a refusal.
const std::vector<PlanCase> kCases{
    {"basic unchanged", Section::Basic, R"({})", {}},
    {"basic given its own values", Section::Basic, R"({"timeFormat": 24, "brightness": "Normal"})", {}},
    {"basic one field", Section::Basic, R"({"timeFormat": 12})", {"basic.timeFormat: 24 → 12"}},
    {"basic address",
     Section::Basic,
     R"({"gateway": "192.168.1.254"})",
     {R"(basic.gateway: "192.168.1.1" → "192.168.1.254")"}},
    {"basic DST off: its rows vanish",
     Section::Basic,
     R"({"brightness": "Bright", "dst": {"enabled": false}})",
     {"basic.dst.enabled: true → false", "basic.dst.start.hour: 2 → (none)", R"(basic.dst.start.week: "Last" → (none))",
      R"(basic.dst.start.weekday: "Sun" → (none))", R"(basic.dst.start.month: "Mar" → (none))",
      "basic.dst.end.hour: 3 → (none)", R"(basic.dst.end.week: "Last" → (none))",
      R"(basic.dst.end.weekday: "Sun" → (none))", R"(basic.dst.end.month: "Oct" → (none))",
      R"(basic.brightness: "Normal" → "Bright")"}},
    {"ntp unchanged", Section::Ntp, R"({})", {}},
    {"ntp one server",
     Section::Ntp,
     R"({"servers": ["10.0.0.1", "10.0.0.9"]})",
     {R"(ntp.servers[1]: "10.0.0.2" → "10.0.0.9")"}},
    {"ntp to names",
     Section::Ntp,
     R"({"mode": "names", "names": ["pool.example", "time.example"]})",
     {R"(ntp.mode: "addresses" → "names")", R"(ntp.servers[0]: "10.0.0.1" → (none))",
      R"(ntp.servers[1]: "10.0.0.2" → (none))", R"(ntp.servers[2]: "0.0.0.0" → (none))",
      R"(ntp.servers[3]: "0.0.0.0" → (none))", R"(ntp.servers[4]: "0.0.0.0" → (none))",
      R"(ntp.names[0]: (none) → "pool.example")", R"(ntp.names[1]: (none) → "time.example")"}},
    {"display unchanged: the sensor's readings stay", Section::Display, R"({})", {}},
    {"display radio", Section::Display, R"({"radio": {"id": 7}})", {"display.radio.id: 5 → 7"}},
    // The sensor's reading is the clock's to take anew in the new unit.
    {"display several",
     Section::Display,
     R"({"countdownStart": {"hour": 9}, "unit": "F", "timeOnly": true, "radio": {"on": false}})",
     {"display.countdownStart.hour: 8 → 9", R"(display.unit: "C" → "F")", "display.timeOnly: false → true",
      "display.timeSeconds: 5 → (none)", "display.humitureSeconds: 3 → (none)", "display.radio.on: true → false"}},
    {"text unchanged: the form and its limit stay", Section::Text, R"({})", {}},
    {"text words", Section::Text, R"({"text": "BYE"})", {R"(text.text: "HELLO" → "BYE")"}},
    {"text to roll",
     Section::Text,
     R"({"mode": "roll", "text": "HELLO AGAIN"})",
     {R"(text.mode: "alternate" → "roll")", "text.alternateSeconds: 3 → (none)",
      R"(text.text: "HELLO" → "HELLO AGAIN")"}},
    {"bells unchanged", Section::Bells, R"([])", {}},
    {"bells one time",
     Section::Bells,
     R"([{"bell": 2, "time": "12:30:00"}])",
     {R"(bells[1].time: "12:00:00" → "12:30:00")"}},
    {"bells days are one field",
     Section::Bells,
     R"([{"bell": 1, "days": ["Sat"], "duration": 8}, {"bell": 30, "enabled": false}])",
     {R"(bells[0].days: ["Mon","Tue","Wed","Thu","Fri"] → ["Sat"])", "bells[0].duration: 5 → 8",
      "bells[29].enabled: true → false"}},
};

// Giving a field its current value, as in "basic given its own values", must list nothing. A
// change line comes only from a byte that actually differs.
TEST(SectionPlanTest, ListsExactlyTheFieldsTheFrameChanges) {
  const ClockRecord record = Record();
  for (const PlanCase& c : kCases) {
    EXPECT_EQ(PlanText(record, c.section, Json::parse(c.fields)), c.expected) << c.name;
  }
}

// What the plan says the clock will hold must be what it writes back: the
// model the frame decodes to encodes to the frame that was planned.
TEST(SectionPlanTest, ModelAfterTheFrameEncodesThePlannedFrame) {
  // Decodes the planned modify into a model and encodes that model again. If a layout sat at the
  // wrong offset, the re-encoded bytes would differ from the planned ones.
  const ClockRecord record = Record();
  for (const PlanCase& c : kCases) {
    const ClockFrame planned = FrameFor(record, c.section, Json::parse(c.fields));
    const std::optional<SectionModel> after = DecodeModify(record, c.section, planned, kCp);
    ASSERT_TRUE(after) << c.name;
    const Encoded again = EncodeSection(*after, kCp);
    ASSERT_TRUE(std::holds_alternative<ClockFrame>(again)) << c.name;
    EXPECT_TRUE(std::ranges::equal(planned.Bytes(), std::get<ClockFrame>(again).Bytes())) << c.name;
  }
}

TEST(SectionPlanTest, OnlyASectionsOwnModifyIsLaid) {
  const ClockRecord record = Record();
  // A query frame is not a modify, so DecodeModify returns nullopt.
  const ClockFrame query = ClockFrame::Query(code::kQueryBasic);
  EXPECT_FALSE(DecodeModify(record, Section::Basic, query, kCp));
  // A text modify handed to the basic section is not that section's own frame, so the plan comes
  // out empty instead of misreading its bytes.
  const ClockFrame text = FrameFor(record, Section::Text, Json::parse(R"({"text": "BYE"})"));
  EXPECT_TRUE(PlanSection(record, Section::Basic, text, kCp).empty());
}

TEST(SectionPlanTest, TextsAndHex) {
  // A null value prints as JSON null and a string prints quoted, with an arrow between the old and
  // new values.
  EXPECT_EQ(FieldChangeText({"basic.zone", Json(nullptr), Json("UTC +1:00")}), R"(basic.zone: null → "UTC +1:00")");
  const ClockFrame query = ClockFrame::Query(code::kQueryBasic);
  // Fourteen characters means the seven-byte query frame printed as two lowercase hex digits per
  // byte, with no separators.
  EXPECT_EQ(FrameHex(query).size(), 14U);
  EXPECT_TRUE(FrameHex(query).starts_with("514b800102"));
}

}  // namespace
}  // namespace marindo
