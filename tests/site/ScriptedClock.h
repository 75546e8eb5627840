#pragma once

// A short-text clock for the site tests, answering over the link's fake
// socket as its switches say.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LinkFakes.h"
#include "clocks/ClockNames.h"
#include "link/ClockLink.h"
#include "link/CommandCodes.h"

namespace marindo::testing {

inline std::uint8_t CodeOf(const Bytes& datagram) { return datagram.size() > 4 ? datagram[4] : 0; }

// A short-text clock without a sensor. It answers the search, the text and
// display queries and both modifies as its switches say; a display modify
// it applies shows in its later display reply and search reply (the radio
// byte), as a real clock's does.
class ScriptedClock {
 public:
  static constexpr int kSilent = -1;

  std::vector<std::uint8_t> Codes() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> codes;
    for (const Bytes& datagram : received_) codes.push_back(CodeOf(datagram));
    return codes;
  }
  bool Received(std::uint8_t code) const {
    const std::vector<std::uint8_t> codes = Codes();
    return std::ranges::find(codes, code) != codes.end();
  }

  std::atomic<int> textVerdict{1};  // the modify result, or kSilent
  std::atomic<bool> answersDisplay{true};
  std::atomic<bool> appliesDisplay{true};

  // What it sends back for `datagram`, which it remembers.
  std::vector<Bytes> Answer(const Bytes& datagram) {
    const std::uint8_t code = CodeOf(datagram);
    const std::lock_guard lock(mutex_);
    received_.push_back(datagram);
    if (code == code::kSearch) return {SearchReplyFrame("LOOP1", 1, 0, 0, radio_)};
    if (code == code::kQueryText) return {TextReply()};
    if (code == code::kModifyText) {
      if (textVerdict == kSilent) return {};
      return {FrameBytes({code::kModifyResult, static_cast<std::uint8_t>(textVerdict)})};
    }
    if (code == code::kQueryDisplay && answersDisplay) return {DisplayReply()};
    if (code == code::kModifyDisplay && answersDisplay) {
      const std::size_t start = 4 + wire::display::kCountdownStart;
      if (appliesDisplay && datagram.size() > 4 + wire::display::kModifyRadio) {
        std::copy_n(datagram.begin() + static_cast<long>(start), countdown_.size(), countdown_.begin());
        radio_ = datagram[4 + wire::display::kModifyRadio];
      }
      // Its answer carries no verdict.
      return {DisplayReply()};
    }
    return {};
  }

 private:
  static Bytes TextReply() {
    Bytes p(3 + 33, 0);
    p[0] = code::kQueryText;
    p[3] = 'H';
    p[4] = 'I';
    return FrameBytes(p);
  }

  Bytes DisplayReply() const {
    Bytes p(wire::display::kSize, 0);
    p[0] = code::kQueryDisplay;
    std::ranges::copy(countdown_, p.begin() + wire::display::kCountdownStart);
    return FrameBytes(p);
  }

  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
  std::array<std::uint8_t, 6> countdown_{};
  std::uint8_t radio_ = 0;
};

// Scripted clocks at their addresses behind one fake socket, and what a link
// over it needs: nobody answers at an address without a clock, and a silent
// clock's waits take no time.
class ScriptedLan {
 public:
  // `clocks` must be complete before the link sends anything: the script
  // reads it alone.
  ScriptedLan(std::map<std::uint32_t, ScriptedClock*> clocks, const std::string& namesFile)
      : clocks_(std::move(clocks)), names_(std::filesystem::temp_directory_path() / namesFile, CodePage::Cp1252) {
    socket_.Answer([this](std::size_t, const FakeSocket::Datagram& sent) {
      std::vector<FakeSocket::Reply> replies;
      const auto clock = clocks_.find(sent.ip);
      if (clock == clocks_.end()) return replies;
      for (Bytes& reply : clock->second->Answer(sent.bytes)) replies.push_back({std::move(reply)});
      return replies;
    });
  }

  LinkServices Services() {
    LinkServices services{adapters_, neighbours_, probe_, names_};
    services.socket = &socket_;
    services.clock = &time_;
    return services;
  }

  static LinkTimings Timings() {
    using namespace std::chrono_literals;
    LinkTimings timings;
    timings.replyWait = 100ms;
    timings.searchQuiet = 100ms;
    return timings;
  }

  const ClockNames& Names() const { return names_; }

 private:
  const std::map<std::uint32_t, ScriptedClock*> clocks_;
  FakeAdapters adapters_;
  FakeNeighbours neighbours_;
  FakeProbe probe_;
  ClockNames names_;
  FakeClock time_;
  FakeSocket socket_{time_};
};

}  // namespace marindo::testing
