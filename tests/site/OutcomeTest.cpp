// How a clock's steps sum up: whether it went well, its one result line,
// the words for each status, and when a planned clock is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "site/Outcome.h"
#include "site/SiteOperations.h"

namespace marindo {
namespace {

constexpr std::uint32_t kClock = 0x0A000007;

ClockOutcome OutcomeOf(std::vector<Step> steps) {
  ClockOutcome outcome;
  outcome.ip = kClock;
  outcome.steps = std::move(steps);
  return outcome;
}

TEST(OutcomeTest, OneResultLinePerClockAndOkOnlyWhenEveryStepIs) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string line;      // what the site view shows
    std::string stepLine;  // what the command line shows
    bool ok;
  };
  const std::vector<Case> cases{
      {"one section", {SectionStep(Section::Ntp, Status::Applied)}, "Modify success!", "ntp: Modify success!", true},
      {"every section alike",
       {SectionStep(Section::Ntp, Status::Applied), SectionStep(Section::Basic, Status::Applied)},
       "Modify success!",
       "ntp: Modify success!; basic: Modify success!",
       true},
      {"silent throughout",
       {SectionStep(Section::Ntp, Status::Silent), SectionStep(Section::Text, Status::Silent)},
       "No response from 10.0.0.7!",
       "ntp: No response from 10.0.0.7!; text: No response from 10.0.0.7!",
       false},
      {"one section refused",
       {SectionStep(Section::Ntp, Status::Applied), SectionStep(Section::Display, Status::Refused)},
       "ntp: Modify success!; display: Modify failed!",
       "ntp: Modify success!; display: Modify failed!",
       false},
      {"stopped half way",
       {SectionStep(Section::Ntp, Status::Applied), SectionStep(Section::Bells, Status::NotSent)},
       "ntp: Modify success!; bells: not sent",
       "ntp: Modify success!; bells: not sent",
       false},
      {"the file's values refused",
       {SectionStep(Section::Ntp, Status::Invalid, "ntp.servers[0]: not an address")},
       "ntp.servers[0]: not an address",
       "ntp: ntp.servers[0]: not an address",
       false},
      {"upgraded", {ClockStep(Status::Transferred)}, "Upgrade success", "Upgrade success", true},
      {"a log that could not be written",
       {ClockStep(Status::TransferFailed, "cannot write the file")},
       "cannot write the file",
       "cannot write the file",
       false},
      {"restored without sections", {ClockStep(Status::NothingSaved)}, kNothingSaved, kNothingSaved, false},
      {"nothing to do", {}, "", "", false},
  };
  for (const Case& c : cases) {
    const ClockOutcome outcome = OutcomeOf(c.steps);
    EXPECT_EQ(OutcomeLine(outcome), c.line) << c.what;
    EXPECT_EQ(StepsLine(outcome), c.stepLine) << c.what;
    EXPECT_EQ(outcome.Ok(), c.ok) << c.what;
  }
}

TEST(OutcomeTest, PlansCountTheirChanges) {
  Step planned = SectionStep(Section::Ntp, Status::Planned);
  planned.changes = 1;
  EXPECT_EQ(OutcomeText(planned, kClock), "1 change");
  planned.changes = 3;
  EXPECT_EQ(OutcomeText(planned, kClock), "3 changes");
  EXPECT_EQ(OutcomeText(SectionStep(Section::Ntp, Status::Unchanged), kClock), "no change");
  EXPECT_TRUE(StatusOk(Status::Planned));
  EXPECT_TRUE(StatusOk(Status::Unchanged));
}

// Scripts read the names: each status has its own, in the README's words.
TEST(OutcomeTest, EveryStatusHasItsOwnName) {
  const std::vector<std::pair<Status, std::string>> names{
      {Status::Applied, "applied"},
      {Status::Refused, "refused"},
      {Status::Silent, "silent"},
      {Status::Unchanged, "unchanged"},
      {Status::Planned, "planned"},
      {Status::NotSent, "not-sent"},
      {Status::NotRead, "not-read"},
      {Status::Invalid, "invalid"},
      {Status::NotSaved, "not-saved"},
      {Status::NothingSaved, "nothing-saved"},
      {Status::NotInFile, "not-in-file"},
      {Status::Ambiguous, "ambiguous"},
      {Status::Missing, "missing"},
      {Status::Read, "read"},
      {Status::Saved, "saved"},
      {Status::Transferred, "transferred"},
      {Status::TransferFailed, "transfer-failed"},
      {Status::Unsupported, "unsupported"},
  };
  for (const auto& [status, name] : names) EXPECT_EQ(StatusName(status), name);
}

TEST(ClockPlanTest, OnlyAClockReadWholeWithAChangeIsWritten) {
  const FieldChange change{"ntp.servers[0]", Json("0.0.0.0"), Json("10.0.0.1")};
  Step oneChange = SectionStep(Section::Ntp, Status::Planned);
  oneChange.changes = 1;
  const ClockPlan changing{OutcomeOf({oneChange}), {{"ntp", {change}, "07"}}};
  EXPECT_TRUE(changing.Writable());
  EXPECT_TRUE(changing.Changes());

  const ClockPlan unchanged{OutcomeOf({SectionStep(Section::Ntp, Status::Unchanged)}), {{"ntp", {}, "07"}}};
  EXPECT_TRUE(unchanged.Writable());
  EXPECT_FALSE(unchanged.Changes());

  // A clock whose second section could not be read is left out whole, even
  // though its first would change.
  const ClockPlan halfRead{OutcomeOf({oneChange, SectionStep(Section::Text, Status::Silent)}),
                           {{"ntp", {change}, "07"}}};
  EXPECT_FALSE(halfRead.Writable());

  EXPECT_FALSE(ClockPlan{}.Writable());

  // A saved clock lacking some sections gets the ones it holds; one that
  // holds none has nothing to write.
  const ClockPlan partlySaved{OutcomeOf({oneChange, SectionStep(Section::Text, Status::NotSaved)}),
                              {{"ntp", {change}, "07"}}};
  EXPECT_TRUE(partlySaved.Writable());
  EXPECT_FALSE((ClockPlan{OutcomeOf({SectionStep(Section::Text, Status::NotSaved)}), {}}.Writable()));
  EXPECT_EQ(OutcomeLine(partlySaved.outcome), "ntp: 1 change; text: not saved for this clock");
  EXPECT_FALSE(partlySaved.outcome.Ok());
}

// Restore matching is the same for both front ends: a clock saved without
// sections is never written, and neither is one that several clocks answer as.
TEST(RestoreRefusalTest, NothingSavedOrSeveralClocksAreRefused) {
  const Json whole = Json::parse(R"({"serial": "A1", "mac": "02-00-00-00-00-01", "ntp": {}})");
  const Json bare = Json::parse(R"({"serial": "A1", "mac": "02-00-00-00-00-01"})");
  SavedClockMatch one;
  one.ip = kClock;
  SavedClockMatch several;
  several.refusal = "two clocks";
  EXPECT_EQ(RestoreRefusal(whole, one), std::nullopt);
  EXPECT_EQ(RestoreRefusal(bare, one), ClockStep(Status::NothingSaved));
  EXPECT_EQ(RestoreRefusal(whole, several), ClockStep(Status::Ambiguous, "two clocks"));
}

}  // namespace
}  // namespace marindo
