/*
 * Renders the site exporter's page in the Prometheus text format from a SiteRoster and a few
 * refresh counters. Update passes each refresh's readings to the roster and adds what it refuses
 * to a running total. EndRefresh adds the refresh's unanswered exchanges to the errors and
 * replaces the last duration and end time. Render sorts the roster's clocks and writes one gauge
 * family per measure of a clock, with each series written once. It then writes the site-wide
 * families. MetricValue and EscapeLabelValue format every value and label value written.
 */
#include "cli/SiteMetrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <set>

#include "platform/Ipv4.h"

namespace marindo {
namespace {

using Label = std::pair<std::string_view, std::string_view>;

std::string Labels(std::initializer_list<Label> labels) {
  std::string text = "{";
  for (const auto& [name, value] : labels) {
    if (text.size() > 1) text += ',';
    text += name;
    text += "=\"";
    text += EscapeLabelValue(value);
    text += '"';
  }
  return text + "}";
}

// Writes a family's HELP and TYPE lines; callers write them once, before the family's first
// sample.
void Family(std::string& page, std::string_view name, std::string_view type, std::string_view help) {
  page.append("# HELP ").append(name).append(" ").append(help).append("\n");
  page.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// One sample line. The site-wide gauges pass empty labels, so their line reads as name, space,
// value.
void Sample(std::string& page, std::string_view name, std::string_view labels, double value) {
  page.append(name).append(labels).append(" ").append(MetricValue(value)).append("\n");
}

std::string_view ModelLabel(const ClockReading& reading) { return reading.newPlatform ? "new" : "old"; }

// The page's order: by address, so that it reads like the search's table;
// of clocks that share an address and serial, the one heard last first,
// which is one that answered the last refresh if any did.
bool RendersBefore(const SiteClock* a, const SiteClock* b) {
  if (a->last.ip != b->last.ip) return a->last.ip < b->last.ip;
  if (a->last.serial != b->last.serial) return a->last.serial < b->last.serial;
  if (a->lastHeard != b->lastHeard) return a->lastHeard > b->lastHeard;
  return a->last.mac < b->last.mac;
}

}  // namespace

std::string MetricValue(double value) {
  // NaN and the infinities take the text format's own spellings instead of to_chars' lower-case
  // nan and inf.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buffer[32];
  // Whole numbers within the exact range of a double print as integers:
  // timestamps and counts read as they are.
  if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    // For example, 1700000000.0 prints as 1700000000, where to_chars on the double would choose
    // the shorter 1.7e+09; 0.55 takes the branch below and prints as 0.55.
    const auto end = std::to_chars(std::begin(buffer), std::end(buffer), static_cast<long long>(value)).ptr;
    return std::string(buffer, end);
  }
  const auto end = std::to_chars(std::begin(buffer), std::end(buffer), value).ptr;
  return std::string(buffer, end);
}

std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '"') {
      escaped += "\\\"";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The roster is given the clock limit before the age limit, the reverse of this constructor's
// parameters.
SiteMetrics::SiteMetrics(std::int64_t forgetAfterSeconds, std::size_t maxClocks)
    : roster_(maxClocks, forgetAfterSeconds) {}

std::vector<ClockReading> SiteMetrics::Update(const std::vector<ClockReading>& heard, std::int64_t now) {
  std::vector<ClockReading> refused = roster_.Update(heard, now);
  dropped_ += refused.size();
  return refused;
}

void SiteMetrics::EndRefresh(double seconds, std::uint64_t unanswered, std::int64_t now) {
  // Errors add up over every refresh, while the duration and end time are replaced, so Render
  // shows only those of the latest refresh.
  errors_ += unanswered;
  lastDuration_ = seconds;
  lastRefreshAt_ = now;
}

// The name is qualified because this member of the same name would otherwise hide the free
// function that counts silent clocks in the roster's list.
std::size_t SiteMetrics::SilentCount() const { return marindo::SilentCount(roster_.Clocks()); }

std::string SiteMetrics::Render() const {
  // Sorts pointers, so the roster's own order stays untouched. identities holds each sorted
  // clock's ip and serial label set, the series key for any family that passes no label function.
  std::vector<const SiteClock*> clocks;
  clocks.reserve(roster_.Clocks().size());
  for (const SiteClock& clock : roster_.Clocks()) clocks.push_back(&clock);
  std::ranges::sort(clocks, RendersBefore);
  std::vector<std::string> identities;
  identities.reserve(clocks.size());
  for (const SiteClock* clock : clocks) {
    identities.push_back(Labels({{"ip", FormatIpv4(clock->last.ip)}, {"serial", clock->last.serial}}));
  }

  std::string page;
  page.reserve(1024 + clocks.size() * 700);
  // One family of per-clock samples; a family without samples is left out.
  // Prometheus refuses a page that repeats a series, so the first clock of a
  // label set speaks for the clocks sorted after it, with a sample or without
  // one: a silent entry's old reading must not pass for the live clock's.
  const auto perClock = [&](std::string_view name, std::string_view help,
                            const std::function<std::optional<double>(const SiteClock&)>& value,
                            const std::function<std::string(const SiteClock&)>& labels) {
    std::set<std::string> claimed;
    bool headed = false;
    for (std::size_t i = 0; i < clocks.size(); ++i) {
      const auto [series, first] = claimed.insert(labels ? labels(*clocks[i]) : identities[i]);
      if (!first) continue;
      const std::optional<double> sample = value(*clocks[i]);
      if (!sample) continue;
      if (!headed) Family(page, name, "gauge", help);
      headed = true;
      Sample(page, name, *series, *sample);
    }
  };
  perClock(
      "marindo_clock_up", "Whether the clock answered at the last refresh (1) or has been silent since (0).",
      [](const SiteClock& clock) { return clock.silent ? 0.0 : 1.0; },
      [](const SiteClock& clock) {
        const ClockReading& r = clock.last;
        return Labels({{"ip", FormatIpv4(r.ip)},
                       {"serial", r.serial},
                       {"mac", r.mac},
                       {"name", r.name},
                       {"model", ModelLabel(r)}});
      });
  perClock("marindo_clock_last_sync_timestamp_seconds",
           "When the clock last synchronised its time, in seconds since 1970; 0 when it never did.",
           [](const SiteClock& clock) { return static_cast<double>(clock.last.lastSync); }, {});
  perClock(
      "marindo_clock_firmware_info", "The clock's firmware version, as a label.", [](const SiteClock&) { return 1.0; },
      [](const SiteClock& clock) {
        const ClockReading& r = clock.last;
        return Labels(
            {{"ip", FormatIpv4(r.ip)}, {"serial", r.serial}, {"model", ModelLabel(r)}, {"version", r.firmware}});
      });
  perClock("marindo_clock_temperature_celsius", "The temperature the clock's sensor reads, in degrees Celsius.",
           [](const SiteClock& clock) { return clock.last.temperatureCelsius; }, {});
  perClock("marindo_clock_humidity_ratio", "The relative humidity the clock's sensor reads, from 0 to 1.",
           [](const SiteClock& clock) { return clock.last.humidityRatio; }, {});
  perClock("marindo_clock_last_seen_timestamp_seconds",
           "When the clock last answered a refresh, in seconds since 1970.",
           [](const SiteClock& clock) { return static_cast<double>(clock.lastHeard); }, {});

  // The duration and refresh-time families appear only after EndRefresh has run, so a page
  // rendered before the first refresh ends shows no refresh time of 0.
  if (lastDuration_) {
    Family(page, "marindo_refresh_duration_seconds", "gauge", "How long the last refresh of the site took.");
    Sample(page, "marindo_refresh_duration_seconds", "", *lastDuration_);
  }
  // The clock counts and both counters are written on every page, even before any refresh.
  Family(page, "marindo_refresh_clocks", "gauge", "The clocks known after the last refresh, silent ones included.");
  Sample(page, "marindo_refresh_clocks", "", static_cast<double>(ClockCount()));
  Family(page, "marindo_refresh_silent_clocks", "gauge", "The known clocks that did not answer the last refresh.");
  Sample(page, "marindo_refresh_silent_clocks", "", static_cast<double>(SilentCount()));
  Family(page, "marindo_refresh_errors_total", "counter",
         "Exchanges of the refreshes that went unanswered, plus refreshes that failed.");
  Sample(page, "marindo_refresh_errors_total", "", static_cast<double>(errors_));
  Family(page, "marindo_roster_dropped_total", "counter",
         "Clocks the refreshes heard but left out because the exporter held as many as it may.");
  Sample(page, "marindo_roster_dropped_total", "", static_cast<double>(dropped_));
  if (lastDuration_) {
    Family(page, "marindo_refresh_timestamp_seconds", "gauge", "When the last refresh ended, in seconds since 1970.");
    Sample(page, "marindo_refresh_timestamp_seconds", "", static_cast<double>(lastRefreshAt_));
  }
  return page;
}

}  // namespace marindo
