/*
 * Keeps the site view's settings in one section of the settings file through `file_`: the ranges
 * text, the synchronisation threshold in hours and the clock cap. Stored numbers are read back
 * through StoredNumber, and anything missing, too long, not a whole number or out of bounds yields
 * the default instead. Ranges are parsed with ParseTargets before they are written, and an empty
 * text removes the key.
 */
#include "site/SitePreferences.h"

#include <charconv>
#include <optional>
#include <utility>
#include <variant>

#include "site/Targets.h"

namespace marindo {
namespace {

constexpr const char* kRangesKey = "Ranges";
constexpr const char* kThresholdKey = "SyncThresholdHours";
constexpr const char* kMaxClocksKey = "MaxClocks";
// Enough for a long list of ranges; a line of the settings file holds it.
constexpr std::size_t kMaxRangesChars = 4096;
// More than any number kept here needs: a longer text is bad, not cut short
// into another number.
constexpr std::size_t kMaxNumberChars = 16;

// The whole number `key` holds, if it is one from `least` to `most`.
std::optional<long long> StoredNumber(const IniFile& file, const char* key, long long least, long long most) {
  // Reading one character past the limit lets an overlong text show as too long. A missing key
  // comes back as the empty default, which from_chars rejects.
  const std::string text = file.ReadString(kSitePreferencesSection, key, "", kMaxNumberChars + 1);
  if (text.size() > kMaxNumberChars) return std::nullopt;
  long long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars must consume the whole text and land within bounds: "24h" stops early and "0" is
  // below 1, so both give nullopt.
  if (error != std::errc{} || end != text.data() + text.size() || number < least || number > most) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

SitePreferences::SitePreferences(std::filesystem::path settingsFile) : file_(std::move(settingsFile)) {}

std::string SitePreferences::Ranges() const {
  // Handed back unparsed, so a text stored by hand or by another build reaches the caller as it
  // is.
  return file_.ReadString(kSitePreferencesSection, kRangesKey, "", kMaxRangesChars);
}

bool SitePreferences::StoreRanges(std::string_view ranges, std::string* problem) {
  // Checked before parsing, so nothing longer than Ranges() can read back is ever stored.
  if (ranges.size() > kMaxRangesChars) {
    if (problem != nullptr) *problem = "the ranges are longer than " + std::to_string(kMaxRangesChars) + " characters";
    return false;
  }
  if (!ranges.empty()) {
    const auto parsed = ParseTargets(ranges);
    if (const auto* bad = std::get_if<std::string>(&parsed)) {
      if (problem != nullptr) *problem = *bad;
      return false;
    }
    if (std::get<Targets>(parsed).all) {
      if (problem != nullptr) *problem = "\"all\" is the broadcast search, which every refresh runs; give ranges";
      return false;
    }
  }
  // An empty text deletes the key, so Ranges() then returns its "" default.
  if (ranges.empty()) return file_.DeleteKey(kSitePreferencesSection, kRangesKey, problem);
  return file_.WriteString(kSitePreferencesSection, kRangesKey, ranges, problem);
}

int SitePreferences::SyncThresholdHours() const {
  // For example, "9000" exceeds 24 * 365 = 8760, so the result is the default of 24.
  const auto hours = StoredNumber(file_, kThresholdKey, 1, kMaxSyncThresholdHours);
  return hours ? static_cast<int>(*hours) : kDefaultSyncThresholdHours;
}

bool SitePreferences::StoreSyncThresholdHours(int hours, std::string* problem) {
  if (hours < 1 || hours > kMaxSyncThresholdHours) {
    if (problem != nullptr)
      *problem = "the threshold must be 1 to " + std::to_string(kMaxSyncThresholdHours) + " hours";
    return false;
  }
  return file_.WriteString(kSitePreferencesSection, kThresholdKey, std::to_string(hours), problem);
}

std::size_t SitePreferences::MaxClocks() const {
  // Never 0, so an Update on a roster built from this value can always admit at least one clock.
  const auto clocks = StoredNumber(file_, kMaxClocksKey, 1, static_cast<long long>(kMostRosterClocks));
  return clocks ? static_cast<std::size_t>(*clocks) : kDefaultRosterClocks;
}

}  // namespace marindo
