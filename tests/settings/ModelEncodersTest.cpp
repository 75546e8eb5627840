// The section models' frame encoders without any window, byte for byte: the
// basic settings and the bell schedule as the pages send them, and what the
// models refuse to send.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/Crc16.h"
#include "settings/BellEntry.h"
#include "settings/SectionModels.h"

namespace marindo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes PayloadOf(const Encoded& encoded) {
  const auto* frame = std::get_if<ClockFrame>(&encoded);
  EXPECT_NE(frame, nullptr) << "refused: " << RefusalText(std::get<Refused>(encoded));
  if (frame == nullptr) return {};
  const auto payload = frame->Payload();
  return Bytes(payload.begin(), payload.end());
}

std::optional<Refused> RefusalOf(const Encoded& encoded) {
  if (const auto* refused = std::get_if<Refused>(&encoded)) return *refused;
  return std::nullopt;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// ---------------------------------------------------------------------------
// Basic settings

BasicModel StaticModel(std::uint32_t ip) {
  BasicModel model;
  model.addressing = Addressing::Static;
  model.ipAddress = ip;
  return model;
}

TEST(EncodeBasicTest, StaticAddressOfNoneOrAllOnesIsRefused) {
  for (std::uint32_t bad : {0u, 0xFFFFFFFFu}) {
    const std::optional<Refused> refused = RefusalOf(EncodeBasic(StaticModel(bad)));
    ASSERT_TRUE(refused) << bad;
    EXPECT_EQ(refused->why, ModelRefusal::InvalidIpAddress);
    EXPECT_EQ(RefusalText(*refused), "Please input a valid IP address");
  }
  BasicModel dynamic = StaticModel(0);
  dynamic.addressing = Addressing::Dynamic;
  EXPECT_FALSE(RefusalOf(EncodeBasic(dynamic))) << "the address does not go out in dynamic mode";
}

TEST(EncodeBasicTest, StaticSendsTheAddressDynamicSendsZeroAndBothTheRest) {
  BasicModel model = StaticModel(0xC0A80114);
  model.subnetMask = 0xFFFFFF00;
  model.gateway = 0xC0A80101;
  model.dnsServer = 0x08080808;
  const Bytes expectedStatic{0x06, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x14, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01,
                             0x01, 0x08, 0x08, 0x08, 0x08, 0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(PayloadOf(EncodeBasic(model)), expectedStatic);

  model.addressing = Addressing::Dynamic;
  Bytes expectedDynamic = expectedStatic;
  expectedDynamic[2] = 0x40;
  expectedDynamic[3] = expectedDynamic[4] = expectedDynamic[5] = expectedDynamic[6] = 0;
  EXPECT_EQ(PayloadOf(EncodeBasic(model)), expectedDynamic);
}

TEST(EncodeBasicTest, ZoneByteOfEveryKindOfZone) {
  const struct {
    ZoneOffset zone;
    std::uint8_t expected;
  } cases[] = {
      {{false, 5, 2}, 0x2C},  {{true, 9, 1}, 0xCA},   {{true, 12, 0}, 0xE0}, {{false, 0, 0}, 0x00},
      {{true, 0, 0}, 0x00},  // zero goes out unsigned
      {{false, 8, 0}, 0x40},  {{true, 9, 0}, 0xC8},   {{true, 1, 0}, 0x88},  {{false, 14, 0}, 0x70},
      {{false, 12, 2}, 0x64}, {{false, 10, 1}, 0x52}, {{true, 0, 1}, 0x82},
  };
  for (const auto& c : cases) {
    BasicModel model = StaticModel(0x0A000001);
    model.zone = c.zone;
    EXPECT_EQ(PayloadOf(EncodeBasic(model)).at(1), c.expected)
        << c.zone.negative << ' ' << int{c.zone.hours} << ' ' << int{c.zone.minuteCode};
  }
}

TEST(EncodeBasicTest, EnergySavingHoursAndDisplayChoice) {
  const struct {
    bool on;
    std::uint8_t from, to;
    bool close;
    std::uint8_t p25, p26;
  } cases[] = {
      {false, 22, 6, true, 0, 0},     // off goes out as 0 to 0, whatever it held
      {true, 0, 0, true, 0, 0x04},    // on without hours
      {true, 22, 6, true, 22, 0x34},  // 6 << 3 | close
      {true, 0, 23, false, 0, 0xB8},  // 23 << 3
  };
  for (const auto& c : cases) {
    BasicModel model = StaticModel(0x0A000001);
    model.energyOn = c.on;
    model.energyFrom = c.from;
    model.energyTo = c.to;
    model.energyClose = c.close;
    const Bytes p = PayloadOf(EncodeBasic(model));
    EXPECT_EQ(p.at(25), c.p25) << int{c.from} << " to " << int{c.to};
    EXPECT_EQ(p.at(26), c.p26) << int{c.from} << " to " << int{c.to};
  }
}

// "Auto" is the clock's own choice; the model carries it back as it is.
TEST(EncodeBasicTest, BrightnessInBitsFiveToThree) {
  for (std::uint8_t brightness = 0; brightness <= 5; ++brightness) {
    BasicModel model = StaticModel(0x0A000001);
    model.brightness = brightness;
    model.hour24 = true;
    EXPECT_EQ(PayloadOf(EncodeBasic(model)).at(2), 0x80 | brightness << 3) << int{brightness};
  }
}

TEST(EncodeBasicTest, DstRulesOnlyWhenOnAndZeroWhereNoneIsChosen) {
  BasicModel model = StaticModel(0x0A000001);
  model.dstStart = {2, 6, 7, 3};
  model.dstEnd = {3, 6, 7, 10};
  EXPECT_EQ(Slice(PayloadOf(EncodeBasic(model)), 19, 6), Bytes(6, 0)) << "rule off";

  model.dstOn = true;
  EXPECT_EQ(Slice(PayloadOf(EncodeBasic(model)), 19, 6), (Bytes{3, 0x67, 2, 10, 0x67, 3}));

  // A rule chosen in part, as the page lets the operator choose it.
  model.dstStart = {0, 0, 7, 3};
  model.dstEnd = {0, 2, 0, 0};
  EXPECT_EQ(Slice(PayloadOf(EncodeBasic(model)), 19, 6), (Bytes{3, 0x07, 0, 0, 0x20, 0}));
}

// A value wider than its bits would change its neighbours on the wire: it
// is refused rather than cut.
TEST(EncodeBasicTest, ValueWiderThanItsFieldIsRefused) {
  const struct {
    const char* field;
    void (*set)(BasicModel&);
  } cases[] = {
      {"zone.hours", [](BasicModel& m) { m.zone.hours = 16; }},
      {"zone.minuteCode", [](BasicModel& m) { m.zone.minuteCode = 4; }},
      {"brightness", [](BasicModel& m) { m.brightness = 8; }},
      {"energyTo",
       [](BasicModel& m) {
         m.energyOn = true;
         m.energyTo = 32;
       }},
      {"dst.week",
       [](BasicModel& m) {
         m.dstOn = true;
         m.dstEnd.weekday = 16;
       }},
  };
  for (const auto& c : cases) {
    BasicModel model = StaticModel(0x0A000001);
    c.set(model);
    const std::optional<Refused> refused = RefusalOf(EncodeBasic(model));
    ASSERT_TRUE(refused) << c.field;
    EXPECT_EQ(*refused, (Refused{ModelRefusal::DoesNotFit, 0, c.field}));
    EXPECT_NE(RefusalText(*refused).find(c.field), std::string::npos) << RefusalText(*refused);
  }
  BasicModel off = StaticModel(0x0A000001);
  off.energyTo = 32;
  off.dstEnd.weekday = 16;
  EXPECT_FALSE(RefusalOf(EncodeBasic(off))) << "what an off rule or period holds does not go out";
}

// ---------------------------------------------------------------------------
// Bells

enum Day : std::uint8_t { kSun = 0x01, kMon = 0x02, kTue = 0x04, kWed = 0x08, kThu = 0x10, kFri = 0x20, kSat = 0x40 };
constexpr std::uint8_t kWeekdays = kMon | kTue | kWed | kThu | kFri;

TEST(EncodeBellsTest, EmptyBellsGoOutIndexedInA187ByteFrame) {
  const Encoded encoded = EncodeBells(BellsModel{});
  ASSERT_TRUE(std::holds_alternative<ClockFrame>(encoded));
  const auto bytes = std::get<ClockFrame>(encoded).Bytes();
  const Bytes all(bytes.begin(), bytes.end());
  ASSERT_EQ(all.size(), 187u);
  EXPECT_EQ(Slice(all, 0, 5), (Bytes{0x51, 0x4B, 0x80, 0xB5, 0x08}));
  for (std::size_t bell = 0; bell < kBells; ++bell) {
    EXPECT_EQ(Slice(all, 5 + bell * 6, 6), (Bytes{static_cast<std::uint8_t>(bell), 0, 0, 0, 0, 0})) << bell;
  }
  const std::uint16_t crc = Crc16Modbus(bytes.first(185));
  EXPECT_EQ(all[185], crc & 0xFF);
  EXPECT_EQ(all[186], crc >> 8);
}

struct BellCase {
  const char* name;
  BellSetting bell;
  int number;           // where the bell stands, 1 to 30
  const char* message;  // empty when it goes out
  Bytes entry;          // the bell on the wire when it does
};

class EncodeBellTest : public ::testing::TestWithParam<BellCase> {};

// The time is never checked: a bell without one rings at 00:00:00.
TEST_P(EncodeBellTest, GoesOutAsItsEntryOrIsRefusedByItsNumber) {
  const BellCase& c = GetParam();
  BellsModel model;
  model.bells[static_cast<std::size_t>(c.number - 1)] = c.bell;
  const Encoded encoded = EncodeBells(model);
  if (*c.message != '\0') {
    const std::optional<Refused> refused = RefusalOf(encoded);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->bell, c.number);
    EXPECT_EQ(RefusalText(*refused), c.message);
    return;
  }
  EXPECT_EQ(Slice(PayloadOf(encoded), 1 + static_cast<std::size_t>(c.number - 1) * 6, 6), c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Bells, EncodeBellTest,
    ::testing::Values(
        BellCase{"EmptyBellGoesOut", {}, 1, "", {0, 0, 0, 0, 0, 0}},
        BellCase{"WeekdayMorningBell", {true, 7, 30, 0, kWeekdays, 5}, 1, "", {0x00, 0x07, 0x1E, 0x00, 0xBE, 0x05}},
        BellCase{"TimeAloneIsNeverChecked", {false, 9, 8, 7, 0, 0}, 2, "", {1, 9, 8, 7, 0, 0}},
        BellCase{"DayWithoutDuration", {false, 0, 0, 0, kSun, 0}, 12, "Please set duration for bell 12", {}},
        BellCase{"EnabledWithoutDuration", {true, 6, 0, 0, 0, 0}, 3, "Please set duration for bell 3", {}},
        BellCase{"DurationWithoutDayOrEnable",
                 {false, 0, 0, 0, 0, 10},
                 25,
                 "Please select a day of the week for bell 25",
                 {}},
        BellCase{"EnabledWithoutDayGoesOut", {true, 0, 0, 0, 0, 3}, 4, "", {3, 0, 0, 0, 0x80, 3}},
        BellCase{"DaysWithoutEnableGoOut", {false, 12, 0, 0, kSun | kSat, 15}, 30, "", {29, 12, 0, 0, 0x41, 15}},
        BellCase{"EveryDayEnabled", {true, 23, 59, 59, kWeekdays | kSun | kSat, 8}, 21, "", {20, 23, 59, 59, 0xFF, 8}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EncodeBellsTest, OnlyTheFirstRefusedBellIsReported) {
  BellsModel model;
  model.bells[4] = {false, 0, 0, 0, 0, 10};     // bell 5: duration, no day
  model.bells[11] = {false, 0, 0, 0, kSun, 0};  // bell 12: day, no duration
  const std::optional<Refused> refused = RefusalOf(EncodeBells(model));
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (Refused{ModelRefusal::DayMissing, 5, {}}));
}

TEST(EncodeBellsTest, DaysBeyondTheWeekAreRefused) {
  BellsModel model;
  model.bells[0] = {false, 7, 0, 0, 0x80, 5};
  EXPECT_EQ(RefusalOf(EncodeBells(model)), (Refused{ModelRefusal::DoesNotFit, 0, "days"}));
}

// The clock's index byte is not trusted: an entry goes back under its place.
TEST(BellEntryMappingTest, EntryAndSettingCarryTheSameBell) {
  const BellEntry read{0x55, 7, 30, 0, 0xBE, 5};
  const BellSetting bell = BellSettingOf(read);
  EXPECT_EQ(bell, (BellSetting{true, 7, 30, 0, kWeekdays, 5}));
  EXPECT_EQ(BellEntryOf(bell, 9), (BellEntry{9, 7, 30, 0, 0xBE, 5}));
  EXPECT_EQ(BellSettingOf({0, 1, 2, 3, 0x41, 0}), (BellSetting{false, 1, 2, 3, kSun | kSat, 0}));
}

}  // namespace
}  // namespace marindo
