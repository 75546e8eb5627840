// The roster a refresh builds up: who a clock is, what a silent clock still
// shows, how long it stays, how many clocks it takes, the counts of the
// summary line and the CSV the site view exports.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "site/SiteRoster.h"

namespace marindo {
namespace {

constexpr std::int64_t kNow = 1'796'000'000;  // 2026-11-30, a fixed clock for every case
// Seconds in a day, 86400, used as a sync threshold and as ages below kNow.
constexpr std::int64_t kDay = 24 * 3600;

// Builds a reading confirmed at its own address. By default it was last synchronised a minute
// before kNow, so it counts as fresh, and lastSync is narrowed to the reading's 32-bit field.
ClockReading Reading(std::uint32_t ip, std::string serial, std::string mac, std::int64_t lastSync = kNow - 60) {
  ClockReading reading;
  reading.ip = ip;
  reading.serial = std::move(serial);
  reading.mac = std::move(mac);
  reading.firmware = "4.02";
  reading.lastSync = static_cast<std::uint32_t>(lastSync);
  reading.confirmed = true;
  return reading;
}

// A reading of what answered only the broadcast search.
ClockReading Unconfirmed(ClockReading reading) {
  // Only the flag changes, so the copy still matches the row of the original by serial and MAC.
  reading.confirmed = false;
  return reading;
}

// The cases below treat this MAC as one the reading did not learn, as after a failed ARP lookup or
// behind a router.
constexpr const char* kNoMac = "00-00-00-00-00-00";

// Two clocks that differ in serial, MAC and address.
const ClockReading kHall = Reading(0x0A000009, "A1B2C3", "02-13-0A-D5-00-0B");
const ClockReading kGate = Reading(0x0A00000A, "D4E5F6", "02-13-0A-D5-00-0C");

TEST(SiteRosterTest, AClockIsTheSameBySerialAndMacWhereverItAnswers) {
  SiteRoster roster;
  roster.Update({kHall, kGate}, kNow);

  // In the second refresh the hall clock answers at a new address and after the gate. It keeps row
  // 0 and takes the new address, name and time heard.
  ClockReading moved = kHall;
  moved.ip = 0x0A000063;
  moved.name = "Hall";
  roster.Update({kGate, moved}, kNow + 60);

  ASSERT_EQ(roster.Clocks().size(), 2u);
  EXPECT_EQ(roster.IndexOf("A1B2C3", "02-13-0A-D5-00-0B"), 0u);
  EXPECT_EQ(roster.IndexOf("D4E5F6", "02-13-0A-D5-00-0C"), 1u);
  EXPECT_EQ(roster.Clocks()[0].last.ip, 0x0A000063u);
  EXPECT_EQ(roster.Clocks()[0].last.name, "Hall");
  EXPECT_EQ(roster.Clocks()[0].lastHeard, kNow + 60);
  EXPECT_FALSE(roster.Clocks()[0].silent);
}

TEST(SiteRosterTest, SerialOrMacAloneIsAnotherClock) {
  // A serial copied onto a second clock, or two clocks behind one router
  // (MAC all zeros), must not merge into one row.
  SiteRoster roster;
  // Same serial with another MAC, and two zero MACs with different serials: each reading becomes
  // its own row, in the order heard.
  roster.Update({kHall, Reading(0x0A000010, "A1B2C3", "02-13-0A-D5-00-FF"),
                 Reading(0x0A000011, "ZZ9", "00-00-00-00-00-00"), Reading(0x0A000012, "ZZ8", "00-00-00-00-00-00")},
                kNow);
  EXPECT_EQ(roster.Clocks().size(), 4u);
  EXPECT_EQ(roster.IndexOf("A1B2C3", "02-13-0A-D5-00-FF"), 1u);
  EXPECT_EQ(roster.IndexOf("ZZ8", "00-00-00-00-00-00"), 3u);
  // A lookup needs serial and MAC together, so a known serial with a MAC never heard finds
  // nothing.
  EXPECT_EQ(roster.IndexOf("A1B2C3", "00-00-00-00-00-00"), std::nullopt);
}

// What a roster row says of a clock.
struct Row {
  std::string serial;
  std::string mac;
  std::uint32_t ip;
  bool silent;
};

struct Identification {
  const char* what;
  std::vector<ClockReading> first;   // what one refresh heard
  std::vector<ClockReading> second;  // and the next
  std::vector<Row> rows;
};

TEST(SiteRosterTest, AReadingWithoutItsMacIsTheClockOfThatSerialAtThatAddress) {
  const std::string mac = kHall.mac;
  const std::uint32_t elsewhere = 0x0A000063;
  const ClockReading noMac = Reading(kHall.ip, "A1B2C3", kNoMac);
  // A reading without a MAC joins the row with its serial at its address, and a row known without
  // a MAC takes the MAC when it is learnt. In any other pairing a new row is made and the old one
  // goes silent. A single refresh holding both merges them, and the empty second refresh leaves
  // the row silent.
  const std::vector<Identification> cases{
      {"one failed ARP lookup", {kHall}, {noMac}, {{"A1B2C3", mac, kHall.ip, false}}},
      {"the MAC learnt later", {noMac}, {kHall}, {{"A1B2C3", mac, kHall.ip, false}}},
      {"learnt, then lost again in the same refresh", {noMac}, {kHall, noMac}, {{"A1B2C3", mac, kHall.ip, false}}},
      {"both in one refresh, the MAC last", {noMac, kHall}, {}, {{"A1B2C3", mac, kHall.ip, true}}},
      {"both in one refresh, the MAC first", {kHall, noMac}, {}, {{"A1B2C3", mac, kHall.ip, true}}},
      {"without a MAC at another address",
       {kHall},
       {Reading(elsewhere, "A1B2C3", kNoMac)},
       {{"A1B2C3", mac, kHall.ip, true}, {"A1B2C3", kNoMac, elsewhere, false}}},
      {"a MAC at another address than the clock known without one",
       {noMac},
       {Reading(elsewhere, "A1B2C3", mac)},
       {{"A1B2C3", kNoMac, kHall.ip, true}, {"A1B2C3", mac, elsewhere, false}}},
      {"another serial at that address",
       {kHall},
       {Reading(kHall.ip, "ZZ9", kNoMac)},
       {{"A1B2C3", mac, kHall.ip, true}, {"ZZ9", kNoMac, kHall.ip, false}}},
      {"behind a router, moved",
       {noMac},
       {Reading(elsewhere, "A1B2C3", kNoMac)},
       {{"A1B2C3", kNoMac, elsewhere, false}}},
  };
  // Each case starts an empty roster, and its two refreshes are a minute apart.
  for (const Identification& c : cases) {
    SCOPED_TRACE(c.what);
    SiteRoster roster;
    roster.Update(c.first, kNow);
    roster.Update(c.second, kNow + 60);
    ASSERT_EQ(roster.Clocks().size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const SiteClock& clock = roster.Clocks()[i];
      EXPECT_EQ(clock.last.serial, c.rows[i].serial) << i;
      EXPECT_EQ(clock.last.mac, c.rows[i].mac) << i;
      EXPECT_EQ(clock.last.ip, c.rows[i].ip) << i;
      EXPECT_EQ(clock.silent, c.rows[i].silent) << i;
    }
    // The lookup follows a MAC learnt or kept, and forgets one given up.
    for (const std::string& m : {mac, std::string(kNoMac)}) {
      std::optional<std::size_t> expected;
      for (std::size_t i = 0; i < c.rows.size(); ++i) {
        if (c.rows[i].serial == "A1B2C3" && c.rows[i].mac == m) expected = i;
      }
      EXPECT_EQ(roster.IndexOf("A1B2C3", m), expected) << m;
    }
  }
}

TEST(SiteRosterTest, ARowKeepsItsIdAndNoOtherRowHasIt) {
  SiteRoster roster;
  roster.Update({Reading(kHall.ip, kHall.serial, kNoMac), kGate}, kNow);
  // Ids are taken while the hall row still has no MAC, so the next refresh, which teaches it, must
  // keep them.
  const std::uint64_t hall = roster.Clocks()[0].id;
  const std::uint64_t gate = roster.Clocks()[1].id;
  EXPECT_NE(hall, gate);
  roster.Update({kGate, kHall}, kNow + 60);  // the MAC learnt
  EXPECT_EQ(roster.Clocks()[0].id, hall);
  EXPECT_EQ(roster.Clocks()[1].id, gate);

  // A separate roster must not hand out the same ids, so an id picks out one row across rosters.
  SiteRoster other;
  other.Update({kHall, kGate}, kNow);
  for (const SiteClock& clock : other.Clocks()) {
    EXPECT_NE(clock.id, hall);
    EXPECT_NE(clock.id, gate);
  }
}

TEST(SiteRosterTest, AFullRosterRefusesNewClocksOnceEachAndStillHearsItsOwn) {
  // A cap of 2 clocks.
  SiteRoster roster(2);
  EXPECT_EQ(roster.MaxClocks(), 2u);
  const ClockReading third = Reading(0x0A00000B, "G7H8", "02-13-0A-D5-00-01");
  const ClockReading fourth = Reading(0x0A00000C, "J9K0", "02-13-0A-D5-00-02");
  // Hall and third fill the cap. Gate and fourth are refused, and the second gate in the same
  // refresh is not refused again, giving 2 refusals.
  const std::vector<ClockReading> refused = roster.Update({kHall, third, kGate, fourth, kGate}, kNow);
  ASSERT_EQ(roster.Clocks().size(), 2u);
  EXPECT_EQ(roster.Clocks()[0].last.serial, "A1B2C3");
  EXPECT_EQ(roster.Clocks()[1].last.serial, "G7H8");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].serial, "D4E5F6");
  EXPECT_EQ(refused[1].serial, "J9K0");
  EXPECT_EQ(roster.LeftOut(), 2u);

  ClockReading moved = third;
  moved.ip = 0x0A000063;
  // Gate is refused again, while third, matched by serial and MAC, still updates its row at the
  // new address. LeftOut counts only this refresh's refusals: 1.
  EXPECT_EQ(roster.Update({kGate, moved, kHall}, kNow + 60).size(), 1u);
  EXPECT_EQ(roster.Clocks()[1].last.ip, 0x0A000063u);
  EXPECT_FALSE(roster.Clocks()[1].silent);
  EXPECT_EQ(roster.LeftOut(), 1u);

  // A refresh that hears only known clocks refuses none and sets LeftOut back to 0.
  EXPECT_TRUE(roster.Update({kHall}, kNow + 120).empty());
  EXPECT_EQ(roster.LeftOut(), 0u);
}

// The cap is 1. The resident is heard at kNow, and then the newcomer arrives after the given empty
// refreshes.
struct Room {
  const char* what;
  std::optional<std::int64_t> forgetAfter;
  ClockReading resident;
  int emptyRefreshes;  // a minute apart, after the one that heard it
  std::int64_t newcomerAt;
  bool admitted;
};

TEST(SiteRosterTest, ClocksDueToLeaveMakeRoomBeforeANewOneIsRefused) {
  const std::vector<Room> cases{
      {"only the broadcast heard it, two refreshes ago", std::nullopt, Unconfirmed(kHall), 1, kNow + 120, false},
      {"only the broadcast heard it, three refreshes ago", std::nullopt, Unconfirmed(kHall), 2, kNow + 180, true},
      {"confirmed, without an age limit", std::nullopt, kHall, 10, kNow + 660, false},
      {"confirmed, silent for the age limit", 300, kHall, 0, kNow + 300, false},
      {"confirmed, silent past the age limit", 300, kHall, 0, kNow + 301, true},
  };
  for (const Room& c : cases) {
    SCOPED_TRACE(c.what);
    // The second argument is the age limit in seconds, and nullopt means there is none.
    SiteRoster roster(1, c.forgetAfter);
    roster.Update({c.resident}, kNow);
    for (int i = 1; i <= c.emptyRefreshes; ++i) roster.Update({}, kNow + 60 * i);
    const std::vector<ClockReading> refused = roster.Update({kGate}, c.newcomerAt);
    ASSERT_EQ(roster.Clocks().size(), 1u);
    EXPECT_EQ(roster.Clocks()[0].last.serial, c.admitted ? "D4E5F6" : "A1B2C3");
    EXPECT_EQ(refused.size(), c.admitted ? 0u : 1u);
  }
}

struct Silence {
  std::vector<ClockReading> heard;
  bool hall;  // still on the roster afterwards
  bool gate;
};

TEST(SiteRosterTest, AClockOnlyTheBroadcastHeardLeavesAfterThreeSilentRefreshes) {
  // The hall clock answered at its own address once, and after that only the
  // broadcast; the gate clock never answered at its own address.
  const ClockReading gate = Unconfirmed(kGate);
  // The gate is heard again at +180 and is silent at +240, +300 and +360, so it is gone at the
  // third silent refresh. The hall was confirmed once and stays throughout.
  const std::vector<Silence> steps{
      {{kHall, gate}, true, true},
      {{Unconfirmed(kHall)}, true, true},
      {{}, true, true},
      {{gate}, true, true},  // heard again: its silence starts over
      {{}, true, true},
      {{}, true, true},
      {{}, true, false},
      {{}, true, false},
  };
  // The table above is built for three silent refreshes, so it breaks loudly if the constant
  // changes.
  ASSERT_EQ(kUnconfirmedSilentRefreshes, 3);
  SiteRoster roster;
  std::int64_t at = kNow;
  for (const Silence& step : steps) {
    SCOPED_TRACE(at - kNow);
    roster.Update(step.heard, at);
    EXPECT_EQ(roster.IndexOf(kHall.serial, kHall.mac).has_value(), step.hall);
    EXPECT_EQ(roster.IndexOf(kGate.serial, kGate.mac).has_value(), step.gate);
    at += 60;
  }
  // Broadcast-only readings of the hall did not clear its confirmed flag.
  EXPECT_TRUE(roster.Clocks()[0].confirmed);
}

TEST(SiteRosterTest, ARefreshNeedNotProveAgainAClockConfirmedAtThatAddress) {
  SiteRoster roster;
  roster.Update({kHall, Unconfirmed(kGate)}, kNow);
  roster.Update({Unconfirmed(kHall), Unconfirmed(kGate)}, kNow + 60);  // confirmed stays
  ClockReading moved = kHall;
  moved.ip = 0x0A000063;
  struct Case {
    const char* what;
    ClockReading reading;
    bool confirmed;
  };
  const std::vector<Case> cases{
      {"confirmed before, at that address", Unconfirmed(kHall), true},
      {"its MAC unlearnt this time", Unconfirmed(Reading(kHall.ip, kHall.serial, kNoMac)), true},
      {"at another address", Unconfirmed(moved), false},
      {"never confirmed", Unconfirmed(kGate), false},
      {"not known", Unconfirmed(Reading(kHall.ip, "G7H8", kHall.mac)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(roster.ConfirmedAt(c.reading), c.confirmed);
  }
}

struct Claim {
  const char* what;
  std::vector<ClockReading> heard;
  std::uint32_t ip;
  std::optional<std::uint32_t> alsoAt;
};

TEST(SiteRosterTest, TwoAddressesAnsweringAsOneClockMakeOneRowThatRemembersTheOther) {
  ClockReading impostor = kHall;
  impostor.ip = 0x0A000063;
  impostor.name = "impostor";
  const std::vector<Claim> cases{
      {"both answered at their own address: the first stands", {kHall, impostor}, kHall.ip, impostor.ip},
      {"only the broadcast heard the second", {kHall, Unconfirmed(impostor)}, kHall.ip, impostor.ip},
      {"only the broadcast heard the first", {Unconfirmed(kHall), impostor}, impostor.ip, kHall.ip},
      {"only the broadcast heard either", {Unconfirmed(impostor), Unconfirmed(kHall)}, impostor.ip, kHall.ip},
      {"one address heard twice", {kHall, Unconfirmed(kHall)}, kHall.ip, std::nullopt},
  };
  for (const Claim& c : cases) {
    SCOPED_TRACE(c.what);
    SiteRoster roster;
    roster.Update(c.heard, kNow);
    ASSERT_EQ(roster.Clocks().size(), 1u);
    EXPECT_EQ(roster.Clocks()[0].last.ip, c.ip);
    EXPECT_EQ(roster.Clocks()[0].last.name, c.ip == kHall.ip ? "" : "impostor");
    EXPECT_EQ(roster.Clocks()[0].alsoAt, c.alsoAt);
  }

  SiteRoster roster;
  roster.Update({kHall, impostor}, kNow);
  // alsoAt survives a silent refresh and is cleared once a refresh hears the clock at one address
  // only.
  roster.Update({}, kNow + 60);  // a silent refresh settles nothing
  EXPECT_EQ(roster.Clocks()[0].alsoAt, impostor.ip);
  roster.Update({kHall}, kNow + 120);
  EXPECT_EQ(roster.Clocks()[0].alsoAt, std::nullopt);
}

TEST(SiteRosterTest, ASilentClockKeepsItsPlaceItsReadingAndWhenItWasHeard) {
  SiteRoster roster;
  ClockReading hall = kHall;
  hall.displayRead = true;
  hall.temperatureCelsius = 21.5;
  roster.Update({hall, kGate}, kNow);
  roster.Update({kGate}, kNow + 300);

  ASSERT_EQ(roster.Clocks().size(), 2u);
  // The silent row keeps its place, its last reading and sensor value, and the time it was last
  // heard, kNow.
  const SiteClock& silent = roster.Clocks()[0];
  EXPECT_TRUE(silent.silent);
  EXPECT_EQ(silent.lastHeard, kNow);
  EXPECT_EQ(silent.last.ip, kHall.ip);
  EXPECT_EQ(silent.last.lastSync, kHall.lastSync);
  EXPECT_EQ(silent.last.temperatureCelsius, 21.5);
  EXPECT_FALSE(roster.Clocks()[1].silent);
  EXPECT_EQ(SilentCount(roster.Clocks()), 1u);

  // Back again, in its old place, with what it says now.
  ClockReading back = kHall;
  back.lastSync = static_cast<std::uint32_t>(kNow + 500);
  roster.Update({kGate, back}, kNow + 600);
  EXPECT_FALSE(roster.Clocks()[0].silent);
  EXPECT_EQ(roster.Clocks()[0].lastHeard, kNow + 600);
  EXPECT_EQ(roster.Clocks()[0].last.lastSync, kNow + 500);
  EXPECT_EQ(SilentCount(roster.Clocks()), 0u);
}

TEST(SiteRosterTest, SensorReadingsStandUntilADisplayQueryAnswersAgain) {
  SiteRoster roster;
  ClockReading read = kHall;
  read.displayRead = true;
  read.temperatureCelsius = 21.5;
  read.humidityRatio = 0.4;
  roster.Update({read}, kNow);
  // displayRead is false in kHall, meaning its display query went unanswered, so the earlier
  // sensor values stand.
  roster.Update({kHall}, kNow + 60);  // its display query went unanswered
  EXPECT_EQ(roster.Clocks()[0].last.temperatureCelsius, 21.5);
  EXPECT_EQ(roster.Clocks()[0].last.humidityRatio, 0.4);

  ClockReading noSensor = kHall;
  noSensor.displayRead = true;  // answered, and has no sensor now
  // An answered display query with no values clears both readings.
  roster.Update({noSensor}, kNow + 120);
  EXPECT_EQ(roster.Clocks()[0].last.temperatureCelsius, std::nullopt);
  EXPECT_EQ(roster.Clocks()[0].last.humidityRatio, std::nullopt);
}

TEST(SiteRosterTest, NewClocksJoinAtTheEndInTheOrderHeard) {
  SiteRoster roster;
  roster.Update({kGate}, kNow);
  const ClockReading third = Reading(0x0A000001, "G7H8", "02-13-0A-D5-00-01");
  // The known gate keeps row 0, and the new clocks join in the order heard: third before hall.
  roster.Update({third, kHall, kGate}, kNow + 60);
  ASSERT_EQ(roster.Clocks().size(), 3u);
  EXPECT_EQ(roster.Clocks()[0].last.serial, "D4E5F6");
  EXPECT_EQ(roster.Clocks()[1].last.serial, "G7H8");
  EXPECT_EQ(roster.Clocks()[2].last.serial, "A1B2C3");
  EXPECT_EQ(roster.Clocks()[2].lastHeard, kNow + 60);
}

TEST(SiteRosterTest, NotSynchronisedCountsSilentClocksByTheirLastReading) {
  SiteRoster roster;
  // All five share the MAC "m" but differ in serial, so they are five rows. silent-old and
  // silent-fresh are missing from the second refresh.
  roster.Update({Reading(1, "fresh", "m"), Reading(2, "old", "m", kNow - 2 * kDay), Reading(3, "never", "m", 0),
                 Reading(4, "silent-old", "m", kNow - 3 * kDay), Reading(5, "silent-fresh", "m")},
                kNow);
  roster.Update({Reading(1, "fresh", "m"), Reading(2, "old", "m", kNow - 2 * kDay), Reading(3, "never", "m", 0)},
                kNow + 60);
  EXPECT_EQ(SilentCount(roster.Clocks()), 2u);
  // With a one-day threshold, old (2 days), never (0) and silent-old (3 days) count, while
  // silent-fresh (60 s) does not. With four days only never is left.
  EXPECT_EQ(NotSynchronisedCount(roster.Clocks(), kDay, kNow + 60), 3u);      // old, never, silent-old
  EXPECT_EQ(NotSynchronisedCount(roster.Clocks(), 4 * kDay, kNow + 60), 1u);  // never
}

// One lastSync, threshold in seconds and expected answer, judged at kNow.
struct SyncAge {
  const char* what;
  std::uint32_t lastSync;
  std::int64_t threshold;
  bool tooOld;
};

TEST(SiteRosterTest, SyncTooOldAtItsEdges) {
  // An age exactly equal to the threshold is not too old, and one second more is. A lastSync of 0
  // is too old whatever the threshold, while a time ahead of kNow is not.
  const std::vector<SyncAge> cases{
      {"never synchronised", 0, kDay, true},
      {"never, even with a threshold beyond 1970", 0, kNow * 2, true},
      {"exactly at the threshold", static_cast<std::uint32_t>(kNow - kDay), kDay, false},
      {"a second past it", static_cast<std::uint32_t>(kNow - kDay - 1), kDay, true},
      {"a second short of it", static_cast<std::uint32_t>(kNow - kDay + 1), kDay, false},
      {"ahead of us", static_cast<std::uint32_t>(kNow + 3600), kDay, false},
      {"the first second of 1970", 1, kDay, true},
  };
  for (const SyncAge& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SyncTooOld(c.lastSync, c.threshold, kNow), c.tooOld);
  }
}

TEST(SiteRosterTest, SummaryTextCountsInWords) {
  // The arguments are clocks, silent, not synchronised and threshold hours. Only the clock count
  // switches between singular and plural.
  EXPECT_EQ(SummaryText(612, 3, 7, 24), "612 clocks \u00B7 3 silent \u00B7 7 not synchronised for 24 h");
  EXPECT_EQ(SummaryText(1, 0, 1, 2), "1 clock \u00B7 0 silent \u00B7 1 not synchronised for 2 h");
  EXPECT_EQ(SummaryText(0, 0, 0, 24), "0 clocks \u00B7 0 silent \u00B7 0 not synchronised for 24 h");
  // The separator is the middle dot U+00B7 in UTF-8 with a blank each side.
  EXPECT_NE(SummaryText(2, 1, 1, 24).find(" \xC2\xB7 "), std::string::npos);
}

struct CsvCell {
  const char* what;
  std::string cell;
  std::string written;
};

TEST(SiteRosterTest, CsvQuotesOnlyTheCellsThatNeedIt) {
  // Rows end in CRLF. Only a comma, a quote, CR or LF makes a cell quoted, and a quote inside one
  // is doubled.
  const std::vector<CsvCell> cases{
      {"plain", "Hall", "Hall"},
      {"empty", "", ""},
      {"comma", "Hall, east", "\"Hall, east\""},
      {"quote", "the \"big\" one", "\"the \"\"big\"\" one\""},
      {"line feed", "up\nstairs", "\"up\nstairs\""},
      {"carriage return", "up\rstairs", "\"up\rstairs\""},
      {"UTF-8 stays as it is", "Gr\u00FC\u00DFe \u00B7 Saal", "Gr\u00FC\u00DFe \u00B7 Saal"},
      {"blanks around are kept", " Hall ", " Hall "},
  };
  for (const CsvCell& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CsvText({"Name"}, {{c.cell}}), "Name\r\n" + c.written + "\r\n");
  }
}

TEST(SiteRosterTest, CsvDefusesCellsASpreadsheetWouldRun) {
  // A leading =, +, -, @, tab or CR gets an apostrophe in front, and the cell is then quoted if it
  // needs it. A leading LF or blank, or an apostrophe already there, gets no prefix.
  const std::vector<CsvCell> cases{
      {"a formula", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"plus", "+41 22", "'+41 22"},
      {"minus", "-5", "'-5"},
      {"at", "@SUM(A1)", "'@SUM(A1)"},
      {"tab", "\t=1", "'\t=1"},
      {"carriage return, then quoted", "\r=1", "\"'\r=1\""},
      {"a comma as well", "=1,2", "\"'=1,2\""},
      {"inside the cell", "a=b-c", "a=b-c"},
      {"after a blank", " =1", " =1"},
      {"an apostrophe already", "'=1", "'=1"},
      {"a line feed first", "\n=1", "\"\n=1\""},
  };
  for (const CsvCell& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CsvText({"Name"}, {{c.cell}}), "Name\r\n" + c.written + "\r\n");
  }
  // Header cells are defused too, and with no rows the output is the header line alone.
  EXPECT_EQ(CsvText({"=Name"}, {}), "'=Name\r\n");
}

TEST(SiteRosterTest, LeftOutTextNamesTheCap) {
  // The clock count is singular when the cap is 1.
  EXPECT_EQ(LeftOutText(12, 10000), "12 left out: the view holds at most 10000 clocks");
  EXPECT_EQ(LeftOutText(1, 1), "1 left out: the view holds at most 1 clock");
}

TEST(SiteRosterTest, CsvHasTheHeaderThenOneLineARow) {
  // An empty cell leaves nothing before its comma, and a header cell with a comma is quoted like
  // any other cell.
  EXPECT_EQ(CsvText({"Name", "Address"}, {{"Hall", "10.0.0.9"}, {"", "10.0.0.10"}}),
            "Name,Address\r\nHall,10.0.0.9\r\n,10.0.0.10\r\n");
  EXPECT_EQ(CsvText({"Name", "Note"}, {}), "Name,Note\r\n");
  EXPECT_EQ(CsvText({"a,b"}, {{"x"}}), "\"a,b\"\r\nx\r\n");
}

}  // namespace
}  // namespace marindo
