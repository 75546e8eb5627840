// The site view's preferences in the settings file: the threshold and its
// default for whatever else the file holds, and the ranges, stored only when
// they parse.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "site/SitePreferences.h"
#include "site/Targets.h"

namespace marindo {
namespace {

namespace fs = std::filesystem;

// A clock's name beside the preferences: storing them must leave it alone.
constexpr const char* kNameSection = "[A1B2C3-02-13-0A-D5-00-0B]\nname=Hall clock\n";

// Each test gets a fresh temporary folder. settings_ only names a file inside it, so a test that
// writes nothing starts with no settings file at all.
class SitePreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates the folder and rewrites the trailing XXXXXX of the buffer in place, so
    // pattern then holds the real folder name. A null result fails SetUp and skips the test.
    std::string pattern = (fs::temp_directory_path() / "marindo-site-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    settings_ = folder_ / "Tessaly.ini";
  }
  void TearDown() override {
    // The error_code overload of remove_all cannot throw, so a folder that cannot be removed does
    // not turn a passing test into an error.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void Write(const std::string& text) const {
    // Binary mode with truncation makes the file hold exactly the given bytes, with no line-end
    // translation and nothing left from an earlier Write.
    std::ofstream out(settings_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string Text() const {
    std::ifstream in(settings_, std::ios::binary);
    // Reads the file back byte for byte, so a test can prove that a refused store changed nothing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
  fs::path settings_;
};

TEST_F(SitePreferencesTest, ThresholdIsTheDefaultWithoutAFileOrKey) {
  // First with no file at all, then with a file whose section lacks the key: both give the
  // default.
  EXPECT_EQ(SitePreferences(settings_).SyncThresholdHours(), kDefaultSyncThresholdHours);
  Write(std::string(kNameSection) + "[SiteView]\nRanges=10.0.0.0/24\n");
  EXPECT_EQ(SitePreferences(settings_).SyncThresholdHours(), kDefaultSyncThresholdHours);
}

TEST_F(SitePreferencesTest, StoredThresholdIsReadOnlyWhenItIsAWholeNumberInRange) {
  struct Stored {
    const char* text;
    int hours;
  };
  // Only plain digits, with optional blanks around them, from 1 to kMaxSyncThresholdHours are
  // read. A sign, a fraction, a suffix, zero or an overflow falls back to the default, and the
  // "8760" row pins the top of the range.
  const std::vector<Stored> cases{
      {"1", 1},
      {"36", 36},
      {"8760", kMaxSyncThresholdHours},
      {" 48 ", 48},  // blanks around a value are the file's, not the value's
      {"0048", 48},
      {"", kDefaultSyncThresholdHours},
      {"abc", kDefaultSyncThresholdHours},
      {"12h", kDefaultSyncThresholdHours},
      {"1.5", kDefaultSyncThresholdHours},
      {"+12", kDefaultSyncThresholdHours},
      {"0", kDefaultSyncThresholdHours},
      {"-5", kDefaultSyncThresholdHours},
      {"8761", kDefaultSyncThresholdHours},
      {"99999999999", kDefaultSyncThresholdHours},  // beyond int
      // Longer than any threshold: bad as a whole, not cut to "...0004".
      {"00000000000000048", kDefaultSyncThresholdHours},
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case rewrites the whole file and reads it through a new SitePreferences, so no value
    // carries over between cases.
    Write(std::string("[SiteView]\nSyncThresholdHours=") + c.text + "\n");
    EXPECT_EQ(SitePreferences(settings_).SyncThresholdHours(), c.hours);
  }
}

TEST_F(SitePreferencesTest, MaxClocksIsAWholeNumberInRangeOrTheDefault) {
  EXPECT_EQ(SitePreferences(settings_).MaxClocks(), kDefaultRosterClocks);  // no file
  struct Stored {
    const char* text;  // nullptr: no key
    std::size_t clocks;
  };
  // MaxClocks keeps the same rules with its own range, 1 to kMostRosterClocks. 4294967297 is 2^32
  // + 1, so the parse must reject it at full width rather than accept its low 32 bits.
  const std::vector<Stored> cases{
      {nullptr, kDefaultRosterClocks},
      {"500", 500},
      {"1", 1},
      {"100000", kMostRosterClocks},
      {" 250 ", 250},
      {"", kDefaultRosterClocks},
      {"0", kDefaultRosterClocks},
      {"-5", kDefaultRosterClocks},
      {"100001", kDefaultRosterClocks},
      {"1e4", kDefaultRosterClocks},
      {"5000 clocks", kDefaultRosterClocks},
      {"4294967297", kDefaultRosterClocks},  // 1 if cut to 32 bits
  };
  for (const Stored& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "no key" : c.text);
    // The name section and a threshold key surround MaxClocks, so the key must be found among
    // others.
    Write(std::string(kNameSection) + "[SiteView]\nSyncThresholdHours=12\n" +
          (c.text == nullptr ? std::string() : std::string("MaxClocks=") + c.text + "\n"));
    EXPECT_EQ(SitePreferences(settings_).MaxClocks(), c.clocks);
  }
}

TEST_F(SitePreferencesTest, ThresholdRoundTripsAndOutOfRangeIsRefused) {
  Write(kNameSection);
  // The same object is used across stores, so each check covers both its in-memory value and a
  // fresh instance reading the file.
  SitePreferences preferences(settings_);
  std::string problem;
  ASSERT_TRUE(preferences.StoreSyncThresholdHours(48, &problem)) << problem;
  EXPECT_EQ(preferences.SyncThresholdHours(), 48);
  EXPECT_EQ(SitePreferences(settings_).SyncThresholdHours(), 48);
  ASSERT_TRUE(preferences.StoreSyncThresholdHours(kMaxSyncThresholdHours, &problem)) << problem;
  EXPECT_EQ(preferences.SyncThresholdHours(), kMaxSyncThresholdHours);

  // This snapshot is compared after the refused values: a refusal leaves the file's bytes as they
  // were.
  const std::string before = Text();
  for (const int hours : {0, -1, kMaxSyncThresholdHours + 1}) {
    SCOPED_TRACE(hours);
    problem.clear();
    EXPECT_FALSE(preferences.StoreSyncThresholdHours(hours, &problem));
    EXPECT_EQ(problem, "the threshold must be 1 to 8760 hours");
  }
  EXPECT_EQ(Text(), before);
  // Position 0 means the clock's name section still opens the file, untouched by the stores.
  EXPECT_EQ(Text().find(kNameSection), 0u);
}

TEST_F(SitePreferencesTest, RangesRoundTripAsWritten) {
  Write(kNameSection);
  SitePreferences preferences(settings_);
  EXPECT_EQ(preferences.Ranges(), "");
  // The longest ranges kept: a full line of addresses, read back whole.
  std::string longest = "10.0.0.1";
  while (longest.size() + 9 <= 4085) longest += ",10.0.0.1";
  longest += ",10.0.0.100";
  ASSERT_EQ(longest.size(), 4096u);
  for (const std::string& ranges :
       {std::string("10.0.0.0/24,10.0.1.5"), std::string("10.20.0.10-10.20.0.200"), longest}) {
    // Only the first 40 characters go into the trace, so the 4096-character case stays readable in
    // a failure.
    SCOPED_TRACE(ranges.substr(0, 40));
    std::string problem;
    ASSERT_TRUE(preferences.StoreRanges(ranges, &problem)) << problem;
    EXPECT_EQ(preferences.Ranges(), ranges);
    EXPECT_EQ(SitePreferences(settings_).Ranges(), ranges);
  }
  EXPECT_EQ(Text().find(kNameSection), 0u);
}

TEST_F(SitePreferencesTest, RangesThatDoNotParseAreRefusedWithTheParsersWords) {
  SitePreferences preferences(settings_);
  ASSERT_TRUE(preferences.StoreRanges("10.0.0.0/24", nullptr));
  const std::string before = Text();
  for (const char* bad :
       {"10.0.0.300", "10.0.0.9-10.0.0.1", "10.0.0.0/8", "hall clock", "10.0.0.1,,10.0.0.2", "10.0.0.1\n[Other]"}) {
    SCOPED_TRACE(bad);
    // This first checks that the parser itself rejects the text, so the refusal cannot pass
    // without the parser taking part.
    const auto parsed = ParseTargets(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    std::string problem;
    EXPECT_FALSE(preferences.StoreRanges(bad, &problem));
    EXPECT_EQ(problem, std::get<std::string>(parsed));
    // After a refusal the object still reports the last ranges stored, not the bad ones.
    EXPECT_EQ(preferences.Ranges(), "10.0.0.0/24");
  }
  EXPECT_EQ(Text(), before);
}

TEST_F(SitePreferencesTest, AllIsRefusedAsRanges) {
  SitePreferences preferences(settings_);
  std::string problem;
  EXPECT_FALSE(preferences.StoreRanges("all", &problem));
  // The problem quotes "all". The file was never written before this test, so its absence proves
  // the refusal wrote nothing.
  EXPECT_NE(problem.find("\"all\""), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(settings_));                    // nothing was written
  // A null problem pointer is accepted, and the answer is still false.
  EXPECT_FALSE(preferences.StoreRanges("all", nullptr));  // and no one need ask why
}

TEST_F(SitePreferencesTest, TooLongRangesAreRefusedBeforeParsing) {
  SitePreferences preferences(settings_);
  std::string longer = "10.0.0.1";
  while (longer.size() <= 4096) longer += ",10.0.0.1";
  std::string problem;
  EXPECT_FALSE(preferences.StoreRanges(longer, &problem));
  EXPECT_EQ(problem, "the ranges are longer than 4096 characters");
  EXPECT_FALSE(fs::exists(settings_));
}

TEST_F(SitePreferencesTest, EmptyRangesDeleteTheKeyAndKeepTheRest) {
  Write(kNameSection);
  SitePreferences preferences(settings_);
  // Both keys are stored first, so the test can show that deleting Ranges leaves the threshold and
  // the name section in place.
  ASSERT_TRUE(preferences.StoreRanges("10.0.0.0/24", nullptr));
  ASSERT_TRUE(preferences.StoreSyncThresholdHours(12, nullptr));
  std::string problem;
  ASSERT_TRUE(preferences.StoreRanges("", &problem)) << problem;
  EXPECT_EQ(preferences.Ranges(), "");
  // The key is gone from the file entirely rather than written with an empty value.
  EXPECT_EQ(Text().find("Ranges"), std::string::npos) << Text();
  EXPECT_EQ(preferences.SyncThresholdHours(), 12);
  EXPECT_EQ(Text().find(kNameSection), 0u);
  // Nothing to delete is no failure, with or without a file.
  EXPECT_TRUE(preferences.StoreRanges("", &problem)) << problem;
  // A settings file that does not exist is also accepted as having nothing to delete.
  EXPECT_TRUE(SitePreferences(folder_ / "none.ini").StoreRanges("", &problem)) << problem;
}

TEST_F(SitePreferencesTest, AFileThatCannotBeWrittenSaysSo) {
  // settings_ is made a regular file, so the path below has a file where a folder is needed and no
  // store can create it.
  Write("");
  // A settings file under a regular file: its folder can never be made, even
  // by root.
  SitePreferences preferences(settings_ / "Tessaly.ini");
  std::string problem;
  EXPECT_FALSE(preferences.StoreSyncThresholdHours(12, &problem));
  EXPECT_FALSE(problem.empty());
  problem.clear();
  EXPECT_FALSE(preferences.StoreRanges("10.0.0.1", &problem));
  EXPECT_FALSE(problem.empty());
  // A failed store leaves the in-memory threshold at the default rather than the refused 12.
  EXPECT_EQ(preferences.SyncThresholdHours(), kDefaultSyncThresholdHours);
}

}  // namespace
}  // namespace marindo
