// Sections written to scripted clocks over the link's fake socket: what each
// clock answered, the display settings judged by what the clock reports
// afterwards, and the sections that are never sent once the clock went
// silent or a stop came. A silent clock's waits take no time there.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "LinkFakes.h"
#include "ScriptedClock.h"
#include "link/CommandCodes.h"
#include "link/SiteEngine.h"
#include "settings/ModifyMessages.h"
#include "site/SectionWriter.h"

namespace marindo {
namespace {

using testing::ScriptedClock;
using namespace std::chrono_literals;

constexpr std::uint32_t kClock = 0x7F000002;
constexpr std::uint32_t kOtherClock = 0x7F000003;

const Json kNewText = Json::parse(R"({"text": "BYE"})");
const Json kNewDisplay = Json::parse(R"({"countdownStart": {"hour": 7}, "radio": {"on": true}})");

class SectionWriterTest : public ::testing::Test {
 protected:
  // The writer over a link that has heard the clock's search reply, as the
  // front ends' writers are.
  SectionWriter& Writer() {
    EXPECT_TRUE(writer_.SearchOne(kClock));
    return writer_;
  }

  ScriptedClock clock_;
  ScriptedClock other_;
  testing::ScriptedLan lan_{{{kClock, &clock_}, {kOtherClock, &other_}}, "marindo-section-writer-test-none.ini"};
  ClockLink link_{lan_.Services(), testing::ScriptedLan::Timings()};
  SectionWriter writer_{link_, CodePage::Cp1252};
};

TEST_F(SectionWriterTest, TheClocksVerdictIsTheOutcome) {
  struct Case {
    int verdict;
    Status status;
  };
  const Case cases[] = {
      {1, Status::Applied},
      {0, Status::Refused},
      {ScriptedClock::kSilent, Status::Silent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    clock_.textVerdict = c.verdict;
    const Step outcome = Writer().Write(kClock, Section::Text, kNewText);
    EXPECT_EQ(outcome.section, Section::Text);
    EXPECT_EQ(outcome.status, c.status);
  }
}

// The display modify's answer says nothing; the settings the clock reports
// afterwards, read back by search and query, say whether it took them.
TEST_F(SectionWriterTest, TheDisplaySettingsAreJudgedByWhatTheClockReportsAfterwards) {
  // The refusal first: a clock that already shows the new values would pass.
  for (const bool applies : {false, true}) {
    SCOPED_TRACE(applies);
    clock_.appliesDisplay = applies;
    const std::size_t before = clock_.Codes().size();
    const Step outcome = Writer().Write(kClock, Section::Display, kNewDisplay);
    EXPECT_EQ(outcome.status, applies ? Status::Applied : Status::Refused);
    std::vector<std::uint8_t> codes = clock_.Codes();
    codes.erase(codes.begin(), codes.begin() + static_cast<long>(before));
    EXPECT_EQ(codes, (std::vector<std::uint8_t>{code::kSearch, code::kQueryDisplay, code::kModifyDisplay, code::kSearch,
                                                code::kQueryDisplay}));
  }
}

// Once the stop is asked for, the section under way ends and no further one
// starts: nothing of them reaches the clock.
TEST_F(SectionWriterTest, AStopLeavesTheRestNotSent) {
  const Json clock = {{"display", kNewDisplay}, {"text", kNewText}, {"basic", {{"brightness", "Dim"}}}};
  // The stop comes while the display settings are being written: they end
  // as they would, and nothing after them goes.
  const std::vector<Step> outcomes =
      Writer().WriteAll(kClock, clock, nullptr, [this] { return clock_.Received(code::kModifyDisplay); });
  ASSERT_EQ(outcomes.size(), 3U);
  EXPECT_EQ(outcomes[0].section, Section::Display);
  EXPECT_EQ(outcomes[0].status, Status::Applied);
  for (std::size_t i : {1U, 2U}) EXPECT_EQ(outcomes[i].status, Status::NotSent);
  EXPECT_EQ(outcomes[1].section, Section::Text);
  EXPECT_EQ(outcomes[2].section, Section::Basic);
  for (std::uint8_t code : {code::kQueryText, code::kModifyText, code::kQueryBasic, code::kModifyBasic}) {
    EXPECT_FALSE(clock_.Received(code)) << int{code};
  }
}

// A stop that comes while a section is read: its modify never goes.
TEST_F(SectionWriterTest, AStopDuringTheReadSendsNoModify) {
  const Json clock = {{"display", kNewDisplay}, {"text", kNewText}};
  const std::vector<Step> outcomes =
      Writer().WriteAll(kClock, clock, nullptr, [this] { return clock_.Received(code::kQueryText); });
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(outcomes[0].status, Status::Applied);
  EXPECT_EQ(outcomes[1].section, Section::Text);
  EXPECT_EQ(outcomes[1].status, Status::NotSent);
  EXPECT_TRUE(clock_.Received(code::kQueryText));
  EXPECT_FALSE(clock_.Received(code::kModifyText));
}

// A clock that let a section go unanswered would cost each further section
// the whole budget again for the same answer.
TEST_F(SectionWriterTest, AfterASilentSectionTheRestAreNotSent) {
  clock_.answersDisplay = false;
  const Json clock = {{"text", kNewText}, {"display", kNewDisplay}};
  const std::vector<Step> outcomes = Writer().WriteAll(kClock, clock);
  ASSERT_EQ(outcomes.size(), 2U);
  EXPECT_EQ(outcomes[0].section, Section::Display) << "written in write order, not the file's";
  EXPECT_EQ(outcomes[1].section, Section::Text);
  for (const Step& outcome : outcomes) EXPECT_EQ(outcome.status, Status::Silent);
  EXPECT_FALSE(clock_.Received(code::kQueryText));
  EXPECT_FALSE(clock_.Received(code::kModifyText));
}

// Each clock's outcome comes from that clock while both are written at once.
TEST_F(SectionWriterTest, ClocksWrittenAtOnceEachGetTheirOwnVerdict) {
  other_.textVerdict = 0;
  const std::array<std::uint32_t, 2> ips{kClock, kOtherClock};
  for (std::uint32_t ip : ips) ASSERT_TRUE(writer_.SearchOne(ip));
  std::array<std::vector<Step>, 2> outcomes;
  const Json clock = {{"text", kNewText}};
  SiteEngine(link_, 2).Run(ips.size(), [&](std::size_t i) { outcomes[i] = writer_.WriteAll(ips[i], clock); });
  ASSERT_EQ(outcomes[0].size(), 1U);
  ASSERT_EQ(outcomes[1].size(), 1U);
  EXPECT_EQ(outcomes[0][0].status, Status::Applied);
  EXPECT_EQ(outcomes[1][0].status, Status::Refused);
}

}  // namespace
}  // namespace marindo
