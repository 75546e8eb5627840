// The basic settings' texts without any window: zone texts, the zone list,
// the on/off rules and the identity texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/BasicSettings.h"
#include "settings/SettingsLists.h"

namespace marindo {
namespace {

TEST(ZoneTextTest, RecordGivesTheEntryTextWithoutPadding) {
  const struct {
    std::uint8_t negative, hours, minuteCode;
    const char* expected;
  } cases[] = {
      {0, 0, 0, "UTC  0"},    {1, 0, 0, "UTC  0"},   {1, 9, 0, "UTC -9"},    {1, 9, 1, "UTC -9:30"},
      {1, 1, 0, "UTC -1"},    {1, 12, 0, "UTC -12"}, {0, 5, 2, "UTC +5:45"}, {0, 14, 0, "UTC +14"},
      {1, 0, 1, "UTC -0:30"}, {0, 8, 3, ""},  // a minutes code the protocol does not define
  };
  for (const auto& c : cases) {
    ClockRecord record;
    record.zoneNegative = c.negative;
    record.zoneHours = c.hours;
    record.zoneMinuteCode = c.minuteCode;
    EXPECT_EQ(ZoneText(record), c.expected) << int{c.negative} << ' ' << int{c.hours} << ' ' << int{c.minuteCode};
  }
}

// The zone list's items stand for the zones their texts name, and each zone
// finds its own item again.
TEST(ZoneListTest, EachItemStandsForTheZoneItsTextNames) {
  ASSERT_EQ(kZoneOffsets.size(), kZoneEntries.size());
  for (std::size_t item = 0; item < kZoneEntries.size(); ++item) {
    const ZoneOffset& zone = kZoneOffsets[item];
    ClockRecord record;
    record.zoneNegative = zone.negative ? 1 : 0;
    record.zoneHours = zone.hours;
    record.zoneMinuteCode = zone.minuteCode;
    EXPECT_EQ(ZoneText(record), TrimTrailingBlanks(kZoneEntries[item])) << item;
    EXPECT_EQ(ZoneItemOf(zone), static_cast<int>(item)) << kZoneEntries[item];
  }
}

TEST(ZoneListTest, ZeroHasOneItemAndZonesWithoutAnEntryNone) {
  const struct {
    ZoneOffset zone;
    std::optional<int> item;
  } cases[] = {
      {{true, 0, 0}, 14},              // "UTC  0" whatever the sign
      {{true, 0, 1}, std::nullopt},    // -0:30
      {{false, 12, 1}, std::nullopt},  // +12:30
      {{true, 13, 0}, std::nullopt},
      {{false, 15, 0}, std::nullopt},
      {{false, 5, 3}, std::nullopt},  // a minutes code the protocol does not define
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZoneItemOf(c.zone), c.item)
        << c.zone.negative << ' ' << int{c.zone.hours} << ' ' << int{c.zone.minuteCode};
  }
}

TEST(TrimTrailingBlanksTest, KeepsInnerBlanks) {
  EXPECT_EQ(TrimTrailingBlanks("UTC -9 "), "UTC -9");
  EXPECT_EQ(TrimTrailingBlanks("UTC  0"), "UTC  0");
  EXPECT_EQ(TrimTrailingBlanks("   "), "");
  EXPECT_EQ(TrimTrailingBlanks(""), "");
}

struct DstCase {
  std::uint8_t startMonth, startWeek, endMonth, endWeek;
  bool on;
};

TEST(DstRuleTest, OffOnlyForEqualMonthsWithNoneOrEqualOrdinals) {
  const DstCase cases[] = {
      {0, 0, 0, 0, false},  // never set
      {0, 1, 0, 2, false},  // no month: ordinals do not matter
      {3, 6, 3, 6, false},  // same month, same ordinal
      {3, 1, 3, 2, true},   // same month, different ordinals
      {3, 6, 10, 6, true},  // the usual European rule
      {0, 0, 10, 0, true},  // months differ
      {12, 5, 12, 5, false},
  };
  for (const DstCase& c : cases) {
    ClockRecord record;
    record.dstStartMonth = c.startMonth;
    record.dstStartWeek = c.startWeek;
    record.dstEndMonth = c.endMonth;
    record.dstEndWeek = c.endWeek;
    EXPECT_EQ(DstIsOn(record), c.on) << int{c.startMonth} << '/' << int{c.startWeek} << " to " << int{c.endMonth} << '/'
                                     << int{c.endWeek};
  }
}

TEST(EnergySavingRuleTest, OffWhenStartEqualsEnd) {
  const struct {
    std::uint8_t from, to;
    bool on;
  } cases[] = {{22, 22, false}, {0, 0, false}, {22, 6, true}, {0, 23, true}};
  for (const auto& c : cases) {
    ClockRecord record;
    record.energyFrom = c.from;
    record.energyTo = c.to;
    EXPECT_EQ(EnergySavingIsOn(record), c.on) << int{c.from} << " to " << int{c.to};
  }
}

TEST(IdentityTextTest, FirmwareVersionHasTwoMinorDigits) {
  EXPECT_EQ(FormatFirmwareVersion(1, 5), "1.05");
  EXPECT_EQ(FormatFirmwareVersion(2, 10), "2.10");
  EXPECT_EQ(FormatFirmwareVersion(0, 0), "0.00");
  EXPECT_EQ(FormatFirmwareVersion(255, 255), "255.255");
}

// Sets TZ for one test and restores the process's zone afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(IdentityTextTest, SyncTimeIsShownInLocalTime) {
  {
    LocalZone utc("UTC0");
    EXPECT_EQ(FormatSyncTime(1700000000), "2023-11-14 22:13:20");
    EXPECT_EQ(FormatSyncTime(0), "1970-01-01 00:00:00");
    // Unsigned on the wire: the last second the clock can report is in 2106.
    EXPECT_EQ(FormatSyncTime(0xFFFFFFFFu), "2106-02-07 06:28:15");
  }
  LocalZone beijing("CST-8");
  EXPECT_EQ(FormatSyncTime(1700000000), "2023-11-15 06:13:20");
}

}  // namespace
}  // namespace marindo
