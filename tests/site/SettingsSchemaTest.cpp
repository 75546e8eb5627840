// The JSON Schema that `marindo-cli schema` prints, held against the checks
// apply and restore make: what the tool prints validates, and what it refuses
// the schema refuses too. The schema is validated by Debian's
// python3-jsonschema, as an editor's validator would read it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "settings/BellEntry.h"
#include "site/SiteFile.h"

namespace marindo {
namespace {

// Every test calls this interpreter; where it or its jsonschema module is absent, SetUp skips the
// test.
constexpr const char* kPython = "/usr/bin/python3";

// Prints, for each document of the list in argv[2], whether it is valid
// against the schema in argv[1].
constexpr const char* kValidate = R"(
import json, sys
from jsonschema import Draft202012Validator
schema = json.load(open(sys.argv[1]))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
print(json.dumps([validator.is_valid(doc) for doc in json.load(open(sys.argv[2]))]))
)";

bool ValidatorPresent() {
  // The probe imports jsonschema with all output discarded; std::system returns 0 only when the
  // interpreter ran and the import succeeded.
  const std::string probe = std::string(kPython) + " -c 'import jsonschema' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

class SettingsSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ValidatorPresent()) GTEST_SKIP() << kPython << " with jsonschema is missing (scripts/setup.sh installs it)";
    // The process id keeps the folder apart from other runs of the test binary at the same time.
    dir_ = std::filesystem::temp_directory_path() / ("marindo-schema-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Whether each document is valid against the schema.
  std::vector<bool> Valid(SchemaOf what, const Json& documents) {
    // Each temporary ofstream is flushed and closed at the end of its statement, so all three
    // files are complete before the interpreter starts.
    std::ofstream(dir_ / "schema.json") << SettingsFileSchema(what).dump();
    std::ofstream(dir_ / "documents.json") << documents.dump();
    std::ofstream(dir_ / "validate.py") << kValidate;
    const std::string command = std::string(kPython) + " " + (dir_ / "validate.py").string() + " " +
                                (dir_ / "schema.json").string() + " " + (dir_ / "documents.json").string();
    std::string output;
    // If popen fails, output stays empty, the parse below yields no array, and the test fails with
    // a message instead of stopping.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      ::pclose(pipe);
    }
    // Parsing with exceptions turned off yields a non-array on bad text. Any traceback the script
    // printed therefore reaches the failure message, and the empty result makes the caller's
    // comparison fail.
    const Json verdicts = Json::parse(output, nullptr, false);
    if (!verdicts.is_array()) {
      ADD_FAILURE() << "the validator said: " << output;
      return {};
    }
    // One verdict per document, in the order the documents were written.
    return verdicts.get<std::vector<bool>>();
  }

  std::filesystem::path dir_;
};

// A clock as show --json prints it, for a record with the edges of what the
// clocks hold: values the lists offer and values they do not.
Json PrintedClock(const ClockRecord& record) {
  // The identity fields stay fixed, so records differ only in their sections.
  Json clock = {{"address", "10.77.0.12"}, {"serial", "HALL0001"}, {"mac", "00-1A-2B-3C-4D-5E"}};
  // Each section goes under its SectionName key, the layout the settings checks read.
  for (Section section : kAllSections) {
    clock[std::string(SectionName(section))] = SectionToJson(record, section, CodePage::Cp1252);
  }
  return clock;
}

std::vector<ClockRecord> EdgeRecords() {
  // Each lambda edits a fresh default record; the first edits nothing, so the defaults are tested
  // too. The comma operator chains several assignments in one statement.
  std::vector<std::function<void(ClockRecord&)>> changes{
      [](ClockRecord&) {},
      [](ClockRecord& r) { r.zoneNegative = 1, r.zoneHours = 12; },
      [](ClockRecord& r) { r.zoneHours = 5, r.zoneMinuteCode = 2; },
      [](ClockRecord& r) { r.zoneMinuteCode = 3, r.brightness = 7, r.radio = 0xFF; },
      [](ClockRecord& r) {
        r.dstStartMonth = 3, r.dstStartWeek = 6, r.dstStartWeekday = 7, r.dstEndMonth = 13, r.dstEndHour = 24;
        r.energyFrom = 22, r.energyTo = 30, r.energyClose = 1;
      },
      [](ClockRecord& r) {
        r.tempUnit = 3, r.humiture.humidityWhole = 40, r.displayTimes = {20, 3, 0};
        r.textRoll = 1, r.textAlternateSeconds = 127, r.longText = true;
        // Filling with 'x' and zeroing the last byte gives the longest text the array holds that
        // still ends in a zero.
        r.text.fill('x');
        r.text.back() = 0;
        r.ntpMode = 1;
      },
      [](ClockRecord& r) {
        // Each bell's values come from its index: bell 5 stores {0, 5, 59, 15, 0xFF, 5}, and bell
        // 20 stores {0, 20, 59, 60, 0xFF, 3}.
        for (int bell = 0; bell < kBellCount; ++bell) {
          StoreBell(r.bells, bell,
                    {0, static_cast<std::uint8_t>(bell), 59, static_cast<std::uint8_t>(bell * 3), 0xFF,
                     static_cast<std::uint8_t>(bell % 17)});
        }
      },
  };
  std::vector<ClockRecord> records;
  for (const auto& change : changes) {
    ClockRecord r;
    // All records share this address, so only the change differs between them.
    r.ipAddress = 0x0A4D000C;
    change(r);
    records.push_back(r);
  }
  return records;
}

TEST_F(SettingsSchemaTest, WhatShowPrintsIsValid) {
  Json documents = Json::array();
  for (const ClockRecord& record : EdgeRecords()) documents.push_back(PrintedClock(record));
  // CheckClockObject returns its problems as a list; an empty list means the clock is accepted.
  for (const Json& clock : documents) EXPECT_EQ(CheckClockObject(clock, ""), std::vector<std::string>{});
  const std::vector<bool> apply = Valid(SchemaOf::Apply, documents);
  EXPECT_EQ(apply, std::vector<bool>(documents.size(), true));
  // The clocks are wrapped as one site file and checked as a single document against the site
  // schema.
  const Json site = SiteDocument(documents);
  EXPECT_EQ(Valid(SchemaOf::Site, Json::array({site})), std::vector<bool>{true});
}

// Each file is refused by the check and by the schema alike. What a schema
// cannot say (a bell given twice across entries, 5.0 as a whole number, a
// value this one clock cannot take) is the check's alone.
TEST_F(SettingsSchemaTest, RefusesWhatApplyRefuses) {
  // Each text has exactly one flaw. It is a wrong type, a value out of range, an unknown or
  // miscapitalised key, a null, or a wrongly shaped list.
  const char* bad[] = {
      R"({"basic": {"timeFormat": 13}})",
      R"({"basic": {"timeFormat": "24"}})",
      R"({"basic": {"zone": "UTC +15"}})",
      R"({"basic": {"addressing": "DHCP"}})",
      R"({"basic": {"addressing": null}})",
      R"({"basic": {"ipAddress": "10.1"}})",
      R"({"basic": {"gateway": "010.0.0.1"}})",
      R"({"basic": {"dst": {"start": {"hour": 25}}}})",
      R"({"basic": {"dst": {"end": {"week": "Sixth"}}}})",
      R"({"basic": {"dst": null}})",
      R"({"basic": {"energySaving": {"from": 5.5}}})",
      R"({"basic": {"brightness": "normal"}})",
      R"({"basic": {"Zone": "UTC +8"}})",
      R"({"basic": []})",
      R"({"ntp": {"mode": "ip"}})",
      R"({"ntp": {"servers": []}})",
      R"({"ntp": {"servers": ["1.1.1.1", "1.1.1.1", "1.1.1.1", "1.1.1.1", "1.1.1.1", "1.1.1.1"]}})",
      R"({"ntp": {"names": ["a", "b", "c"]}})",
      R"({"ntp": {"names": ["1234567890123456789012345678901"]}})",
      R"({"display": {"countdownDuration": {"hours": 10}}})",
      R"({"display": {"unit": "K"}})",
      R"({"display": {"timeSeconds": 16}})",
      R"({"display": {"radio": {"on": 1}}})",
      R"({"display": {"sensor": "no"}})",
      R"({"text": {"mode": "scroll"}})",
      R"({"text": {"alternateSeconds": 128}})",
      R"({"text": {"limit": 40}})",
      R"({"text": {"text": "12345678901234567890123456789012345678901234567890123456789012345"}})",
      R"({"bells": {"bell": 1}})",
      R"({"bells": [{"time": "07:00:00"}]})",
      R"({"bells": [{"bell": 31}]})",
      R"({"bells": [{"bell": 3, "time": "25:00:00"}]})",
      R"({"bells": [{"bell": 3, "time": "7:00:00"}]})",
      R"({"bells": [{"bell": 3, "days": ["Mon", "Mon"]}]})",
      R"({"bells": [{"bell": 3, "days": ["mon"]}]})",
      R"({"bells": [{"bell": 3, "duration": 2}]})",
      R"({"bells": [{"bell": 3, "duration": 16}]})",
      R"({"bells": [{"bell": 3, "ring": true}]})",
      R"({"system": {"uptimeDays": -1}})",
      R"({"serial": 7})",
      R"({"colour": "red"})",
  };
  Json documents = Json::array();
  for (const char* text : bad) {
    const Json clock = Json::parse(text);
    // The check must refuse each file first; otherwise the schema refusing it would prove nothing
    // about the two agreeing.
    EXPECT_FALSE(CheckClockObject(clock, "").empty()) << text;
    documents.push_back(clock);
  }
  const std::vector<bool> valid = Valid(SchemaOf::Apply, documents);
  // This guards the index loop below: a validator that returned fewer verdicts would otherwise be
  // read past its end.
  ASSERT_EQ(valid.size(), documents.size());
  for (std::size_t i = 0; i < valid.size(); ++i) EXPECT_FALSE(valid[i]) << bad[i];
}

// The settings files the README shows: its JSON blocks that give a section,
// and the files its examples write with echo.
std::vector<Json> ReadmeExamples() {
  // MARINDO_SOURCE_DIR names the source tree, so the README is read from there and not from the
  // build folder.
  std::ifstream readme(std::string(MARINDO_SOURCE_DIR) + "/README.md");
  std::vector<Json> examples;
  std::string line;
  std::string block;
  bool inJson = false;
  // A text is kept only if it parses to an object with at least one key SectionNamed accepts.
  // Returning at the first match keeps each file once, however many sections it names.
  const auto keep = [&](const std::string& text) {
    const Json file = Json::parse(text, nullptr, false);
    if (!file.is_object()) return;
    for (const auto& item : file.items()) {
      if (SectionNamed(item.key())) return examples.push_back(file);
    }
  };
  while (std::getline(readme, line)) {
    // A block opens on a line that is exactly "```json" and closes on one that is exactly "```";
    // the lines between are gathered with their newlines.
    if (inJson && line == "```") {
      keep(block);
      inJson = false;
    } else if (inJson) {
      block += line + "\n";
    } else if (line == "```json") {
      inJson = true;
      block.clear();
    } else if (line.starts_with("echo '")) {
      // This takes the text after "echo '" up to the next single quote: "echo '{"text": {}}' >
      // f.json" gives {"text": {}}. With no closing quote, the count wraps and substr takes the
      // rest of the line.
      keep(line.substr(6, line.find('\'', 6) - 6));
    }
  }
  return examples;
}

TEST_F(SettingsSchemaTest, TheReadmesExamplesAreValid) {
  const std::vector<Json> examples = ReadmeExamples();
  // Requiring at least four makes a moved or reformatted README fail here rather than pass with
  // nothing checked.
  ASSERT_GE(examples.size(), 4u) << "the README's examples were not found";
  for (const Json& example : examples) EXPECT_EQ(CheckClockObject(example, ""), std::vector<std::string>{});
  // Json(examples) turns the vector into one array, so a single validator run covers them all.
  EXPECT_EQ(Valid(SchemaOf::Apply, Json(examples)), std::vector<bool>(examples.size(), true));
}

TEST_F(SettingsSchemaTest, SiteFilesNeedEachClocksSerialAndMac) {
  const Json found = {{"serial", "HALL0001"}, {"mac", "00-1A-2B-3C-4D-5E"}, {"text", {{"text", "HI"}}}};
  const Json unfound = {{"serial", "HALL0001"}, {"text", {{"text", "HI"}}}};
  // A site file carrying a "$schema" key must still validate, so an editor pointed at the schema
  // accepts it.
  const Json schemaKey = {{"$schema", "marindo-site.schema.json"}, {"clocks", Json::array({found})}};
  EXPECT_EQ(Valid(SchemaOf::Site,
                  Json::array({SiteDocument(Json::array({found})), SiteDocument(Json::array({unfound})), schemaKey})),
            (std::vector<bool>{true, false, true}));
  // apply takes a clock object, or a site file of one clock.
  EXPECT_EQ(Valid(SchemaOf::Apply,
                  Json::array({found, SiteDocument(Json::array({found})), SiteDocument(Json::array({found, found}))})),
            (std::vector<bool>{true, true, false}));
}

}  // namespace
}  // namespace marindo
