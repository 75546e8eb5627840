#pragma once

// Stand-ins for what a clock link works through, for the tests of every
// folder: the host's adapters, neighbour lookups and port probes without a
// network, a socket and a clock without waiting, and the frames a clock
// sends.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clocks/ClockRecord.h"
#include "link/ClockFrame.h"
#include "link/ClockLink.h"
#include "platform/Adapters.h"
#include "platform/DatagramSocket.h"
#include "platform/Ipv4.h"
#include "platform/MonotonicClock.h"
#include "platform/Neighbours.h"
#include "platform/Notifier.h"
#include "platform/PortProbe.h"

namespace marindo::testing {

using Bytes = std::vector<std::uint8_t>;

class RecordingNotifier : public Notifier {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// The host's adapters as a test lists them; none unless it does.
class FakeAdapters : public AdapterSource {
 public:
  FakeAdapters() = default;
  explicit FakeAdapters(std::vector<Adapter> listed) : adapters(std::move(listed)) {}
  std::vector<Adapter> Adapters() const override { return adapters; }
  // A /32 network: its directed broadcast is the address itself.
  void AddLoopbackHost(std::uint32_t ip) {
    adapters.push_back({"lo-test" + std::to_string(adapters.size()), Adapter::Kind::Ethernet, {{ip, 0xFFFFFFFF}}});
  }
  std::vector<Adapter> adapters;
};

// Finds the MAC addresses of `macs` (none of the others) after `delay`,
// and remembers whom it was asked about. The link asks from its lookup
// threads: a test sets it up before the link looks, and takes the lock to
// read it while the link may.
class FakeNeighbours : public NeighbourLookup {
 public:
  std::optional<MacAddress> LookupMac(std::uint32_t ip) override {
    std::chrono::milliseconds wait{0};
    {
      const std::lock_guard lock(mutex);
      asked.push_back(ip);
      wait = delay;
    }
    std::this_thread::sleep_for(wait);
    const std::lock_guard lock(mutex);
    const auto it = macs.find(ip);
    if (it == macs.end()) return std::nullopt;
    return it->second;
  }
  std::mutex mutex;
  std::map<std::uint32_t, MacAddress> macs;
  std::vector<std::uint32_t> asked;
  std::chrono::milliseconds delay{0};
};

// Ports open on the addresses of `accepting` alone; remembers what it probed.
class FakeProbe : public PortProbe {
 public:
  bool Accepts(std::uint32_t ip, std::uint16_t port, std::chrono::milliseconds wait) override {
    const std::lock_guard lock(mutex);
    probed.push_back(ip);
    lastPort = port;
    lastWait = wait;
    return accepting.contains(ip);
  }
  std::mutex mutex;
  std::set<std::uint32_t> accepting;
  std::vector<std::uint32_t> probed;
  std::uint16_t lastPort = 0;
  std::chrono::milliseconds lastWait{0};
};

// A monotonic clock that moves only when told: by the test, or by a
// FakeSocket that is waited on.
class FakeClock : public MonotonicClock {
 public:
  TimePoint Now() const override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void Advance(std::chrono::steady_clock::duration by) {
    const std::lock_guard lock(mutex_);
    now_ += by;
  }
  // Never back.
  void AdvanceTo(TimePoint at) {
    const std::lock_guard lock(mutex_);
    now_ = std::max(now_, at);
  }

 private:
  mutable std::mutex mutex_;
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
};

// A datagram socket on a FakeClock. What the test sends the link arrives at
// the time it says; a script answers what the link sends, each answer after
// a delay of its own. Waiting on the socket moves the clock on to the next
// arrival, or to the end of the wait when nothing comes: a wait of seconds
// takes none, and what happens in it happens in order. For one thread at a
// time on the link: with many, which thread's wait moves the clock first is
// up to the scheduler.
class FakeSocket : public DatagramSocket {
 public:
  using TimePoint = MonotonicClock::TimePoint;

  struct Datagram {
    Bytes bytes;
    std::uint32_t ip = 0;  // the receiver of one sent, the sender of one arriving
    std::uint16_t port = 0;
    TimePoint at{};
  };
  // A reply to a datagram sent: it arrives `after` the send, from the
  // address and port sent to unless others are given.
  struct Reply {
    Bytes bytes;
    std::chrono::microseconds after{0};
    std::optional<std::uint32_t> fromIp = std::nullopt;
    std::optional<std::uint16_t> fromPort = std::nullopt;
  };
  // What to answer the n-th datagram sent (counting from 0).
  using Script = std::function<std::vector<Reply>(std::size_t index, const Datagram& sent)>;

  static constexpr std::uint16_t kLocalPort = 7000;

  explicit FakeSocket(FakeClock& clock) : clock_(clock) {}

  void Answer(Script script) {
    const std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  // A datagram from `ip`:`port` that arrives `after` from now.
  void Arrive(Bytes bytes, std::uint32_t ip, std::uint16_t port, std::chrono::microseconds after = {}) {
    const std::lock_guard lock(mutex_);
    const TimePoint at = clock_.Now() + after;
    arriving_.emplace(at, Datagram{std::move(bytes), ip, port, at});
  }
  // The same datagram every `period` from now on, until `lasting` has gone
  // by: a neighbour that keeps sending for as long as the test looks.
  void Repeat(const Bytes& bytes, std::uint32_t ip, std::uint16_t port, std::chrono::microseconds period,
              std::chrono::microseconds lasting) {
    for (std::chrono::microseconds after{0}; after < lasting; after += period) Arrive(bytes, ip, port, after);
  }
  void RefuseBind() { bindable_ = false; }

  std::vector<Datagram> Sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
  }
  std::size_t SentTo(std::uint32_t ip) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(sent_, [ip](const Datagram& datagram) { return datagram.ip == ip; }));
  }

  bool EnableBroadcast() override { return true; }
  bool Bind(std::uint32_t, std::uint16_t) override { return bindable_; }
  int RequestReceiveBuffer(int bytes) override { return bytes; }
  std::uint16_t LocalPort() const override { return kLocalPort; }

  bool SendTo(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) override {
    const Datagram sent{Bytes(bytes.begin(), bytes.end()), ip, port, clock_.Now()};
    Script script;
    std::size_t index = 0;
    {
      const std::lock_guard lock(mutex_);
      index = sent_.size();
      sent_.push_back(sent);
      script = script_;
    }
    if (!script) return true;
    for (Reply& reply : script(index, sent)) {
      Arrive(std::move(reply.bytes), reply.fromIp.value_or(ip), reply.fromPort.value_or(port), reply.after);
    }
    return true;
  }

  bool WaitReadable(std::chrono::microseconds timeout) override {
    const std::lock_guard lock(mutex_);
    const TimePoint end = clock_.Now() + timeout;
    if (!arriving_.empty() && arriving_.begin()->first <= end) {
      clock_.AdvanceTo(arriving_.begin()->first);
      return true;
    }
    clock_.AdvanceTo(end);
    return false;
  }

  std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer) override {
    const std::lock_guard lock(mutex_);
    if (arriving_.empty() || arriving_.begin()->first > clock_.Now()) return std::nullopt;
    const Datagram datagram = std::move(arriving_.begin()->second);
    arriving_.erase(arriving_.begin());
    const std::size_t copied = std::min(datagram.bytes.size(), buffer.size());
    std::copy_n(datagram.bytes.begin(), copied, buffer.begin());
    return Received{.size = datagram.bytes.size(),
                    .truncated = datagram.bytes.size() > buffer.size(),
                    .senderIp = datagram.ip,
                    .senderPort = datagram.port};
  }

 private:
  FakeClock& clock_;
  mutable std::mutex mutex_;
  Script script_;
  std::vector<Datagram> sent_;
  // In order of arrival; those arriving at once in the order given.
  std::multimap<TimePoint, Datagram> arriving_;
  bool bindable_ = true;
};

// A frame's bytes as a clock sends them.
inline Bytes FrameBytes(const Bytes& payload) {
  const ClockFrame frame = ClockFrame::Build(payload);
  return Bytes(frame.Bytes().begin(), frame.Bytes().end());
}

// The same frame with its checksum high byte first, as some clocks send it.
inline Bytes ChecksumHighFirst(Bytes frame) {
  std::swap(frame[frame.size() - 1], frame[frame.size() - 2]);
  return frame;
}

// A clock's 37-byte search reply; its sync server is 192.168.1.1.
inline Bytes SearchReplyFrame(const std::string& serial, std::uint8_t major, std::uint8_t minor = 0,
                              std::uint32_t lastSync = 0, std::uint8_t radio = 0) {
  Bytes p(37, 0);
  p[0] = 0x01;
  std::memcpy(&p[1], serial.data(), std::min<std::size_t>(serial.size(), 20));
  p[21] = major;
  p[22] = minor;
  WriteBe32(&p[27], lastSync);
  WriteBe32(&p[31], 0xC0A80101);
  p[36] = radio;
  return FrameBytes(p);
}

// A basic settings reply carrying `zoneByte`, every other setting 0.
inline Bytes BasicReplyFrame(std::uint8_t zoneByte) {
  Bytes p(27, 0);
  p[0] = 0x02;
  p[1] = zoneByte;
  return FrameBytes(p);
}

// Lists a clock at `record.ip` the way its search reply would, then gives
// its record the fields of `record`: a known clock for a test to talk to.
// While exchanges run from several threads the link lists no clock that no
// search asked for, so this comes before StartConcurrent.
inline void ListClock(ClockLink& link, const ClockRecord& record) {
  link.HandleFrame(SearchReplyFrame("LISTED", record.firmwareMajor), record.ip);
  link.UpdateRecord(record.ip, [&](ClockRecord& listed) { listed = record; });
}

// A known clock at `ip`, labelled with its address.
inline ClockRecord ListClock(ClockLink& link, std::uint32_t ip) {
  ClockRecord record;
  record.ip = ip;
  record.label = FormatIpv4(ip);
  ListClock(link, record);
  return record;
}

}  // namespace marindo::testing
