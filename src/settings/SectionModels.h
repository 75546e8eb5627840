#pragma once

// Each section of a clock's settings as the clock's own values: numbers,
// flags and addresses, with no text a list shows them by. `Decode` reads a
// section from a record; `Encode` lays it out as the section's modify frame,
// or says why it cannot go out. The windows' pages, the JSON files and the
// plans all meet here, so a frame has one encoder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "clocks/ClockRecord.h"
#include "link/ClockFrame.h"
#include "platform/CodePage.h"

namespace marindo {

enum class Section { Basic, Ntp, Display, Text, Bells, System };
inline constexpr std::array<Section, 6> kAllSections{Section::Basic, Section::Ntp,   Section::Display,
                                                     Section::Text,  Section::Bells, Section::System};

// Why a model cannot go to a clock as its modify frame.
enum class ModelRefusal {
  InvalidIpAddress,  // a static address of 0.0.0.0 or 255.255.255.255
  DayMissing,        // a bell with a duration but neither a day nor "enabled"
  DurationMissing,   // a bell with a day or "enabled" but no duration
  DoesNotFit,        // a value wider than its bits on the wire
};
struct Refused {
  ModelRefusal why = ModelRefusal::DoesNotFit;
  int bell = 0;            // the bell, for the bell refusals
  std::string_view field;  // the model's field, for DoesNotFit
  friend bool operator==(const Refused&, const Refused&) = default;
};
// What the operator is told: the pages' own messages.
std::string RefusalText(const Refused& refused);

using Encoded = std::variant<ClockFrame, Refused>;

// The zone as the clock holds it: sign, whole hours and a minutes code
// (0 none, 1 = :30, 2 = :45).
struct ZoneOffset {
  bool negative = false;
  std::uint8_t hours = 0;
  std::uint8_t minuteCode = 0;
  friend bool operator==(const ZoneOffset&, const ZoneOffset&) = default;
};

enum class Addressing : std::uint8_t { Static, Dynamic };

// One end of a daylight-saving rule. 0 in week, weekday or month is "none".
struct DstRule {
  std::uint8_t hour = 0;
  std::uint8_t week = 0;     // 1-5, 6 = last
  std::uint8_t weekday = 0;  // 1 = Monday .. 7 = Sunday
  std::uint8_t month = 0;    // 1-12
  friend bool operator==(const DstRule&, const DstRule&) = default;
};

struct BasicModel {
  bool hour24 = false;
  ZoneOffset zone;
  Addressing addressing = Addressing::Static;
  std::uint32_t ipAddress = 0;  // host order; goes out in static mode only
  std::uint32_t subnetMask = 0;
  std::uint32_t gateway = 0;
  std::uint32_t dnsServer = 0;
  // Off goes out as an all-zero rule; the clock's off rule reads as off.
  bool dstOn = false;
  DstRule dstStart;
  DstRule dstEnd;
  // Off goes out as 0 to 0.
  bool energyOn = false;
  std::uint8_t energyFrom = 0;
  std::uint8_t energyTo = 0;
  bool energyClose = false;     // the display closes, else it dims
  std::uint8_t brightness = 0;  // 0 OFF .. 4 Brilliant, 5 the clock's own choice
  friend bool operator==(const BasicModel&, const BasicModel&) = default;
};

inline constexpr std::size_t kNtpAddresses = 5;
inline constexpr std::size_t kNtpNames = 2;

struct NtpModel {
  bool names = false;                                  // the servers go as host names, else as addresses
  std::array<std::uint32_t, kNtpAddresses> servers{};  // host order; 0 for a slot without one
  std::array<std::string, kNtpNames> hostNames;        // UTF-8
  friend bool operator==(const NtpModel&, const NtpModel&) = default;
};

struct DisplayModel {
  std::array<std::uint8_t, 3> countdownStart{};     // hour, minute, second
  std::array<std::uint8_t, 3> countdownDuration{};  // hours, minutes, seconds
  // What the clock measures: read, never written.
  bool sensor = false;
  Humiture humiture;
  std::uint8_t unit = 0;  // 0 none, 1 degrees C, 2 degrees F
  // The time alone, or alternating with the humiture for the two durations.
  bool timeOnly = true;
  std::uint8_t timeSeconds = 0;
  std::uint8_t humitureSeconds = 0;
  bool radioOn = false;
  std::uint8_t radioId = 0;
  friend bool operator==(const DisplayModel&, const DisplayModel&) = default;
};

struct TextModel {
  bool alternate = false;  // with the time every few seconds, else rolling
  std::uint8_t alternateSeconds = 0;
  std::string text;       // UTF-8
  bool longText = false;  // the clock's field: 64 bytes, else 32 (read only)
  friend bool operator==(const TextModel&, const TextModel&) = default;
};

struct BellSetting {
  bool enabled = false;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t days = 0;      // bit 0 Sunday .. bit 6 Saturday
  std::uint8_t duration = 0;  // seconds; 0 = not set
  friend bool operator==(const BellSetting&, const BellSetting&) = default;
};
inline constexpr std::size_t kBells = 30;
struct BellsModel {
  std::array<BellSetting, kBells> bells{};
  friend bool operator==(const BellsModel&, const BellsModel&) = default;
};

struct BellEntry;
// A bell of the model from an entry of a clock's bell table, and back into
// the entry at `position`, whose index byte is its position whatever the
// clock reported.
BellSetting BellSettingOf(const BellEntry& entry);
BellEntry BellEntryOf(const BellSetting& bell, std::size_t position);

struct SystemModel {
  bool newPlatform = false;
  unsigned uptimeDays = 0;
  friend bool operator==(const SystemModel&, const SystemModel&) = default;
};

// The section from a record whose queries have been answered. A rule or
// period the clock encodes as off reads as off, with its values zero; the
// display's durations read zero while the time shows alone.
BasicModel DecodeBasic(const ClockRecord& record);
NtpModel DecodeNtp(const ClockRecord& record, CodePage cp);
DisplayModel DecodeDisplay(const ClockRecord& record);
TextModel DecodeText(const ClockRecord& record, CodePage cp);
BellsModel DecodeBells(const ClockRecord& record);
SystemModel DecodeSystem(const ClockRecord& record);

// The section's modify frame. Texts go out in `cp`, cut at the last whole
// character that fits their field.
Encoded EncodeBasic(const BasicModel& model);
Encoded EncodeNtp(const NtpModel& model, CodePage cp);
Encoded EncodeDisplay(const DisplayModel& model);
Encoded EncodeText(const TextModel& model, CodePage cp);
Encoded EncodeBells(const BellsModel& model);

// What the clock holds once it took a modify frame: the inverse of the
// encoders. `current` supplies what the frame does not carry (the sensor and
// its readings, the text field's width). Nothing for a frame too short for
// its layout.
std::optional<BasicModel> DecodeBasicModify(const ClockFrame& frame);
std::optional<NtpModel> DecodeNtpModify(const ClockFrame& frame, CodePage cp);
std::optional<DisplayModel> DecodeDisplayModify(const ClockFrame& frame, const DisplayModel& current);
std::optional<TextModel> DecodeTextModify(const ClockFrame& frame, const TextModel& current, CodePage cp);
std::optional<BellsModel> DecodeBellsModify(const ClockFrame& frame);

}  // namespace marindo

namespace marindo {

// Any section's model; the alternative's index is the section's.
using SectionModel = std::variant<BasicModel, NtpModel, DisplayModel, TextModel, BellsModel, SystemModel>;

SectionModel DecodeSection(const ClockRecord& record, Section section, CodePage cp);
// The section a modify code writes; nothing for any other code.
std::optional<Section> SectionOfModify(std::uint8_t code);
// The section's model once the clock took `frame`; nothing when the frame is
// not that section's modify or is too short for its layout.
std::optional<SectionModel> DecodeModify(const ClockRecord& current, Section section, const ClockFrame& frame,
                                         CodePage cp);
// The model's modify frame; the system section has none and does not fit.
Encoded EncodeSection(const SectionModel& model, CodePage cp);

}  // namespace marindo
