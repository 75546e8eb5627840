#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "clocks/ClockList.h"
#include "clocks/ClockNames.h"
#include "clocks/ClockRecords.h"
#include "link/ClockFrame.h"
#include "link/FrameTrace.h"
#include "link/LinkTimings.h"
#include "link/TaskPool.h"
#include "platform/Adapters.h"
#include "platform/DatagramSocket.h"
#include "platform/MonotonicClock.h"
#include "platform/Neighbours.h"
#include "platform/PortProbe.h"
#include "platform/WaitPacer.h"

namespace marindo {

// A checked datagram after the link has handled it, with its sender.
struct HandledFrame {
  std::uint8_t code = 0;
  std::uint32_t sender = 0;
  // A settings reply went into the sender's record.
  bool stored = false;
  // A modify result that says the clock applied the settings.
  bool accepted = false;
  // What a search reply did to the list of clocks.
  Listing listing = Listing::None;
};

class FrameObserver {
 public:
  virtual ~FrameObserver() = default;
  virtual void FrameHandled(const HandledFrame& frame) = 0;
};

// What became of a modify frame sent to one clock.
enum class ModifyOutcome {
  Accepted,    // its modify result says it applied the settings
  Refused,     // its modify result says it did not
  Answered,    // it answered with a frame that carries no verdict (display settings)
  NoResponse,  // no answer from that clock after every try
};

// The platform services the link works through; the program passes the real
// ones, tests their own.
struct LinkServices {
  const AdapterSource& adapters;
  NeighbourLookup& neighbours;
  PortProbe& probe;
  const ClockNames& names;
  // Told of every checked datagram; the windows need none.
  FrameObserver* observer = nullptr;
  // Called over and over while the link waits, at least every paint
  // interval, so that a window can keep painting; the command line needs none.
  std::function<void()> whileWaiting = {};
  // Told of every frame sent and every datagram read, with its fate;
  // `marindo-cli --trace` writes them out.
  FrameTrace* trace = nullptr;
  // The endpoint on the clock protocol, which must outlive the link; none:
  // the link opens a UDP socket of its own.
  DatagramSocket* socket = nullptr;
  // What the link's deadlines are measured on; none: the steady clock.
  const MonotonicClock* clock = nullptr;
};

// The tool's single endpoint on the clock protocol: one UDP socket on port
// 7000 with broadcast enabled, the local broadcast addresses, the online
// clocks, and the exchanges. Every datagram that arrives is handled by its
// command code and its sender, but an exchange with a clock ends only on that
// clock's own answer: a checked frame from its address and clock port whose
// code answers the request. Each try's deadline is fixed when it is sent.
// The link returns what happened; the front ends tell the operator.
//
// Whoever waits on the link reads its socket, one thread at a time: the
// windows' one thread, or, between StartConcurrent and StopConcurrent, one
// of the threads that have exchanges in flight. The reader handles each
// datagram and hands it to the exchange it answers, whichever thread that
// exchange is waiting on; when the reader's own wait ends, another waiting
// thread takes the socket over. Records leave the link only as copies.
//
// A new clock's MAC address, stored name and model are looked up on worker
// threads, so that a slow neighbour lookup or port probe holds up no other
// clock; each call that finds clocks returns once their lookups are in.
class ClockLink : public ClockRecords {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  // Asked between steps of a search; true ends it early.
  using StopCheck = std::function<bool()>;
  static constexpr std::size_t kReceiveBufferSize = 256;

  explicit ClockLink(LinkServices services, LinkTimings timings = {});
  ~ClockLink() override;
  ClockLink(const ClockLink&) = delete;
  ClockLink& operator=(const ClockLink&) = delete;

  const std::vector<std::uint32_t>& BroadcastList() const { return broadcastList_; }
  // False when port 7000 was taken: the link still sends, but replies reach
  // the other program.
  bool Bound() const { return bound_; }
  std::uint16_t LocalPort() const { return socket_.LocalPort(); }
  const LinkTimings& Timings() const { return timings_; }

  // Empties the list for a new search, and the count of clocks left out.
  void ClearClocks();
  // New clocks that answered since the list was last emptied but found it
  // holding the most one search keeps (LinkTimings::maxClocks).
  std::size_t ClocksLeftOut() const;
  // A copy of the record of `ip`, safe to take while exchanges run.
  std::optional<ClockRecord> Snapshot(std::uint32_t ip) const override;
  std::vector<ClockRecord> SnapshotAll() const;
  // Changes the record of `ip` in place under the link's lock: what the
  // operator gave it (a name, the bells a page wrote). False when there is
  // none.
  bool UpdateRecord(std::uint32_t ip, const std::function<void(ClockRecord&)>& change) override;
  // The number of records, and the address of the record at `index` in the
  // order of discovery: a list that may grow while a search runs.
  std::size_t ClockCount() const;
  std::uint32_t ClockIpAt(std::size_t index) const;
  // Waits until the record of `ip` holds what its lookups found (MAC, stored
  // name, model).
  void CompleteRecord(std::uint32_t ip) { FinishLookups(ip); }

  // Exchanges may come from several threads until StopConcurrent, which
  // handles what has arrived meanwhile and returns once every lookup is in.
  // Meanwhile a search reply makes a new record only when it answers a
  // search under way: any sender during a broadcast search, the addresses
  // asked during a unicast search or a sweep. Otherwise it refreshes a known
  // record or is dropped, so that nobody on the LAN adds clocks to a run
  // once its search has ended.
  void StartConcurrent();
  void StopConcurrent();
  // For good: exchanges and searches under way end at once without an
  // answer, and later ones return at once without sending. For a program
  // that is stopping and needs no more answers.
  void Abandon();

  // Handles every datagram that arrives until `deadline`; the first that is
  // `ip`'s answer to a request of `requestCode` ends the wait and is returned.
  std::optional<HandledFrame> WaitReply(std::uint32_t ip, std::uint8_t requestCode, Deadline deadline);
  // Sends the query of `code` up to three times; the clock's answer, or
  // nothing after three silent waits or for address 0.
  std::optional<HandledFrame> Query(std::uint32_t ip, std::uint8_t code);
  // Sends a prepared modify frame to `ip` up to three times.
  ModifyOutcome SendModify(std::uint32_t ip, const ClockFrame& frame);
  // Sends `frame` to `ip` up to three times, waiting after each send for that
  // clock's answer; the answer, or nothing.
  std::optional<HandledFrame> Exchange(std::uint32_t ip, const ClockFrame& frame);

  // Three passes of the search request to every broadcast address, each
  // collecting replies until a second goes by with nothing, or its limit.
  // While exchanges run from other threads, the quiet second is one without
  // a new clock: neither their answers nor clocks answering again, nor
  // anyone repeating replies, keep a pass open. `stop` ends the search
  // before its next pass and ends a pass's collection early.
  void SearchBroadcast(const StopCheck& stop = {});
  // The search request to one address, up to three times; true when that
  // clock answered it.
  bool SearchUnicast(std::uint32_t ip);
  // The search request to each address, streamed at no more than
  // `packetsPerSecond`, then again to the addresses still silent, for as many
  // passes as an exchange has tries; each pass waits one reply wait after its
  // last send. The addresses whose clock answered, in the order given.
  // `stop` ends it before its next send.
  std::vector<std::uint32_t> Sweep(std::span<const std::uint32_t> addresses, int packetsPerSecond,
                                   const StopCheck& stop = {});

  // Every received datagram goes through here: checksum, then the command
  // code. Nothing for a datagram that is dropped.
  std::optional<HandledFrame> HandleFrame(std::span<const std::uint8_t> bytes, std::uint32_t sender);

 private:
  struct Datagram {
    std::array<std::uint8_t, kReceiveBufferSize> bytes{};
    std::size_t size = 0;
    std::uint32_t sender = 0;
    std::uint16_t senderPort = 0;
    std::size_t sizeSent = 0;  // beyond `size` for a datagram that did not fit
  };
  // One read off the socket: whether there was anything to read, and the
  // datagram unless it was empty or oversize (dropped where it was read).
  struct Read {
    bool any = false;
    std::optional<Datagram> datagram;
  };
  // One wait on the link: a try of an exchange, a pass of a search or of a
  // sweep, the gap before a paced send. It ends at its deadline, or earlier
  // as its kind says. The fields are guarded by the link's lock.
  struct Waiter {
    Deadline deadline{};
    // In Await: the reader wakes it when its deadline has come.
    bool waiting = false;
    // A try of an exchange, ended by `ip`'s answer to a request of
    // `requestCode`; later tries of the same exchange take a late answer.
    bool wantsAnswer = false;
    std::uint32_t ip = 0;
    std::uint8_t requestCode = 0;
    std::optional<HandledFrame> answer;
    // A pass of a broadcast search: what keeps it open moves its deadline
    // a quiet wait on, never past `limit`.
    bool collects = false;
    Deadline limit{};
    // A pass of a sweep, ended once every address of `silent` has answered.
    const std::vector<std::uint32_t>* silent = nullptr;
    std::condition_variable wake;
  };
  // Keeps a waiter among those that datagrams are handed to, from before an
  // exchange's first send until its last wait has ended.
  class Enlisted {
   public:
    Enlisted(ClockLink& link, Waiter& waiter);
    ~Enlisted();
    Enlisted(const Enlisted&) = delete;
    Enlisted& operator=(const Enlisted&) = delete;

   private:
    ClockLink& link_;
    Waiter& waiter_;
  };
  // What is looked up about a new clock away from the socket.
  struct RecordLookup {
    std::optional<MacAddress> mac;
    std::string name;
    bool newPlatform = false;
  };
  struct PendingLookup {
    std::uint32_t ip = 0;
    std::array<char, 21> serial{};
    std::future<RecordLookup> result;
  };

  // The one receive path. Await waits until `deadline` (or what else ends
  // `waiter`), reading the socket while no other thread does.
  void Await(Waiter& waiter, Deadline deadline, const StopCheck& stop = {});
  void WaitUntil(Deadline deadline);
  bool Ended(const Waiter& waiter) const;
  bool Answered(const Waiter& waiter) const;
  std::chrono::microseconds NextSlice() const;
  std::chrono::steady_clock::duration FollowerWait(const Waiter& waiter, bool stoppable) const;
  void WakeEnded();
  void HandOverReading();
  void ReadSlice(std::chrono::microseconds slice);
  void LastLook(const Waiter& waiter);
  Read ReadDatagram();
  // Handles a datagram and hands it to the waiter it answers; that waiter.
  const Waiter* Dispatch(const Datagram& datagram);
  void KeepCollecting(const std::optional<HandledFrame>& handled);
  void NoteSweepAnswer(const HandledFrame& handled);
  Waiter* WaiterAnsweredBy(const HandledFrame& handled);
  void DiscardStale();

  std::optional<HandledFrame> SendWithRetries(std::span<const std::uint8_t> bytes, std::uint32_t ip,
                                              std::uint8_t requestCode);
  // HandleFrame with the lock held; new records' lookups are left running.
  // `dropped` learns why a datagram was dropped.
  std::optional<HandledFrame> HandleLocked(std::span<const std::uint8_t> bytes, std::uint32_t sender,
                                           FrameFate* dropped = nullptr);
  void TraceSent(std::span<const std::uint8_t> bytes, std::uint32_t ip, int send, int sends);
  void TraceReceived(const Datagram& datagram, FrameFate fate, const std::optional<HandledFrame>& handled,
                     std::uint8_t requestCode);
  // A search reply becomes a new record or refreshes the sender's record.
  Listing AddSearchReply(const ReceivedFrame& frame, std::uint32_t sender);
  // Whether a search under way asked `sender`, so that its reply may make a
  // new record.
  bool Asked(std::uint32_t sender) const;
  RecordLookup LookUp(ClockRecord record);
  bool OnLocalSubnet(std::uint32_t ip) const;
  bool ProbeNewPlatform(std::uint32_t ip, std::uint8_t firmwareMajor);
  // Waits for the lookups of new records (of `ip` alone, or all) and puts
  // their results into the records.
  void FinishLookups(std::optional<std::uint32_t> ip = std::nullopt);
  void SendPaced(std::span<const std::uint32_t> addresses, const ClockFrame& frame, int packetsPerSecond,
                 const StopCheck& stop);

  LinkServices services_;
  LinkTimings timings_;
  const MonotonicClock& clock_;
  std::unique_ptr<DatagramSocket> ownSocket_;
  DatagramSocket& socket_;
  bool bound_ = false;
  std::vector<Adapter::Address> localNetworks_;
  std::vector<std::uint32_t> broadcastList_;
  // Paces the one caller's waits; exchanges from many threads paint nothing.
  WaitPacer pacer_;

  // Guards the records, the waiters, the reading, the pending lookups and
  // the sweep's answers against the threads that wait on the link.
  mutable std::mutex mutex_;
  ClockList clocks_;
  std::vector<Waiter*> waiters_;
  // The thread that reads the socket, if any; the others wait to be handed
  // their answer.
  std::thread::id reader_;
  std::vector<PendingLookup> lookups_;
  std::unordered_set<std::uint32_t>* sweepAnswered_ = nullptr;
  // The searches under way, for the records a search reply may make while
  // exchanges run from several threads.
  int broadcastsUnderWay_ = 0;
  std::unordered_multiset<std::uint32_t> unicastAsked_;
  const std::unordered_set<std::uint32_t>* sweepAsked_ = nullptr;
  std::size_t clocksLeftOut_ = 0;
  std::atomic<bool> concurrent_{false};
  std::atomic<bool> abandoned_{false};
  // Last, so that it goes first: its tasks use the services above.
  TaskPool lookupPool_;
};

// The outcome that a modify's answer (or its absence) stands for.
ModifyOutcome ModifyOutcomeOf(const std::optional<HandledFrame>& answer);

}  // namespace marindo
