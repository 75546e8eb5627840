/*
 * Handles the terminal side of the command line: asking for a password on the controlling terminal
 * with echo off, reading a password from a file only its owner may read or change, and drawing
 * progress lines. TerminalEchoOff turns echo off for its lifetime. It shares the saved settings
 * with a signal handler through two file-scope variables, so an interrupted prompt still leaves an
 * echoing terminal. TerminalProgress draws a percentage bar for a transfer, and SiteProgress a
 * count of clocks done. Each redraws its one line in place and only draws on a terminal; Close
 * ends that line.
 */
#include "cli/CliTerminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fstream>

#include "platform/FileReplace.h"
#include "settings/FirmwareUpgrade.h"

namespace marindo {
namespace {

// The terminal's settings while echo is off, for the signal handler: an
// operator who presses Ctrl-C at the prompt must get a terminal that echoes.
int echoFd = -1;
termios echoSaved{};

// Restores the saved settings, then re-raises the signal with its default action, so the process
// ends just as the signal would have ended it.
extern "C" void RestoreEchoAndDie(int signal) {
  if (echoFd >= 0) tcsetattr(echoFd, TCSANOW, &echoSaved);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class TerminalEchoOff {
 public:
  // If the settings cannot be read, echo is left alone and active_ stays false.
  explicit TerminalEchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so the cursor moves on after Enter even though the typed
    // characters stay hidden.
    quiet.c_lflag |= ECHONL;
    // The globals are filled before the handlers are installed, so a signal arriving right after
    // finds settings to restore.
    echoSaved = saved_;
    echoFd = fd_;
    for (int signal : kEndingSignals) previous_[Index(signal)] = std::signal(signal, RestoreEchoAndDie);
    // Typed-ahead input stays: it answers the prompt.
    active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  // Restores the settings only if this object changed them, then puts back the handlers it
  // replaced.
  ~TerminalEchoOff() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    for (int signal : kEndingSignals) std::signal(signal, previous_[Index(signal)]);
    echoFd = -1;
  }
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

 private:
  static constexpr std::array<int, 4> kEndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  // Gives a signal's slot in previous_; it is only called with members of kEndingSignals.
  static std::size_t Index(int signal) {
    return static_cast<std::size_t>(std::find(kEndingSignals.begin(), kEndingSignals.end(), signal) -
                                    kEndingSignals.begin());
  }

  int fd_;
  termios saved_{};
  bool active_ = false;
  std::array<void (*)(int), 4> previous_{};
};

// Removes every trailing newline and carriage return, so CRLF endings go too.
std::string StripLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> TerminalPasswordSource::AskPassword(const std::string& prompt) {
  // Uses the controlling terminal rather than standard input, so a password can be asked even when
  // input is redirected. Without a terminal the answer is nothing.
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> typed;
  {
    TerminalEchoOff echoOff(fd);
    if (write(fd, prompt.data(), prompt.size()) >= 0) {
      std::string line;
      char c = 0;
      ssize_t got = 0;
      while ((got = read(fd, &c, 1)) == 1 && c != '\n') line.push_back(c);
      // End of input with nothing typed gives nothing, while an empty line ended by Enter gives an
      // empty password.
      if (got == 1 || !line.empty()) typed = StripLineEnd(std::move(line));
    }
  }
  close(fd);
  return typed;
}

std::variant<std::string, PasswordFileProblem> ReadPasswordFile(const std::string& path) {
  // Opened without blocking, so that a pipe in its place cannot hang us, and
  // checked on the open file, so that nothing can be swapped in between.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) return PasswordFileProblem::Unreadable;
  if (!S_ISREG(status.st_mode)) return PasswordFileProblem::NotAFile;
  // Any read or write bit for group or others refuses the file; mode 600 or 400 passes.
  if ((status.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) return PasswordFileProblem::OpenToOthers;
  std::string text;
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return PasswordFileProblem::Unreadable;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // Stops at end of file or at the first newline, since only the first line is the password.
    if (got == 0 || text.find('\n') != std::string::npos) break;
  }
  // A file without a newline yields its whole text, less any trailing carriage return.
  return StripLineEnd(text.substr(0, text.find('\n')));
}

std::string PasswordFileProblemText(PasswordFileProblem problem, const std::string& path) {
  switch (problem) {
    // Unreadable falls through to the general message below the switch.
    case PasswordFileProblem::Unreadable:
      break;
    case PasswordFileProblem::NotAFile:
      return path + ": is not a file";
    case PasswordFileProblem::OpenToOthers:
      return path + ": others can read or change this password file; make it yours alone (chmod 600 " + path + ")";
  }
  return path + ": cannot be read";
}

std::string ProgressBarText(double fraction) {
  constexpr int kCells = 20;
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  // Uses floor, so a cell fills only once it is wholly reached: 0.49 gives 9 of the 20 cells.
  const int full = static_cast<int>(std::floor(clamped * kCells));
  return "[" + std::string(static_cast<std::size_t>(full), '#') +
         std::string(static_cast<std::size_t>(kCells - full), ' ') + "]";
}

TerminalProgress::TerminalProgress(std::FILE* stream, std::string label)
    : stream_(stream), label_(std::move(label)), enabled_(isatty(fileno(stream)) == 1) {}

void TerminalProgress::Draw(double fraction, const std::string& detail) {
  if (!enabled_) return;
  const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
  // \r returns to the start of the line and \033[K clears it, so each draw overwrites the last.
  std::fprintf(stream_, "\r\033[K%s %s %3d%%  %s", label_.c_str(), ProgressBarText(fraction).c_str(), percent,
               detail.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void TerminalProgress::Start() { Draw(0.0, ""); }

void TerminalProgress::Block(std::uint64_t block, std::uint64_t fileLength) {
  // Blocks count as 512 bytes, so block 3 of a 2048-byte file gives 0.75. A zero-length file
  // counts as done, and any value above 1 is clamped when drawn.
  const double done = fileLength == 0 ? 1.0 : static_cast<double>(block) * 512.0 / static_cast<double>(fileLength);
  Draw(done, BlockProgressText(block, fileLength));
}

void TerminalProgress::Finish(std::uint64_t block, std::uint64_t bytesTransferred) {
  Draw(1.0, FinishProgressText(block, bytesTransferred));
}

void TerminalProgress::Close() {
  if (drawn_) {
    std::fputc('\n', stream_);
    std::fflush(stream_);
    drawn_ = false;
  }
}

std::string SiteProgressText(const std::string& command, std::size_t done, std::size_t total) {
  const std::string of = total == 0 ? "" : " of " + std::to_string(total);
  // Without a total the count stands alone, as in "apply: 1 clock done"; with one it reads "apply:
  // 3 of 10 clocks done".
  return command + ": " + std::to_string(done) + of + (done == 1 && total == 0 ? " clock done" : " clocks done");
}

// A run of exactly one clock draws no progress line.
SiteProgress::SiteProgress(std::FILE* stream, std::string command, std::size_t total)
    : stream_(stream),
      command_(std::move(command)),
      total_(total),
      enabled_(total != 1 && isatty(fileno(stream)) == 1) {}

void SiteProgress::Done(std::size_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // Draws at most every 100 ms, except that the final count of a known total always draws.
  if ((total_ == 0 || done < total_) && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  std::fprintf(stream_, "\r\033[K%s", SiteProgressText(command_, done, total_).c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void SiteProgress::Close() {
  if (drawn_) {
    std::fputc('\n', stream_);
    std::fflush(stream_);
    drawn_ = false;
  }
}

}  // namespace marindo
