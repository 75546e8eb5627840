#pragma once

// Every operation on many clocks, for the command line, the site view and
// the exporter alike: finding the clocks (search plus sweep), reading them
// (show, backup), planning and writing sections (apply, restore), firmware
// upgrades and log downloads. Many clocks are in flight at once through the
// concurrent link, each clock's exchanges in order. No Qt and no operator's
// words here: each clock's result is a ClockOutcome, and the front ends
// decide what to show and what exit status or colour it makes.
//
// Each operation takes the context's stop token: once a stop is requested,
// no further exchange starts; those under way end, and every clock's outcome
// says what was not done. Progress comes through one callback, called from
// the worker threads, several at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "clocks/ClockNames.h"
#include "link/ClockLink.h"
#include "platform/CodePage.h"
#include "settings/SettingsJson.h"
#include "site/ClockIdentity.h"
#include "site/Outcome.h"
#include "site/SectionWriter.h"
#include "site/SiteFile.h"
#include "tftp/TftpClient.h"

namespace marindo {

struct SiteContext {
  SiteContext(ClockLink& siteLink, const ClockNames& clockNames, CodePage cp)
      : link(siteLink), names(clockNames), codePage(cp) {}

  ClockLink& link;
  const ClockNames& names;
  CodePage codePage;
  std::size_t width = 1;      // clocks in flight at once
  std::size_t transfers = 1;  // TFTP transfers at once
  std::stop_token stop;
  TftpTimings tftpTimings{};
  TftpTrace* tftpTrace = nullptr;
};

// Where one clock's turn has come to.
enum class Phase { Reading, Writing, Waiting, Transferring, Done };
struct Progress {
  std::size_t target = 0;
  Phase phase = Phase::Done;
  int percent = 0;                        // Transferring
  const ClockOutcome* outcome = nullptr;  // Done
};
using ProgressCallback = std::function<void(const Progress&)>;

// ---------------------------------------------------------------------------
// Finding clocks

// The broadcast search, plus a sweep of unicast searches when `sweep` holds
// addresses: `perClock(i, ip)` runs for each clock as soon as it is found and
// its lookups are in, many at once. The run's clocks are those the searches
// listed: a reply that comes later had no job and is no part of it.
struct FindRequest {
  bool broadcast = true;
  std::vector<std::uint32_t> sweep;
  int rate = 0;  // sweep datagrams per second
};
struct FoundClocks {
  std::vector<std::uint32_t> ips;  // in the order found
  // Addresses of the sweep whose clock answered there.
  std::vector<std::uint32_t> sweepAnswered;
  bool complete = true;  // false when a stop cut the search short
  // New clocks beyond the most one search keeps.
  std::size_t clocksLeftOut = 0;
};
using PerClock = std::function<void(std::size_t, std::uint32_t)>;
FoundClocks FindClocks(const SiteContext& context, const FindRequest& request, const PerClock& perClock = {},
                       const std::function<void(std::size_t done)>& done = {});

// The site view's refresh: every clock found, as a reading. A clock is
// confirmed when it answered at its own address: the sweep's search, or a
// unicast search sent to each clock the broadcast found that
// `knownConfirmed` does not already vouch for.
struct SiteRefresh {
  std::vector<ClockReading> heard;
  bool complete = true;
  std::size_t clocksLeftOut = 0;
};
using KnownConfirmed = std::function<bool(const ClockReading&)>;
SiteRefresh RefreshSite(const SiteContext& context, const FindRequest& request,
                        const std::function<void(std::size_t found)>& found, const KnownConfirmed& knownConfirmed = {});

// Runs job(i) for i below `count`, `width` at once; `done(i)` follows each.
// Every job runs, also after a stop: each must check the stop before it
// sends anything.
void OnEveryClock(const SiteContext& context, std::size_t count, const std::function<void(std::size_t)>& job,
                  const std::function<void(std::size_t)>& done = {});

// Which clocks an operation works on: a list, or the clocks a broadcast
// search finds, each taken as soon as it is found.
struct TargetClocks {
  std::vector<std::uint32_t> ips;
  bool search = false;  // ips unused: every clock the broadcast finds
};
// job(i, ip) for each target clock; the targets in order.
FoundClocks ForEachTarget(const SiteContext& context, const TargetClocks& targets, const PerClock& job,
                          const std::function<void(std::size_t)>& done = {});

// ---------------------------------------------------------------------------
// Per-clock operations

// Who the clock is, before anything else is asked: its serial, or empty for
// an address without a record.
ClockOutcome StartOutcome(const SiteContext& context, std::uint32_t ip);

// The clock's identity and each section of `sections` it answered; its
// outcome is Read, or per section Silent for the one left unanswered and
// NotSent for those a stop kept from being asked (the whole clock NotSent
// when the stop came first). A clock not yet known is searched for first.
struct ClockRead {
  ClockOutcome outcome;
  std::optional<Json> clock;  // none for a clock that never answered
};
ClockRead ReadClock(const SiteContext& context, std::uint32_t ip, const std::vector<Section>& sections);

// One clock and the settings to write to it.
struct WriteTarget {
  std::uint32_t ip = 0;
  const CheckedClock* checked = nullptr;  // its sections, checked once
  // A saved clock restored: the sections it lacks are named in its outcome,
  // since it is not restored whole.
  std::vector<Section> notSaved;
};
// Writes the sections (or with `plans`, plans them): each section's step.
ClockOutcome WriteClock(const SiteContext& context, const WriteTarget& target,
                        std::vector<PlannedSection>* plans = nullptr);

// ---------------------------------------------------------------------------
// Site operations over a list of clocks

// Why a saved clock cannot be restored onto what answers as it: nothing was
// saved for it, or several clocks answer as it. Nothing when it can.
std::optional<Step> RestoreRefusal(const Json& saved, const SavedClockMatch& match);

struct ClockPlan {
  ClockOutcome outcome;
  std::vector<PlannedSection> sections;
  // Every section the settings hold was read and can be written as they say.
  bool Writable() const;
  // At least one field would change.
  bool Changes() const;
};
std::vector<ClockPlan> PlanSite(const SiteContext& context, const std::vector<WriteTarget>& targets,
                                const ProgressCallback& progress);
std::vector<ClockOutcome> WriteSite(const SiteContext& context, const std::vector<WriteTarget>& targets,
                                    const ProgressCallback& progress);

// Every section of each clock, as the site file keeps it: the clock objects
// in target order (none for a clock that never answered) and each clock's
// outcome, Saved when every section was read.
struct SiteBackup {
  std::vector<std::optional<Json>> clocks;
  std::vector<ClockOutcome> outcomes;
};
SiteBackup BackUpSite(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                      const ProgressCallback& progress);

// Every clock must take the firmware file before any of them gets it: the
// first clock that would not, with the reason.
struct FirmwareTarget {
  std::uint32_t ip = 0;
  bool newPlatform = false;
};
struct UpgradeRefusal {
  std::uint32_t ip = 0;
  std::string message;
};
std::optional<UpgradeRefusal> RefuseFirmware(const std::vector<FirmwareTarget>& clocks, const std::string& path,
                                             CodePage codePage);
// The announcement, then the file by TFTP, at most `transfers` at once.
// `ownProgress`, when given, follows the uploads in place of `progress` (a
// terminal's bar for one clock).
std::vector<ClockOutcome> UpgradeSite(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                                      const std::string& firmwarePath, const ProgressCallback& progress,
                                      UploadProgress* ownProgress = nullptr);

// The clock's log by TFTP into `folder`, at most `transfers` at once; an
// old-platform clock keeps none.
std::vector<ClockOutcome> DownloadLogs(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                                       const std::string& folder, const std::string& name,
                                       const ProgressCallback& progress);

}  // namespace marindo
