/*
 * Checks SiteMetrics, which keeps one entry per clock across refreshes and renders them all as a
 * Prometheus text page, along with the helpers that turn a ClockRecord into a ClockReading and
 * format label values and numbers. Each test builds SiteMetrics with an age limit, and in one case
 * a cap on clocks. It feeds Update the readings of one refresh with that refresh's time, sometimes
 * closes the refresh with EndRefresh or RefreshFailed, then reads Render's page through small
 * line-scanning helpers. Update returns the readings it refused for lack of room. Together the
 * cases fix how a clock is identified, how long a silent one stays, which entry speaks for a
 * shared series, and the order of the page.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/SiteMetrics.h"

namespace marindo {
namespace {

// Age limit in seconds: the silence steps show a clock still listed 3600 s after it was last heard
// and gone at 3601 s.
constexpr std::int64_t kForget = 3600;
// Time of the first refresh; last-seen values are checked against it.
constexpr std::int64_t kStart = 1765432000;

// A confirmed clock whose display was read and which has a sensor; most cases start from it and
// change one or two fields.
ClockReading Hall() {
  ClockReading reading;
  reading.ip = 0x0AD5000B;  // 10.213.0.11
  reading.serial = "A1B2C3";
  reading.mac = "02-00-0A-D5-00-0B";
  reading.name = "Hall";
  reading.newPlatform = true;
  reading.firmware = "4.02";
  reading.lastSync = 1765432100;
  reading.displayRead = true;
  reading.temperatureCelsius = 21.5;
  reading.humidityRatio = 0.456;
  reading.confirmed = true;
  return reading;
}

// The value of the sample whose name and labels are `series`, or nothing
// when the page has no such line.
std::optional<std::string> ValueOf(const std::string& page, const std::string& series) {
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(series + " ")) return line.substr(series.size() + 1);
  }
  return std::nullopt;
}

// Counts sample lines by prefix; HELP and TYPE lines start with "#", so they count only when start
// itself begins with "#".
int LinesStartingWith(const std::string& page, const std::string& start) {
  std::istringstream lines(page);
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += line.starts_with(start) ? 1 : 0;
  return count;
}

// The up series names the clock by all its labels, MAC included; the other per-clock families use
// only the address and serial below.
const std::string kHallUp =
    R"(marindo_clock_up{ip="10.213.0.11",serial="A1B2C3",mac="02-00-0A-D5-00-0B",name="Hall",model="new"})";
const std::string kHall = R"({ip="10.213.0.11",serial="A1B2C3"})";

// The whole page for one clock with a sensor, as Prometheus reads it.
TEST(SiteMetricsTest, RendersTheTextFormat) {
  SiteMetrics metrics(kForget);
  metrics.Update({Hall()}, kStart);
  metrics.EndRefresh(0.84, 0, kStart);
  EXPECT_EQ(metrics.Render(),
            "# HELP marindo_clock_up Whether the clock answered at the last refresh (1) or has been silent since "
            "(0).\n"
            "# TYPE marindo_clock_up gauge\n" +
                kHallUp + " 1\n" +
                "# HELP marindo_clock_last_sync_timestamp_seconds When the clock last synchronised its time, in "
                "seconds since 1970; 0 when it never did.\n"
                "# TYPE marindo_clock_last_sync_timestamp_seconds gauge\n"
                "marindo_clock_last_sync_timestamp_seconds" +
                kHall + " 1765432100\n" +
                "# HELP marindo_clock_firmware_info The clock's firmware version, as a label.\n"
                "# TYPE marindo_clock_firmware_info gauge\n"
                "marindo_clock_firmware_info{ip=\"10.213.0.11\",serial=\"A1B2C3\",model=\"new\",version=\"4.02\"} "
                "1\n"
                "# HELP marindo_clock_temperature_celsius The temperature the clock's sensor reads, in degrees "
                "Celsius.\n"
                "# TYPE marindo_clock_temperature_celsius gauge\n"
                "marindo_clock_temperature_celsius" +
                kHall + " 21.5\n" +
                "# HELP marindo_clock_humidity_ratio The relative humidity the clock's sensor reads, from 0 to 1.\n"
                "# TYPE marindo_clock_humidity_ratio gauge\n"
                "marindo_clock_humidity_ratio" +
                kHall + " 0.456\n" +
                "# HELP marindo_clock_last_seen_timestamp_seconds When the clock last answered a refresh, in "
                "seconds since 1970.\n"
                "# TYPE marindo_clock_last_seen_timestamp_seconds gauge\n"
                "marindo_clock_last_seen_timestamp_seconds" +
                kHall + " 1765432000\n" +
                "# HELP marindo_refresh_duration_seconds How long the last refresh of the site took.\n"
                "# TYPE marindo_refresh_duration_seconds gauge\n"
                "marindo_refresh_duration_seconds 0.84\n"
                "# HELP marindo_refresh_clocks The clocks known after the last refresh, silent ones included.\n"
                "# TYPE marindo_refresh_clocks gauge\n"
                "marindo_refresh_clocks 1\n"
                "# HELP marindo_refresh_silent_clocks The known clocks that did not answer the last refresh.\n"
                "# TYPE marindo_refresh_silent_clocks gauge\n"
                "marindo_refresh_silent_clocks 0\n"
                "# HELP marindo_refresh_errors_total Exchanges of the refreshes that went unanswered, plus "
                "refreshes that failed.\n"
                "# TYPE marindo_refresh_errors_total counter\n"
                "marindo_refresh_errors_total 0\n"
                "# HELP marindo_roster_dropped_total Clocks the refreshes heard but left out because the exporter "
                "held as many as it may.\n"
                "# TYPE marindo_roster_dropped_total counter\n"
                "marindo_roster_dropped_total 0\n"
                "# HELP marindo_refresh_timestamp_seconds When the last refresh ended, in seconds since 1970.\n"
                "# TYPE marindo_refresh_timestamp_seconds gauge\n"
                "marindo_refresh_timestamp_seconds 1765432000\n");
}

TEST(SiteMetricsTest, BeforeTheFirstRefreshThePageHoldsNoClockAndNoRefresh) {
  // With no Update or EndRefresh yet, the refresh count still renders as 0, but the refresh
  // timestamp line is left out rather than written as 0.
  const std::string page = SiteMetrics(kForget).Render();
  EXPECT_EQ(LinesStartingWith(page, "marindo_clock_"), 0) << page;
  EXPECT_EQ(ValueOf(page, "marindo_refresh_clocks"), "0");
  EXPECT_FALSE(ValueOf(page, "marindo_refresh_timestamp_seconds")) << page;
}

TEST(SiteMetricsTest, EscapesLabelValues) {
  struct Case {
    std::string name;
    std::string escaped;
  };
  // Backslash, double quote and newline are escaped; other bytes, UTF-8 included, pass unchanged.
  // For example, a backslash followed by a quote becomes two backslashes, then a backslash and the
  // quote.
  const Case cases[] = {
      {"Hall", "Hall"},
      {R"(Hall "B")", R"(Hall \"B\")"},
      {R"(C:\clocks)", R"(C:\\clocks)"},
      {"two\nlines", R"(two\nlines)"},
      {R"(\")", R"(\\\")"},
      {"Salle été", "Salle été"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeLabelValue(c.name), c.escaped) << c.name;
    ClockReading reading = Hall();
    reading.name = c.name;
    SiteMetrics metrics(kForget);
    metrics.Update({reading}, kStart);
    const std::string up = R"(marindo_clock_up{ip="10.213.0.11",serial="A1B2C3",mac="02-00-0A-D5-00-0B",name=")" +
                           c.escaped + R"(",model="new"})";
    // The escaped name must end up inside the up series' label set, not only in EscapeLabelValue's
    // return.
    EXPECT_EQ(ValueOf(metrics.Render(), up), "1") << metrics.Render();
  }
}

TEST(SiteMetricsTest, WritesWholeNumbersWithoutDecimalsAndOthersShortest) {
  struct Case {
    double value;
    std::string text;
  };
  // Whole values print with no decimal point, others in the shortest form that reads back exactly;
  // 1/3 needs 16 digits, and 1e300, although whole, comes out in exponent form.
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {1765432100, "1765432100"},
      {-3, "-3"},
      {0.84, "0.84"},
      {21.5, "21.5"},
      {0.456, "0.456"},
      {-5.3, "-5.3"},
      {21.11, "21.11"},
      {1.0 / 3, "0.3333333333333333"},
      {1e300, "1e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(MetricValue(c.value), c.text) << c.text;
}

// The sensor as the clock reports it in its display settings.
TEST(SiteMetricsTest, ReadsTheSensorInCelsius) {
  struct Case {
    const char* what;
    std::uint8_t unit;
    Humiture humiture;
    std::optional<double> celsius;
    std::optional<double> humidity;
  };
  // Humiture holds the whole degrees, the tenth, a below-zero flag, then humidity percent and its
  // tenth: 21, 5, 45, 6 give 21.5 and 0.456. Fahrenheit 70 becomes (70 - 32) * 5 / 9, about
  // 21.111, expected as 21.11. The flag alone makes 0.5 into -0.5, and -5 with the flag stays
  // -5.3, not 5.3. Unit 0 or humidity 0 means there is no sensor; an unknown unit drops only the
  // temperature.
  const Case cases[] = {
      {"Celsius", 1, {21, 5, false, 45, 6}, 21.5, 0.456},
      {"Fahrenheit converted", 2, {70, 0, false, 50, 0}, 21.11, 0.5},
      {"freezing in Fahrenheit", 2, {32, 0, false, 80, 0}, 0.0, 0.8},
      {"below zero by the sign bit alone", 1, {0, 5, true, 30, 0}, -0.5, 0.3},
      {"below zero", 1, {-5, 3, true, 45, 6}, -5.3, 0.456},
      {"no sensor: unit 0", 0, {21, 5, false, 45, 6}, std::nullopt, std::nullopt},
      {"no sensor: humidity exactly 0", 1, {21, 5, false, 0, 0}, std::nullopt, std::nullopt},
      {"a unit the clocks do not define", 3, {21, 5, false, 45, 6}, std::nullopt, 0.456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClockRecord record;
    record.tempUnit = c.unit;
    record.humiture = c.humiture;
    EXPECT_EQ(TemperatureCelsius(record), c.celsius);
    EXPECT_EQ(HumidityRatio(record), c.humidity);

    const ClockReading reading = ReadingOf(record, "", CodePage::Cp1252, true);
    SiteMetrics metrics(kForget);
    metrics.Update({reading}, kStart);
    const std::string page = metrics.Render();
    // A missing value drops its whole family, TYPE line included, not just the sample.
    EXPECT_EQ(LinesStartingWith(page, "marindo_clock_temperature_celsius"), c.celsius ? 1 : 0) << page;
    EXPECT_EQ(LinesStartingWith(page, "# TYPE marindo_clock_temperature_celsius"), c.celsius ? 1 : 0) << page;
    EXPECT_EQ(LinesStartingWith(page, "marindo_clock_humidity_ratio"), c.humidity ? 1 : 0) << page;
  }
}

// The serial is copied into the record's fixed array. The MAC bytes come out as dashed uppercase
// hex, minor firmware 5 is padded to "1.05", and the model label becomes "old".
TEST(SiteMetricsTest, ReadsIdentityFromTheRecord) {
  ClockRecord record;
  record.ip = 0x0AD5000C;
  std::ranges::copy(std::string("TOWER003"), record.serial.begin());
  record.firmwareMajor = 1;
  record.firmwareMinor = 5;
  record.lastSyncTime = 1700000000;
  record.mac = {0x02, 0x13, 0x0A, 0xD5, 0x00, 0x0C};
  const ClockReading reading = ReadingOf(record, "Tower", CodePage::Cp1252, false);
  EXPECT_EQ(reading.serial, "TOWER003");
  EXPECT_EQ(reading.mac, "02-13-0A-D5-00-0C");
  EXPECT_EQ(reading.firmware, "1.05");
  EXPECT_FALSE(reading.newPlatform);
  EXPECT_EQ(reading.lastSync, 1700000000U);
  SiteMetrics metrics(kForget);
  metrics.Update({reading}, kStart);
  EXPECT_EQ(ValueOf(metrics.Render(),
                    R"(marindo_clock_firmware_info{ip="10.213.0.12",serial="TOWER003",model="old",version="1.05"})"),
            "1");
}

// A clock that stops answering is reported silent with what it last said,
// until it has been silent for longer than the age limit.
TEST(SiteMetricsTest, ASilentClockKeepsItsValuesUntilTheAgeLimit) {
  // Steps after one hearing at kStart: silent at +60 and still listed at exactly +3600; forgotten
  // at +3601 with no clock_ line left; heard again at +3660 and listed anew.
  SiteMetrics metrics(kForget);
  metrics.Update({Hall()}, kStart);
  struct Step {
    std::int64_t at;
    bool heard;
    std::optional<std::string> up;
    std::size_t known;
    std::size_t silent;
  };
  const Step steps[] = {
      {kStart + 60, false, "0", 1, 1},
      {kStart + kForget, false, "0", 1, 1},
      {kStart + kForget + 1, false, std::nullopt, 0, 0},
      {kStart + kForget + 60, true, "1", 1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at - kStart);
    metrics.Update(step.heard ? std::vector<ClockReading>{Hall()} : std::vector<ClockReading>{}, step.at);
    metrics.EndRefresh(0.5, 0, step.at);
    const std::string page = metrics.Render();
    EXPECT_EQ(ValueOf(page, kHallUp), step.up) << page;
    EXPECT_EQ(metrics.ClockCount(), step.known);
    EXPECT_EQ(metrics.SilentCount(), step.silent);
    EXPECT_EQ(ValueOf(page, "marindo_refresh_clocks"), std::to_string(step.known));
    EXPECT_EQ(ValueOf(page, "marindo_refresh_silent_clocks"), std::to_string(step.silent));
    if (step.up) {
      EXPECT_EQ(ValueOf(page, "marindo_clock_temperature_celsius" + kHall), "21.5") << page;
      EXPECT_EQ(ValueOf(page, "marindo_clock_last_sync_timestamp_seconds" + kHall), "1765432100");
      // Last seen stays at the time the clock was last heard, so it reads kStart while the clock
      // is silent.
      EXPECT_EQ(ValueOf(page, "marindo_clock_last_seen_timestamp_seconds" + kHall),
                std::to_string(step.heard ? step.at : kStart));
    } else {
      EXPECT_EQ(LinesStartingWith(page, "marindo_clock_"), 0) << page;
    }
  }
}

// A clock that answered the search but not the display query keeps the
// readings it gave before; one that answered says whether it has a sensor now.
TEST(SiteMetricsTest, ReadingsStandUntilTheClockGivesNewOnes) {
  // A reading with displayRead false leaves the stored sensor values alone; one with displayRead
  // true and no values removes them.
  SiteMetrics metrics(kForget);
  metrics.Update({Hall()}, kStart);
  ClockReading unread = Hall();
  unread.displayRead = false;
  unread.temperatureCelsius.reset();
  unread.humidityRatio.reset();
  metrics.Update({unread}, kStart + 60);
  EXPECT_EQ(ValueOf(metrics.Render(), "marindo_clock_temperature_celsius" + kHall), "21.5");
  EXPECT_EQ(ValueOf(metrics.Render(), "marindo_clock_humidity_ratio" + kHall), "0.456");
  ClockReading noSensor = unread;
  noSensor.displayRead = true;
  metrics.Update({noSensor}, kStart + 120);
  EXPECT_EQ(LinesStartingWith(metrics.Render(), "marindo_clock_temperature_celsius"), 0);
}

// Serial and MAC make the clock: a new address moves its one series; another
// MAC with the same serial is another clock.
TEST(SiteMetricsTest, AClockIsItsSerialAndMacWhateverItsAddress) {
  // The entry is keyed by serial and MAC, so the moved reading replaces the address of the
  // existing series instead of adding a second one.
  SiteMetrics metrics(kForget);
  metrics.Update({Hall()}, kStart);
  ClockReading moved = Hall();
  moved.ip = 0x0AD50063;  // 10.213.0.99
  metrics.Update({moved}, kStart + 60);
  std::string page = metrics.Render();
  EXPECT_EQ(LinesStartingWith(page, "marindo_clock_up{"), 1) << page;
  EXPECT_EQ(
      ValueOf(page,
              R"(marindo_clock_up{ip="10.213.0.99",serial="A1B2C3",mac="02-00-0A-D5-00-0B",name="Hall",model="new"})"),
      "1")
      << page;
  EXPECT_EQ(metrics.ClockCount(), 1U);

  // Same serial and address with another MAC makes a second entry and a second up line.
  ClockReading twin = Hall();
  twin.mac = "02-00-0A-D5-00-0C";
  metrics.Update({moved, twin}, kStart + 120);
  page = metrics.Render();
  EXPECT_EQ(LinesStartingWith(page, "marindo_clock_up{"), 2) << page;
  EXPECT_EQ(metrics.ClockCount(), 2U);
}

// EndRefresh adds its unanswered count and RefreshFailed adds one, so 2, +0, +1, +5, +0 gives 2,
// 2, 3, 8, 8. The duration stays from the last EndRefresh, 1.25, as a failed refresh does not set
// it.
TEST(SiteMetricsTest, TheErrorCounterOnlyGrows) {
  SiteMetrics metrics(kForget);
  struct Step {
    std::optional<std::uint64_t> unanswered;  // nothing: the refresh failed
    std::string total;
  };
  const Step steps[] = {{2, "2"}, {0, "2"}, {std::nullopt, "3"}, {5, "8"}, {0, "8"}};
  std::int64_t at = kStart;
  for (const Step& step : steps) {
    if (step.unanswered) {
      metrics.Update({}, at);
      metrics.EndRefresh(1.25, *step.unanswered, at);
    } else {
      metrics.RefreshFailed();
    }
    at += 60;
    EXPECT_EQ(ValueOf(metrics.Render(), "marindo_refresh_errors_total"), step.total);
  }
  EXPECT_EQ(ValueOf(metrics.Render(), "marindo_refresh_duration_seconds"), "1.25");
}

TEST(SiteMetricsTest, ClocksAreListedByAddress) {
  SiteMetrics metrics(kForget);
  ClockReading later = Hall();
  later.serial = "Z9";
  later.ip = 0x0AD50002;  // 10.213.0.2
  ClockReading earliest = Hall();
  earliest.serial = "B2";
  earliest.ip = 0x0A000001;  // 10.0.0.1
  metrics.Update({Hall(), later, earliest}, kStart);
  const std::string page = metrics.Render();
  const std::size_t first = page.find("marindo_clock_up{ip=\"10.0.0.1\"");
  const std::size_t second = page.find("marindo_clock_up{ip=\"10.213.0.2\"");
  const std::size_t third = page.find("marindo_clock_up{ip=\"10.213.0.11\"");
  ASSERT_NE(third, std::string::npos) << page;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// One failed ARP lookup must neither list the clock twice nor report it
// silent while it answers.
TEST(SiteMetricsTest, AReadingWithoutItsMacIsTheClockAtThatAddress) {
  // A reading with an all-zero MAC joins the entry already held for that address and serial, so it
  // neither adds a line nor leaves the known entry silent.
  SiteMetrics metrics(kForget);
  metrics.Update({Hall()}, kStart);
  ClockReading noMac = Hall();
  noMac.mac = "00-00-00-00-00-00";
  metrics.Update({noMac}, kStart + 60);
  const std::string page = metrics.Render();
  EXPECT_EQ(LinesStartingWith(page, "marindo_clock_up{"), 1) << page;
  EXPECT_EQ(ValueOf(page, kHallUp), "1") << page;
  EXPECT_EQ(metrics.ClockCount(), 1U);
  EXPECT_EQ(metrics.SilentCount(), 0U);
}

TEST(SiteMetricsTest, AFullPageRefusesNewClocksAndCountsThemEveryRefresh) {
  // Cap of two entries. In step one TOWER comes third and is refused. In step two it comes first
  // but is still refused, because the two known clocks hold the room; each refusal adds to the
  // dropped counter, giving 1 then 2. Step three brings no newcomer, so the counter stays at 2.
  SiteMetrics metrics(kForget, 2);
  ClockReading gate = Hall();
  gate.serial = "GATE";
  gate.ip = 0x0AD5000C;
  ClockReading tower = Hall();
  tower.serial = "TOWER";
  tower.ip = 0x0AD5000D;
  struct Step {
    std::vector<ClockReading> heard;
    std::vector<std::string> refused;
    std::string dropped;
  };
  const std::vector<Step> steps{
      {{Hall(), gate, tower}, {"TOWER"}, "1"},
      {{tower, gate, Hall()}, {"TOWER"}, "2"},
      {{Hall(), gate}, {}, "2"},
  };
  std::int64_t at = kStart;
  for (const Step& step : steps) {
    SCOPED_TRACE(at - kStart);
    std::vector<std::string> refused;
    for (const ClockReading& reading : metrics.Update(step.heard, at)) refused.push_back(reading.serial);
    EXPECT_EQ(refused, step.refused);
    EXPECT_EQ(metrics.ClockCount(), 2U);
    EXPECT_EQ(ValueOf(metrics.Render(), "marindo_roster_dropped_total"), step.dropped);
    at += 60;
  }
  EXPECT_EQ(metrics.Dropped(), 2U);
}

// Someone answering every broadcast search with new serials: each lasts a few
// refreshes, never long enough to count as a clock that went down, and a
// real clock that went silent stays for the age limit.
TEST(SiteMetricsTest, InventedClocksLeaveAfterAFewRefreshes) {
  // 40 refreshes, 60 s apart, each with 20 unconfirmed readings under new serials. At the end the
  // count is 61: Hall, silent for 2340 s and within the age limit, the last 20 heard, and the 40
  // from the two refreshes before, which are silent. Older invented ones are gone, so an
  // unconfirmed entry lasts two silent refreshes.
  SiteMetrics metrics(kForget);
  constexpr int kPerSearch = 20;
  std::int64_t at = kStart;
  int invented = 0;
  for (int refresh = 0; refresh < 40; ++refresh, at += 60) {
    std::vector<ClockReading> heard;
    if (refresh == 0) heard.push_back(Hall());
    for (int i = 0; i < kPerSearch; ++i, ++invented) {
      ClockReading reading = Hall();
      reading.serial = "FAKE" + std::to_string(invented);
      reading.mac = "02-00-00-00-00-01";
      reading.confirmed = false;
      heard.push_back(reading);
    }
    metrics.Update(heard, at);
  }
  // Heard by the last refresh, or silent for one or two.
  EXPECT_EQ(metrics.ClockCount(), 1U + 3 * kPerSearch);
  EXPECT_EQ(metrics.SilentCount(), 1U + 2 * kPerSearch);
  EXPECT_EQ(ValueOf(metrics.Render(), kHallUp), "0");
}

// The label sets each family's samples carry, and how often each appears.
std::map<std::string, std::map<std::string, int>> SeriesByFamily(const std::string& page) {
  // The value is cut at the last space and the family at the first "{"; a line without labels is
  // its own family and series.
  std::map<std::string, std::map<std::string, int>> families;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    const std::string series = line.substr(0, line.rfind(' '));
    ++families[series.substr(0, series.find('{'))][series];
  }
  return families;
}

// Prometheus refuses a whole page that repeats a series. Entries that would
// share one: the one that answered speaks, then the one heard last.
TEST(SiteMetricsTest, EachSeriesAppearsOnceAndTheLiveClockSpeaksForItsAddress) {
  // At kStart old and gone are heard; at +60 replaced, twinB and twinA. Hall's series takes
  // replaced's values, the one that answered: sync 1765432100 and no temperature from old's board.
  // Of the two twins twinA comes later in the list, so it speaks with 1765400001, and silent gone
  // does not. The up family still shows all five entries by MAC; Hall's firmware lines differ by
  // version, 3.00 and 4.02, so both stay.
  SiteMetrics metrics(kForget);
  ClockReading old = Hall();  // its board replaced: same serial, new MAC
  old.lastSync = 1765000000;
  old.firmware = "3.00";
  ClockReading replaced = Hall();
  replaced.mac = "02-00-0A-D5-00-FF";
  replaced.temperatureCelsius.reset();  // the new board has no sensor
  replaced.humidityRatio.reset();
  ClockReading twinA = Hall();  // two devices at one address, one serial
  twinA.ip = 0x0AD50020;
  twinA.serial = "TWIN";
  twinA.mac = "02-00-0A-D5-00-21";
  twinA.lastSync = 1765400001;
  ClockReading twinB = twinA;
  twinB.mac = "02-00-0A-D5-00-22";
  twinB.lastSync = 1765400002;
  ClockReading gone = twinA;  // silent, heard before the twins
  gone.mac = "02-00-0A-D5-00-20";
  gone.lastSync = 1765400000;
  metrics.Update({old, gone}, kStart);
  metrics.Update({replaced, twinB, twinA}, kStart + 60);
  const std::string page = metrics.Render();

  for (const auto& [family, series] : SeriesByFamily(page)) {
    for (const auto& [labels, count] : series) EXPECT_EQ(count, 1) << labels;
  }
  // The replaced board and the two twins answered: their values stand, and
  // the old board's sensor does not speak for the new one.
  EXPECT_EQ(ValueOf(page, "marindo_clock_last_sync_timestamp_seconds" + kHall), "1765432100") << page;
  EXPECT_FALSE(ValueOf(page, "marindo_clock_temperature_celsius" + kHall)) << page;
  EXPECT_EQ(ValueOf(page, "marindo_clock_last_seen_timestamp_seconds" + kHall), std::to_string(kStart + 60));
  const std::string twin = R"({ip="10.213.0.32",serial="TWIN"})";
  EXPECT_EQ(ValueOf(page, "marindo_clock_last_sync_timestamp_seconds" + twin), "1765400001") << page;
  // marindo_clock_up tells every entry apart by its MAC.
  EXPECT_EQ(LinesStartingWith(page, "marindo_clock_up{"), 5) << page;
  EXPECT_EQ(LinesStartingWith(page, R"(marindo_clock_firmware_info{ip="10.213.0.11")"), 2) << page;
}

// Of two silent entries that would share a series, the one heard last.
TEST(SiteMetricsTest, OfTwoSilentEntriesTheOneHeardLastSpeaks) {
  // Both entries are silent by +120; later, heard at +60, speaks, so its sync 1765000002 is the
  // only sync line.
  SiteMetrics metrics(kForget);
  ClockReading earlier = Hall();
  earlier.mac = "02-00-0A-D5-00-01";
  earlier.lastSync = 1765000001;
  ClockReading later = Hall();
  later.mac = "02-00-0A-D5-00-02";
  later.lastSync = 1765000002;
  metrics.Update({earlier}, kStart);
  metrics.Update({later}, kStart + 60);
  metrics.Update({}, kStart + 120);
  const std::string page = metrics.Render();
  EXPECT_EQ(LinesStartingWith(page, "marindo_clock_last_sync_timestamp_seconds{"), 1) << page;
  EXPECT_EQ(ValueOf(page, "marindo_clock_last_sync_timestamp_seconds" + kHall), "1765000002") << page;
}

}  // namespace
}  // namespace marindo
