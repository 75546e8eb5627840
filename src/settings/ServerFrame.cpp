/*
 * Lays out the NTP servers modify in its two forms, and reads a record's server slots back as
 * values. Each builder fills a zero-initialised payload: the modify code and a form byte, then
 * five big-endian addresses or two fixed-width code-page name fields. It passes that payload to
 * ClockFrame::Build. SlotAddress and SlotName read a slot's zero-ended text back.
 */
#include "settings/ServerFrame.h"

#include <algorithm>
#include <span>

#include "platform/Ipv4.h"
#include "settings/BasicSettings.h"

namespace marindo {
namespace {

constexpr std::uint8_t kFormAddresses = 0;
constexpr std::uint8_t kFormNames = 1;
constexpr std::size_t kFirstAddress = 2;
constexpr std::size_t kFirstName = 2;
constexpr std::size_t kAddressPayload = kFirstAddress + 4 * kServerAddressRows;        // 22
constexpr std::size_t kNamePayload = kFirstName + kServerNameBytes * kServerNameRows;  // 62

// FitToField cuts the code-page form at a whole character, so the copy never passes the field's 30
// bytes. Whatever the name leaves stays zero from the payload's initialisation.
void WriteName(std::span<std::uint8_t, kServerNameBytes> field, std::string_view name, CodePage cp) {
  const std::string encoded = FitToField(ToCodePage(name, cp), field.size(), cp);
  std::copy(encoded.begin(), encoded.end(), field.begin());
}

}  // namespace

ClockFrame BuildServerAddressFrame(const ServerAddresses& addresses) {
  // Value-initialised, so any address slot not written would go out as zeros.
  std::array<std::uint8_t, kAddressPayload> payload{};
  payload[0] = code::kModifyServers;
  payload[1] = kFormAddresses;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Address i fills bytes 2+4i to 5+4i, so the fifth address ends at byte 21, the payload's
    // last.
    WriteBe32(&payload[kFirstAddress + 4 * i], addresses[i]);
  }
  return ClockFrame::Build(payload);
}

ClockFrame BuildServerNameFrame(std::string_view firstName, std::string_view secondName, CodePage cp) {
  std::array<std::uint8_t, kNamePayload> payload{};
  payload[0] = code::kModifyServers;
  payload[1] = kFormNames;
  // The two name fields follow each other directly: bytes 2-31 and 32-61.
  const std::span<std::uint8_t> names(payload.begin() + kFirstName, payload.end());
  WriteName(names.subspan<0, kServerNameBytes>(), firstName, cp);
  WriteName(names.subspan<kServerNameBytes, kServerNameBytes>(), secondName, cp);
  return ClockFrame::Build(payload);
}

std::optional<std::uint32_t> SlotAddress(const NtpSlot& slot) {
  const std::string text = TextBeforeZero(slot.address.data(), slot.address.size());
  // An empty slot text yields nothing before parsing, so an unreported slot is not confused with
  // text that fails to parse.
  if (text.empty()) return std::nullopt;
  return ParseIpv4(text);
}

std::string SlotName(const NtpSlot& slot, CodePage cp) {
  return FromCodePage(TextBeforeZero(slot.name.data(), slot.name.size()), cp);
}

}  // namespace marindo
