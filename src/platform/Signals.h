#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace marindo {

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it
// starts afterwards, so that Wait receives them; the old signal mask comes
// back when it goes.
class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  // Returns once SIGTERM or SIGINT has come.
  void Wait();

 private:
  struct Masks;
  std::unique_ptr<Masks> masks_;
};

// SIGINT and SIGTERM told to a program that wants to end its work cleanly:
// while it lives they are blocked in the calling thread and in every thread
// it starts afterwards, and `onSignal` is called on a thread of its own for
// each one that comes. Create it before any other thread starts.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void(int signal)> onSignal);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void WatchUntilStopped();

  TerminationSignals blocked_;
  std::function<void(int)> onSignal_;
  std::atomic<bool> watching_{true};
  std::thread thread_;
};

// A write to a peer that has hung up fails with EPIPE instead of ending the
// program with SIGPIPE.
void IgnoreBrokenPipes();

}  // namespace marindo
