/*
 * Builds the display-text modify frame and formats the texts shown beside the display settings.
 * BuildTextFrameFrom lays out a header (code, zero, mode byte), then the code-page text padded
 * with zeros to the form's field width, then a trailing zero byte. The temperature and humidity
 * texts feed HasHumitureSensor, which RecordHasSensor applies to a whole clock record.
 */
#include "settings/OtherFrames.h"

#include <algorithm>
#include <span>
#include <vector>

#include "settings/SettingsLists.h"

namespace marindo {
namespace {

constexpr std::size_t kTextHeader = 3;  // code, 0, mode byte
constexpr std::size_t kShortTextBytes = 32;
constexpr std::size_t kLongTextBytes = 64;
constexpr int kShortTextLimit = 32;
constexpr int kLongTextLimit = 64;

constexpr std::uint8_t kAlternate = 0x80;
constexpr std::string_view kNoHumidity = "0.0 %";

std::uint8_t Masked(long value, unsigned long mask) {
  // The long is reinterpreted as unsigned before masking, so -1 with mask 0x7F yields 0x7F.
  return static_cast<std::uint8_t>(static_cast<unsigned long>(value) & mask);
}

std::string Decimal(int whole, int tenths) { return std::to_string(whole) + "." + std::to_string(tenths); }

}  // namespace

std::size_t DisplayTextFieldBytes(DisplayTextForm form) {
  return form == DisplayTextForm::Long ? kLongTextBytes : kShortTextBytes;
}

int DisplayTextLimit(bool longText) { return longText ? kLongTextLimit : kShortTextLimit; }

std::string DisplayTextCounter(int length, int limit) { return std::to_string(length) + "/" + std::to_string(limit); }

ClockFrame BuildTextFrameFrom(DisplayTextForm form, bool roll, long alternateSeconds, std::string_view text,
                              CodePage cp) {
  const std::size_t width = DisplayTextFieldBytes(form);
  // The field, then one final byte that is always zero.
  std::vector<std::uint8_t> p(kTextHeader + width + 1, 0);
  p[0] = code::kModifyText;
  // Roll sends 0; alternate sends bit 7 plus the seconds' low seven bits, e.g. 5 gives 0x85 and
  // 200 gives 0xC8.
  p[2] = roll ? 0 : static_cast<std::uint8_t>(kAlternate | Masked(alternateSeconds, 0x7F));
  const std::string encoded = FitToField(ToCodePage(text, cp), width, cp);
  // The copy stays inside the field only while FitToField returns at most `width` bytes; the zeros
  // after the text fill the rest.
  std::copy(encoded.begin(), encoded.end(), p.begin() + kTextHeader);
  return ClockFrame::Build(p);
}

std::string TemperatureText(const Humiture& humiture, std::uint8_t unit) {
  std::string text = Decimal(humiture.temperatureWhole, humiture.temperatureTenths);
  // -0.5 has no minus in its whole degrees; the clock's sign bit has it.
  if (humiture.temperatureBelowZero && humiture.temperatureWhole == 0) text.insert(0, "-");
  if (unit == kUnitCelsius) text += "\u00B0C";
  if (unit == kUnitFahrenheit) text += "\u00B0F";
  return text;
}

std::string HumidityText(const Humiture& humiture) {
  return Decimal(humiture.humidityWhole, humiture.humidityTenths) + " %";
}

bool HasHumitureSensor(std::uint8_t unit, std::string_view humidityText) {
  return unit != kUnitNone && humidityText != kNoHumidity;
}

std::string DisplayTextOf(const ClockRecord& record, CodePage cp) {
  return FromCodePage(TextBeforeZero(record.text.data(), record.text.size()), cp);
}

std::uint8_t CountdownValue(const ClockRecord& r, std::size_t slot) {
  // Slots 0 to 2 read the start bytes and 3 to 5 the duration bytes, so slot must be below 6.
  return slot < 3 ? r.countdownStart[slot] : r.countdownDuration[slot - 3];
}

bool RecordHasSensor(const ClockRecord& record) {
  return HasHumitureSensor(record.tempUnit, HumidityText(record.humiture));
}

}  // namespace marindo
