// Each section's model between a clock's reply and the frame that writes it
// back: a reply decoded, printed by the field table, checked and read back by
// the table and encoded again is the same settings, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/CommandCodes.h"
#include "link/ReplyDecoders.h"
#include "settings/SectionModels.h"
#include "settings/SectionPlan.h"
#include "settings/SettingsJson.h"

namespace marindo {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr CodePage kCp = CodePage::Cp1252;

// The frame the table's walk builds from the section as printed.
Bytes TableFrame(const ClockRecord& record, Section section) {
  const Json printed = SectionToJson(record, section, kCp);
  EXPECT_EQ(CheckSectionJson(section, printed), std::vector<std::string>{}) << printed.dump();
  const auto built = BuildSectionFrame(record, section, printed, kCp);
  if (const auto* refusal = std::get_if<std::string>(&built)) {
    ADD_FAILURE() << *refusal;
    return {};
  }
  const auto bytes = std::get<ClockFrame>(built).Payload();
  return {bytes.begin(), bytes.end()};
}

ClockRecord Stored(const Bytes& reply) {
  ClockRecord record;
  record.firmwareMajor = 2;
  EXPECT_TRUE(StoreReply(reply, static_cast<std::uint8_t>(reply.size()), record));
  return record;
}

struct ReplyCase {
  const char* name;
  Section section;
  Bytes reply;  // the query's reply; the modify has its layout
};

Bytes BasicReply(std::uint8_t zone, std::uint8_t flags, std::array<std::uint8_t, 6> dst, std::uint8_t energyTo) {
  return {code::kQueryBasic,
          zone,
          flags,
          10,
          77,
          0,
          12,
          255,
          255,
          255,
          0,
          10,
          77,
          0,
          1,
          8,
          8,
          8,
          8,
          dst[0],
          dst[1],
          dst[2],
          dst[3],
          dst[4],
          dst[5],
          22,
          energyTo};
}

Bytes BellsReply(bool everyBell) {
  Bytes p{code::kQueryBells};
  for (std::uint8_t bell = 0; bell < 30; ++bell) {
    const bool on = everyBell || bell == 0;
    p.insert(p.end(), {bell, static_cast<std::uint8_t>(on ? bell % 24 : 0), static_cast<std::uint8_t>(on ? 59 : 0),
                       static_cast<std::uint8_t>(on ? bell : 0), static_cast<std::uint8_t>(on ? 0x80 | bell : 0),
                       static_cast<std::uint8_t>(on ? 3 + bell % 13 : 0)});
  }
  return p;
}

Bytes NtpReply(bool names) {
  Bytes p{code::kQueryServers, static_cast<std::uint8_t>(names ? 1 : 0)};
  if (!names) {
    p.insert(p.end(), {10, 0, 0, 1, 10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 192, 168, 1, 1});
    return p;
  }
  const std::string first = "pool.ntp.example.org";
  const std::string second(30, 'n');  // the whole field, no terminator
  p.insert(p.end(), first.begin(), first.end());
  p.resize(2 + 30, 0);
  p.insert(p.end(), second.begin(), second.end());
  return p;
}

TEST(SectionModelsTest, ARepliesSettingsGoBackByteForByte) {
  const ReplyCase cases[] = {
      {"zone -12, DST off", Section::Basic, BasicReply(0x80 | 12 << 3, 0x80 | 2 << 3, {}, 6 << 3)},
      {"zone +5:45, DST on, display closes", Section::Basic,
       BasicReply(5 << 3 | 2 << 1, 4 << 3, {3, 0x67, 2, 10, 0x67, 3}, 6 << 3 | 0x04)},
      {"zone 0, dynamic", Section::Basic, BasicReply(0, 0x40 | 1 << 3, {4, 0x11, 0, 11, 0x27, 23}, 6 << 3)},
      {"servers as addresses", Section::Ntp, NtpReply(false)},
      {"servers as names, one filling its field", Section::Ntp, NtpReply(true)},
      {"one bell", Section::Bells, BellsReply(false)},
      {"all 30 bells", Section::Bells, BellsReply(true)},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes frame = TableFrame(Stored(c.reply), c.section);
    Bytes expected = c.reply;
    // A dynamic-address clock's frame carries no address of its own.
    if (c.section == Section::Basic && (c.reply[wire::basic::kFlags] & wire::basic::kDynamicIpBit) != 0) {
      std::fill_n(expected.begin() + wire::basic::kIpAddress, 4, 0);
    }
    ASSERT_EQ(frame.size(), expected.size());
    EXPECT_EQ(Bytes(frame.begin() + 1, frame.end()), Bytes(expected.begin() + 1, expected.end()));
  }
}

// The display and text modifies have layouts of their own: the model they
// decode to is the record's, and encodes to the same frame.
TEST(SectionModelsTest, DisplayAndTextModifiesDecodeToTheirModel) {
  ClockRecord record;
  record.countdownStart = {23, 59, 59};
  record.countdownDuration = {9, 0, 1};
  record.tempUnit = kUnitFahrenheit;
  record.humiture = {-5, 3, true, 45, 6};
  record.displayTimes = {15, 2, 0};
  record.radio = 0x80 | 59;
  record.longText = true;
  record.textRoll = 1;
  record.textAlternateSeconds = 5;
  const std::string text(64, 'T');
  std::copy(text.begin(), text.end(), record.text.begin());
  for (Section section : {Section::Display, Section::Text}) {
    SCOPED_TRACE(SectionName(section));
    const Bytes payload = TableFrame(record, section);
    const ClockFrame frame = ClockFrame::Build(payload);
    const auto after = DecodeModify(record, section, frame, kCp);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, DecodeSection(record, section, kCp));
    const Encoded again = EncodeSection(*after, kCp);
    ASSERT_TRUE(std::holds_alternative<ClockFrame>(again));
    EXPECT_TRUE(std::ranges::equal(std::get<ClockFrame>(again).Bytes(), frame.Bytes()));
  }
}

TEST(SectionModelsTest, EncodersRefuseWhatNoFrameCanCarry) {
  BasicModel basic;
  basic.ipAddress = 0;
  EXPECT_EQ(std::get<Refused>(EncodeBasic(basic)).why, ModelRefusal::InvalidIpAddress);
  basic.ipAddress = 0xFFFFFFFF;
  EXPECT_EQ(RefusalText(std::get<Refused>(EncodeBasic(basic))), "Please input a valid IP address");
  basic.addressing = Addressing::Dynamic;
  basic.zone.hours = 16;
  EXPECT_EQ(std::get<Refused>(EncodeBasic(basic)).why, ModelRefusal::DoesNotFit);

  BellsModel bells;
  bells.bells[6].duration = 5;
  EXPECT_EQ(RefusalText(std::get<Refused>(EncodeBells(bells))), "Please select a day of the week for bell 7");
  bells.bells[6].duration = 0;
  bells.bells[2].enabled = true;
  EXPECT_EQ(RefusalText(std::get<Refused>(EncodeBells(bells))), "Please set duration for bell 3");

  DisplayModel display;
  display.radioId = 128;
  EXPECT_EQ(std::get<Refused>(EncodeDisplay(display)).why, ModelRefusal::DoesNotFit);
}

// A dynamic-address clock's frame carries zeros where a static clock's own
// address goes; the clock keeps the address its server gives it, so a plan
// must not list it as a change.
TEST(SectionModelsTest, APlanLeavesADynamicClocksOwnAddressAlone) {
  ClockRecord record = Stored(BasicReply(8 << 3, 0x40 | 2 << 3, {}, 6 << 3));
  record.ipAddress = 0x0A4D000C;
  const auto built = BuildSectionFrame(record, Section::Basic, Json{{"brightness", "Bright"}}, kCp);
  ASSERT_TRUE(std::holds_alternative<ClockFrame>(built));
  std::vector<std::string> lines;
  for (const FieldChange& change : PlanSection(record, Section::Basic, std::get<ClockFrame>(built), kCp)) {
    lines.push_back(FieldChangeText(change));
  }
  EXPECT_EQ(lines, std::vector<std::string>{R"(basic.brightness: "Normal" → "Bright")"});

  // Switching to static mode gives the clock the file's address: that is a change.
  record.ipAddress = 0;
  const auto toStatic =
      BuildSectionFrame(record, Section::Basic, Json{{"addressing", "static"}, {"ipAddress", "10.77.0.40"}}, kCp);
  ASSERT_TRUE(std::holds_alternative<ClockFrame>(toStatic));
  lines.clear();
  for (const FieldChange& change : PlanSection(record, Section::Basic, std::get<ClockFrame>(toStatic), kCp)) {
    lines.push_back(FieldChangeText(change));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{R"(basic.addressing: "dynamic" → "static")",
                                             R"(basic.ipAddress: "0.0.0.0" → "10.77.0.40")"}));
}

}  // namespace
}  // namespace marindo
