/*
 * Loads and checks the JSON files the settings tools read, matches a file's saved clocks to the
 * clocks found on the network, and describes both file layouts as JSON Schema. A file is read
 * whole and parsed. CheckClockObject then checks each clock object's identity keys and sections,
 * so all problems are gathered and reported together, one per line, each prefixed with the path.
 * CheckClock turns a clock object into per-section patches in write order for the writer, and
 * MatchSavedClocks pairs saved clocks with found records by serial and MAC. The identity key list
 * is shared by the checks and the schema, so both accept the same keys.
 */
#include "site/SiteFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/Ipv4.h"
#include "settings/SystemSettings.h"

namespace marindo {
namespace {

// Keys a clock object may hold besides its sections; each must be a text.
constexpr std::array<std::string_view, 8> kIdentityKeys{"address", "serial", "mac",      "firmware",
                                                        "name",    "model",  "lastSync", "syncServer"};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // Lines are joined with single newlines and no trailing one; an empty list gives an empty text.
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The problems, each on a line of its own starting with the file.
std::string FileProblems(std::vector<std::string> problems, const std::string& path) {
  for (std::string& problem : problems) problem = path + ": " + problem;
  return Joined(problems);
}

// The file as a JSON object, or why it is none.
std::variant<Json, std::string> ReadJsonObject(const std::filesystem::path& path) {
  auto read = ReadJsonFile(path);
  if (auto* problem = std::get_if<std::string>(&read)) return std::move(*problem);
  // A file holding valid JSON that is not an object, such as an array, is refused here.
  if (!std::get<Json>(read).is_object()) return path.string() + ": must hold a JSON object";
  return read;
}

}  // namespace

bool IsIdentityKey(std::string_view key) {
  return std::find(kIdentityKeys.begin(), kIdentityKeys.end(), key) != kIdentityKeys.end();
}

std::vector<std::string> CheckClockObject(const Json& clock, const std::string& where) {
  if (!clock.is_object()) return {where + "is not an object"};
  std::vector<std::string> problems;
  for (const auto& [key, value] : clock.items()) {
    // Identity keys and the schema key only need to be texts; their contents are not checked.
    if (IsIdentityKey(key) || key == kSchemaKey) {
      if (!value.is_string()) problems.push_back(where + key + ": must be a text");
      continue;
    }
    const std::optional<Section> section = SectionNamed(key);
    if (!section) {
      problems.push_back(where + key + ": unknown field");
      continue;
    }
    // where is put before each section problem, as it is for the key problems above.
    for (const std::string& problem : CheckSectionJson(*section, value)) problems.push_back(where + problem);
  }
  return problems;
}

std::vector<Section> WritableSectionsIn(const Json& clock) {
  std::vector<Section> sections;
  // Sections are taken in kWriteOrder, not in the object's key order, and only those kWriteOrder
  // lists, so a read-only section in the object is left out.
  for (Section section : kWriteOrder) {
    if (clock.contains(std::string(SectionName(section)))) sections.push_back(section);
  }
  return sections;
}

CheckedClock CheckClock(const Json& clock) {
  CheckedClock checked;
  for (Section section : WritableSectionsIn(clock)) {
    auto read = ReadSectionPatch(section, clock[std::string(SectionName(section))]);
    CheckedSection& entry = checked.emplace_back();
    entry.section = section;
    // A section whose fields fail the check still gets an entry, holding its problems as one
    // newline-joined text, so the writer can report it as Invalid in its place.
    if (auto* problems = std::get_if<std::vector<std::string>>(&read)) {
      entry.patch = Joined(*problems);
    } else {
      entry.patch = std::move(std::get<SectionPatch>(read));
    }
  }
  return checked;
}

std::string NormalMac(std::string text) {
  // Colons become dashes and letters are uppercased, so "02:13:0a:d5:00:0b" becomes
  // "02-13-0A-D5-00-0B".
  std::replace(text.begin(), text.end(), ':', '-');
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool SameMac(const std::array<std::uint8_t, 6>& mac, const std::string& text) {
  return NormalMac(text) == MacText(mac);
}

bool IsSavedClock(const Json& saved, const ClockRecord& record, CodePage cp) {
  // The serial must match first; the clock's serial is converted from its code page before it is
  // compared with the file's text, and a missing saved serial compares as empty.
  if (FromCodePage(std::string_view(record.serial.data()), cp) != saved.value("serial", "")) return false;
  if (SameMac(record.mac, saved.value("mac", ""))) return true;
  constexpr std::array<std::uint8_t, 6> kNoMac{};
  // A clock reporting an all-zero MAC cannot be matched by MAC, so its address must equal the
  // saved "address" instead.
  return record.mac == kNoMac && FormatIpv4(record.ip) == saved.value("address", "");
}

namespace {

// "10.0.0.5", "10.0.0.5 and 10.0.0.6", "10.0.0.5, 10.0.0.6 and 10.0.0.7".
std::string AddressList(const std::vector<std::uint32_t>& ips) {
  std::string text;
  for (std::size_t i = 0; i < ips.size(); ++i) {
    // With three addresses, nothing goes before the first, ", " before the second and " and "
    // before the last; two addresses get only " and ".
    if (i > 0) text += i + 1 == ips.size() ? " and " : ", ";
    text += FormatIpv4(ips[i]);
  }
  return text;
}

}  // namespace

std::string SeveralClocksRefusal(const std::string& serial, const std::string& mac, std::vector<std::uint32_t> ips) {
  std::ranges::sort(ips);
  // Two clocks give "either"; three or more give "any of them".
  return std::to_string(ips.size()) + " clocks answer as serial " + serial + " and MAC " + mac + ", at " +
         AddressList(ips) + "; nothing was written to " + (ips.size() == 2 ? "either" : "any of them") +
         ", since which one the file means cannot be known";
}

std::vector<SavedClockMatch> MatchSavedClocks(const std::vector<const Json*>& saved,
                                              const std::vector<ClockRecord>& found, CodePage cp) {
  std::vector<SavedClockMatch> matches;
  matches.reserve(saved.size());
  for (const Json* clock : saved) {
    std::vector<std::uint32_t> ips;
    for (const ClockRecord& record : found) {
      if (IsSavedClock(*clock, record, cp)) ips.push_back(record.ip);
    }
    // There is one match per saved clock, in the same order; when no clock is found, the match
    // carries neither an ip nor a refusal.
    SavedClockMatch& match = matches.emplace_back();
    if (ips.size() == 1) {
      match.ip = ips.front();
    } else if (ips.size() > 1) {
      // Several clocks answering as one saved clock get a refusal instead of an ip, so nothing is
      // written to any of them.
      match.refusal = SeveralClocksRefusal(clock->value("serial", ""), clock->value("mac", ""), std::move(ips));
    }
  }
  return matches;
}

std::vector<Section> SectionsNotSaved(const Json& saved) {
  std::vector<Section> missing;
  for (Section section : kWriteOrder) {
    if (!saved.contains(std::string(SectionName(section)))) missing.push_back(section);
  }
  return missing;
}

std::variant<Json, std::string> ReadJsonFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return path.string() + ": cannot be read";
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (const Json::parse_error& error) {
    // The parser's own prefix ("[json.exception.parse_error.101] ") tells
    // the operator nothing.
    std::string what = error.what();
    // Only the text after the first "] " is kept; without one, the message stays whole.
    if (const std::size_t close = what.find("] "); close != std::string::npos) what = what.substr(close + 2);
    return path.string() + ": malformed JSON: " + what;
  }
}

std::variant<Json, std::string> LoadClockSettings(const std::filesystem::path& path) {
  auto read = ReadJsonObject(path);
  if (auto* problem = std::get_if<std::string>(&read)) return std::move(*problem);
  Json document = std::move(std::get<Json>(read));
  // A backup of one clock applies as it is.
  if (document.contains("clocks")) {
    // A site file is accepted only with exactly one clock, which then replaces the whole document,
    // so its other keys are dropped.
    if (!document["clocks"].is_array() || document["clocks"].size() != 1) {
      return path.string() + ": \"clocks\" must hold exactly one clock for apply";
    }
    document = document["clocks"][0];
  }
  std::vector<std::string> problems = CheckClockObject(document, "");
  // A file that checks out but names no writable section is refused, since apply would send
  // nothing.
  if (problems.empty() && WritableSectionsIn(document).empty()) {
    problems.emplace_back("no section to write (basic, ntp, display, text or bells)");
  }
  if (!problems.empty()) return FileProblems(std::move(problems), path.string());
  return document;
}

std::variant<Json, std::string> LoadSiteFile(const std::filesystem::path& path) {
  auto read = ReadJsonObject(path);
  if (auto* problem = std::get_if<std::string>(&read)) return std::move(*problem);
  Json document = std::move(std::get<Json>(read));
  std::vector<std::string> problems;
  for (const auto& [key, value] : document.items()) {
    // These top-level keys are allowed without their values being checked; any other key except
    // clocks is unknown.
    if (key == "format" || key == "version" || key == "created" || key == kSchemaKey) continue;
    if (key != "clocks") problems.push_back(key + ": unknown field");
  }
  if (!document.contains("clocks") || !document["clocks"].is_array()) {
    problems.emplace_back("clocks: a list of clocks is needed");
  } else {
    for (std::size_t i = 0; i < document["clocks"].size(); ++i) {
      const Json& clock = document["clocks"][i];
      const std::string where = "clocks[" + std::to_string(i) + "].";
      for (auto& problem : CheckClockObject(clock, where)) problems.push_back(std::move(problem));
      // Restore finds each clock by serial and MAC, wherever it is now.
      if (clock.is_object() && (!clock.contains("serial") || !clock.contains("mac"))) {
        problems.push_back(where + " needs \"serial\" and \"mac\" to find its clock");
      }
    }
  }
  if (!problems.empty()) return FileProblems(std::move(problems), path.string());
  return document;
}

std::optional<std::string> OwnAddressProblem(const Json& clock, const std::string& file) {
  if (!clock.contains("basic")) return std::nullopt;
  const Json& basic = clock["basic"];
  // An address counts as one clock's own only when it is given without dynamic addressing; a
  // missing addressing key counts as not dynamic.
  const bool dynamic = basic.contains("addressing") && basic["addressing"] == "dynamic";
  if (!basic.contains("ipAddress") || dynamic) return std::nullopt;
  return file +
         ": basic.ipAddress is one clock's own address and cannot go to several clocks; apply the file to "
         "one clock, or leave ipAddress out";
}

namespace {

Json ClockObjectSchema(bool saved) {
  Json properties = Json::object();
  properties[kSchemaKey] = {{"type", "string"}};
  for (std::string_view key : kIdentityKeys) properties[std::string(key)] = {{"type", "string"}};
  // The schema allows every section, readable ones included, although only write-order sections
  // are ever written.
  for (Section section : kAllSections) properties[std::string(SectionName(section))] = SectionSchema(section);
  Json clock = {{"type", "object"}, {"properties", properties}, {"additionalProperties", false}};
  // Restore finds each clock by serial and MAC, wherever it is now.
  if (saved) clock["required"] = Json::array({"serial", "mac"});
  return clock;
}

Json SiteSchema(Json clocks) {
  Json properties = {{kSchemaKey, {{"type", "string"}}},
                     {"format", {{"const", kSiteFormat}}},
                     {"version", {{"type", "integer"}}},
                     {"created", {{"type", "string"}}},
                     {"clocks", std::move(clocks)}};
  return {{"type", "object"},
          {"properties", properties},
          {"required", Json::array({"clocks"})},
          {"additionalProperties", false}};
}

}  // namespace

Json SettingsFileSchema(SchemaOf what) {
  Json schema = {{"$schema", "https://json-schema.org/draft/2020-12/schema"}};
  if (what == SchemaOf::Site) {
    schema["title"] = "marindo site file";
    const Json site = SiteSchema({{"type", "array"}, {"items", ClockObjectSchema(true)}});
    // The site schema's keys are merged into the top level, beside the schema and title keys.
    for (const auto& [key, value] : site.items()) schema[key] = value;
    return schema;
  }
  schema["title"] = "marindo clock settings";
  // A clock-settings file is either one clock object or a site document whose clocks array holds
  // exactly one clock, matching what LoadClockSettings accepts.
  const Json oneClock = {{"type", "array"}, {"items", ClockObjectSchema(false)}, {"minItems", 1}, {"maxItems", 1}};
  schema["anyOf"] = Json::array({ClockObjectSchema(false), SiteSchema(oneClock)});
  return schema;
}

Json SiteDocument(Json clocks) {
  Json site;
  site["format"] = kSiteFormat;
  site["version"] = kSiteVersion;
  site["clocks"] = std::move(clocks);
  return site;
}

}  // namespace marindo
