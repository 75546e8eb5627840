#pragma once

// A clock on loopback for the site tests, scripted by its switches.

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "link/CommandCodes.h"
#include "link/LinkTestFakes.h"
#include "link/LoopbackPeer.h"

namespace marindo::testing {

inline std::uint8_t CodeOf(const PeerDatagram& datagram) { return datagram.bytes.size() > 4 ? datagram.bytes[4] : 0; }

// A short-text clock without a sensor. It answers the search, the text and
// display queries and both modifies as its switches say; a display modify
// it applies shows in its later display reply and search reply (the radio
// byte), as a real clock's does.
class ScriptedClock {
 public:
  static constexpr int kSilent = -1;

  ScriptedClock(std::uint32_t ip, std::uint16_t port = 0) : peer_(ip, port) {
    peer_.Start([this](std::size_t, const PeerDatagram& datagram) { return Answer(datagram); });
  }

  std::uint16_t Port() const { return peer_.Port(); }

  std::vector<std::uint8_t> Codes() const {
    std::vector<std::uint8_t> codes;
    for (const PeerDatagram& datagram : peer_.Received()) codes.push_back(CodeOf(datagram));
    return codes;
  }
  bool Received(std::uint8_t code) const {
    const std::vector<std::uint8_t> codes = Codes();
    return std::ranges::find(codes, code) != codes.end();
  }

  std::atomic<int> textVerdict{1};  // the modify result, or kSilent
  std::atomic<bool> answersDisplay{true};
  std::atomic<bool> appliesDisplay{true};

 private:
  std::vector<Bytes> Answer(const PeerDatagram& datagram) {
    const std::uint8_t code = CodeOf(datagram);
    const std::lock_guard lock(mutex_);
    if (code == code::kSearch) return {testing::SearchReplyFrame("LOOP1", 1, 0, 0, radio_)};
    if (code == code::kQueryText) return {TextReply()};
    if (code == code::kModifyText) {
      if (textVerdict == kSilent) return {};
      return {testing::FrameBytes({code::kModifyResult, static_cast<std::uint8_t>(textVerdict)})};
    }
    if (code == code::kQueryDisplay && answersDisplay) return {DisplayReply()};
    if (code == code::kModifyDisplay && answersDisplay) {
      const std::size_t start = 4 + wire::display::kCountdownStart;
      if (appliesDisplay && datagram.bytes.size() > 4 + wire::display::kModifyRadio) {
        std::copy_n(datagram.bytes.begin() + static_cast<long>(start), countdown_.size(), countdown_.begin());
        radio_ = datagram.bytes[4 + wire::display::kModifyRadio];
      }
      // Its answer carries no verdict.
      return {DisplayReply()};
    }
    return {};
  }

  static Bytes TextReply() {
    Bytes p(3 + 33, 0);
    p[0] = code::kQueryText;
    p[3] = 'H';
    p[4] = 'I';
    return testing::FrameBytes(p);
  }

  Bytes DisplayReply() const {
    Bytes p(wire::display::kSize, 0);
    p[0] = code::kQueryDisplay;
    std::ranges::copy(countdown_, p.begin() + wire::display::kCountdownStart);
    return testing::FrameBytes(p);
  }

  std::mutex mutex_;
  std::array<std::uint8_t, 6> countdown_{};
  std::uint8_t radio_ = 0;
  LoopbackPeer peer_;
};

}  // namespace marindo::testing
