/*
 * Runs the site view's bulk actions over many clocks as SiteEngine jobs: refreshing the roster,
 * planning and writing settings sections, backing up every section and uploading firmware. Each
 * action fills a result vector indexed like its targets. It reports through `progress(i, text)` as
 * a job starts and ends, so the view can update row i. The jobs check context.stop, and a
 * cancelled run marks the clocks it has not reached as not sent or not read instead of contacting
 * them. OutcomeOf folds the per-section outcomes into one outcome per clock.
 */
#include "siteview/SiteTasks.h"

#include <algorithm>
#include <mutex>
#include <semaphore>
#include <string_view>
#include <unordered_set>

#include "link/SiteEngine.h"
#include "settings/FirmwareUpgrade.h"
#include "settings/ModifyMessages.h"
#include "site/SiteFile.h"

namespace marindo {
namespace {

constexpr const char* kSaved = "saved";
constexpr const char* kNotRead = "not read";
constexpr std::uint64_t kTftpBlockBytes = 512;
constexpr std::size_t kRefreshJobs = 2;

// A clock the last refresh did not hear has no record yet; the unicast
// search makes one when it answers.
bool EnsureRecord(SectionWriter& writer, ClockLink& link, std::uint32_t ip) {
  return link.Snapshot(ip).has_value() || writer.SearchOne(ip);
}

ClockOutcome Silent(std::uint32_t ip) { return {NoResponseMessage(ip), false}; }

// A clock the view already knows to answer at its own address needs no
// unicast search to prove it again.
bool ConfirmedBefore(ClockLink& link, std::uint32_t ip, const SiteTaskContext& context,
                     const KnownConfirmed& knownConfirmed) {
  // Without a callback, nothing counts as confirmed before. Here the reading is built with an
  // empty name.
  if (!knownConfirmed) return false;
  const std::optional<ClockRecord> record = link.Snapshot(ip);
  return record && knownConfirmed(ReadingOf(*record, std::string(), context.codePage, false));
}

std::vector<SectionOutcome> SilentSections(std::uint32_t ip, const Json& settings) {
  std::vector<SectionOutcome> outcomes;
  // A silent clock reports a failed outcome for each writable section its settings hold, so every
  // section it would have written is accounted for.
  for (Section section : WritableSectionsIn(settings)) outcomes.push_back({section, NoResponseMessage(ip), false, true});
  return outcomes;
}

std::vector<SectionOutcome> NotSentSections(const Json& settings) {
  std::vector<SectionOutcome> outcomes;
  // The same per section, with kNotSent, for a run stopped before this target's job began.
  for (Section section : WritableSectionsIn(settings)) outcomes.push_back({section, kNotSent, false, false});
  return outcomes;
}

// The sections of one target, written or (with `plans`) planned.
std::vector<SectionOutcome> HeldSectionsOf(const SiteTaskContext& context, const SiteTarget& target,
                                           std::vector<PlannedSection>* plans) {
  // A stop before the job starts contacts nothing; a stop during the writing reaches WriteAll
  // through the `stop` callback.
  if (context.stop) return NotSentSections(*target.settings);
  SectionWriter writer(context.link, context.codePage);
  if (!EnsureRecord(writer, context.link, target.ip)) return SilentSections(target.ip, *target.settings);
  const auto stop = [&context] { return context.stop.load(); };
  // `checked`, when set, is written in place of the full settings, while the silent case still
  // lists the sections of `settings`.
  if (target.checked != nullptr) return writer.WriteAll(target.ip, *target.checked, plans, stop);
  return writer.WriteAll(target.ip, *target.settings, plans, stop);
}

// The same, and for a restore the sections the saved clock lacks.
std::vector<SectionOutcome> SectionsOf(const SiteTaskContext& context, const SiteTarget& target,
                                       std::vector<PlannedSection>* plans) {
  std::vector<SectionOutcome> outcomes = HeldSectionsOf(context, target, plans);
  if (!target.restore) return outcomes;
  // These outcomes carry only a section and a text; ClockPlan::Writable leaves them out when it
  // judges a plan.
  for (Section section : SectionsNotSaved(*target.settings)) outcomes.push_back({section, kSectionNotSaved});
  return outcomes;
}

// The upload's percentage in the clock's result column, told only when it
// moves.
class PercentProgress : public UploadProgress {
 public:
  PercentProgress(std::size_t target, const ClockProgress& progress) : target_(target), progress_(progress) {}
  void Start() override { Tell(0); }
  void Block(std::uint64_t block, std::uint64_t fileLength) override {
    if (fileLength == 0) return;
    // Bytes sent at 512 per block, as a percentage capped at 100, because the last block may be
    // short. Example: block 3 of a 1400-byte file gives 1536 * 100 / 1400 = 109, shown as 100. A
    // zero length returns first, which avoids dividing by it.
    Tell(static_cast<int>(std::min<std::uint64_t>(100, block * kTftpBlockBytes * 100 / fileLength)));
  }
  void Finish(std::uint64_t, std::uint64_t) override {}

 private:
  void Tell(int percent) {
    // told_ starts at -1, so Start's 0 % is reported; a repeated percentage is dropped.
    if (percent == told_) return;
    told_ = percent;
    progress_(target_, "uploading " + std::to_string(percent) + " %");
  }

  std::size_t target_;
  // Held by reference, so the ClockProgress must outlive this object; in UpgradeSite both live for
  // one job.
  const ClockProgress& progress_;
  int told_ = -1;
};

}  // namespace

// Clears the link's clocks first, so a clock that stopped answering drops out of the result. A
// broadcast search and an optional unicast sweep then run while each clock the link finds gets a
// job. The job completes the clock's record and, unless the clock is already confirmed, searches
// it at its own address. A clock counts as confirmed when it answered the sweep, answered its
// unicast search, or satisfies `knownConfirmed`.
SiteRefresh RefreshSite(const SiteTaskContext& context, const std::vector<std::uint32_t>& sweep, int rate,
                        const std::function<void(std::size_t found)>& found, const KnownConfirmed& knownConfirmed) {
  ClockLink& link = context.link;
  link.ClearClocks();
  const auto stop = [&context] { return context.stop.load(); };
  std::size_t complete = 0;
  std::mutex confirmedMutex;
  // The sweep task and the per-clock jobs both add to this set, so confirmedMutex guards it.
  std::unordered_set<std::uint32_t> confirmed;
  // The sweep asks these itself; their clocks need no search of their own.
  const std::unordered_set<std::uint32_t> swept(sweep.begin(), sweep.end());
  // A refresh's job per clock mostly waits for the lookups the link runs on
  // its own threads: a few jobs count them as well as many, and leave the
  // processor to the window and the lookups.
  const std::size_t count =
      SiteEngine(link, std::min<std::size_t>(context.width, kRefreshJobs), stop)
          .RunWhile(
              [&] {
                link.SearchBroadcast(stop);
                if (sweep.empty()) return;
                // A clock that answered the search sent to its own address is
                // confirmed by that.
                const std::vector<std::uint32_t> answered = link.Sweep(sweep, rate, stop);
                const std::lock_guard lock(confirmedMutex);
                confirmed.insert(answered.begin(), answered.end());
              },
              [&] { return link.ClockCount(); },
              [&](std::size_t i) {
                const std::uint32_t ip = link.ClockIpAt(i);
                link.CompleteRecord(ip);
                // Clocks that were swept or are already known to be confirmed skip the unicast
                // search; a failed search leaves the clock heard but unconfirmed.
                if (swept.contains(ip) || ConfirmedBefore(link, ip, context, knownConfirmed) ||
                    !link.SearchUnicast(ip)) {
                  return;
                }
                const std::lock_guard lock(confirmedMutex);
                confirmed.insert(ip);
              },
              [&](std::size_t) {
                // `found` gets the running count of finished jobs, 1, 2, 3 …, for a progress
                // display.
                if (found) found(++complete);
              });
  SiteRefresh refresh;
  // A stopped refresh is marked incomplete, but the clocks heard so far are still returned.
  refresh.complete = !context.stop;
  refresh.clocksLeftOut = link.ClocksLeftOut();
  std::vector<ClockRecord> records = link.SnapshotAll();
  // The clocks the refresh's searches found; a reply that came later had no
  // job and is no part of it.
  records.resize(std::min(records.size(), count));
  for (const ClockRecord& record : records) {
    ClockReading reading = ReadingOf(record, context.names.Lookup(&record), context.codePage, false);
    // Unlike in ConfirmedBefore, the reading passed to `knownConfirmed` here carries the looked-up
    // name.
    reading.confirmed = confirmed.contains(record.ip) || (knownConfirmed && knownConfirmed(reading));
    refresh.heard.push_back(std::move(reading));
  }
  return refresh;
}

// True when at least one section was read from the clock and each such section came back ok.
// kSectionNotSaved outcomes count for neither test, so an empty plan, or one holding only those
// outcomes, is not writable.
bool ClockPlan::Writable() const {
  const auto held = [](const SectionOutcome& o) { return o.text != kSectionNotSaved; };
  return std::ranges::any_of(outcomes, held) &&
         std::ranges::all_of(outcomes, [&](const SectionOutcome& o) { return o.ok || !held(o); });
}

// True when any planned section lists a change; a plan with no sections has none.
bool ClockPlan::Changes() const {
  return std::ranges::any_of(sections, [](const PlannedSection& s) { return !s.changes.empty(); });
}

std::vector<ClockPlan> PlanSite(const SiteTaskContext& context, const std::vector<SiteTarget>& targets,
                                const ClockProgress& progress) {
  std::vector<ClockPlan> plans(targets.size());
  SiteEngine(context.link, context.width)
      .Run(targets.size(), [&](std::size_t i) {
        progress(i, kReading);
        // A non-null plans vector makes SectionsOf plan rather than write; the row shows
        // "reading", then the folded outcome.
        plans[i].outcomes = SectionsOf(context, targets[i], &plans[i].sections);
        progress(i, OutcomeOf(plans[i].outcomes).text);
      });
  return plans;
}

std::vector<ClockOutcome> WriteSite(const SiteTaskContext& context, const std::vector<SiteTarget>& targets,
                                    const ClockProgress& progress) {
  std::vector<ClockOutcome> outcomes(targets.size());
  SiteEngine(context.link, context.width)
      .Run(targets.size(), [&](std::size_t i) {
        // A stopped run skips the writing notice, but each target still reports its not-sent
        // outcome.
        if (!context.stop) progress(i, kWriting);
        outcomes[i] = OutcomeOf(SectionsOf(context, targets[i], nullptr));
        progress(i, outcomes[i].text);
      });
  return outcomes;
}

SiteBackup BackUpSite(const SiteTaskContext& context, const std::vector<std::uint32_t>& ips,
                      const ClockProgress& progress) {
  SiteBackup backup;
  backup.clocks.resize(ips.size());
  backup.outcomes.resize(ips.size());
  SiteEngine(context.link, context.width).Run(ips.size(), [&](std::size_t i) {
    const std::uint32_t ip = ips[i];
    ClockOutcome& outcome = backup.outcomes[i];
    SectionWriter writer(context.link, context.codePage);
    const auto stop = [&context] { return context.stop.load(); };
    if (stop()) {
      outcome = {kNotRead, false};
    } else if (progress(i, kReading); !EnsureRecord(writer, context.link, ip)) {
      outcome = Silent(ip);
    } else {
      const std::vector<Section> sections(kAllSections.begin(), kAllSections.end());
      // A failed read stores a default Json for the clock.
      backup.clocks[i] = writer.ReadClock(ip, sections, context.names, stop).value_or(Json());
      const bool whole = std::ranges::all_of(
          sections, [&](Section section) { return backup.clocks[i].contains(std::string(SectionName(section))); });
      // A clock counts as saved only when every section's name is a key of its JSON; an incomplete
      // read is "not read" after a stop and silent otherwise.
      outcome = whole ? ClockOutcome{kSaved, true} : stop() ? ClockOutcome{kNotRead, false} : Silent(ip);
    }
    progress(i, outcome.text);
  });
  return backup;
}

std::vector<ClockOutcome> UpgradeSite(const SiteTaskContext& context, const std::vector<std::uint32_t>& ips,
                                      const std::string& firmwarePath, const ClockProgress& progress) {
  std::vector<ClockOutcome> outcomes(ips.size());
  // Allows at most context.transfers uploads at once, and at least one even when transfers is 0;
  // the other jobs wait at acquire.
  std::counting_semaphore<> transfers(static_cast<std::ptrdiff_t>(std::max<std::size_t>(context.transfers, 1)));
  SiteEngine(context.link, context.width).Run(ips.size(), [&](std::size_t i) {
    const std::uint32_t ip = ips[i];
    transfers.acquire();
    // The stop check comes after acquire, so jobs still waiting for a slot when the run is
    // cancelled end as not sent without contacting their clock.
    if (context.stop) {
      transfers.release();
      outcomes[i] = {kNotSent, false};
      progress(i, kNotSent);
      return;
    }
    // The clock's answer to the announcement does not matter: the upload
    // follows in any case, as from the System page.
    context.link.Exchange(ip, BuildUpgradeAnnouncement());
    PercentProgress percent(i, progress);
    TftpClient tftp(context.codePage, context.tftpTimings);
    // An UploadFile return of 0 counts as success.
    const bool uploaded = tftp.UploadFile(ip, firmwarePath, percent) == 0;
    // The slot is freed as soon as the transfer ends, before the outcome is reported.
    transfers.release();
    outcomes[i] = {uploaded ? kUpgradeSucceeded : kUpgradeFailed, uploaded};
    progress(i, outcomes[i].text);
  });
  return outcomes;
}

// ok needs at least one section, and every section ok; an empty list gives "" and false. When all
// texts match, the clock's text is that text alone; otherwise each section appears as
// "SectionName: text", joined by "; ".
ClockOutcome OutcomeOf(const std::vector<SectionOutcome>& outcomes) {
  ClockOutcome outcome{"", !outcomes.empty()};
  const bool same = std::ranges::all_of(outcomes, [&](const SectionOutcome& o) { return o.text == outcomes[0].text; });
  for (const SectionOutcome& section : outcomes) {
    outcome.ok = outcome.ok && section.ok;
    if (same) {
      outcome.text = section.text;
    } else {
      outcome.text += (outcome.text.empty() ? "" : "; ") + std::string(SectionName(section.section)) + ": " + section.text;
    }
  }
  return outcome;
}

}  // namespace marindo
