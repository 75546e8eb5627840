#pragma once

// The clocks to work on, as the operator writes them: on marindo-cli's
// command line, in the exporter's config file and in the site view's ranges.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marindo {

// TARGET: "all", or a comma-separated list of addresses and ranges
// ("10.20.0.0/22", "10.20.0.10-10.20.0.200").
struct Targets {
  bool all = false;
  std::vector<std::uint32_t> addresses;  // in the order given, without repeats
  // The addresses given one by one: each must answer. In a range, only the
  // addresses where a clock answers are targets.
  std::vector<std::uint32_t> required;
  static constexpr std::size_t kMaxAddresses = 65536;
};
// `loopbackClocks`: tests run their clocks on 127.0.0.0/8; the programs never do.
std::variant<Targets, std::string> ParseTargets(std::string_view text, bool loopbackClocks = false);

// An address a clock can have: a strict dotted quad, none of 0.0.0.0,
// 255.255.255.255, 127.0.0.0/8 and 224.0.0.0/4.
std::variant<std::uint32_t, std::string> ParseClockAddress(std::string_view text, bool loopbackClocks = false);
// Why no clock can have `ip` ("127.0.0.1 is a loopback address, not a
// clock's"), or nothing.
std::optional<std::string> NoClockAddress(std::uint32_t ip, bool loopbackClocks = false);

}  // namespace marindo
