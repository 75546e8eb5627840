#pragma once

// marindo-cli: the clocks of a whole site from a shell, on the same core as
// the windows, so that every frame it sends is one the windows send.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "cli/CliTerminal.h"
#include "link/LinkTimings.h"
#include "platform/Adapters.h"
#include "platform/CodePage.h"
#include "platform/Neighbours.h"
#include "platform/PortProbe.h"
#include "platform/Signals.h"
#include "tftp/TftpClient.h"

namespace marindo {

enum CliStatus : int {
  kCliDone = 0,
  kCliClockFailed = 1,
  kCliBadInput = 2,
  kCliWrongPassword = 3,
};

// Tells a command that the operator wants it to end (Ctrl-C, or SIGTERM):
// `interrupted` gets the signal's number. The program's own source watches
// the real signals; tests raise theirs when they like.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // Called before the command starts any thread.
  virtual void Start(std::function<void(int signal)> interrupted) = 0;
  virtual void Stop() = 0;
};

// The real signals: the first SIGINT or SIGTERM is handed on; a second one
// ends the program at once, saying so on `err`.
class SignalInterrupts : public InterruptSource {
 public:
  explicit SignalInterrupts(std::ostream& err) : err_(err) {}
  ~SignalInterrupts() override;
  void Start(std::function<void(int signal)> interrupted) override;
  void Stop() override;

 private:
  std::ostream& err_;
  std::unique_ptr<SignalWatch> watch_;
  int received_ = 0;
};

// Everything the program takes from its surroundings; main passes the real
// ones.
struct CliEnvironment {
  std::ostream& out;
  std::ostream& err;
  std::FILE* progress;  // the upload bar, drawn only when this is a terminal
  PasswordSource& passwords;
  const AdapterSource& adapters;
  NeighbourLookup& neighbours;
  PortProbe& probe;
  std::filesystem::path settingsFile;
  CodePage codePage;
  LinkTimings linkTimings{};
  TftpTimings tftpTimings{};
  std::function<std::int64_t()> now;  // seconds since 1970
  // serve: returns when the exporter is to stop; when empty, that is on
  // SIGTERM or SIGINT.
  std::function<void()> waitForStop = {};
  // apply, restore, upgrade, log and backup: told of Ctrl-C and SIGTERM,
  // they start no new exchange, let those under way end and report every
  // clock. Without one, the signals end the program as they always do.
  InterruptSource* interrupts = nullptr;
  // Clocks on 127.0.0.0/8 may be targets: for tests on loopback only; a
  // loopback address is never a clock's.
  bool loopbackClocks = false;
};

// Runs one command line (without the program name); the exit status.
int RunCli(std::span<const std::string> args, CliEnvironment& env);

}  // namespace marindo
