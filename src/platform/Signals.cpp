#include "platform/Signals.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <utility>

namespace marindo {

struct TerminationSignals::Masks {
  sigset_t wanted;
  sigset_t old;
};

TerminationSignals::TerminationSignals() : masks_(std::make_unique<Masks>()) {
  sigemptyset(&masks_->wanted);
  sigaddset(&masks_->wanted, SIGTERM);
  sigaddset(&masks_->wanted, SIGINT);
  pthread_sigmask(SIG_BLOCK, &masks_->wanted, &masks_->old);
}

TerminationSignals::~TerminationSignals() {
  // A second signal that came meanwhile would end the program on the way
  // out, with the status of a kill rather than that of a clean stop.
  const timespec none{};
  while (sigtimedwait(&masks_->wanted, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &masks_->old, nullptr);
}

void TerminationSignals::Wait() {
  int received = 0;
  while (sigwait(&masks_->wanted, &received) != 0) {
  }
}

SignalWatch::SignalWatch(std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)), thread_([this] { WatchUntilStopped(); }) {}

SignalWatch::~SignalWatch() {
  watching_ = false;
  thread_.join();
}

void SignalWatch::WatchUntilStopped() {
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGTERM);
  sigaddset(&wanted, SIGINT);
  // A short wait, so that the watch ends soon after the program is done.
  const timespec look{0, 100'000'000};
  while (watching_) {
    const int received = sigtimedwait(&wanted, nullptr, &look);
    if (received > 0) onSignal_(received);
  }
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace marindo
