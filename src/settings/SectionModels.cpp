/*
 * Translates each settings section between a clock's record, an editable model and the modify
 * frame sent to the clock. DecodeSection turns a record into the section's model. EncodeSection
 * turns a model into either a frame or a Refused that RefusalText words for the operator, with
 * width checks made before bytes are written. DecodeModify reads a modify frame back into a model:
 * basic, NTP and bell modifies share their query reply's layout and go through AsReply, while
 * display and text modifies take what their frames lack from the current record. The system
 * section only decodes.
 */
#include "settings/SectionModels.h"

#include <algorithm>
#include <span>
#include <vector>

#include "link/CommandCodes.h"
#include "link/ReplyDecoders.h"
#include "platform/Ipv4.h"
#include "settings/BasicSettings.h"
#include "settings/BellEntry.h"
#include "settings/OtherFrames.h"
#include "settings/ServerFrame.h"
#include "settings/SystemSettings.h"

namespace marindo {
namespace {

namespace b = wire::basic;
namespace d = wire::display;
namespace t = wire::text;

// Widths of the packed fields checked by the encoders: a four-bit nibble, the five-bit energy end
// hour, and the text mode byte's seven-bit seconds under its alternate bit.
constexpr std::uint8_t kNibble = 0x0F;
constexpr std::uint8_t kEnergyHourBits = 0x1F;
constexpr std::uint8_t kSevenBits = 0x7F;
constexpr std::uint8_t kAlternateBit = 0x80;
// "Display Time Only": the time shows for one unit, the humiture never.
constexpr std::uint8_t kTimeOnlyDurations = 0x10;
// A duration byte of 0 never goes to a clock: 0x01 goes in its place.
constexpr std::uint8_t kLeastDurations = 0x01;

// Example: 0x5A gives 5.
std::uint8_t High4(std::uint8_t byte) { return static_cast<std::uint8_t>(byte >> 4); }

// The field name is kept as a string_view, so callers pass literals that outlive the refusal; bell
// number 0 marks a refusal that concerns no bell.
Refused TooWide(std::string_view field) { return {ModelRefusal::DoesNotFit, 0, field}; }

// "UTC  0" is one entry whatever the sign: it goes out as 0.
std::uint8_t ZoneByteOf(const ZoneOffset& zone) {
  // A zero offset drops the sign bit, so a negative and a positive zero encode alike. Hours and
  // minute code are shifted unmasked; BasicTooWide has already bounded them to their masks.
  if (zone.hours == 0 && zone.minuteCode == 0) return 0;
  return static_cast<std::uint8_t>((zone.negative ? b::kZoneNegativeBit : 0) | zone.hours << b::kZoneHoursShift |
                                   zone.minuteCode << b::kZoneMinutesShift);
}

void WriteDstRule(const DstRule& rule, std::span<std::uint8_t, 3> bytes) {
  bytes[b::kDstMonth] = rule.month;
  // Week goes in the high nibble and weekday in the low: week 2, weekday 0 gives 0x20.
  bytes[b::kDstWeek] = static_cast<std::uint8_t>(rule.week << 4 | rule.weekday);
  bytes[b::kDstHour] = rule.hour;
}

// Fields are checked only where EncodeBasic will write them: energyTo only with energy saving on,
// the DST rules only with DST on.
std::optional<Refused> BasicTooWide(const BasicModel& m) {
  if (m.zone.hours > b::kZoneHoursMask) return TooWide("zone.hours");
  if (m.zone.minuteCode > b::kZoneMinutesMask) return TooWide("zone.minuteCode");
  if (m.brightness > b::kBrightnessMask) return TooWide("brightness");
  if (m.energyOn && m.energyTo > kEnergyHourBits) return TooWide("energyTo");
  for (const DstRule& rule : {m.dstStart, m.dstEnd}) {
    if (m.dstOn && (rule.week > kNibble || rule.weekday > kNibble)) return TooWide("dst.week");
  }
  return std::nullopt;
}

// A modify whose layout is its query's reply, read by the reply's decoder.
std::optional<ClockRecord> AsReply(const ClockFrame& frame, std::uint8_t query) {
  // The payload is copied so its code byte can be replaced by the query code; StoreReply then
  // decodes it as that query's reply. Payloads under two bytes, or ones StoreReply rejects, give
  // no record.
  std::vector<std::uint8_t> reply(frame.Payload().begin(), frame.Payload().end());
  if (reply.size() < 2) return std::nullopt;
  reply[0] = query;
  ClockRecord record;
  if (!StoreReply(reply, static_cast<std::uint8_t>(reply.size()), record)) return std::nullopt;
  return record;
}

}  // namespace

std::string RefusalText(const Refused& refused) {
  // Every reason but DoesNotFit borrows the message the other settings code uses; DoesNotFit names
  // the field, e.g. "brightness is wider than its place in the frame".
  switch (refused.why) {
    case ModelRefusal::InvalidIpAddress:
      return std::string(RefusalMessage(BasicRefusal::InvalidIpAddress));
    case ModelRefusal::DayMissing:
      return DayMissingMessage(refused.bell);
    case ModelRefusal::DurationMissing:
      return DurationMissingMessage(refused.bell);
    case ModelRefusal::DoesNotFit:
      break;
  }
  return std::string(refused.field) + " is wider than its place in the frame";
}

// ---------------------------------------------------------------------------
// Basic

BasicModel DecodeBasic(const ClockRecord& r) {
  BasicModel m;
  m.hour24 = r.hour24 != 0;
  m.zone = {r.zoneNegative != 0, r.zoneHours, r.zoneMinuteCode};
  m.addressing = r.dynamicIp != 0 ? Addressing::Dynamic : Addressing::Static;
  m.ipAddress = r.ipAddress;
  m.subnetMask = r.subnetMask;
  m.gateway = r.gateway;
  m.dnsServer = r.dnsServer;
  m.dstOn = DstIsOn(r);
  // DST and energy-saving fields are copied only when the record has them on; otherwise they keep
  // BasicModel's defaults.
  if (m.dstOn) {
    m.dstStart = {r.dstStartHour, r.dstStartWeek, r.dstStartWeekday, r.dstStartMonth};
    m.dstEnd = {r.dstEndHour, r.dstEndWeek, r.dstEndWeekday, r.dstEndMonth};
  }
  m.energyOn = EnergySavingIsOn(r);
  if (m.energyOn) {
    m.energyFrom = r.energyFrom;
    m.energyTo = r.energyTo;
    m.energyClose = r.energyClose != 0;
  }
  m.brightness = r.brightness;
  return m;
}

// The clock's own address goes out in static mode only; the mask, gateway
// and DNS server in both.
Encoded EncodeBasic(const BasicModel& m) {
  // The refusal comes before any byte is built, so a too-wide model never yields a partial frame.
  if (const auto wide = BasicTooWide(m)) return *wide;
  std::array<std::uint8_t, b::kSize> p{};
  p[0] = code::kModifyBasic;
  p[b::kZone] = ZoneByteOf(m.zone);
  if (m.hour24) p[b::kFlags] |= b::kHour24Bit;
  p[b::kFlags] |= static_cast<std::uint8_t>(m.brightness << b::kBrightnessShift);
  if (m.addressing == Addressing::Dynamic) {
    p[b::kFlags] |= b::kDynamicIpBit;
  } else {
    if (m.ipAddress == 0 || m.ipAddress == 0xFFFFFFFFU) return Refused{ModelRefusal::InvalidIpAddress, 0, {}};
    WriteBe32(&p[b::kIpAddress], m.ipAddress);
  }
  WriteBe32(&p[b::kSubnetMask], m.subnetMask);
  WriteBe32(&p[b::kGateway], m.gateway);
  WriteBe32(&p[b::kDnsServer], m.dnsServer);
  // With DST or energy saving off, their bytes stay zero from the array's initializer.
  if (m.dstOn) {
    WriteDstRule(m.dstStart, std::span<std::uint8_t, 3>(&p[b::kDstStart], 3));
    WriteDstRule(m.dstEnd, std::span<std::uint8_t, 3>(&p[b::kDstEnd], 3));
  }
  if (m.energyOn) {
    p[b::kEnergyFrom] = m.energyFrom;
    // energyTo is at most 0x1F here, checked by BasicTooWide, and shares its byte with the
    // display-close bit.
    p[b::kEnergyTo] =
        static_cast<std::uint8_t>(m.energyTo << b::kEnergyToShift | (m.energyClose ? b::kDisplayCloseBit : 0));
  }
  return ClockFrame::Build(p);
}

std::optional<BasicModel> DecodeBasicModify(const ClockFrame& frame) {
  const auto record = AsReply(frame, code::kQueryBasic);
  if (!record) return std::nullopt;
  return DecodeBasic(*record);
}

// ---------------------------------------------------------------------------
// NTP servers

NtpModel DecodeNtp(const ClockRecord& r, CodePage cp) {
  NtpModel m;
  // The record's NTP mode picks which array is filled; a slot that SlotAddress cannot read becomes
  // address 0.
  m.names = r.ntpMode != 0;
  if (m.names) {
    for (std::size_t i = 0; i < kNtpNames; ++i) m.hostNames[i] = SlotName(r.ntpServers[i], cp);
  } else {
    for (std::size_t i = 0; i < kNtpAddresses; ++i) m.servers[i] = SlotAddress(r.ntpServers[i]).value_or(0);
  }
  return m;
}

Encoded EncodeNtp(const NtpModel& m, CodePage cp) {
  // Only the first two host names go out in names mode.
  if (m.names) return BuildServerNameFrame(m.hostNames[0], m.hostNames[1], cp);
  return BuildServerAddressFrame(m.servers);
}

std::optional<NtpModel> DecodeNtpModify(const ClockFrame& frame, CodePage cp) {
  const auto record = AsReply(frame, code::kQueryServers);
  if (!record) return std::nullopt;
  return DecodeNtp(*record, cp);
}

// ---------------------------------------------------------------------------
// Display

DisplayModel DecodeDisplay(const ClockRecord& r) {
  DisplayModel m;
  m.countdownStart = r.countdownStart;
  m.countdownDuration = r.countdownDuration;
  m.sensor = RecordHasSensor(r);
  m.humiture = r.humiture;
  m.unit = r.tempUnit;
  // Time only applies when there is no sensor or the humiture's display time is zero; the two
  // durations then keep DisplayModel's defaults.
  m.timeOnly = !m.sensor || r.displayTimes[1] == 0;
  if (!m.timeOnly) {
    m.timeSeconds = r.displayTimes[0];
    m.humitureSeconds = r.displayTimes[1];
  }
  m.radioOn = (r.radio & kRadioOpenBit) != 0;
  m.radioId = static_cast<std::uint8_t>(r.radio & kRadioIdBits);
  return m;
}

// Unit and durations mean nothing without a sensor, or with a unit the clock
// does not name: they go out as 0.
Encoded EncodeDisplay(const DisplayModel& m) {
  if (m.radioId > kRadioIdBits) return TooWide("radio.id");
  // Unit and durations are written only for a sensor with a Celsius or Fahrenheit unit; otherwise
  // those bytes stay zero.
  const bool humiture = m.sensor && (m.unit == kUnitCelsius || m.unit == kUnitFahrenheit);
  // Each duration fills a nibble, so values above 15 are refused, and only when they would be
  // written.
  if (humiture && !m.timeOnly && (m.timeSeconds > kNibble || m.humitureSeconds > kNibble)) {
    return TooWide("durations");
  }
  std::array<std::uint8_t, d::kSize> p{};
  p[0] = code::kModifyDisplay;
  std::ranges::copy(m.countdownStart, &p[d::kCountdownStart]);
  std::ranges::copy(m.countdownDuration, &p[d::kCountdownDuration]);
  if (humiture) {
    p[d::kTempUnit] = m.unit;
    if (m.timeOnly) {
      p[d::kTimes] = kTimeOnlyDurations;
    } else {
      // Example: time 3 s and humiture 5 s give times byte 0x35 and humiture-time byte 0x50.
      p[d::kTimes] = static_cast<std::uint8_t>(m.timeSeconds << 4 | m.humitureSeconds);
      p[d::kHumitureTime] = static_cast<std::uint8_t>(m.humitureSeconds << 4);
    }
    // Durations of 0 and 0 would make a zero byte, so 0x01 is sent instead.
    if (p[d::kTimes] == 0) p[d::kTimes] = kLeastDurations;
  }
  // The radio byte goes out whether or not there is a sensor.
  p[d::kModifyRadio] = static_cast<std::uint8_t>(m.radioId | (m.radioOn ? kRadioOpenBit : 0));
  return ClockFrame::Build(p);
}

// The modify carries the radio byte where the reply has the temperature, and
// no readings: the sensor is the clock's, and a unit of none takes it away.
std::optional<DisplayModel> DecodeDisplayModify(const ClockFrame& frame, const DisplayModel& current) {
  const std::span<const std::uint8_t> p = frame.Payload();
  if (p.size() < d::kSize) return std::nullopt;
  DisplayModel m;
  std::copy_n(&p[d::kCountdownStart], 3, m.countdownStart.begin());
  std::copy_n(&p[d::kCountdownDuration], 3, m.countdownDuration.begin());
  m.unit = p[d::kTempUnit];
  // The sensor test uses the current humidity reading, since the frame carries none; only the unit
  // comes from the frame.
  m.humiture = current.humiture;
  m.sensor = HasHumitureSensor(m.unit, HumidityText(m.humiture));
  // Time only applies when the humiture-time byte's high nibble is 0, as EncodeDisplay writes it
  // for time-only settings.
  m.timeOnly = !m.sensor || High4(p[d::kHumitureTime]) == 0;
  if (!m.timeOnly) {
    // The time duration is the times byte's high nibble.
    m.timeSeconds = High4(p[d::kTimes]);
    m.humitureSeconds = High4(p[d::kHumitureTime]);
  }
  m.radioOn = (p[d::kModifyRadio] & kRadioOpenBit) != 0;
  m.radioId = static_cast<std::uint8_t>(p[d::kModifyRadio] & kRadioIdBits);
  return m;
}

// ---------------------------------------------------------------------------
// Display text

TextModel DecodeText(const ClockRecord& r, CodePage cp) {
  return {r.textRoll != 0, r.textAlternateSeconds, DisplayTextOf(r, cp), r.longText};
}

Encoded EncodeText(const TextModel& m, CodePage cp) {
  // Checked here although BuildTextFrameFrom masks to seven bits, so a larger value is refused
  // rather than cut.
  if (m.alternateSeconds > kSevenBits) return TooWide("alternateSeconds");
  const DisplayTextForm form = m.longText ? DisplayTextForm::Long : DisplayTextForm::Short;
  // Roll is the opposite of alternate.
  return BuildTextFrameFrom(form, !m.alternate, m.alternateSeconds, m.text, cp);
}

std::optional<TextModel> DecodeTextModify(const ClockFrame& frame, const TextModel& current, CodePage cp) {
  const std::span<const std::uint8_t> p = frame.Payload();
  if (p.size() < t::kHeader) return std::nullopt;
  TextModel m;
  m.alternate = (p[t::kMode] & kAlternateBit) != 0;
  // Example: mode byte 0x85 reads as alternate with 5 seconds.
  m.alternateSeconds = static_cast<std::uint8_t>(p[t::kMode] & kSevenBits);
  const std::span<const std::uint8_t> field = p.subspan(t::kHeader);
  // At most ClockRecord::kTextBytes bytes of the field are read, then TextBeforeZero trims them
  // before conversion to UTF-8.
  const std::string bytes(field.begin(),
                          field.begin() + static_cast<std::ptrdiff_t>(std::min(field.size(), ClockRecord::kTextBytes)));
  m.text = FromCodePage(TextBeforeZero(bytes.data(), bytes.size()), cp);
  // The form is not read from the frame's size: longText is kept from the current model.
  m.longText = current.longText;
  return m;
}

// ---------------------------------------------------------------------------
// Bells

BellsModel DecodeBells(const ClockRecord& r) {
  BellsModel m;
  for (std::size_t i = 0; i < kBells; ++i) {
    // Each entry's flags split into the enabled bit and the day bits.
    const BellEntry entry = BellAt(r.bells, static_cast<int>(i));
    m.bells[i] = {(entry.flags & BellEntry::kEnabled) != 0,
                  entry.hour,
                  entry.minute,
                  entry.second,
                  static_cast<std::uint8_t>(entry.flags & BellEntry::kDays),
                  entry.duration};
  }
  return m;
}

// A bell's time is never checked: a bell without one rings at 00:00:00. Its
// index is its place, whatever the clock reported.
Encoded EncodeBells(const BellsModel& m) {
  // Bells are checked in order, and the first bad one stops encoding with a refusal that carries
  // its 1-based number. Example: bell 3, disabled, with no days and a 10 s duration, gives
  // DayMissing for bell 3. An enabled bell with no days has nonzero flags and passes.
  BellTable table{};
  for (std::size_t i = 0; i < kBells; ++i) {
    const BellSetting& bell = m.bells[i];
    const int number = static_cast<int>(i) + 1;
    if (bell.days > BellEntry::kDays) return TooWide("days");
    const auto flags = static_cast<std::uint8_t>(bell.days | (bell.enabled ? BellEntry::kEnabled : 0));
    if (flags == 0 && bell.duration != 0) return Refused{ModelRefusal::DayMissing, number, {}};
    if (flags != 0 && bell.duration == 0) return Refused{ModelRefusal::DurationMissing, number, {}};
    StoreBell(table, static_cast<int>(i),
              {static_cast<std::uint8_t>(i), bell.hour, bell.minute, bell.second, flags, bell.duration});
  }
  return BellWriteFrame(table);
}

BellSetting BellSettingOf(const BellEntry& entry) {
  return {(entry.flags & BellEntry::kEnabled) != 0,
          entry.hour,
          entry.minute,
          entry.second,
          static_cast<std::uint8_t>(entry.flags & BellEntry::kDays),
          entry.duration};
}

// The position becomes the entry's index; none of EncodeBells' checks are made here.
BellEntry BellEntryOf(const BellSetting& bell, std::size_t position) {
  const auto flags = static_cast<std::uint8_t>(bell.days | (bell.enabled ? BellEntry::kEnabled : 0));
  return {static_cast<std::uint8_t>(position), bell.hour, bell.minute, bell.second, flags, bell.duration};
}

std::optional<BellsModel> DecodeBellsModify(const ClockFrame& frame) {
  const auto record = AsReply(frame, code::kQueryBells);
  if (!record) return std::nullopt;
  return DecodeBells(*record);
}

// ---------------------------------------------------------------------------
// System

SystemModel DecodeSystem(const ClockRecord& r) {
  const SystemInfo info = SystemInfoFromRecord(r);
  // Only the platform flag and uptime days of SystemInfo reach the model.
  return {info.newPlatform, info.uptimeDays};
}

}  // namespace marindo

namespace marindo {

SectionModel DecodeSection(const ClockRecord& record, Section section, CodePage cp) {
  switch (section) {
    case Section::Basic:
      return DecodeBasic(record);
    case Section::Ntp:
      return DecodeNtp(record, cp);
    case Section::Display:
      return DecodeDisplay(record);
    case Section::Text:
      return DecodeText(record, cp);
    case Section::Bells:
      return DecodeBells(record);
    case Section::System:
      break;
  }
  // System is handled after the switch, so every Section value yields a model.
  return DecodeSystem(record);
}

// The system section has no modify code; any code not listed gives no section.
std::optional<Section> SectionOfModify(std::uint8_t modify) {
  switch (modify) {
    case code::kModifyBasic:
      return Section::Basic;
    case code::kModifyServers:
      return Section::Ntp;
    case code::kModifyDisplay:
      return Section::Display;
    case code::kModifyText:
      return Section::Text;
    case code::kModifyBells:
      return Section::Bells;
    default:
      return std::nullopt;
  }
}

namespace {
// Lifts a section's optional model into the variant, keeping an empty optional empty.
template <class Model>
std::optional<SectionModel> Widened(std::optional<Model> model) {
  if (!model) return std::nullopt;
  return SectionModel{std::move(*model)};
}
}  // namespace

std::optional<SectionModel> DecodeModify(const ClockRecord& current, Section section, const ClockFrame& frame,
                                         CodePage cp) {
  // An unknown code maps to nullopt, which never equals a section, so it is refused here too.
  if (SectionOfModify(frame.Code()) != section) return std::nullopt;
  switch (section) {
    case Section::Basic:
      return Widened(DecodeBasicModify(frame));
    case Section::Ntp:
      return Widened(DecodeNtpModify(frame, cp));
    case Section::Display:
      // Display and text modifies lack readings and the long-text flag, so the current record is
      // decoded to supply them.
      return Widened(DecodeDisplayModify(frame, DecodeDisplay(current)));
    case Section::Text:
      return Widened(DecodeTextModify(frame, DecodeText(current, cp), cp));
    case Section::Bells:
      return Widened(DecodeBellsModify(frame));
    case Section::System:
      break;
  }
  return std::nullopt;
}

Encoded EncodeSection(const SectionModel& model, CodePage cp) {
  // There is one overload per SectionModel alternative; the system model, which has no modify
  // frame, is refused as DoesNotFit with field "system".
  struct Encoder {
    CodePage cp;
    Encoded operator()(const BasicModel& m) const { return EncodeBasic(m); }
    Encoded operator()(const NtpModel& m) const { return EncodeNtp(m, cp); }
    Encoded operator()(const DisplayModel& m) const { return EncodeDisplay(m); }
    Encoded operator()(const TextModel& m) const { return EncodeText(m, cp); }
    Encoded operator()(const BellsModel& m) const { return EncodeBells(m); }
    Encoded operator()(const SystemModel&) const { return Refused{ModelRefusal::DoesNotFit, 0, "system"}; }
  };
  return std::visit(Encoder{cp}, model);
}

}  // namespace marindo
