#pragma once

// Every clock a site's refreshes heard, refresh after refresh: the site
// view's rows and the exporter's series. A clock is the same clock by serial
// and MAC wherever it answers from; one a refresh did not hear stays on the
// roster as silent, with what it last reported, until it is forgotten.
//
// Anyone on the LAN can answer a broadcast search under any serial, so the
// roster is bounded, and a clock that never answered at its own address
// leaves after a few silent refreshes instead of lingering as silent.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "site/ClockIdentity.h"

namespace marindo {

// Clocks a roster holds unless told otherwise: ten times a large site, and
// few enough that a flood of invented clocks cannot exhaust memory or a table.
inline constexpr std::size_t kDefaultRosterClocks = 10000;
// The largest cap a setting may ask for.
inline constexpr std::size_t kMostRosterClocks = 100'000;
// Refreshes in a row that may miss a clock that never answered at its own
// address before it is forgotten: long enough to ride out a lost datagram or
// two, short enough that invented clocks do not linger as silent clocks that
// raise alerts.
inline constexpr int kUnconfirmedSilentRefreshes = 3;

struct SiteClock {
  ClockReading last;           // what it reported when it last answered
  bool silent = false;         // the last refresh did not hear it
  std::int64_t lastHeard = 0;  // seconds since 1970
  // Names this clock's row for as long as it stays on the roster; never
  // given to another clock, by this roster or another.
  std::uint64_t id = 0;
  // It answered at its own address in some refresh, not only the broadcast
  // search: a clock that exists, not merely a name someone answered with.
  bool confirmed = false;
  int silentRefreshes = 0;  // refreshes in a row that did not hear it
  // Another address the last refresh that heard it also heard its serial and
  // MAC at: two devices claim to be this clock, and `last` may be either.
  std::optional<std::uint32_t> alsoAt;
};

class SiteRoster {
 public:
  // At most `maxClocks` clocks; a confirmed clock silent for longer than
  // `forgetAfterSeconds` is forgotten, and without it never is.
  explicit SiteRoster(std::size_t maxClocks = kDefaultRosterClocks,
                      std::optional<std::int64_t> forgetAfterSeconds = std::nullopt);

  // The clocks one refresh heard at `now` (seconds since 1970). Known clocks
  // take their new reading; clocks not heard turn silent and keep theirs, or
  // are forgotten; then new clocks join at the end while there is room.
  // Gives the new clocks refused for want of room, each once.
  std::vector<ClockReading> Update(const std::vector<ClockReading>& heard, std::int64_t now);

  // In the order they were first heard; a clock that is forgotten leaves its
  // place and the clocks after it move up.
  const std::vector<SiteClock>& Clocks() const { return clocks_; }
  // The clock of serial and MAC, if known.
  std::optional<std::size_t> IndexOf(const std::string& serial, const std::string& mac) const;
  // Whether the reading's clock is known to have answered at its own
  // address, the reading's: what a refresh need not prove again. Safe to ask
  // from several threads while nothing updates the roster.
  bool ConfirmedAt(const ClockReading& reading) const;
  std::size_t MaxClocks() const { return maxClocks_; }
  // How many clocks the last refresh heard but found no room for.
  std::size_t LeftOut() const { return leftOut_; }

 private:
  using Identity = std::pair<std::string, std::string>;                // serial, MAC
  using Placed = std::tuple<std::string, std::uint32_t, std::string>;  // serial, address, MAC

  std::optional<std::size_t> Match(const ClockReading& reading) const;
  void Hear(std::size_t index, const ClockReading& reading, std::int64_t now);
  void Take(std::size_t index, const ClockReading& reading);
  void Admit(const ClockReading& reading, std::int64_t now);
  bool Expired(const SiteClock& clock, std::int64_t now) const;
  // Counts a refresh of silence for the clocks it did not hear and drops
  // those due to be forgotten.
  void ForgetExpired(std::int64_t now);
  void Index(std::size_t index);
  void Unindex(std::size_t index);
  void Reindex();

  std::size_t maxClocks_;
  std::optional<std::int64_t> forgetAfter_;
  std::size_t leftOut_ = 0;
  std::vector<SiteClock> clocks_;
  // A refresh of hundreds of clocks looks each one up: by serial and MAC,
  // and, for a reading whose MAC went unlearnt, by serial and address.
  std::map<Identity, std::size_t> index_;
  std::map<Placed, std::size_t> placed_;
};

// Clocks not heard by the last refresh.
std::size_t SilentCount(const std::vector<SiteClock>& clocks);
// Clocks whose last synchronisation (or never) is more than
// `thresholdSeconds` before `now`; silent clocks count by what they last
// reported.
std::size_t NotSynchronisedCount(const std::vector<SiteClock>& clocks, std::int64_t thresholdSeconds, std::int64_t now);

// A synchronisation older than the threshold, or none at all.
bool SyncTooOld(std::uint32_t lastSync, std::int64_t thresholdSeconds, std::int64_t now);

// "612 clocks · 3 silent · 7 not synchronised for 24 h" ("1 clock", and the
// threshold in hours).
std::string SummaryText(std::size_t clocks, std::size_t silent, std::size_t notSynchronised, int thresholdHours);
// "12 left out: the view holds at most 10000 clocks".
std::string LeftOutText(std::size_t leftOut, std::size_t maxClocks);

// RFC 4180 text: a header row, then the rows; cells holding a comma, a double
// quote or a line break are quoted, quotes doubled; lines end in CR LF. A
// cell a spreadsheet would take for a formula starts with an apostrophe.
std::string CsvText(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

}  // namespace marindo
