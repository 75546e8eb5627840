/*
 * Wires terminal, network and settings services into one environment and runs the command-line
 * tool on the arguments; its result is the exit status.
 */
#include <chrono>
#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/SettingsPath.h"

int main(int argc, char** argv) {
  // Takes the locale from the user's environment instead of the default C locale, before the
  // environment is built.
  std::setlocale(LC_ALL, "");
  marindo::TerminalPasswordSource passwords;
  marindo::SystemAdapters adapters;
  marindo::SystemNeighbours neighbours;
  marindo::TcpPortProbe probe;
  marindo::SignalInterrupts interrupts(std::cerr);
  marindo::CliEnvironment env{
      .out = std::cout,
      .err = std::cerr,
      .progress = stderr,
      .passwords = passwords,
      .adapters = adapters,
      .neighbours = neighbours,
      .probe = probe,
      .settingsFile = marindo::SettingsFilePath(),
      .codePage = marindo::CodePageForLocale(),
      .now =
          [] {
            return static_cast<std::int64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                    .count());
          },
      .interrupts = &interrupts,
  };
  // Skips argv[0], the program name, so RunCli sees only the operator's arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return marindo::RunCli(args, env);
}
