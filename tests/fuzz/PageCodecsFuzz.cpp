// Feeds settings replies through the record into the section models, the
// road a clock's bytes take to the operator and back: each section decoded
// from a record filled by the reply decoders, cut down to what the pages'
// lists can show, and encoded into the modify frame the page sends when the
// operator presses Modify without touching it. The clock that takes the frame
// must hold what the page showed. Input layout:
//   byte 0  the code page
//   byte 1  the record's firmware major version (it decides the text form)
//   rest    one reply body, stored under every settings code

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FuzzSupport.h"
#include "link/ReplyDecoders.h"
#include "platform/Ipv4.h"
#include "settings/BasicSettings.h"
#include "settings/OtherFrames.h"
#include "settings/SectionModels.h"
#include "settings/ServerFrame.h"
#include "settings/SettingsLists.h"

namespace {

using namespace marindo;
using fuzz::Check;

constexpr std::uint8_t kSettingsCodes[] = {0x02, 0x03, 0x04, 0x05, 0x0A, 0x0E, 0x10};

// The payload as HandleFrame passes it: the code, then the body, the length
// byte telling the truth.
bool Store(std::uint8_t code, std::span<const std::uint8_t> body, ClockRecord& record) {
  std::vector<std::uint8_t> payload{code};
  payload.insert(payload.end(), body.begin(), body.end());
  const auto lengthByte = static_cast<std::uint8_t>(std::min<std::size_t>(payload.size(), 255));
  return StoreReply(payload, lengthByte, record);
}

// What a page's model encodes to: never refused.
ClockFrame FrameOf(const Encoded& encoded) {
  const auto* frame = std::get_if<ClockFrame>(&encoded);
  Check(frame != nullptr);
  return *frame;
}

// The zone list's item for the clock's zone is the entry its text names.
void CheckZone(const ClockRecord& record, const BasicModel& model) {
  const std::optional<int> item = ZoneItemOf(model.zone);
  const std::string text = ZoneText(record);
  const std::optional<std::string_view> entry = text.empty() ? std::nullopt : ZoneEntryNamed(text);
  Check(item.has_value() == entry.has_value());
  if (item) Check(kZoneEntries[static_cast<std::size_t>(*item)] == *entry);
}

// After the write the clock holds the zone, format, addressing and
// brightness the page showed, and nothing the page could not show again. A
// static address the clock cannot take is refused instead.
void CheckBasic(const ClockRecord& record) {
  (void)DstIsOn(record);
  (void)EnergySavingIsOn(record);
  Check(FormatFirmwareVersion(record.firmwareMajor, record.firmwareMinor).size() <= 7);
  Check(FormatSyncTime(record.lastSyncTime).size() == 19);
  const BasicModel model = DecodeBasic(record);
  CheckZone(record, model);
  const BasicModel shown = AsListsShow(model);
  const Encoded encoded = EncodeBasic(shown);
  if (const auto* refused = std::get_if<Refused>(&encoded)) {
    Check(refused->why == ModelRefusal::InvalidIpAddress && shown.addressing == Addressing::Static &&
          (shown.ipAddress == 0 || shown.ipAddress == 0xFFFFFFFFU));
    return;
  }
  const std::optional<BasicModel> held = DecodeBasicModify(FrameOf(encoded));
  Check(held.has_value());
  Check(held->hour24 == shown.hour24 && held->zone == shown.zone && held->addressing == shown.addressing &&
        held->subnetMask == shown.subnetMask && held->gateway == shown.gateway && held->dnsServer == shown.dnsServer &&
        held->brightness == shown.brightness);
  if (shown.addressing == Addressing::Static) Check(held->ipAddress == shown.ipAddress);
  Check(AsListsShow(*held) == *held);
}

bool IsHostNameText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

// Addresses the clock sent read back as the same numbers and go back as
// them; names go back in their 30-byte fields, unchanged when they are plain
// host names.
void CheckServers(const ClockRecord& record, std::span<const std::uint8_t> body, CodePage cp) {
  if (record.ntpMode == 0 && body.size() >= 21 && body[0] == 0) {
    for (std::size_t i = 0; i < ClockRecord::kNtpSlots; ++i) {
      Check(SlotAddress(record.ntpServers[i]) == ReadBe32(&body[1 + 4 * i]));
    }
  }
  const NtpModel model = DecodeNtp(record, cp);
  if (!model.names) Check(DecodeNtpModify(FrameOf(EncodeNtp(model, cp)), cp) == model);

  NtpModel named = model;
  named.names = true;
  for (std::size_t slot = 0; slot < kNtpNames; ++slot) named.hostNames[slot] = SlotName(record.ntpServers[slot], cp);
  Check(fuzz::IsUtf8(named.hostNames[0]) && fuzz::IsUtf8(named.hostNames[1]));
  const ClockFrame frame = FrameOf(EncodeNtp(named, cp));
  const std::span<const std::uint8_t> payload = frame.Payload();
  Check(frame.Bytes().size() == 68 && payload[0] == code::kModifyServers && payload[1] == 1);
  for (std::size_t slot = 0; slot < kServerNameRows; ++slot) {
    const NtpSlot& sent = record.ntpServers[slot];
    const std::string name = TextBeforeZero(sent.name.data(), sent.name.size());
    if (!IsHostNameText(name)) continue;
    const auto field = payload.subspan(2 + slot * kServerNameBytes, kServerNameBytes);
    Check(std::equal(name.begin(), name.end(), field.begin()));
    Check(std::all_of(field.begin() + static_cast<std::ptrdiff_t>(name.size()), field.end(),
                      [](std::uint8_t b) { return b == 0; }));
  }
}

// The count-down, the radio and a unit the page shows go back as they were;
// whatever the clock then holds, the page can show again.
void CheckDisplay(const ClockRecord& record) {
  (void)TemperatureText(record.humiture, record.tempUnit);
  const std::string humidity = HumidityText(record.humiture);
  (void)HasHumitureSensor(record.tempUnit, humidity);

  const DisplayModel shown = AsListsShow(DecodeDisplay(record));
  const ClockFrame frame = FrameOf(EncodeDisplay(shown));
  Check(frame.Payload().size() == wire::display::kSize && frame.Payload()[0] == code::kModifyDisplay);
  const std::optional<DisplayModel> held = DecodeDisplayModify(frame, shown);
  Check(held.has_value());
  Check(held->countdownStart == shown.countdownStart && held->countdownDuration == shown.countdownDuration &&
        held->radioOn == shown.radioOn && held->radioId == shown.radioId);
  if (shown.unit != kUnitNone) Check(held->unit == shown.unit);
  Check(AsListsShow(*held) == *held);
}

void CheckText(const ClockRecord& record, CodePage cp) {
  const TextModel shown = AsListsShow(DecodeText(record, cp));
  Check(fuzz::IsUtf8(shown.text));
  const ClockFrame frame = FrameOf(EncodeText(shown, cp));
  const std::span<const std::uint8_t> payload = frame.Payload();
  const std::size_t width = DisplayTextFieldBytes(shown.longText ? DisplayTextForm::Long : DisplayTextForm::Short);
  Check(payload.size() == 3 + width + 1 && payload[0] == code::kModifyText && payload.back() == 0);
  const std::string sent = TextBeforeZero(record.text.data(), record.text.size());
  if (IsHostNameText(sent) && sent.size() <= width) {
    Check(std::equal(sent.begin(), sent.end(), payload.begin() + 3));
  }
  const std::optional<TextModel> held = DecodeTextModify(frame, shown, cp);
  Check(held.has_value() && held->alternate == shown.alternate && held->alternateSeconds == shown.alternateSeconds);
}

// The bells the sub-pages show go back under their own places, or the first
// bell the clock cannot take is named.
void CheckBells(const ClockRecord& record) {
  const BellsModel shown = AsListsShow(DecodeBells(record));
  const Encoded encoded = EncodeBells(shown);
  if (const auto* refused = std::get_if<Refused>(&encoded)) {
    Check(refused->why == ModelRefusal::DayMissing || refused->why == ModelRefusal::DurationMissing);
    Check(refused->bell >= 1 && refused->bell <= static_cast<int>(kBells) && !RefusalText(*refused).empty());
    return;
  }
  const ClockFrame frame = FrameOf(encoded);
  Check(frame.Bytes().size() == 187);
  for (std::size_t position = 0; position < kBells; ++position) {
    Check(std::size_t{frame.Payload()[1 + position * 6]} == position);
  }
  Check(DecodeBellsModify(frame) == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const CodePage cp = fuzz::CodePageOf(data[0]);
  const std::span<const std::uint8_t> body(data + 2, std::min<std::size_t>(size - 2, 249));
  ClockRecord record;
  record.firmwareMajor = data[1];
  for (std::uint8_t code : kSettingsCodes) {
    (void)Store(code, body, record);
  }
  CheckBasic(record);
  CheckServers(record, body, cp);
  CheckDisplay(record);
  CheckText(record, cp);
  CheckBells(record);
  return 0;
}
