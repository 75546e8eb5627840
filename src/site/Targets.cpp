/*
 * Turns an operator's target text into the addresses a refresh searches. ParseTargets splits the
 * text at commas, and ParseTargetPart reads each part as a network (slash), a range (dash) or one
 * address. Each resulting span is checked against the size limits and the refused blocks before it
 * is expanded into a list without duplicates. Single addresses are also kept as required.
 * ParseClockAddress and NoClockAddress run the same refused-block check on one address, and
 * `loopbackClocks` lifts the loopback block from every check.
 */
#include "site/Targets.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/Ipv4.h"

namespace marindo {
namespace {

// Addresses no clock can have. Sent to, they reach every host of a network,
// this machine itself or a multicast group instead of a clock.
struct RefusedBlock {
  // Both ends are included; `what` completes the sentence "… is <what>, not a clock's".
  std::uint32_t first;
  std::uint32_t last;
  const char* what;
};
// Used as the key that `loopbackClocks` skips in both block scans.
constexpr std::uint32_t kLoopbackBlock = 0x7F000000;
// The blocks are ascending and disjoint, so the first block that overlaps a span holds the lowest
// refused address in it.
constexpr RefusedBlock kRefusedBlocks[] = {
    {0x00000000, 0x00000000, "the unspecified address"},
    {kLoopbackBlock, 0x7FFFFFFF, "a loopback address"},
    {0xE0000000, 0xEFFFFFFF, "a multicast address"},
    {0xFFFFFFFF, 0xFFFFFFFF, "the broadcast address"},
};

// The first refused address inside [first, last], if any.
std::optional<std::uint32_t> FirstRefusedIn(std::uint32_t first, std::uint32_t last, bool loopbackClocks) {
  for (const RefusedBlock& block : kRefusedBlocks) {
    if (loopbackClocks && block.first == kLoopbackBlock) continue;
    if (block.first <= last && first <= block.last) return std::max(first, block.first);
  }
  return std::nullopt;
}

// A prefix length, 0 to 32, in decimal digits only (no sign, no blanks).
std::optional<long> PrefixLength(std::string_view text) {
  // Digits are checked by hand because stol would accept a sign or leading blanks. Nine digits at
  // most keep stol within range, so it cannot throw below.
  if (text.empty() || text.size() > 9 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const long value = std::stol(std::string(text));
  // With at most 32, the shift on the mask line is 0 to 32. Length 0 is special-cased there
  // because shifting a 32-bit value by 32 is undefined.
  if (value > 32) return std::nullopt;
  return value;
}

}  // namespace

namespace {

const char* RefusedKind(std::uint32_t ip, bool loopbackClocks) {
  for (const RefusedBlock& block : kRefusedBlocks) {
    if (loopbackClocks && block.first == kLoopbackBlock) continue;
    if (ip >= block.first && ip <= block.last) return block.what;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> NoClockAddress(std::uint32_t ip, bool loopbackClocks) {
  const char* kind = RefusedKind(ip, loopbackClocks);
  if (kind == nullptr) return std::nullopt;
  return FormatIpv4(ip) + " is " + kind + ", not a clock's";
}

std::variant<std::uint32_t, std::string> ParseClockAddress(std::string_view text, bool loopbackClocks) {
  const std::optional<std::uint32_t> address = ParseDottedQuad(text);
  if (!address) return "\"" + std::string(text) + "\" is not an address (four numbers 0-255, like 10.0.0.5)";
  if (std::optional<std::string> problem = NoClockAddress(*address, loopbackClocks)) return *problem;
  return *address;
}

namespace {

struct AddressSpan {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  bool single = false;
};

// "10.20.0.0/22": the hosts of the network, without its network and
// broadcast addresses (a /31 or /32 keeps all).
std::variant<AddressSpan, std::string> ParseNetwork(std::string_view text, std::size_t slash) {
  const std::string_view base = text.substr(0, slash);
  const std::string_view bits = text.substr(slash + 1);
  const std::optional<std::uint32_t> address = ParseDottedQuad(base);
  const std::optional<long> length = PrefixLength(bits);
  if (!address || !length) {
    return "\"" + std::string(text) + "\" is not a network (an address, / and a prefix length 0-32, like 10.20.0.0/22)";
  }
  // For /22 the mask is all ones shifted left by 10, which is 255.255.252.0.
  const std::uint32_t mask = *length == 0 ? 0 : ~std::uint32_t{0} << (32 - *length);
  if ((*address & ~mask) != 0) {
    return "\"" + std::string(text) + "\" is not a network address: did you mean " + FormatIpv4(*address & mask) + "/" +
           std::string(bits) + "?";
  }
  AddressSpan span{.first = *address, .last = *address | ~mask};
  if (*length <= 30) {
    ++span.first;
    --span.last;
  }
  return span;
}

// "10.20.0.10-10.20.0.200", both ends included.
std::variant<AddressSpan, std::string> ParseRange(std::string_view text, std::size_t dash) {
  const auto end = [&](std::string_view address) -> std::variant<std::uint32_t, std::string> {
    const std::optional<std::uint32_t> ip = ParseDottedQuad(address);
    if (!ip) return "range \"" + std::string(address) + "\" is not an address (four numbers 0-255, like 10.0.0.5)";
    return *ip;
  };
  auto first = end(text.substr(0, dash));
  if (auto* problem = std::get_if<std::string>(&first)) return *problem;
  auto last = end(text.substr(dash + 1));
  if (auto* problem = std::get_if<std::string>(&last)) return *problem;
  const AddressSpan span{.first = std::get<std::uint32_t>(first), .last = std::get<std::uint32_t>(last)};
  // Equal ends are allowed and give one address, but `single` stays false, so it is not required.
  if (span.last < span.first) return "range \"" + std::string(text) + "\" ends before it starts";
  return span;
}

std::variant<AddressSpan, std::string> ParseTargetPart(std::string_view part) {
  // The slash is tested first, so a part holding both a slash and a dash is read as a network.
  if (const std::size_t slash = part.find('/'); slash != std::string_view::npos) return ParseNetwork(part, slash);
  if (const std::size_t dash = part.find('-'); dash != std::string_view::npos) return ParseRange(part, dash);
  const std::optional<std::uint32_t> ip = ParseDottedQuad(part);
  if (!ip) return "target \"" + std::string(part) + "\" is not an address (four numbers 0-255, like 10.0.0.5)";
  // Only a bare address sets `single`, which marks it required in ParseTargets.
  return AddressSpan{.first = *ip, .last = *ip, .single = true};
}

}  // namespace

std::variant<Targets, std::string> ParseTargets(std::string_view text, bool loopbackClocks) {
  Targets targets;
  // Only the exact text "all" matches, and it returns with no addresses.
  if (text == "all") {
    targets.all = true;
    return targets;
  }
  std::vector<AddressSpan> spans;
  std::uint64_t total = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    auto span = ParseTargetPart(part);
    if (auto* problem = std::get_if<std::string>(&span)) return *problem;
    const AddressSpan& parsed = std::get<AddressSpan>(span);
    const std::uint64_t size = std::uint64_t{parsed.last} - parsed.first + 1;
    total += size;
    // The per-part limit is checked first, so an oversized part is named in the message rather
    // than reported as a total.
    if (size > Targets::kMaxAddresses) {
      return "range \"" + std::string(part) + "\" holds " + std::to_string(size) + " addresses; at most " +
             std::to_string(Targets::kMaxAddresses) + " can be searched at once";
    }
    if (total > Targets::kMaxAddresses) {
      return "the targets hold more than " + std::to_string(Targets::kMaxAddresses) +
             " addresses; search at most that many at once";
    }
    // Runs only after the size checks, so scanning the blocks never meets a huge span that would
    // be refused anyway.
    if (const std::optional<std::uint32_t> refused = FirstRefusedIn(parsed.first, parsed.last, loopbackClocks)) {
      if (parsed.single) return "target " + *NoClockAddress(*refused, loopbackClocks);
      return "\"" + std::string(part) + "\" holds " + FormatIpv4(*refused) + ", " +
             RefusedKind(*refused, loopbackClocks) + ", not a clock's";
    }
    spans.push_back(parsed);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Later duplicates are dropped, and addresses keep the order they were first written in.
  std::unordered_set<std::uint32_t> seen;
  for (const AddressSpan& span : spans) {
    for (std::uint64_t ip = span.first; ip <= span.last; ++ip) {
      const auto address = static_cast<std::uint32_t>(ip);
      // A linear find keeps `required` free of repeats. Only bare-address parts enter it.
      if (span.single && std::ranges::find(targets.required, address) == targets.required.end()) {
        targets.required.push_back(address);
      }
      if (seen.insert(address).second) targets.addresses.push_back(address);
    }
  }
  return targets;
}

}  // namespace marindo
