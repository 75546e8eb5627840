#include "site/SiteRoster.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string_view>

namespace marindo {
namespace {

// The MAC of a clock whose ARP lookup failed, or that answers from behind a
// router: says nothing of which clock it is.
constexpr std::string_view kUnknownMac = "00-00-00-00-00-00";

bool UnknownMac(std::string_view mac) { return mac == kUnknownMac; }

// Process-wide, so that a row of one roster is never taken for a row of
// another.
std::uint64_t NextClockId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// A cell a spreadsheet would run as a formula, or whose first character it
// would swallow.
bool LooksLikeFormula(const std::string& cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

}  // namespace

SiteRoster::SiteRoster(std::size_t maxClocks, std::optional<std::int64_t> forgetAfterSeconds)
    : maxClocks_(maxClocks), forgetAfter_(forgetAfterSeconds) {}

std::vector<ClockReading> SiteRoster::Update(const std::vector<ClockReading>& heard, std::int64_t now) {
  for (SiteClock& clock : clocks_) clock.silent = true;
  std::vector<const ClockReading*> unknown;
  for (const ClockReading& reading : heard) {
    if (const auto index = Match(reading)) {
      Hear(*index, reading, now);
    } else {
      unknown.push_back(&reading);
    }
  }
  // Clocks due to leave make room before new ones are counted against it.
  ForgetExpired(now);
  std::vector<ClockReading> refused;
  std::set<Identity> refusedIdentities;
  for (const ClockReading* reading : unknown) {
    // The same new clock may answer twice in one refresh.
    if (const auto index = Match(*reading)) {
      Hear(*index, *reading, now);
    } else if (clocks_.size() < maxClocks_) {
      Admit(*reading, now);
    } else if (refusedIdentities.insert({reading->serial, reading->mac}).second) {
      refused.push_back(*reading);
    }
  }
  leftOut_ = refused.size();
  return refused;
}

std::optional<std::size_t> SiteRoster::Match(const ClockReading& reading) const {
  if (!UnknownMac(reading.mac)) {
    if (const auto known = IndexOf(reading.serial, reading.mac)) return known;
    // Known until now without its MAC, at this address.
    const auto unlearnt = placed_.find({reading.serial, reading.ip, std::string(kUnknownMac)});
    if (unlearnt == placed_.end()) return std::nullopt;
    return unlearnt->second;
  }
  // This time the MAC went unlearnt: the clock of this serial at this
  // address is the one (the unknown MAC sorts before every other).
  const auto here = placed_.lower_bound({reading.serial, reading.ip, std::string()});
  if (here != placed_.end() && std::get<0>(here->first) == reading.serial && std::get<1>(here->first) == reading.ip) {
    return here->second;
  }
  return IndexOf(reading.serial, reading.mac);
}

void SiteRoster::Hear(std::size_t index, const ClockReading& reading, std::int64_t now) {
  SiteClock& clock = clocks_[index];
  clock.confirmed = clock.confirmed || reading.confirmed;
  const bool heardBefore = !clock.silent;  // earlier in this refresh
  if (heardBefore && reading.ip != clock.last.ip) {
    // Two devices answer as this clock. One that answered at its own address
    // is believed over one heard only in the broadcast; otherwise the first.
    const bool believeLater = reading.confirmed && !clock.last.confirmed;
    clock.alsoAt = believeLater ? clock.last.ip : reading.ip;
    if (!believeLater) return;
  } else if (!heardBefore) {
    clock.alsoAt.reset();
  }
  Take(index, reading);
  clock.silent = false;
  clock.silentRefreshes = 0;
  clock.lastHeard = now;
}

void SiteRoster::Take(std::size_t index, const ClockReading& reading) {
  SiteClock& clock = clocks_[index];
  ClockReading next = LaterReading(clock.last, reading);
  // A failed ARP lookup does not unlearn the MAC.
  if (UnknownMac(next.mac)) next.mac = clock.last.mac;
  const bool moved = next.mac != clock.last.mac || next.ip != clock.last.ip;
  if (moved) Unindex(index);
  clock.last = std::move(next);
  if (moved) Index(index);
}

void SiteRoster::Admit(const ClockReading& reading, std::int64_t now) {
  SiteClock& clock = clocks_.emplace_back();
  clock.last = reading;
  clock.lastHeard = now;
  clock.id = NextClockId();
  clock.confirmed = reading.confirmed;
  Index(clocks_.size() - 1);
}

bool SiteRoster::Expired(const SiteClock& clock, std::int64_t now) const {
  if (!clock.silent) return false;
  if (!clock.confirmed && clock.silentRefreshes >= kUnconfirmedSilentRefreshes) return true;
  return forgetAfter_ && now - clock.lastHeard > *forgetAfter_;
}

void SiteRoster::ForgetExpired(std::int64_t now) {
  for (SiteClock& clock : clocks_) {
    if (clock.silent) ++clock.silentRefreshes;
  }
  const auto kept =
      std::remove_if(clocks_.begin(), clocks_.end(), [&](const SiteClock& clock) { return Expired(clock, now); });
  if (kept == clocks_.end()) return;
  clocks_.erase(kept, clocks_.end());
  Reindex();
}

void SiteRoster::Index(std::size_t index) {
  const ClockReading& last = clocks_[index].last;
  index_.insert_or_assign({last.serial, last.mac}, index);
  placed_.insert_or_assign({last.serial, last.ip, last.mac}, index);
}

void SiteRoster::Unindex(std::size_t index) {
  const ClockReading& last = clocks_[index].last;
  index_.erase({last.serial, last.mac});
  placed_.erase({last.serial, last.ip, last.mac});
}

void SiteRoster::Reindex() {
  index_.clear();
  placed_.clear();
  for (std::size_t index = 0; index < clocks_.size(); ++index) Index(index);
}

std::optional<std::size_t> SiteRoster::IndexOf(const std::string& serial, const std::string& mac) const {
  const auto found = index_.find({serial, mac});
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

bool SiteRoster::ConfirmedAt(const ClockReading& reading) const {
  const auto index = Match(reading);
  return index && clocks_[*index].confirmed && clocks_[*index].last.ip == reading.ip;
}

std::size_t SilentCount(const std::vector<SiteClock>& clocks) {
  return static_cast<std::size_t>(std::ranges::count_if(clocks, &SiteClock::silent));
}

std::size_t NotSynchronisedCount(const std::vector<SiteClock>& clocks, std::int64_t thresholdSeconds,
                                 std::int64_t now) {
  return static_cast<std::size_t>(std::ranges::count_if(
      clocks, [&](const SiteClock& clock) { return SyncTooOld(clock.last.lastSync, thresholdSeconds, now); }));
}

bool SyncTooOld(std::uint32_t lastSync, std::int64_t thresholdSeconds, std::int64_t now) {
  return lastSync == 0 || now - static_cast<std::int64_t>(lastSync) > thresholdSeconds;
}

std::string SummaryText(std::size_t clocks, std::size_t silent, std::size_t notSynchronised, int thresholdHours) {
  return std::to_string(clocks) + (clocks == 1 ? " clock" : " clocks") + " \u00B7 " + std::to_string(silent) +
         " silent \u00B7 " + std::to_string(notSynchronised) + " not synchronised for " +
         std::to_string(thresholdHours) + " h";
}

std::string LeftOutText(std::size_t leftOut, std::size_t maxClocks) {
  return std::to_string(leftOut) + " left out: the view holds at most " + std::to_string(maxClocks) +
         (maxClocks == 1 ? " clock" : " clocks");
}

namespace {

void AppendCsvCell(std::string& text, const std::string& given) {
  const std::string cell = LooksLikeFormula(given) ? "'" + given : given;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    text += cell;
    return;
  }
  text += '"';
  for (const char c : cell) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

void AppendCsvLine(std::string& text, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) text += ',';
    AppendCsvCell(text, cells[i]);
  }
  text += "\r\n";
}

}  // namespace

std::string CsvText(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  AppendCsvLine(text, header);
  for (const auto& row : rows) AppendCsvLine(text, row);
  return text;
}

}  // namespace marindo
