#pragma once

// The JSON files the front ends read and write: one clock's settings (what
// `apply` and the site view's "Apply section…" take) and the site file of
// backup and restore, which marindo-cli and the site view both read and write.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clocks/ClockRecord.h"
#include "platform/CodePage.h"
#include "settings/SettingsJson.h"

namespace marindo {

inline constexpr const char* kSiteFormat = "marindo-site";
inline constexpr int kSiteVersion = 1;

// Sections go to a clock in this order: addressing last, since a new address
// takes effect at once and the clock would not hear the rest.
inline constexpr std::array<Section, 5> kWriteOrder{Section::Ntp, Section::Display, Section::Text, Section::Bells,
                                                    Section::Basic};

// Keys of a clock object that describe the clock rather than set it.
bool IsIdentityKey(std::string_view key);
// Every problem of one clock object of a settings file, each prefixed with `where`.
std::vector<std::string> CheckClockObject(const Json& clock, const std::string& where);
// The sections the clock object writes, in write order.
std::vector<Section> WritableSectionsIn(const Json& clock);

// One writable section of a clock object, checked once: the patch that is
// laid over each clock's model, or the problems that refuse it.
struct CheckedSection {
  Section section = Section::Basic;
  std::variant<SectionPatch, std::string> patch;
};
// A clock object's writable sections, in write order, each checked once, so
// that writing it to many clocks parses nothing again.
using CheckedClock = std::vector<CheckedSection>;
CheckedClock CheckClock(const Json& clock);

// A MAC as people write it: the hyphens of the System page or colons, either case.
std::string NormalMac(std::string text);
bool SameMac(const std::array<std::uint8_t, 6>& mac, const std::string& text);
// A saved clock object is this clock: the same serial and MAC, or the same
// serial at the saved address when no MAC could be found for it (a failed
// neighbour lookup).
bool IsSavedClock(const Json& saved, const ClockRecord& record, CodePage cp);

// Which of the clocks that answered a saved clock is.
struct SavedClockMatch {
  std::optional<std::uint32_t> ip;  // the one clock that is it
  // Several clocks answer as it, so which one the file means cannot be
  // known: none of them may be written. Names every address.
  std::string refusal;
};
// One match per saved clock, in the order given.
std::vector<SavedClockMatch> MatchSavedClocks(const std::vector<const Json*>& saved,
                                              const std::vector<ClockRecord>& found, CodePage cp);

// Several clocks answer as one saved clock, at `ips`: which one a file means
// cannot be known, so none of them may be written.
std::string SeveralClocksRefusal(const std::string& serial, const std::string& mac, std::vector<std::uint32_t> ips);

inline constexpr const char* kNothingSaved = "nothing was saved for this clock";
inline constexpr const char* kSectionNotSaved = "not saved for this clock";
// The sections a restore writes that the saved clock lacks (a clock that
// went silent during its backup), in write order.
std::vector<Section> SectionsNotSaved(const Json& saved);

// The file as JSON, or why it cannot be read ("PATH: cannot be read", "PATH:
// malformed JSON: ...").
std::variant<Json, std::string> ReadJsonFile(const std::filesystem::path& path);
// One clock's settings: a clock object, or a site file holding exactly one
// clock. The clock object, or every problem on a line of its own, each
// starting with the path.
std::variant<Json, std::string> LoadClockSettings(const std::filesystem::path& path);
// A site file: the document, or every problem on a line of its own, each
// starting with the path.
std::variant<Json, std::string> LoadSiteFile(const std::filesystem::path& path);
// A clock's own static address cannot go to several clocks: it would give
// them all one address and cut them off. The problem, naming `file`, or nothing.
std::optional<std::string> OwnAddressProblem(const Json& clock, const std::string& file);
// What a JSON Schema (draft 2020-12) of a settings file describes.
enum class SchemaOf {
  Apply,  // what `apply` takes: a clock object as `show --json` prints one, or a site file of one clock
  Site,   // the site file of `backup` and `restore`
};
// The schema, generated from the sections' field tables: a file that passes
// the checks above is valid against it, and the fields' values are held to
// the same domains. Editors use it to complete and check a file as it is
// written.
Json SettingsFileSchema(SchemaOf what);
// The key an editor reads a file's schema from; the files may carry it.
inline constexpr const char* kSchemaKey = "$schema";

// The site file around `clocks` (each an IdentityJson with its sections).
Json SiteDocument(Json clocks);

}  // namespace marindo
