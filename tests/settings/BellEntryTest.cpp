// The bell table of a record and a bell as the sub-pages' lists show it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "settings/BellEntry.h"
#include "settings/SectionModels.h"

namespace marindo {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum Day : std::uint8_t { kSun = 0x01, kMon = 0x02, kSat = 0x40 };
constexpr std::uint8_t kWeekdays = 0x3E;

Bytes Slice(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t count) {
  const auto part = bytes.subspan(from, count);
  return Bytes(part.begin(), part.end());
}

BellSetting Shown(const BellEntry& entry) {
  BellsModel model;
  model.bells[0] = BellSettingOf(entry);
  return AsListsShow(model).bells[0];
}

struct ShowCase {
  const char* name;
  BellEntry entry;
  BellSetting shown;
};

class BellShownTest : public ::testing::TestWithParam<ShowCase> {};

// A value no list offers shows as no selection, which reads back as 0.
TEST_P(BellShownTest, ShowsValuesInsideTheListsOnly) { EXPECT_EQ(Shown(GetParam().entry), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Entries, BellShownTest,
    ::testing::Values(ShowCase{"Empty", {0, 0, 0, 0, 0, 0}, {false, 0, 0, 0, 0, 0}},
                      ShowCase{"SaturdayLastSecond", {29, 23, 59, 59, 0xC0, 15}, {true, 23, 59, 59, kSat, 15}},
                      ShowCase{"IndexIsIgnored", {0xFF, 7, 30, 0, 0xBE, 5}, {true, 7, 30, 0, kWeekdays, 5}},
                      ShowCase{"HourBeyondTheDay", {0, 24, 0, 0, 0x01, 5}, {false, 0, 0, 0, kSun, 5}},
                      ShowCase{"MinuteAndSecondBeyondRange", {0, 1, 60, 255, 0x80, 3}, {true, 1, 0, 0, 0, 3}},
                      ShowCase{"DurationTooShort", {0, 0, 0, 0, 0x02, 2}, {false, 0, 0, 0, kMon, 0}},
                      ShowCase{"DurationTooLong", {0, 0, 0, 0, 0x02, 16}, {false, 0, 0, 0, kMon, 0}},
                      ShowCase{"ShortestDuration", {0, 0, 0, 0, 0x02, 3}, {false, 0, 0, 0, kMon, 3}}),
    [](const auto& test) { return std::string(test.param.name); });

// What a clock reported comes back on the next write, except values the
// lists cannot show; a bell that then lacks its duration is refused.
TEST(BellRoundTripTest, ShownBellsWriteBackWhatWasRead) {
  struct Case {
    BellEntry read;
    const char* refusal;  // empty when the write goes out
    BellEntry written;
  };
  const Case cases[] = {
      {{9, 7, 30, 0, 0xBE, 5}, "", {0, 7, 30, 0, 0xBE, 5}},
      {{0, 24, 10, 0, 0x81, 6}, "", {0, 0, 10, 0, 0x81, 6}},
      {{0, 6, 0, 0, 0x04, 2}, "Please set duration for bell 1", {}},
  };
  for (const Case& c : cases) {
    ClockRecord record;
    StoreBell(record.bells, 0, c.read);
    const Encoded encoded = EncodeBells(AsListsShow(DecodeBells(record)));
    if (*c.refusal != '\0') {
      ASSERT_TRUE(std::holds_alternative<Refused>(encoded));
      EXPECT_EQ(RefusalText(std::get<Refused>(encoded)), c.refusal);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ClockFrame>(encoded));
    const auto payload = std::get<ClockFrame>(encoded).Payload();
    EXPECT_EQ(Slice(payload, 1, 6), Slice(Bytes{c.written.index, c.written.hour, c.written.minute, c.written.second,
                                                c.written.flags, c.written.duration},
                                          0, 6));
  }
}

TEST(BellTableTest, BellsSitSixBytesApartAndPositionsOutsideTheTableThrow) {
  BellTable table{};
  StoreBell(table, 0, {0, 1, 2, 3, 4, 5});
  StoreBell(table, 29, {29, 6, 7, 8, 9, 10});
  EXPECT_EQ(Slice(table, 0, 6), (Bytes{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Slice(table, 174, 6), (Bytes{29, 6, 7, 8, 9, 10}));
  EXPECT_EQ(BellAt(table, 29), (BellEntry{29, 6, 7, 8, 9, 10}));
  EXPECT_THROW(BellAt(table, 30), std::out_of_range);
  EXPECT_THROW(BellAt(table, -1), std::out_of_range);
  EXPECT_THROW(StoreBell(table, 30, {}), std::out_of_range);
}

TEST(NumberListTest, ItemsRunFromFirstToLast) {
  EXPECT_EQ(kHourList.Count(), 24);
  EXPECT_EQ(kDurationList.Count(), 13);
  EXPECT_EQ(kDurationList.ItemOf(3), 0);
  EXPECT_EQ(kDurationList.ItemOf(15), 12);
  EXPECT_EQ(kDurationList.ItemOf(2), std::nullopt);
  EXPECT_EQ(kDurationList.ItemOf(16), std::nullopt);
  EXPECT_EQ(kMinuteList.ItemOf(59), 59);
  EXPECT_EQ(kMinuteList.ItemOf(60), std::nullopt);
  EXPECT_EQ(kDurationList.ValueAt(7), 10);
}

}  // namespace
}  // namespace marindo
