/*
 * Runs the operations on many clocks and reports one outcome per clock. Each operation first fills
 * every clock's slot with a "nothing done" outcome, then hands one job per clock to OnEveryClock,
 * where SiteEngine keeps up to `width` jobs running at once. Each job checks the stop token before
 * it sends anything and writes only its own slot, so the outcome vectors need no lock. Finding
 * clocks clears the link's list and lets SiteEngine complete each record as the searches add it.
 * Reads and writes go through SectionWriter, and TFTP transfers also wait on a counting semaphore
 * in TransferEach.
 */
#include "site/SiteOperations.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <semaphore>
#include <unordered_set>

#include "link/SiteEngine.h"
#include "settings/FirmwareUpgrade.h"
#include "settings/LogDownload.h"

namespace marindo {
namespace {

// Turns a block number into bytes sent: block 20 of a 40960-byte file gives 20*512*100/40960 = 25
// percent. The last block may be partial, so the sum is capped at 100.
constexpr std::uint64_t kTftpBlockBytes = 512;
// A refresh's job per clock mostly waits for the lookups the link runs on
// its own threads: a few jobs count them as well as many, and leave the
// processor to the window and the lookups.
constexpr std::size_t kLookupJobs = 2;

// The token is captured by copy, so SiteEngine and SectionWriter can poll it without holding the
// context.
SiteEngine::StopCheck StopOf(const SiteContext& context) {
  return [stop = context.stop] { return stop.stop_requested(); };
}

bool Stopped(const SiteContext& context) { return context.stop.stop_requested(); }

// A clock the last search did not hear has no record yet; the unicast
// search makes one when it answers.
bool EnsureRecord(SectionWriter& writer, const SiteContext& context, std::uint32_t ip) {
  // The unicast search runs only when the link has no record; false means neither worked, and
  // callers then mark the clock's sections Silent.
  return context.link.Snapshot(ip).has_value() || writer.SearchOne(ip);
}

// With no callback it does nothing. `outcome` points into the caller's vector and is passed only
// for Done.
void Tell(const ProgressCallback& progress, std::size_t target, Phase phase, const ClockOutcome* outcome = nullptr) {
  if (!progress) return;
  Progress told;
  told.target = target;
  told.phase = phase;
  told.outcome = outcome;
  progress(told);
}

// The serial comes from StartOutcome; the clock gets a single clock-wide step.
ClockOutcome WholeClock(const SiteContext& context, std::uint32_t ip, Status status, std::string detail = {}) {
  ClockOutcome outcome = StartOutcome(context, ip);
  outcome.Add(ClockStep(status, std::move(detail)));
  return outcome;
}

// Each section of the target "not sent", and those a restore lacks named.
ClockOutcome NothingSent(const SiteContext& context, const WriteTarget& target) {
  ClockOutcome outcome = StartOutcome(context, target.ip);
  // `target.checked` must not be null: it is dereferenced here and in WriteClock.
  for (const CheckedSection& checked : *target.checked) outcome.Add(SectionStep(checked.section, Status::NotSent));
  for (Section section : target.notSaved) outcome.Add(SectionStep(section, Status::NotSaved));
  return outcome;
}

// A clock the view already knows to answer at its own address needs no
// unicast search to prove it again.
bool ConfirmedBefore(const SiteContext& context, std::uint32_t ip, const KnownConfirmed& knownConfirmed) {
  // With no `knownConfirmed`, nothing is vouched for, so RefreshSite sends the unicast search. A
  // clock with no record is never confirmed here.
  if (!knownConfirmed) return false;
  const std::optional<ClockRecord> record = context.link.Snapshot(ip);
  return record && knownConfirmed(ReadingOf(*record, std::string(), context.codePage, false));
}

// The upload's percentage, told only when it moves.
class PercentProgress : public UploadProgress {
 public:
  // Holds the callback by reference, so it must not outlive it; UpgradeSite creates one inside
  // each clock's job.
  PercentProgress(std::size_t target, const ProgressCallback& progress) : target_(target), progress_(progress) {}
  void Start() override { Tell(0); }
  void Block(std::uint64_t block, std::uint64_t fileLength) override {
    // An empty file would divide by zero; it reports nothing past Start's 0.
    if (fileLength == 0) return;
    Tell(static_cast<int>(std::min<std::uint64_t>(100, block * kTftpBlockBytes * 100 / fileLength)));
  }
  void Finish(std::uint64_t, std::uint64_t) override {}

 private:
  void Tell(int percent) {
    // `told_` starts at -1, so Start's 0 is always reported once; after that, only a changed
    // percent is.
    if (percent == told_ || !progress_) return;
    told_ = percent;
    Progress told;
    told.target = target_;
    told.phase = Phase::Transferring;
    told.percent = percent;
    progress_(told);
  }

  std::size_t target_;
  const ProgressCallback& progress_;
  int told_ = -1;
};

// Runs `transfer` for each clock with at most `transfers` of them under way;
// a clock whose turn comes after a stop gets nothing.
std::vector<ClockOutcome> TransferEach(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                                       const ProgressCallback& progress,
                                       const std::function<std::optional<ClockOutcome>(std::size_t)>& before,
                                       const std::function<ClockOutcome(std::size_t)>& transfer) {
  std::vector<ClockOutcome> outcomes;
  outcomes.reserve(ips.size());
  // A clock the stop keeps from its transfer stays NotSent.
  for (std::uint32_t ip : ips) outcomes.push_back(WholeClock(context, ip, Status::NotSent));
  // Zero transfers would give a semaphore that never lets anyone in, so at least one is allowed.
  std::counting_semaphore<> transfers(static_cast<std::ptrdiff_t>(std::max<std::size_t>(context.transfers, 1)));
  OnEveryClock(context, ips.size(), [&](std::size_t i) {
    // `before` can settle a clock without taking a transfer slot, as DownloadLogs does for
    // old-platform clocks.
    if (std::optional<ClockOutcome> early = before ? before(i) : std::nullopt) {
      outcomes[i] = std::move(*early);
    } else {
      Tell(progress, i, Phase::Waiting);
      transfers.acquire();
      // A stop that came while this clock waited for its turn: nothing goes to it.
      if (!Stopped(context)) outcomes[i] = transfer(i);
      transfers.release();
    }
    // Done is reported for every clock, including those settled early or left out by a stop.
    Tell(progress, i, Phase::Done, &outcomes[i]);
  });
  return outcomes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Finding clocks

FoundClocks FindClocks(const SiteContext& context, const FindRequest& request, const PerClock& perClock,
                       const std::function<void(std::size_t)>& done) {
  ClockLink& link = context.link;
  // The link's list starts empty, so indices and the count refer only to this run.
  link.ClearClocks();
  const auto stop = StopOf(context);
  FoundClocks found;
  std::mutex sweepMutex;
  std::size_t finished = 0;
  // Without `perClock`, a job only completes records, so kLookupJobs is enough. With it, the full
  // width applies.
  const std::size_t width = perClock ? context.width : std::min(context.width, kLookupJobs);
  // RunWhile is given the searches to run, the clock count to poll, the per-clock job and a
  // callback after each job. Its result is the number of clocks this run took.
  const std::size_t count = SiteEngine(link, std::max<std::size_t>(width, 1), stop)
                                .RunWhile(
                                    [&] {
                                      if (request.broadcast) link.SearchBroadcast(stop);
                                      if (request.sweep.empty()) return;
                                      std::vector<std::uint32_t> answered =
                                          link.Sweep(request.sweep, request.rate, stop);
                                      const std::lock_guard lock(sweepMutex);
                                      found.sweepAnswered = std::move(answered);
                                    },
                                    [&] { return link.ClockCount(); },
                                    [&](std::size_t i) {
                                      const std::uint32_t ip = link.ClockIpAt(i);
                                      link.CompleteRecord(ip);
                                      if (perClock) perClock(i, ip);
                                    },
                                    [&](std::size_t) {
                                      // `done` gets a running count of finished clocks, not the
                                      // clock's index.
                                      if (done) done(++finished);
                                    });
  // False when a stop was requested at any time before this point.
  found.complete = !Stopped(context);
  found.clocksLeftOut = link.ClocksLeftOut();
  found.ips.reserve(count);
  for (std::size_t i = 0; i < count; ++i) found.ips.push_back(link.ClockIpAt(i));
  return found;
}

SiteRefresh RefreshSite(const SiteContext& context, const FindRequest& request,
                        const std::function<void(std::size_t found)>& found, const KnownConfirmed& knownConfirmed) {
  ClockLink& link = context.link;
  std::mutex confirmedMutex;
  std::unordered_set<std::uint32_t> confirmed;
  // The sweep asks these itself; their clocks need no search of their own.
  const std::unordered_set<std::uint32_t> swept(request.sweep.begin(), request.sweep.end());
  // FindClocks uses the full width when it has a per-clock job, so the cap is set here. That
  // limits the unicast searches to kLookupJobs at once.
  SiteContext few = context;
  few.width = std::min(context.width, kLookupJobs);
  const FoundClocks clocks = FindClocks(
      few, request,
      [&](std::size_t, std::uint32_t ip) {
        // Confirmation is skipped for swept addresses and for clocks already vouched for. A failed
        // unicast search leaves the clock unconfirmed. The set is shared between jobs, hence the
        // lock.
        if (swept.contains(ip) || ConfirmedBefore(context, ip, knownConfirmed) || !link.SearchUnicast(ip)) return;
        const std::lock_guard lock(confirmedMutex);
        confirmed.insert(ip);
      },
      found);
  // A clock that answered the search sent to its own address is confirmed by that.
  confirmed.insert(clocks.sweepAnswered.begin(), clocks.sweepAnswered.end());
  SiteRefresh refresh;
  refresh.complete = clocks.complete;
  refresh.clocksLeftOut = clocks.clocksLeftOut;
  for (std::uint32_t ip : clocks.ips) {
    const std::optional<ClockRecord> record = link.Snapshot(ip);
    // A clock whose record has gone is left out of the refresh.
    if (!record) continue;
    ClockReading reading = ReadingOf(*record, context.names.Lookup(&*record), context.codePage, false);
    // Here `knownConfirmed` sees the reading with its name, whereas ConfirmedBefore passed it an
    // empty one.
    reading.confirmed = confirmed.contains(ip) || (knownConfirmed && knownConfirmed(reading));
    refresh.heard.push_back(std::move(reading));
  }
  return refresh;
}

// Every job runs, even after a stop: each checks the stop itself before it
// sends anything, so that every clock's outcome and progress are told.
void OnEveryClock(const SiteContext& context, std::size_t count, const std::function<void(std::size_t)>& job,
                  const std::function<void(std::size_t)>& done) {
  // No stop check is passed to the engine, so every job runs and reports its own outcome.
  SiteEngine(context.link, std::max<std::size_t>(context.width, 1)).Run(count, job, done);
}

FoundClocks ForEachTarget(const SiteContext& context, const TargetClocks& targets, const PerClock& job,
                          const std::function<void(std::size_t)>& done) {
  // The default request means a broadcast search with no sweep.
  if (targets.search) return FindClocks(context, {}, job, done);
  OnEveryClock(
      context, targets.ips.size(), [&](std::size_t i) { job(i, targets.ips[i]); }, done);
  FoundClocks found;
  found.ips = targets.ips;
  // The jobs ran for every listed address, but a stop marks the run incomplete.
  found.complete = !Stopped(context);
  return found;
}

// ---------------------------------------------------------------------------
// Per-clock operations

ClockOutcome StartOutcome(const SiteContext& context, std::uint32_t ip) {
  ClockOutcome outcome;
  outcome.ip = ip;
  if (const std::optional<ClockRecord> record = context.link.Snapshot(ip)) {
    // The serial array is read up to its first nul and converted from the clock's code page. It
    // stays empty when there is no record.
    outcome.serial = FromCodePage(std::string_view(record->serial.data()), context.codePage);
  }
  return outcome;
}

ClockRead ReadClock(const SiteContext& context, std::uint32_t ip, const std::vector<Section>& sections) {
  ClockRead read;
  if (Stopped(context)) {
    // Nothing went to this clock at all.
    read.outcome = WholeClock(context, ip, Status::NotSent);
    return read;
  }
  SectionWriter writer(context.link, context.codePage);
  // Searching first lets StartOutcome below find a record this search may have made.
  const bool known = EnsureRecord(writer, context, ip);
  // After the search, which may have made the clock's record.
  read.outcome = StartOutcome(context, ip);
  std::optional<Section> silentAt;
  // The writer sets `silentAt` to the first section the clock left unanswered.
  if (known) read.clock = writer.ReadClock(ip, sections, context.names, StopOf(context), &silentAt);
  bool silent = !known;
  for (Section section : sections) {
    // `silent` stays set once it turns true. For example, with Ntp, Display and Text asked,
    // silentAt Display and only Ntp returned: Display and Text are Silent. Without silentAt, the
    // missing sections are NotSent.
    silent = silent || section == silentAt;
    if (read.clock && read.clock->contains(std::string(SectionName(section)))) continue;
    // Before the section that went unanswered, only a stop leaves one out.
    read.outcome.Add(SectionStep(section, silent ? Status::Silent : Status::NotSent));
  }
  // Nothing is missing, so the clock gets a single Read step.
  if (read.outcome.steps.empty()) read.outcome.Add(ClockStep(Status::Read));
  return read;
}

ClockOutcome WriteClock(const SiteContext& context, const WriteTarget& target, std::vector<PlannedSection>* plans) {
  if (Stopped(context)) return NothingSent(context, target);
  SectionWriter writer(context.link, context.codePage);
  const bool known = EnsureRecord(writer, context, target.ip);
  // After the search, which may have made the clock's record.
  ClockOutcome outcome = StartOutcome(context, target.ip);
  if (known) {
    // With `plans`, the sections are planned rather than written. The order is the one
    // CheckedClock holds.
    for (Step& step : writer.WriteAll(target.ip, *target.checked, plans, StopOf(context))) outcome.Add(std::move(step));
  } else {
    for (const CheckedSection& checked : *target.checked) outcome.Add(SectionStep(checked.section, Status::Silent));
  }
  // Restore's missing sections are added after the sections that were written.
  for (Section section : target.notSaved) outcome.Add(SectionStep(section, Status::NotSaved));
  return outcome;
}

// ---------------------------------------------------------------------------
// Site operations over a list of clocks

std::optional<Step> RestoreRefusal(const Json& saved, const SavedClockMatch& match) {
  // A clock with nothing saved is refused for that first, even when several clocks answer as it.
  if (WritableSectionsIn(saved).empty()) return ClockStep(Status::NothingSaved);
  if (!match.refusal.empty()) return ClockStep(Status::Ambiguous, match.refusal);
  return std::nullopt;
}

bool ClockPlan::Writable() const {
  // NotSaved steps count neither way. A clock is writable when it has at least one other step and
  // StatusOk accepts every such step. For example, [NotSaved] alone gives false.
  const auto held = [](const Step& step) { return step.status != Status::NotSaved; };
  return std::ranges::any_of(outcome.steps, held) &&
         std::ranges::all_of(outcome.steps, [&](const Step& step) { return StatusOk(step.status) || !held(step); });
}

bool ClockPlan::Changes() const {
  return std::ranges::any_of(sections, [](const PlannedSection& s) { return !s.changes.empty(); });
}

std::vector<ClockPlan> PlanSite(const SiteContext& context, const std::vector<WriteTarget>& targets,
                                const ProgressCallback& progress) {
  // A clock whose job never starts (a stop came first) says so.
  std::vector<ClockPlan> plans(targets.size());
  // A clock whose job ends early keeps the NothingSent outcome.
  for (std::size_t i = 0; i < targets.size(); ++i) plans[i].outcome = NothingSent(context, targets[i]);
  OnEveryClock(context, targets.size(), [&](std::size_t i) {
    Tell(progress, i, Phase::Reading);
    plans[i].outcome = WriteClock(context, targets[i], &plans[i].sections);
    Tell(progress, i, Phase::Done, &plans[i].outcome);
  });
  return plans;
}

std::vector<ClockOutcome> WriteSite(const SiteContext& context, const std::vector<WriteTarget>& targets,
                                    const ProgressCallback& progress) {
  std::vector<ClockOutcome> outcomes;
  outcomes.reserve(targets.size());
  for (const WriteTarget& target : targets) outcomes.push_back(NothingSent(context, target));
  OnEveryClock(context, targets.size(), [&](std::size_t i) {
    // After a stop, WriteClock sends nothing, so no Writing is reported; Done still is.
    if (!Stopped(context)) Tell(progress, i, Phase::Writing);
    outcomes[i] = WriteClock(context, targets[i]);
    Tell(progress, i, Phase::Done, &outcomes[i]);
  });
  return outcomes;
}

SiteBackup BackUpSite(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                      const ProgressCallback& progress) {
  SiteBackup backup;
  backup.clocks.resize(ips.size());
  for (std::uint32_t ip : ips) backup.outcomes.push_back(WholeClock(context, ip, Status::NotRead));
  // A backup asks for every section.
  const std::vector<Section> sections(kAllSections.begin(), kAllSections.end());
  OnEveryClock(context, ips.size(), [&](std::size_t i) {
    ClockOutcome& outcome = backup.outcomes[i];
    if (Stopped(context)) {
      outcome = WholeClock(context, ips[i], Status::NotRead);
    } else {
      Tell(progress, i, Phase::Reading);
      ClockRead read = ReadClock(context, ips[i], sections);
      // When the read is not whole, the partial clock object is kept anyway. The outcome collapses
      // to one status: NotRead if a stop came, Silent otherwise.
      const bool whole = read.outcome.Ok();
      backup.clocks[i] = std::move(read.clock);
      outcome = WholeClock(context, ips[i],
                           whole              ? Status::Saved
                           : Stopped(context) ? Status::NotRead
                                              : Status::Silent);
    }
    Tell(progress, i, Phase::Done, &outcome);
  });
  return backup;
}

std::optional<UpgradeRefusal> RefuseFirmware(const std::vector<FirmwareTarget>& clocks, const std::string& path,
                                             CodePage codePage) {
  // The path is converted once and checked against each clock in turn. The first clock that
  // refuses ends the check.
  const std::string pathInCodePage = ToCodePage(path, codePage);
  for (const FirmwareTarget& clock : clocks) {
    if (!FirmwareTypeAccepted(pathInCodePage, clock.newPlatform)) {
      return UpgradeRefusal{clock.ip, FirmwareTypeRefusal(clock.newPlatform)};
    }
  }
  return std::nullopt;
}

std::vector<ClockOutcome> UpgradeSite(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                                      const std::string& firmwarePath, const ProgressCallback& progress,
                                      UploadProgress* ownProgress) {
  return TransferEach(context, ips, progress, {}, [&](std::size_t i) {
    const std::uint32_t ip = ips[i];
    // The clock's answer to the announcement does not matter: the upload
    // follows in any case, as from the System page.
    context.link.Exchange(ip, BuildUpgradeAnnouncement());
    // `percent` is created even when `ownProgress` replaces it.
    PercentProgress percent(i, progress);
    TftpClient tftp(context.codePage, context.tftpTimings);
    tftp.SetTrace(context.tftpTrace);
    const bool uploaded =
        tftp.UploadFile(ip, firmwarePath,
                        ownProgress != nullptr ? *ownProgress : static_cast<UploadProgress&>(percent)) == 0;
    // UploadFile returning 0 counts as transferred.
    return WholeClock(context, ip, uploaded ? Status::Transferred : Status::TransferFailed);
  });
}

std::vector<ClockOutcome> DownloadLogs(const SiteContext& context, const std::vector<std::uint32_t>& ips,
                                       const std::string& folder, const std::string& name,
                                       const ProgressCallback& progress) {
  // A missing record is treated like an old-platform clock: Unsupported, without waiting for a
  // slot.
  const auto oldPlatform = [&](std::size_t i) -> std::optional<ClockOutcome> {
    const std::optional<ClockRecord> record = context.link.Snapshot(ips[i]);
    if (record && record->newPlatform) return std::nullopt;
    return WholeClock(context, ips[i], Status::Unsupported, "an old-platform clock keeps no log to download");
  };
  return TransferEach(context, ips, progress, oldPlatform, [&](std::size_t i) {
    const std::uint32_t ip = ips[i];
    TftpClient tftp(context.codePage, context.tftpTimings);
    tftp.SetTrace(context.tftpTrace);
    const DownloadOutcome downloaded = tftp.DownloadFile(ip, name, folder);
    return WholeClock(context, ip, downloaded == DownloadOutcome::Done ? Status::Transferred : Status::TransferFailed,
                      DownloadOutcomeMessage(downloaded, ip, name));
  });
}

}  // namespace marindo
