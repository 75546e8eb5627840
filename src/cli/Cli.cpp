#include "cli/Cli.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/CliOutput.h"
#include "cli/Exporter.h"
#include "cli/TraceWriter.h"
#include "clocks/ClockNames.h"
#include "clocks/PasswordStore.h"
#include "link/CommandCodes.h"
#include "link/SiteEngine.h"
#include "platform/Ipv4.h"
#include "platform/Signals.h"
#include "settings/LogDownload.h"
#include "settings/ModifyMessages.h"
#include "settings/SectionPlan.h"
#include "settings/SettingsJson.h"
#include "site/SectionWriter.h"
#include "site/SiteFile.h"
#include "site/SiteOperations.h"
#include "site/Targets.h"

namespace marindo {
namespace {

constexpr const char* kProgram = "marindo-cli";
constexpr int kPasswordTries = 3;

struct BadInput {
  std::string message;
};

// One clock's outcome, and with --dry-run the plan of the sections that
// have a frame.
struct ClockResult {
  ClockOutcome outcome;
  std::vector<PlannedSection> plan;
};

// "10.213.0.20  HALL0001  firmware 1.05  old platform  hall".
std::string ClockHeading(const Json& clock) {
  std::string heading = clock["address"].get<std::string>() + "  " + clock["serial"].get<std::string>() +
                        "  firmware " + clock["firmware"].get<std::string>() + "  " + clock["model"].get<std::string>();
  if (const std::string name = clock["name"]; !name.empty()) heading += "  " + name;
  return heading;
}

// An empty table cell reads as "-".
std::string Cell(const Json& text) {
  const std::string value = text;
  return value.empty() ? "-" : value;
}

// The start of a clock's line in a JSON report: who it is and whether it
// all went well.
Json ResultLine(const ClockOutcome& outcome) {
  Json line;
  line["address"] = FormatIpv4(outcome.ip);
  line["serial"] = outcome.serial;
  line["ok"] = outcome.Ok();
  return line;
}

// A step's result for scripts: what happened by name, and the operator's words.
Json StepJson(const Step& step, std::uint32_t ip) {
  return Json{{"status", std::string(StatusName(step.status))}, {"message", OutcomeText(step, ip)}};
}

int StatusOf(const std::vector<ClockResult>& results) {
  const bool allOk = std::ranges::all_of(results, [](const ClockResult& result) { return result.outcome.Ok(); });
  return allOk ? kCliDone : kCliClockFailed;
}

// What jobs running at once leave, one slot per target; the targets may
// grow in number while the jobs run (a search still finding clocks).
template <typename T>
class Slots {
 public:
  T& At(std::size_t index) {
    const std::lock_guard lock(mutex_);
    // Growing a deque at its end leaves the slots already handed out in place.
    if (items_.size() <= index) items_.resize(index + 1);
    if (!items_[index]) items_[index].emplace();
    return *items_[index];
  }
  // The first `count` slots; `missing(i)` stands in for a job that never ran.
  std::vector<T> Take(std::size_t count, const std::function<T(std::size_t)>& missing) {
    const std::lock_guard lock(mutex_);
    items_.resize(count);
    std::vector<T> taken;
    taken.reserve(count);
    for (std::size_t i = 0; i < count; ++i) taken.push_back(items_[i] ? std::move(*items_[i]) : missing(i));
    return taken;
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<T>> items_;
};

// A clock the run never sent anything to: each of `parts`, or the clock as
// a whole, "not sent".
ClockResult NotSentResult(std::uint32_t ip, std::string serial, const std::vector<Section>& parts) {
  ClockResult result;
  result.outcome.ip = ip;
  result.outcome.serial = std::move(serial);
  for (Section part : parts) result.outcome.Add(SectionStep(part, Status::NotSent));
  if (parts.empty()) result.outcome.Add(ClockStep(Status::NotSent));
  return result;
}

bool Interruptible(const std::string& command) {
  return command == "apply" || command == "restore" || command == "upgrade" || command == "log" || command == "backup";
}

class CliRun {
 public:
  CliRun(const CliArgs& args, CliEnvironment& env) : args_(args), env_(env), names_(env.settingsFile, env.codePage) {}

  int Run();

 private:
  int RunCommand();
  // Checks made before anything is sent.
  std::optional<BadInput> CheckInput();
  std::optional<BadInput> CheckOwnAddress() const;
  int Login();
  bool OpenLink();
  std::variant<std::vector<std::uint32_t>, BadInput> ResolveTargets(const Targets& targets);
  // The clocks to work on, or the exit status when there are none.
  std::variant<std::vector<std::uint32_t>, int> TargetClocks();

  int Search();
  int Show();
  int Apply();
  int Backup();
  int Restore();
  int Upgrade();
  int Log();
  int Serve();
  int Schema();
  // The exporter's settings from its config file and the command line.
  std::variant<ExporterOptions, BadInput> ServeOptions();

  // Writes the clock object's sections, or with --dry-run plans them.
  ClockResult WriteSections(const WriteTarget& target);
  std::optional<BadInput> ChooseSavedClocks();
  // Every clock the broadcast search finds, whole, with its lookups.
  std::vector<ClockRecord> FindEveryClock();
  // The clock of a saved clock the broadcast did not find, at its saved address.
  std::optional<std::uint32_t> FindUnheardClock(const Json& saved);
  ClockResult MissingClock(const Json& saved);
  // Restores one saved clock onto the clock at `ip`.
  ClockResult RestoreClock(std::uint32_t ip, const Json& saved);
  // A saved clock's one result, at its saved address.
  ClockResult SavedClockResult(const Json& saved, Step step);
  // Progress that counts the clocks done on the terminal's line.
  static ProgressCallback CountDone(SiteProgress& progress);

  // Interrupts: once the operator asked the command to end, no new exchange
  // starts; those under way end and every clock's result is reported.
  void WatchInterrupts();
  bool Interrupted() const { return interruptedBy_ != 0; }
  SiteEngine::StopCheck StopCheck() {
    return [this] { return Interrupted(); };
  }
  // The exit status of an interrupted command, as a shell reports a signal.
  int StatusAfterInterrupt(int status) const { return Interrupted() ? 128 + interruptedBy_.load() : status; }
  // Says so when the search found more clocks than one run keeps.
  void ReportClocksLeftOut();

  // Runs job(i) for each of `count` clocks, many at once, with the progress
  // line on a terminal.
  void OnEveryClock(std::size_t count, const std::function<void(std::size_t)>& job);
  // job(i, ip) for every target clock, many at once: for "all" while the
  // broadcast search still finds them, each as soon as it is found. The
  // targets in order, or the exit status when there are none.
  std::variant<std::vector<std::uint32_t>, int> OnEveryTarget(
      const std::function<void(std::size_t, std::uint32_t)>& job);
  // job(i, ip) for the i-th clock the broadcast search finds, as soon as it
  // is found, many at once; the progress line counts them. The clocks the
  // search found, in order.
  std::vector<std::uint32_t> OnEveryClockFound(const std::function<void(std::size_t, std::uint32_t)>& job);
  // Every section of `sections` from every target clock: the targets, their
  // results and their settings, or the exit status when there are none.
  struct ReadClocks {
    std::vector<std::uint32_t> ips;
    std::vector<ClockResult> results;
    std::vector<Json> clocks;
  };
  std::variant<ReadClocks, int> ReadEveryTarget(const std::vector<Section>& sections);
  ClockResult StartResult(std::uint32_t ip) { return {StartOutcome(Context(), ip), {}}; }
  // The operations' hold on the link: how many clocks at once, and the
  // interrupt that stops them.
  SiteContext Context() const;
  int Report(const std::vector<ClockResult>& results, const std::string& resultHeading);
  int ReportPlan(const std::vector<ClockResult>& results);
  // apply and restore: what the clocks answered, or with --dry-run the plan.
  int Finish(const std::vector<ClockResult>& results) {
    return args_.dryRun ? ReportPlan(results) : Report(results, "sections");
  }
  void PrintError(const std::string& message) { env_.err << kProgram << ": " << message << "\n"; }
  // Opens the --trace file before anything is sent.
  std::optional<BadInput> OpenTrace();
  LinkServices Services() {
    LinkServices services{env_.adapters, env_.neighbours, env_.probe, names_};
    services.trace = trace_.get();
    return services;
  }
  int Fail(const BadInput& bad) {
    PrintError(bad.message);
    return kCliBadInput;
  }

  const CliArgs& args_;
  CliEnvironment& env_;
  ClockNames names_;
  // Before the link, which writes to it until it goes.
  std::ofstream traceFile_;
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<ClockLink> link_;
  Targets targets_;
  std::optional<Section> showSection_;  // none: all
  Json settings_;                       // apply: the clock object; restore: the site
  CheckedClock checked_;                // apply: the clock object's sections, checked once for every clock
  std::optional<std::uint32_t> restoreTo_;
  std::vector<const Json*> savedClocks_;  // restore: the clocks of the file to write
  std::atomic<int> interruptedBy_{0};
  std::stop_source stop_;
  bool watchingInterrupts_ = false;
  bool clocksLeftOut_ = false;
};

std::optional<BadInput> CliRun::OpenTrace() {
  if (!args_.trace) return std::nullopt;
  if (*args_.trace == "-") {
    trace_ = std::make_unique<TraceWriter>(env_.err, env_.codePage);
    return std::nullopt;
  }
  traceFile_.open(*args_.trace, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!traceFile_) return BadInput{*args_.trace + ": the trace file cannot be written; nothing was sent"};
  trace_ = std::make_unique<TraceWriter>(traceFile_, env_.codePage);
  return std::nullopt;
}

int CliRun::Run() {
  if (std::optional<BadInput> bad = OpenTrace()) return Fail(*bad);
  int status = RunCommand();
  if (status == kCliDone && clocksLeftOut_) status = kCliClockFailed;
  status = StatusAfterInterrupt(status);
  link_.reset();
  if (watchingInterrupts_) env_.interrupts->Stop();
  if (!traceFile_.is_open() || traceFile_.flush()) return status;
  PrintError(*args_.trace + ": the trace could not be written in full");
  return status == kCliDone ? kCliClockFailed : status;
}

int CliRun::RunCommand() {
  // The exporter reads no password and keeps its own order of checks.
  if (args_.command == "serve") return Serve();
  // Needs no clock and no password.
  if (args_.command == "schema") return Schema();
  if (std::optional<BadInput> bad = CheckInput()) return Fail(*bad);
  if (int status = Login(); status != kCliDone) return status;
  // After the password prompt, which Ctrl-C must still end, and before the
  // link starts its threads.
  WatchInterrupts();
  if (!OpenLink()) return kCliClockFailed;
  if (args_.command == "search") return Search();
  if (args_.command == "show") return Show();
  if (args_.command == "apply") return Apply();
  if (args_.command == "backup") return Backup();
  if (args_.command == "restore") return Restore();
  if (args_.command == "upgrade") return Upgrade();
  return Log();
}

void CliRun::WatchInterrupts() {
  if (env_.interrupts == nullptr || !Interruptible(args_.command)) return;
  watchingInterrupts_ = true;
  env_.interrupts->Start([this](int signal) {
    if (interruptedBy_.exchange(signal) != 0) return;
    stop_.request_stop();
    PrintError("interrupted: the exchanges under way end, nothing new is sent; interrupt again to end at once");
  });
}

void CliRun::ReportClocksLeftOut() {
  const std::size_t leftOut = link_->ClocksLeftOut();
  if (leftOut == 0) return;
  clocksLeftOut_ = true;
  PrintError(std::to_string(leftOut) + " more " + (leftOut == 1 ? "clock" : "clocks") +
             " answered than one run takes (" + std::to_string(env_.linkTimings.maxClocks) +
             "); the run left them out");
}

std::optional<BadInput> CliRun::CheckInput() {
  const std::string& command = args_.command;
  if (command == "search") {
    if (args_.unicast) {
      auto address = ParseClockAddress(*args_.unicast, env_.loopbackClocks);
      if (auto* problem = std::get_if<std::string>(&address)) return BadInput{"--unicast: " + *problem};
      targets_.addresses.push_back(std::get<std::uint32_t>(address));
      targets_.required = targets_.addresses;
    } else if (!args_.operands.empty()) {
      auto targets = ParseTargets(args_.operands[0], env_.loopbackClocks);
      if (auto* problem = std::get_if<std::string>(&targets)) return BadInput{*problem};
      targets_ = std::get<Targets>(targets);
    } else {
      targets_.all = true;
    }
    return std::nullopt;
  }
  if (command == "restore") {
    if (args_.to) {
      auto address = ParseClockAddress(*args_.to, env_.loopbackClocks);
      if (auto* problem = std::get_if<std::string>(&address)) return BadInput{"--to: " + *problem};
      restoreTo_ = std::get<std::uint32_t>(address);
    }
    auto site = LoadSiteFile(args_.operands[0]);
    if (auto* problem = std::get_if<std::string>(&site)) return BadInput{*problem};
    settings_ = std::move(std::get<Json>(site));
    return ChooseSavedClocks();
  }
  auto targets = ParseTargets(args_.operands[0], env_.loopbackClocks);
  if (auto* problem = std::get_if<std::string>(&targets)) return BadInput{*problem};
  targets_ = std::get<Targets>(targets);
  if (command == "show" && args_.operands.size() > 1 && args_.operands[1] != "all") {
    showSection_ = SectionNamed(args_.operands[1]);
    if (!showSection_) return BadInput{"unknown section \"" + args_.operands[1] + "\""};
  }
  if (command == "apply") {
    auto clock = LoadClockSettings(args_.operands[1]);
    if (auto* problem = std::get_if<std::string>(&clock)) return BadInput{*problem};
    settings_ = std::move(std::get<Json>(clock));
    checked_ = CheckClock(settings_);
    return CheckOwnAddress();
  }
  if (command == "upgrade") {
    std::ifstream firmware(args_.operands[1], std::ios::binary);
    if (!firmware) return BadInput{args_.operands[1] + ": cannot be read"};
  }
  if (command == "log") {
    std::error_code error;
    if (!std::filesystem::is_directory(args_.operands[1], error)) {
      return BadInput{args_.operands[1] + ": is not a folder"};
    }
    if (args_.operands.size() > 2 && args_.operands[2].empty()) return BadInput{kFillInFileName};
  }
  return std::nullopt;
}

// A clock's own address belongs to that clock alone: `show A --json > f;
// apply all f` would give every clock A's address and cut them all off.
std::optional<BadInput> CliRun::CheckOwnAddress() const {
  const bool severalClocks = targets_.all || targets_.addresses.size() > 1;
  if (!severalClocks) return std::nullopt;
  if (std::optional<std::string> problem = OwnAddressProblem(settings_, args_.operands[1])) return BadInput{*problem};
  return std::nullopt;
}

int CliRun::Login() {
  const PasswordStore store(env_.settingsFile);
  if (args_.passwordFile) {
    const auto password = ReadPasswordFile(*args_.passwordFile);
    if (const auto* problem = std::get_if<PasswordFileProblem>(&password)) {
      return Fail(BadInput{PasswordFileProblemText(*problem, *args_.passwordFile)});
    }
    std::string refusal;
    if (store.MatchesLoginPassword(std::get<std::string>(password), &refusal)) return kCliDone;
    // A settings file that was refused is no wrong password: say why.
    if (!refusal.empty()) return Fail(BadInput{refusal});
    PrintError("Wrong password!");
    return kCliWrongPassword;
  }
  for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
    const std::optional<std::string> typed = env_.passwords.AskPassword("Password: ");
    if (!typed) {
      return Fail(BadInput{"no password: type it on a terminal when asked, or give --password-file FILE"});
    }
    std::string refusal;
    if (store.MatchesLoginPassword(*typed, &refusal)) return kCliDone;
    if (!refusal.empty()) return Fail(BadInput{refusal});
    PrintError("Wrong password!");
  }
  return kCliWrongPassword;
}

bool CliRun::OpenLink() {
  link_ = std::make_unique<ClockLink>(Services(), env_.linkTimings);
  if (!link_->Bound()) {
    PrintError(kPortUnusable);
    return false;
  }
  return true;
}

std::variant<std::vector<std::uint32_t>, BadInput> CliRun::ResolveTargets(const Targets& targets) {
  if (targets.all) {
    std::vector<std::uint32_t> found = FindClocks(Context(), {}).ips;
    ReportClocksLeftOut();
    if (found.empty()) PrintError("no clock answered the search");
    return found;
  }
  std::vector<std::uint32_t> found = link_->Sweep(targets.addresses, args_.rate, StopCheck());
  std::string silent;
  for (std::uint32_t ip : targets.required) {
    if (std::ranges::find(found, ip) == found.end()) silent += (silent.empty() ? "" : ", ") + FormatIpv4(ip);
  }
  // A search cut short by an interrupt says nothing of the clocks it missed.
  if (!silent.empty() && !Interrupted()) {
    return BadInput{"unknown address: no clock answers at " + silent + "; nothing was changed"};
  }
  if (found.empty()) PrintError("no clock answered at " + args_.operands[0]);
  return found;
}

std::variant<std::vector<std::uint32_t>, int> CliRun::TargetClocks() {
  auto resolved = ResolveTargets(targets_);
  if (auto* bad = std::get_if<BadInput>(&resolved)) return Fail(*bad);
  auto& ips = std::get<std::vector<std::uint32_t>>(resolved);
  if (ips.empty()) return kCliClockFailed;
  return std::move(ips);
}

SiteContext CliRun::Context() const {
  SiteContext context(*link_, names_, env_.codePage);
  context.width = args_.parallel;
  context.transfers = args_.transfers;
  context.stop = stop_.get_token();
  context.tftpTimings = env_.tftpTimings;
  context.tftpTrace = trace_.get();
  return context;
}

void CliRun::OnEveryClock(std::size_t count, const std::function<void(std::size_t)>& job) {
  SiteProgress progress(env_.progress, args_.command, count);
  std::size_t done = 0;
  marindo::OnEveryClock(Context(), count, job, [&](std::size_t) { progress.Done(++done); });
  progress.Close();
}

std::variant<std::vector<std::uint32_t>, int> CliRun::OnEveryTarget(
    const std::function<void(std::size_t, std::uint32_t)>& job) {
  if (!targets_.all) {
    auto targets = TargetClocks();
    if (const auto* ips = std::get_if<std::vector<std::uint32_t>>(&targets)) {
      OnEveryClock(ips->size(), [&](std::size_t i) { job(i, (*ips)[i]); });
    }
    return targets;
  }
  std::vector<std::uint32_t> ips = OnEveryClockFound(job);
  if (ips.empty()) {
    PrintError("no clock answered the search");
    return kCliClockFailed;
  }
  return ips;
}

std::vector<std::uint32_t> CliRun::OnEveryClockFound(const std::function<void(std::size_t, std::uint32_t)>& job) {
  SiteProgress progress(env_.progress, args_.command, 0);
  const FoundClocks found = FindClocks(Context(), {}, job, [&](std::size_t done) { progress.Done(done); });
  progress.Close();
  ReportClocksLeftOut();
  return found.ips;
}

std::variant<CliRun::ReadClocks, int> CliRun::ReadEveryTarget(const std::vector<Section>& sections) {
  Slots<ClockResult> results;
  Slots<Json> clocks;
  auto targets = OnEveryTarget([&](std::size_t i, std::uint32_t ip) {
    ClockRead read = ReadClock(Context(), ip, sections);
    results.At(i).outcome = std::move(read.outcome);
    clocks.At(i) = read.clock.value_or(Json());
  });
  if (const int* status = std::get_if<int>(&targets)) return *status;
  ReadClocks read;
  read.ips = std::move(std::get<std::vector<std::uint32_t>>(targets));
  read.results = results.Take(read.ips.size(), [&](std::size_t i) {
    return NotSentResult(read.ips[i], StartResult(read.ips[i]).outcome.serial, {});
  });
  read.clocks = clocks.Take(read.ips.size(), [](std::size_t) { return Json(); });
  return read;
}

int CliRun::Report(const std::vector<ClockResult>& results, const std::string& resultHeading) {
  if (args_.json) {
    Json report = Json::array();
    for (const ClockResult& result : results) {
      const ClockOutcome& outcome = result.outcome;
      Json line = ResultLine(outcome);
      // A step of its own goes under the heading by name; the one result
      // of a command without steps (an upgrade, a download) is "result",
      // with its status beside it.
      Json parts = Json::object();
      for (const Step& step : outcome.steps) {
        if (step.section) {
          parts[std::string(SectionName(*step.section))] = StepJson(step, outcome.ip);
        } else {
          line["result"] = OutcomeText(step, outcome.ip);
          line["status"] = std::string(StatusName(step.status));
        }
      }
      if (!parts.empty()) line[resultHeading] = parts;
      report.push_back(line);
    }
    env_.out << JsonDocument(Json{{"results", report}}) << "\n";
  } else {
    TextTable table({"ADDRESS", "SERIAL", "RESULT"});
    for (const ClockResult& result : results) {
      table.AddRow({FormatIpv4(result.outcome.ip), result.outcome.serial, StepsLine(result.outcome)});
    }
    env_.out << table.Render();
  }
  return StatusOf(results);
}

// Every changed field on a line of its own, so that a site's plan can be
// read and grepped clock by clock.
int CliRun::ReportPlan(const std::vector<ClockResult>& results) {
  const auto planOf = [](const ClockResult& result, const std::string& section) -> const PlannedSection* {
    const auto found = std::ranges::find(result.plan, section, &PlannedSection::section);
    return found == result.plan.end() ? nullptr : &*found;
  };
  if (args_.json) {
    Json report = Json::array();
    for (const ClockResult& result : results) {
      const ClockOutcome& outcome = result.outcome;
      Json line = ResultLine(outcome);
      Json sections = Json::object();
      for (const Step& step : outcome.steps) {
        if (!step.section) {
          line["result"] = OutcomeText(step, outcome.ip);
          line["status"] = std::string(StatusName(step.status));
          continue;
        }
        const std::string part(SectionName(*step.section));
        Json section = Json{{"status", std::string(StatusName(step.status))}};
        const PlannedSection* planned = planOf(result, part);
        if (planned == nullptr) {
          section["result"] = OutcomeText(step, outcome.ip);
          sections[part] = std::move(section);
          continue;
        }
        Json changes = Json::array();
        for (const FieldChange& change : planned->changes) {
          Json item;
          item["field"] = change.field;
          if (change.before) item["old"] = *change.before;
          if (change.after) item["new"] = *change.after;
          changes.push_back(std::move(item));
        }
        section["changes"] = std::move(changes);
        section["frame"] = planned->frame;
        sections[part] = std::move(section);
      }
      if (!sections.empty()) line["sections"] = std::move(sections);
      report.push_back(std::move(line));
    }
    env_.out << JsonDocument(Json{{"plan", report}}) << "\n";
    return StatusOf(results);
  }
  TextTable table({"ADDRESS", "SERIAL", "PLAN"});
  for (const ClockResult& result : results) {
    const ClockOutcome& outcome = result.outcome;
    const auto row = [&](std::string text) { table.AddRow({FormatIpv4(outcome.ip), outcome.serial, std::move(text)}); };
    for (const Step& step : outcome.steps) {
      const std::string text = OutcomeText(step, outcome.ip);
      if (!step.section) {
        row(text);
        continue;
      }
      const std::string part(SectionName(*step.section));
      const PlannedSection* planned = planOf(result, part);
      if (planned == nullptr || planned->changes.empty()) {
        row(part + ": " + text);
        continue;
      }
      for (const FieldChange& change : planned->changes) row(FieldChangeText(change));
    }
  }
  env_.out << table.Render();
  return StatusOf(results);
}

int CliRun::Search() {
  std::vector<std::uint32_t> found;
  if (targets_.all) {
    found = FindClocks(Context(), {}).ips;
    ReportClocksLeftOut();
  } else if (args_.unicast) {
    if (SectionWriter(*link_, env_.codePage).SearchOne(targets_.addresses.front())) found = targets_.addresses;
  } else {
    found = link_->Sweep(targets_.addresses, args_.rate);
  }
  // Both listings in address order, whatever order the clocks answered in.
  std::ranges::sort(found);
  const std::int64_t now = env_.now();
  if (args_.json) {
    Json clocks = Json::array();
    for (std::uint32_t ip : found) {
      const ClockRecord record = *link_->Snapshot(ip);
      Json identity = IdentityJson(record, names_, env_.codePage);
      // Scripts compare numbers: seconds since the last synchronisation, null
      // for a clock that never synchronised.
      identity["lastSyncAgeSeconds"] =
          record.lastSyncTime == 0 ? Json(nullptr) : Json(now - static_cast<std::int64_t>(record.lastSyncTime));
      clocks.push_back(identity);
    }
    env_.out << JsonDocument(Json{{"clocks", clocks}}) << "\n";
  } else {
    TextTable table({"ADDRESS", "SERIAL", "FIRMWARE", "MAC", "NAME", "MODEL", "LAST SYNC", "AGE"});
    for (std::uint32_t ip : found) {
      const ClockRecord record = *link_->Snapshot(ip);
      const Json identity = IdentityJson(record, names_, env_.codePage);
      table.AddRow({identity["address"], identity["serial"], identity["firmware"], identity["mac"],
                    Cell(identity["name"]), identity["model"], Cell(identity["lastSync"]),
                    AgeText(now, record.lastSyncTime)});
    }
    env_.out << table.Render();
    env_.out << found.size() << (found.size() == 1 ? " clock" : " clocks") << " found\n";
  }
  if (args_.unicast && found.empty()) {
    PrintError(NoResponseMessage(targets_.addresses.front()));
    return kCliClockFailed;
  }
  std::string silent;
  for (std::uint32_t ip : targets_.required) {
    if (std::ranges::find(found, ip) == found.end() && !args_.unicast) {
      silent += (silent.empty() ? "" : ", ") + FormatIpv4(ip);
    }
  }
  if (!silent.empty()) {
    PrintError("no clock answers at " + silent);
    return kCliClockFailed;
  }
  return kCliDone;
}

int CliRun::Show() {
  std::vector<Section> sections(kAllSections.begin(), kAllSections.end());
  if (showSection_) sections = {*showSection_};
  auto read = ReadEveryTarget(sections);
  if (const int* status = std::get_if<int>(&read)) return *status;
  auto& [ips, results, shown] = std::get<ReadClocks>(read);
  Json clocks = Json::array();
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const std::uint32_t ip = ips[i];
    Json& clock = shown[i];
    if (!clock.is_object()) continue;  // no job read it
    if (args_.json) {
      clocks.push_back(std::move(clock));
      continue;
    }
    env_.out << ClockHeading(clock) << "\n";
    for (Section section : sections) {
      const std::string name(SectionName(section));
      env_.out << "[" << name << "]\n";
      if (clock.contains(name)) {
        env_.out << SectionText(section, clock[name]);
      } else {
        env_.out << NoResponseMessage(ip) << "\n";
      }
    }
    env_.out << "\n";
  }
  if (args_.json) env_.out << JsonDocument(Json{{"clocks", clocks}}) << "\n";
  return StatusOf(results);
}

ClockResult CliRun::WriteSections(const WriteTarget& target) {
  ClockResult result;
  result.outcome = WriteClock(Context(), target, args_.dryRun ? &result.plan : nullptr);
  return result;
}

int CliRun::Apply() {
  Slots<ClockResult> results;
  const auto targets = OnEveryTarget([&](std::size_t i, std::uint32_t ip) {
    WriteTarget target;
    target.ip = ip;
    target.checked = &checked_;
    results.At(i) = WriteSections(target);
  });
  if (const int* status = std::get_if<int>(&targets)) return *status;
  const auto& ips = std::get<std::vector<std::uint32_t>>(targets);
  return Finish(results.Take(ips.size(), [&](std::size_t i) {
    return NotSentResult(ips[i], StartResult(ips[i]).outcome.serial, WritableSectionsIn(settings_));
  }));
}

int CliRun::Backup() {
  auto read = ReadEveryTarget({kAllSections.begin(), kAllSections.end()});
  if (const int* status = std::get_if<int>(&read)) return *status;
  auto& [ips, results, saved] = std::get<ReadClocks>(read);
  Json clocks = Json::array();
  TextTable table({"ADDRESS", "SERIAL", "RESULT"});
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const ClockResult& result = results[i];
    // A clock no job read holds nothing to save, not even who it is.
    if (saved[i].is_object()) clocks.push_back(std::move(saved[i]));
    table.AddRow({FormatIpv4(ips[i]), result.outcome.serial,
                  result.outcome.Ok() ? OutcomeText(ClockStep(Status::Saved), ips[i]) : StepsLine(result.outcome)});
  }
  if (Interrupted()) {
    // A part of the site would later pass for the whole of it.
    env_.err << table.Render();
    PrintError("interrupted: no site file was printed");
    return kCliClockFailed;
  }
  env_.out << JsonDocument(SiteDocument(std::move(clocks))) << "\n";
  env_.err << table.Render();
  return StatusOf(results);
}

std::optional<BadInput> CliRun::ChooseSavedClocks() {
  for (const Json& clock : settings_["clocks"]) {
    const bool named = !args_.clock || clock.value("serial", "") == *args_.clock ||
                       NormalMac(*args_.clock) == NormalMac(clock.value("mac", ""));
    if (named) savedClocks_.push_back(&clock);
  }
  if (args_.clock && savedClocks_.size() != 1) {
    return BadInput{"--clock " + *args_.clock + " names " + std::to_string(savedClocks_.size()) +
                    " saved clocks; it must name one"};
  }
  if (restoreTo_ && savedClocks_.size() != 1) {
    return BadInput{"the file holds " + std::to_string(savedClocks_.size()) +
                    " clocks; name the one for --to with --clock SERIAL|MAC"};
  }
  return std::nullopt;
}

std::optional<std::uint32_t> CliRun::FindUnheardClock(const Json& saved) {
  const auto address = ParseClockAddress(saved.value("address", ""), env_.loopbackClocks);
  const auto* ip = std::get_if<std::uint32_t>(&address);
  if (ip == nullptr || !SectionWriter(*link_, env_.codePage).SearchOne(*ip)) return std::nullopt;
  const std::optional<ClockRecord> record = link_->Snapshot(*ip);
  if (!record || !IsSavedClock(saved, *record, env_.codePage)) return std::nullopt;
  return *ip;
}

ClockResult CliRun::SavedClockResult(const Json& saved, Step step) {
  ClockResult result;
  result.outcome.serial = saved.value("serial", "");
  const auto address = ParseClockAddress(saved.value("address", ""), env_.loopbackClocks);
  if (const auto* ip = std::get_if<std::uint32_t>(&address)) result.outcome.ip = *ip;
  result.outcome.Add(std::move(step));
  return result;
}

ClockResult CliRun::MissingClock(const Json& saved) {
  return SavedClockResult(saved, ClockStep(Status::Missing, "no clock with serial " + saved.value("serial", "") +
                                                                " and MAC " + saved.value("mac", "") + " answers"));
}

// A clock saved in part (it went silent during its backup) gets what was
// saved, and its result names what was not: it is not restored whole.
ClockResult CliRun::RestoreClock(std::uint32_t ip, const Json& saved) {
  const CheckedClock checked = CheckClock(saved);
  WriteTarget target;
  target.ip = ip;
  target.checked = &checked;
  target.notSaved = SectionsNotSaved(saved);
  return WriteSections(target);
}

std::vector<ClockRecord> CliRun::FindEveryClock() {
  const FoundClocks found = FindClocks(Context(), {});
  ReportClocksLeftOut();
  std::vector<ClockRecord> records;
  for (std::uint32_t ip : found.ips) {
    if (std::optional<ClockRecord> record = link_->Snapshot(ip)) records.push_back(std::move(*record));
  }
  return records;
}

int CliRun::Restore() {
  if (restoreTo_) {
    const Json& saved = *savedClocks_.front();
    if (WritableSectionsIn(saved).empty()) return Finish({SavedClockResult(saved, ClockStep(Status::NothingSaved))});
    if (!SectionWriter(*link_, env_.codePage).SearchOne(*restoreTo_)) {
      return Fail(
          BadInput{"unknown address: no clock answers at " + FormatIpv4(*restoreTo_) + "; nothing was changed"});
    }
    return Finish({RestoreClock(*restoreTo_, saved)});
  }
  // The whole search comes first: when two clocks answer as one saved clock,
  // both must be known before anything is written to either.
  const std::vector<SavedClockMatch> matches = MatchSavedClocks(savedClocks_, FindEveryClock(), env_.codePage);
  std::vector<ClockResult> results(savedClocks_.size());
  std::vector<char> ran(savedClocks_.size(), 0);
  OnEveryClock(savedClocks_.size(), [&](std::size_t i) {
    // Nothing goes out after an interrupt, not even the search for a clock
    // the broadcast did not find.
    if (Interrupted()) return;
    ran[i] = 1;
    const Json& saved = *savedClocks_[i];
    if (std::optional<Step> refusal = RestoreRefusal(saved, matches[i])) {
      results[i] = SavedClockResult(saved, std::move(*refusal));
      return;
    }
    // A clock on another subnet does not hear the broadcast; it is tried
    // where it was.
    const std::optional<std::uint32_t> ip = matches[i].ip ? matches[i].ip : FindUnheardClock(saved);
    results[i] = ip ? RestoreClock(*ip, saved) : MissingClock(saved);
  });
  for (std::size_t i = 0; i < savedClocks_.size(); ++i) {
    if (ran[i] != 0) continue;
    const Json& saved = *savedClocks_[i];
    const std::vector<Section> sections = WritableSectionsIn(saved);
    results[i] = sections.empty() ? SavedClockResult(saved, ClockStep(Status::NothingSaved))
                                  : NotSentResult(matches[i].ip.value_or(SavedClockResult(saved, {}).outcome.ip),
                                                  saved.value("serial", ""), sections);
  }
  return Finish(results);
}

ProgressCallback CliRun::CountDone(SiteProgress& progress) {
  return [&progress, done = std::make_shared<std::atomic<std::size_t>>(0)](const Progress& told) {
    if (told.phase == Phase::Done) progress.Done(++*done);
  };
}

int CliRun::Upgrade() {
  const auto targets = TargetClocks();
  if (const int* status = std::get_if<int>(&targets)) return *status;
  const auto& ips = std::get<std::vector<std::uint32_t>>(targets);
  const std::string& path = args_.operands[1];
  std::vector<FirmwareTarget> clocks;
  clocks.reserve(ips.size());
  for (std::uint32_t ip : ips) clocks.push_back({ip, link_->Snapshot(ip).value_or(ClockRecord{}).newPlatform});
  if (const std::optional<UpgradeRefusal> refusal = RefuseFirmware(clocks, path, env_.codePage)) {
    return Fail(BadInput{FormatIpv4(refusal->ip) + ": " + refusal->message});
  }
  // One clock's upload draws its bar; several draw the count of clocks done.
  SiteProgress count(env_.progress, args_.command, ips.size());
  TerminalProgress bar(env_.progress, ips.size() == 1 ? FormatIpv4(ips.front()) : std::string());
  QuietProgress quiet;
  UploadProgress& uploads = ips.size() == 1 ? static_cast<UploadProgress&>(bar) : quiet;
  std::vector<ClockResult> results;
  for (ClockOutcome& outcome : UpgradeSite(Context(), ips, path, CountDone(count), &uploads)) {
    results.push_back({std::move(outcome), {}});
  }
  bar.Close();
  count.Close();
  return Report(results, "upgrade");
}

int CliRun::Log() {
  const auto targets = TargetClocks();
  if (const int* status = std::get_if<int>(&targets)) return *status;
  const auto& ips = std::get<std::vector<std::uint32_t>>(targets);
  const std::string& folder = args_.operands[1];
  const std::string name = args_.operands.size() > 2 ? args_.operands[2] : kLogDefaultName;
  SiteProgress count(env_.progress, args_.command, ips.size());
  std::vector<ClockResult> results;
  for (ClockOutcome& outcome : DownloadLogs(Context(), ips, folder, name, CountDone(count))) {
    results.push_back({std::move(outcome), {}});
  }
  count.Close();
  return Report(results, "log");
}

std::variant<ExporterOptions, BadInput> CliRun::ServeOptions() {
  ExporterConfig config;
  if (args_.config) {
    auto read = ReadExporterConfig(*args_.config, env_.loopbackClocks);
    if (auto* problem = std::get_if<std::string>(&read)) return BadInput{*problem};
    config = std::move(std::get<ExporterConfig>(read));
  }
  ExporterOptions options;
  // The config file's own values were checked as it was read.
  auto listen = ParseListenAddress(args_.listen.value_or(config.listen.value_or(std::string(kDefaultListen))));
  if (auto* problem = std::get_if<std::string>(&listen)) return BadInput{"--listen: " + *problem};
  options.listen = std::get<ListenAddress>(listen);
  options.interval = std::chrono::seconds(args_.interval.value_or(config.interval.value_or(kDefaultInterval)));
  options.forgetAfter = args_.forgetAfter.value_or(config.forgetAfter.value_or(kDefaultForgetAfter));
  const std::optional<long> maxClocks = args_.maxClocks ? args_.maxClocks : config.maxClocks;
  options.maxClocks = maxClocks ? static_cast<std::size_t>(*maxClocks) : kDefaultRosterClocks;
  const std::string targets = args_.operands.empty() ? config.targets.value_or("") : args_.operands[0];
  if (!targets.empty()) {
    auto parsed = ParseTargets(targets, env_.loopbackClocks);
    if (auto* problem = std::get_if<std::string>(&parsed)) return BadInput{*problem};
    if (!std::get<Targets>(parsed).all) options.sweep = std::move(std::get<Targets>(parsed).addresses);
  }
  options.parallel = args_.parallel;
  options.rate = args_.rate;
  return options;
}

int CliRun::Schema() {
  const std::string what = args_.operands.empty() ? "apply" : args_.operands[0];
  if (what != "apply" && what != "site")
    return Fail(BadInput{"schema: give \"apply\" or \"site\", not \"" + what + "\""});
  env_.out << SettingsFileSchema(what == "site" ? SchemaOf::Site : SchemaOf::Apply).dump(2) << "\n";
  return kCliDone;
}

int CliRun::Serve() {
  // Before any thread starts, so that every thread leaves the signals to the
  // wait below.
  std::optional<TerminationSignals> signals;
  if (!env_.waitForStop) signals.emplace();
  const auto failed = [this](const std::string& message) {
    PrintError(message);
    env_.err << "Try '" << kProgram << " serve --help'.\n";
    return kCliBadInput;
  };
  auto options = ServeOptions();
  if (const auto* bad = std::get_if<BadInput>(&options)) return failed(bad->message);
  // Both ports are bound before the first datagram leaves.
  LinkTimings timings = env_.linkTimings;
  timings.maxClocks = std::get<ExporterOptions>(options).maxClocks;
  ClockLink link(Services(), timings);
  if (!link.Bound()) return failed(kPortUnusable);
  Exporter exporter(link, names_, env_.codePage, std::move(std::get<ExporterOptions>(options)), env_.now, env_.err);
  if (std::optional<std::string> problem = exporter.Listen()) return failed(*problem);
  exporter.Start();
  if (signals) {
    signals->Wait();
  } else {
    env_.waitForStop();
  }
  exporter.Stop();
  return kCliDone;
}

// Output that did not reach its file is a failure whatever the clocks did:
// a backup printed into a full disk must not look like a saved site.
int FinishOutput(CliEnvironment& env, int status) {
  env.out.flush();
  if (env.out) return status;
  env.err << kProgram << ": the output could not be written in full (a full disk, or a closed pipe)\n";
  return status == kCliDone ? kCliClockFailed : status;
}

}  // namespace

SignalInterrupts::~SignalInterrupts() { Stop(); }

void SignalInterrupts::Start(std::function<void(int signal)> interrupted) {
  watch_ = std::make_unique<SignalWatch>([this, interrupted = std::move(interrupted)](int signal) {
    if (++received_ == 1) {
      interrupted(signal);
      return;
    }
    err_ << kProgram << ": interrupted again: ending at once; exchanges under way were cut off" << std::endl;
    std::_Exit(128 + signal);
  });
}

void SignalInterrupts::Stop() { watch_.reset(); }

int RunCli(std::span<const std::string> args, CliEnvironment& env) {
  auto parsed = ParseCliArgs(args);
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    env.err << kProgram << ": " << *problem << "\n"
            << "Try '" << kProgram << " --help'.\n";
    return kCliBadInput;
  }
  const CliArgs& cliArgs = std::get<CliArgs>(parsed);
  if (cliArgs.help || cliArgs.command.empty()) {
    env.out << UsageText(cliArgs.command);
    return FinishOutput(env, kCliDone);
  }
  CliRun run(cliArgs, env);
  const int status = run.Run();
  return FinishOutput(env, status);
}

}  // namespace marindo
