#pragma once

// What the site exporter knows of the clocks between refreshes, and its page
// in the Prometheus text format. No network here: a refresh hands in what it
// heard, a scrape takes the rendered text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/ClockIdentity.h"
#include "site/SiteRoster.h"

namespace marindo {

// A sample value as the text format writes it: whole numbers without a
// decimal point, others in the shortest form that reads back the same.
std::string MetricValue(double value);
// A label value inside its quotes: backslash, double quote and line feed
// escaped.
std::string EscapeLabelValue(std::string_view value);

class SiteMetrics {
 public:
  // Seconds a clock may stay silent before it leaves the page, and the most
  // clocks the page holds.
  explicit SiteMetrics(std::int64_t forgetAfterSeconds, std::size_t maxClocks = kDefaultRosterClocks);

  // The clocks one refresh heard, at `now` (seconds since 1970). A clock is
  // the same clock by serial and MAC wherever it answers from, and a reading
  // without its MAC is the clock of that serial at that address. Every known
  // clock not heard is silent and keeps its last values; one not heard for
  // longer than the age limit is forgotten, and one that never answered at
  // its own address after kUnconfirmedSilentRefreshes refreshes. Gives the
  // new clocks left out because the page was full.
  std::vector<ClockReading> Update(const std::vector<ClockReading>& heard, std::int64_t now);
  // The end of a refresh at `now`: how long it took and how many of its
  // exchanges went unanswered.
  void EndRefresh(double seconds, std::uint64_t unanswered, std::int64_t now);
  // A refresh that could not run at all counts as one error.
  void RefreshFailed() { ++errors_; }

  std::size_t ClockCount() const { return roster_.Clocks().size(); }
  std::size_t SilentCount() const;
  std::uint64_t Errors() const { return errors_; }
  // Clocks left out because the page was full, over all refreshes.
  std::uint64_t Dropped() const { return dropped_; }

  // The whole page served at /metrics.
  std::string Render() const;

 private:
  SiteRoster roster_;
  std::uint64_t errors_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<double> lastDuration_;
  std::int64_t lastRefreshAt_ = 0;
};

}  // namespace marindo
