// The site operations on a mixed site of scripted clocks over the link's
// fake socket: one that applies, one that refuses, one that is silent. Every operation gives each clock the
// status its answers call for, and a stop asked before an operation lets no
// exchange start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LinkFakes.h"
#include "ScriptedClock.h"
#include "site/SiteOperations.h"

namespace marindo {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedClock;

constexpr std::uint32_t kApplies = 0x7F000002;
constexpr std::uint32_t kRefuses = 0x7F000003;
constexpr std::uint32_t kSilent = 0x7F000004;  // nobody there

const Json kText = Json::parse(R"({"text": {"text": "BYE"}})");

class SiteOperationsTest : public ::testing::Test {
 protected:
  SiteOperationsTest() { refuses_.textVerdict = 0; }

  SiteContext Context(std::stop_token stop = {}) {
    SiteContext context(link_, lan_.Names(), CodePage::Cp1252);
    context.width = 3;
    context.stop = std::move(stop);
    return context;
  }

  std::vector<WriteTarget> Targets() {
    std::vector<WriteTarget> targets;
    for (std::uint32_t ip : kSite) {
      WriteTarget target;
      target.ip = ip;
      target.checked = &checked_;
      targets.push_back(target);
    }
    return targets;
  }

  std::size_t Received() const { return applies_.Codes().size() + refuses_.Codes().size(); }

  static constexpr std::array<std::uint32_t, 3> kSite{kApplies, kRefuses, kSilent};

  ScriptedClock applies_;
  ScriptedClock refuses_;
  // Nobody answers at the silent one.
  testing::ScriptedLan lan_{{{kApplies, &applies_}, {kRefuses, &refuses_}}, "marindo-site-operations-test-none.ini"};
  ClockLink link_{lan_.Services(), testing::ScriptedLan::Timings()};
  const CheckedClock checked_ = CheckClock(kText);
};

std::vector<Status> StatusesOf(const ClockOutcome& outcome) {
  std::vector<Status> statuses;
  for (const Step& step : outcome.steps) statuses.push_back(step.status);
  return statuses;
}

// One table: what each operation makes of each kind of clock, and whether
// the front ends count it as done (exit status 0, a good colour).
TEST_F(SiteOperationsTest, EachOperationGivesEachClockItsStatus) {
  const SiteContext context = Context();
  const std::vector<ClockOutcome> written = WriteSite(context, Targets(), {});
  const std::vector<ClockPlan> planned = PlanSite(context, Targets(), {});
  std::vector<ClockOutcome> read;
  for (std::uint32_t ip : kSite) read.push_back(ReadClock(context, ip, {Section::Text}).outcome);

  struct Row {
    const char* operation;
    const std::vector<ClockOutcome>* outcomes;
    std::array<Status, 3> statuses;  // applies, refuses, silent
  };
  std::vector<ClockOutcome> plans;
  for (const ClockPlan& plan : planned) plans.push_back(plan.outcome);
  const Row rows[] = {
      {"write", &written, {Status::Applied, Status::Refused, Status::Silent}},
      // The scripted clocks keep showing their own text.
      {"plan", &plans, {Status::Planned, Status::Planned, Status::Silent}},
      {"read", &read, {Status::Read, Status::Read, Status::Silent}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation);
    ASSERT_EQ(row.outcomes->size(), kSite.size());
    for (std::size_t i = 0; i < kSite.size(); ++i) {
      const ClockOutcome& outcome = (*row.outcomes)[i];
      EXPECT_EQ(outcome.ip, kSite[i]);
      EXPECT_EQ(StatusesOf(outcome), std::vector<Status>{row.statuses[i]}) << OutcomeLine(outcome);
      EXPECT_EQ(outcome.Ok(), StatusOk(row.statuses[i]));
    }
  }
  EXPECT_EQ(OutcomeLine(written[2]), "No response from 127.0.0.4!");
}

// A stop asked before the operation: no clock hears anything, and each
// outcome says what was not done.
TEST_F(SiteOperationsTest, AStopAskedFirstLetsNoExchangeStart) {
  // The clocks are known first, so that nothing but the stop keeps the
  // operations from sending.
  for (std::uint32_t ip : {kApplies, kRefuses}) ASSERT_TRUE(SectionWriter(link_, CodePage::Cp1252).SearchOne(ip));
  const std::size_t before = Received();
  std::stop_source stop;
  stop.request_stop();
  const SiteContext context = Context(stop.get_token());
  const std::vector<std::uint32_t> ips(kSite.begin(), kSite.end());

  struct Row {
    const char* operation;
    std::vector<ClockOutcome> outcomes;
    Status status;
  };
  std::vector<ClockOutcome> read;
  for (std::uint32_t ip : kSite) read.push_back(ReadClock(context, ip, {Section::Text}).outcome);
  std::vector<ClockOutcome> plans;
  for (ClockPlan& plan : PlanSite(context, Targets(), {})) plans.push_back(std::move(plan.outcome));
  const Row rows[] = {
      {"write", WriteSite(context, Targets(), {}), Status::NotSent},
      {"plan", plans, Status::NotSent},
      {"read", read, Status::NotSent},
      {"backup", BackUpSite(context, ips, {}).outcomes, Status::NotRead},
      {"upgrade", UpgradeSite(context, ips, "/nonexistent/firmware.bin", {}), Status::NotSent},
      // The scripted clocks are old-platform ones, which keep no log: that
      // needs no exchange to tell.
      {"log", DownloadLogs(context, ips, std::filesystem::temp_directory_path().string(), "log", {}),
       Status::Unsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation);
    for (const ClockOutcome& outcome : row.outcomes) {
      ASSERT_FALSE(outcome.steps.empty());
      for (const Step& step : outcome.steps) EXPECT_EQ(step.status, row.status) << OutcomeLine(outcome);
      EXPECT_FALSE(outcome.Ok());
    }
  }
  FindRequest sweep;
  sweep.broadcast = false;
  sweep.sweep = ips;
  sweep.rate = 1000;
  const FoundClocks found = FindClocks(context, sweep);
  EXPECT_FALSE(found.complete);
  EXPECT_EQ(Received(), before) << "an exchange started after the stop";
}

// Progress comes through one callback: each clock's phase, then its outcome.
TEST_F(SiteOperationsTest, ProgressTellsEachClocksPhaseThenItsOutcome) {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, Phase>> told;
  const std::vector<ClockOutcome> written = WriteSite(Context(), Targets(), [&](const Progress& progress) {
    const std::lock_guard lock(mutex);
    told.emplace_back(progress.target, progress.phase);
    if (progress.phase == Phase::Done) {
      EXPECT_NE(progress.outcome, nullptr);
    }
  });
  for (std::size_t target = 0; target < kSite.size(); ++target) {
    std::vector<Phase> phases;
    for (const auto& [which, phase] : told) {
      if (which == target) phases.push_back(phase);
    }
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::Writing, Phase::Done})) << target;
  }
}

}  // namespace
}  // namespace marindo
