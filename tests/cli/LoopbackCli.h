#pragma once

// marindo-cli run in a test, against clocks on loopback: its surroundings,
// with the link on 127.0.0.1 at a port of its own and short waits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "cli/Cli.h"

namespace marindo::testing {

struct LoopbackServices {
  PasswordSource& passwords;
  const AdapterSource& adapters;
  NeighbourLookup& neighbours;
  PortProbe& probe;
};

inline CliEnvironment LoopbackCliEnvironment(std::ostream& out, std::ostream& err, const LoopbackServices& services,
                                             const std::filesystem::path& settingsFile, std::uint16_t clockPort) {
  CliEnvironment env{.out = out,
                     .err = err,
                     .progress = stderr,
                     .passwords = services.passwords,
                     .adapters = services.adapters,
                     .neighbours = services.neighbours,
                     .probe = services.probe,
                     .settingsFile = settingsFile,
                     .codePage = CodePage::Cp1252,
                     .now = [] { return std::int64_t{1700000000}; }};
  env.linkTimings.bindIp = 0x7F000001;
  env.linkTimings.localPort = 0;
  env.linkTimings.clockPort = clockPort;
  env.linkTimings.replyWait = std::chrono::milliseconds(100);
  env.loopbackClocks = true;
  return env;
}

}  // namespace marindo::testing
