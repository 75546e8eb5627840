#include "link/ClockLink.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "link/AnswerCodes.h"
#include "link/BroadcastList.h"
#include "link/CommandCodes.h"
#include "link/ReplyDecoders.h"
#include "platform/UdpSocket.h"

namespace marindo {
namespace {

// The longest the reader waits on the socket, and a thread with a stop
// check sleeps while another reads, before each looks again whether its
// wait has ended.
constexpr std::chrono::milliseconds kLook{20};
// A thread without one is woken when its answer comes, its deadline passes,
// the socket is free to take over or the link is abandoned; it looks again
// after this in any case.
constexpr std::chrono::milliseconds kLongestSleep{250};
// Past a wait's deadline the datagrams already queued are still read, so
// that an answer that came in time is not lost to a slow reader; no more
// than this many, so that a flood cannot stretch the wait. The same bound
// holds for the stale datagrams dropped when an exchange begins.
constexpr int kMostQueuedReads = 64;
// Sends of a sweep closer together than this go without a wait: a shorter
// wait costs more than it paces.
constexpr std::chrono::milliseconds kShortestGap{1};
// Lookups of new clocks at once: a neighbour lookup may wait a second for an
// ARP answer that never comes, and a site may hold a thousand clocks.
constexpr std::size_t kLookupThreads = 64;

std::vector<Adapter::Address> LocalNetworks(const std::vector<Adapter>& adapters) {
  std::vector<Adapter::Address> networks;
  for (const Adapter& adapter : adapters) {
    networks.insert(networks.end(), adapter.addresses.begin(), adapter.addresses.end());
  }
  return networks;
}

std::unique_ptr<DatagramSocket> OwnSocket(const LinkServices& services) {
  if (services.socket != nullptr) return nullptr;
  return std::make_unique<UdpSocket>();
}

}  // namespace

ClockLink::ClockLink(LinkServices services, LinkTimings timings)
    : services_(std::move(services)),
      timings_(timings),
      clock_(services_.clock != nullptr ? *services_.clock : SteadyClock()),
      ownSocket_(OwnSocket(services_)),
      socket_(services_.socket != nullptr ? *services_.socket : *ownSocket_),
      pacer_(timings.paintInterval, services_.whileWaiting, clock_),
      lookupPool_(kLookupThreads) {
  socket_.EnableBroadcast();
  bound_ = socket_.Bind(timings_.bindIp, timings_.localPort);
  socket_.RequestReceiveBuffer(timings_.receiveBufferBytes);
  const std::vector<Adapter> adapters = services_.adapters.Adapters();
  broadcastList_ = BuildBroadcastList(adapters);
  localNetworks_ = LocalNetworks(adapters);
}

ClockLink::~ClockLink() = default;

void ClockLink::ClearClocks() {
  const std::lock_guard lock(mutex_);
  clocks_.ClearClocks();
  clocksLeftOut_ = 0;
}

std::size_t ClockLink::ClocksLeftOut() const {
  const std::lock_guard lock(mutex_);
  return clocksLeftOut_;
}

std::optional<ClockRecord> ClockLink::Snapshot(std::uint32_t ip) const {
  const std::lock_guard lock(mutex_);
  const ClockRecord* record = clocks_.FindByIp(ip);
  if (record == nullptr) return std::nullopt;
  return *record;
}

std::vector<ClockRecord> ClockLink::SnapshotAll() const {
  const std::lock_guard lock(mutex_);
  return {clocks_.begin(), clocks_.end()};
}

bool ClockLink::UpdateRecord(std::uint32_t ip, const std::function<void(ClockRecord&)>& change) {
  const std::lock_guard lock(mutex_);
  ClockRecord* record = clocks_.FindByIp(ip);
  if (record == nullptr) return false;
  change(*record);
  return true;
}

std::size_t ClockLink::ClockCount() const {
  const std::lock_guard lock(mutex_);
  return clocks_.Count();
}

std::uint32_t ClockLink::ClockIpAt(std::size_t index) const {
  const std::lock_guard lock(mutex_);
  if (index >= clocks_.Count()) return 0;
  return (clocks_.begin() + static_cast<std::ptrdiff_t>(index))->ip;
}

// The receive path -----------------------------------------------------------

ClockLink::Enlisted::Enlisted(ClockLink& link, Waiter& waiter) : link_(link), waiter_(waiter) {
  const std::lock_guard lock(link_.mutex_);
  link_.waiters_.push_back(&waiter_);
}

ClockLink::Enlisted::~Enlisted() {
  const std::lock_guard lock(link_.mutex_);
  std::erase(link_.waiters_, &waiter_);
}

// Nothing that arrives moves an exchange's deadline: a host that sends now
// and then cannot stretch a wait. Only a search pass's deadline moves, as
// KeepCollecting says, up to its limit.
void ClockLink::Await(Waiter& waiter, Deadline deadline, const StopCheck& stop) {
  std::unique_lock lock(mutex_);
  waiter.deadline = deadline;
  waiter.waiting = true;
  for (;;) {
    if (Ended(waiter)) break;
    if (stop) {
      lock.unlock();
      const bool stopped = stop();
      lock.lock();
      if (stopped) break;
    }
    const bool late = clock_.Now() >= waiter.deadline;
    // A window that paints while its thread waits may call the link again
    // from there; that call reads on, as the wait around it is between reads.
    const std::thread::id self = std::this_thread::get_id();
    if (reader_ != std::thread::id{} && reader_ != self) {
      // Another thread reads; it hands this waiter its answer.
      if (late) break;
      waiter.wake.wait_for(lock, FollowerWait(waiter, static_cast<bool>(stop)));
      continue;
    }
    const std::thread::id outer = reader_;
    reader_ = self;
    const std::chrono::microseconds slice = NextSlice();
    lock.unlock();
    if (late) {
      LastLook(waiter);
    } else {
      ReadSlice(slice);
    }
    lock.lock();
    reader_ = outer;
    WakeEnded();
    // A search pass's last look may have kept it open.
    if (late && clock_.Now() >= waiter.deadline) break;
  }
  waiter.waiting = false;
  HandOverReading();
}

void ClockLink::WaitUntil(Deadline deadline) {
  Waiter gap;
  const Enlisted enlisted(*this, gap);
  Await(gap, deadline);
}

bool ClockLink::Ended(const Waiter& waiter) const {
  if (abandoned_ || waiter.answer) return true;
  if (waiter.silent == nullptr || sweepAnswered_ == nullptr) return false;
  return std::ranges::all_of(*waiter.silent, [&](std::uint32_t ip) { return sweepAnswered_->contains(ip); });
}

bool ClockLink::Answered(const Waiter& waiter) const {
  const std::lock_guard lock(mutex_);
  return waiter.answer.has_value();
}

// Up to the first deadline among the waiters, so that each is told at its
// deadline; while one caller waits, no longer than a paint interval.
std::chrono::microseconds ClockLink::NextSlice() const {
  std::optional<Deadline> first;
  for (const Waiter* waiter : waiters_) {
    if (waiter->waiting && (!first || waiter->deadline < *first)) first = waiter->deadline;
  }
  if (!first) return std::chrono::microseconds{0};
  const WaitPacer::Slice slice = pacer_.Next(*first);
  const std::chrono::microseconds wait =
      concurrent_
          ? std::max(std::chrono::ceil<std::chrono::microseconds>(*first - clock_.Now()), std::chrono::microseconds{0})
          : slice.wait;
  return std::min<std::chrono::microseconds>(wait, kLook);
}

std::chrono::steady_clock::duration ClockLink::FollowerWait(const Waiter& waiter, bool stoppable) const {
  const auto left = std::max<std::chrono::steady_clock::duration>(waiter.deadline - clock_.Now(), {});
  return std::min<std::chrono::steady_clock::duration>(left, stoppable ? kLook : kLongestSleep);
}

void ClockLink::WakeEnded() {
  const Deadline now = clock_.Now();
  for (Waiter* waiter : waiters_) {
    if (waiter->waiting && (now >= waiter->deadline || Ended(*waiter))) waiter->wake.notify_one();
  }
}

// A thread still waiting takes the socket over from one whose wait ended.
void ClockLink::HandOverReading() {
  if (reader_ != std::thread::id{}) return;
  const auto next = std::ranges::find_if(waiters_, [](const Waiter* waiter) { return waiter->waiting; });
  if (next != waiters_.end()) (*next)->wake.notify_one();
}

// While one caller waits, the window is painted before each look; a wait
// on many threads paints nothing.
void ClockLink::ReadSlice(std::chrono::microseconds slice) {
  if (!concurrent_) pacer_.Pace();
  if (!socket_.WaitReadable(slice)) return;
  if (const std::optional<Datagram> datagram = ReadDatagram().datagram) Dispatch(*datagram);
}

void ClockLink::LastLook(const Waiter& waiter) {
  for (int read = 0; read < kMostQueuedReads; ++read) {
    const Read next = ReadDatagram();
    if (!next.any) return;
    if (next.datagram && Dispatch(*next.datagram) == &waiter) return;
  }
}

// Empty and oversized datagrams are dropped here; the wait goes on.
ClockLink::Read ClockLink::ReadDatagram() {
  Read read;
  Datagram datagram;
  const auto received = socket_.ReceiveFrom(datagram.bytes);
  if (!received) return read;
  read.any = true;
  datagram.size = std::min(received->size, datagram.bytes.size());
  datagram.sizeSent = received->size;
  datagram.sender = received->senderIp;
  datagram.senderPort = received->senderPort;
  if (received->size == 0 || received->truncated) {
    TraceReceived(datagram, received->size == 0 ? FrameFate::Empty : FrameFate::Oversize, std::nullopt, 0);
    return read;
  }
  read.datagram = datagram;
  return read;
}

const ClockLink::Waiter* ClockLink::Dispatch(const Datagram& datagram) {
  const std::lock_guard lock(mutex_);
  FrameFate dropped = FrameFate::Handled;
  const auto handled = HandleLocked(std::span(datagram.bytes).first(datagram.size), datagram.sender, &dropped);
  KeepCollecting(handled);
  if (!handled) {
    TraceReceived(datagram, dropped, handled, 0);
    return nullptr;
  }
  if (datagram.senderPort == timings_.clockPort) {
    NoteSweepAnswer(*handled);
    if (Waiter* waiter = WaiterAnsweredBy(*handled)) {
      waiter->answer = handled;
      waiter->wake.notify_one();
      TraceReceived(datagram, FrameFate::Answer, handled, waiter->requestCode);
      return waiter;
    }
  }
  TraceReceived(datagram, FrameFate::Handled, handled, 0);
  return nullptr;
}

// While one caller searches, any datagram keeps a pass open, as the
// windows' search always did. While exchanges run beside a search, only a
// new clock does: neither their answers, nor clocks answering again, nor
// anyone repeating replies hold it open.
void ClockLink::KeepCollecting(const std::optional<HandledFrame>& handled) {
  if (concurrent_ && !(handled && handled->listing == Listing::Added)) return;
  const Deadline now = clock_.Now();
  for (Waiter* waiter : waiters_) {
    if (waiter->collects) waiter->deadline = std::min<Deadline>(now + timings_.searchQuiet, waiter->limit);
  }
}

void ClockLink::NoteSweepAnswer(const HandledFrame& handled) {
  if (sweepAnswered_ == nullptr || handled.code != code::kSearch) return;
  if (clocks_.FindByIp(handled.sender) != nullptr) sweepAnswered_->insert(handled.sender);
}

ClockLink::Waiter* ClockLink::WaiterAnsweredBy(const HandledFrame& handled) {
  for (Waiter* waiter : waiters_) {
    if (waiter->wantsAnswer && !waiter->answer && waiter->ip == handled.sender &&
        AnswersRequest(waiter->requestCode, handled.code)) {
      return waiter;
    }
  }
  return nullptr;
}

// Whatever is already waiting when one caller's exchange begins answers an
// exchange whose wait has ended (a late or repeated reply). Taken for this
// exchange's answer, an old "success" would be reported for a change the
// clock may refuse.
void ClockLink::DiscardStale() {
  for (int read = 0; read < kMostQueuedReads; ++read) {
    const Read next = ReadDatagram();
    if (!next.any) return;
    if (!next.datagram || services_.trace == nullptr) continue;
    const std::lock_guard lock(mutex_);
    TraceReceived(*next.datagram, FrameFate::Stale, std::nullopt, 0);
  }
}

// Exchanges and searches -------------------------------------------------------

std::optional<HandledFrame> ClockLink::WaitReply(std::uint32_t ip, std::uint8_t requestCode, Deadline deadline) {
  Waiter waiter;
  waiter.wantsAnswer = true;
  waiter.ip = ip;
  waiter.requestCode = requestCode;
  {
    const Enlisted enlisted(*this, waiter);
    Await(waiter, deadline);
  }
  return waiter.answer;
}

// The exchange waits for its answer from before its first send to the end
// of its last try, so that a late answer to an earlier try still counts.
std::optional<HandledFrame> ClockLink::SendWithRetries(std::span<const std::uint8_t> bytes, std::uint32_t ip,
                                                       std::uint8_t requestCode) {
  if (abandoned_) return std::nullopt;
  const bool oneCaller = !concurrent_;
  if (oneCaller) DiscardStale();
  Waiter waiter;
  waiter.wantsAnswer = true;
  waiter.ip = ip;
  waiter.requestCode = requestCode;
  {
    const Enlisted enlisted(*this, waiter);
    for (int attempt = 0; attempt < timings_.tries && !Answered(waiter) && !abandoned_; ++attempt) {
      // A failed send is not reported: the wait that follows times out.
      TraceSent(bytes, ip, attempt + 1, timings_.tries);
      socket_.SendTo(bytes, ip, timings_.clockPort);
      Await(waiter, clock_.Now() + timings_.replyWait);
    }
  }
  if (oneCaller) FinishLookups();
  return waiter.answer;
}

std::optional<HandledFrame> ClockLink::Query(std::uint32_t ip, std::uint8_t code) {
  if (ip == 0) return std::nullopt;
  const ClockFrame query = ClockFrame::Query(code);
  return SendWithRetries(query.Bytes(), ip, code);
}

std::optional<HandledFrame> ClockLink::Exchange(std::uint32_t ip, const ClockFrame& frame) {
  return SendWithRetries(frame.Bytes(), ip, frame.Code());
}

ModifyOutcome ClockLink::SendModify(std::uint32_t ip, const ClockFrame& frame) {
  return ModifyOutcomeOf(Exchange(ip, frame));
}

ModifyOutcome ModifyOutcomeOf(const std::optional<HandledFrame>& answer) {
  if (!answer) return ModifyOutcome::NoResponse;
  if (HandlingOf(answer->code) != ReplyHandling::ModifyResult) return ModifyOutcome::Answered;
  return answer->accepted ? ModifyOutcome::Accepted : ModifyOutcome::Refused;
}

void ClockLink::Abandon() {
  abandoned_ = true;
  const std::lock_guard lock(mutex_);
  for (Waiter* waiter : waiters_) waiter->wake.notify_one();
}

// Each pass collects until a quiet wait after what last kept it open, or
// its limit.
void ClockLink::SearchBroadcast(const StopCheck& stop) {
  const ClockFrame request = ClockFrame::SearchRequest();
  const auto stopped = [&] { return abandoned_ || (stop && stop()); };
  {
    const std::lock_guard lock(mutex_);
    ++broadcastsUnderWay_;
  }
  for (int pass = 0; pass < timings_.searchPasses && !stopped(); ++pass) {
    for (std::uint32_t address : broadcastList_) {
      TraceSent(request.Bytes(), address, pass + 1, timings_.searchPasses);
      socket_.SendTo(request.Bytes(), address, timings_.clockPort);
    }
    Waiter collecting;
    collecting.collects = true;
    const Deadline now = clock_.Now();
    collecting.limit = now + timings_.searchPassLimit;
    const Enlisted enlisted(*this, collecting);
    Await(collecting, std::min<Deadline>(now + timings_.searchQuiet, collecting.limit), stopped);
  }
  {
    const std::lock_guard lock(mutex_);
    --broadcastsUnderWay_;
  }
  FinishLookups();
}

bool ClockLink::SearchUnicast(std::uint32_t ip) {
  const ClockFrame request = ClockFrame::SearchRequest();
  {
    const std::lock_guard lock(mutex_);
    unicastAsked_.insert(ip);
  }
  const bool answered = SendWithRetries(request.Bytes(), ip, code::kSearch).has_value();
  {
    const std::lock_guard lock(mutex_);
    unicastAsked_.erase(unicastAsked_.find(ip));
  }
  FinishLookups(ip);
  return answered;
}

// What is queued when the exchanges begin answers none of them.
void ClockLink::StartConcurrent() {
  if (concurrent_) return;
  DiscardStale();
  concurrent_ = true;
}

// What arrived while the exchanges ran is handled as they would have had it.
void ClockLink::StopConcurrent() {
  if (!concurrent_) return;
  Waiter draining;
  {
    const Enlisted enlisted(*this, draining);
    Await(draining, clock_.Now());
  }
  concurrent_ = false;
  FinishLookups();
}

// Meanwhile the replies to the earlier sends are read.
void ClockLink::SendPaced(std::span<const std::uint32_t> addresses, const ClockFrame& frame, int packetsPerSecond,
                          const StopCheck& stop) {
  const auto gap = std::chrono::duration<double>(1.0 / std::max(packetsPerSecond, 1));
  const Deadline start = clock_.Now();
  for (std::size_t i = 0; i < addresses.size() && !stop(); ++i) {
    const Deadline due = start + std::chrono::duration_cast<Deadline::duration>(gap * static_cast<double>(i));
    if (due - clock_.Now() > kShortestGap) WaitUntil(due);
    TraceSent(frame.Bytes(), addresses[i], 0, 0);
    socket_.SendTo(frame.Bytes(), addresses[i], timings_.clockPort);
  }
}

std::vector<std::uint32_t> ClockLink::Sweep(std::span<const std::uint32_t> addresses, int packetsPerSecond,
                                            const StopCheck& stop) {
  const bool wasConcurrent = concurrent_;
  StartConcurrent();
  const auto stopped = [&] { return abandoned_ || (stop && stop()); };
  std::unordered_set<std::uint32_t> answered;
  const std::unordered_set<std::uint32_t> asked(addresses.begin(), addresses.end());
  {
    const std::lock_guard lock(mutex_);
    sweepAnswered_ = &answered;
    sweepAsked_ = &asked;
  }
  const ClockFrame request = ClockFrame::SearchRequest();
  std::vector<std::uint32_t> silent(addresses.begin(), addresses.end());
  for (int pass = 0; pass < timings_.tries && !silent.empty() && !stopped(); ++pass) {
    SendPaced(silent, request, packetsPerSecond, stopped);
    // Ends early once every address of the pass has answered.
    Waiter passing;
    passing.silent = &silent;
    {
      const Enlisted enlisted(*this, passing);
      Await(passing, clock_.Now() + timings_.replyWait, stopped);
    }
    const std::lock_guard lock(mutex_);
    std::erase_if(silent, [&](std::uint32_t ip) { return answered.contains(ip); });
  }
  {
    const std::lock_guard lock(mutex_);
    sweepAnswered_ = nullptr;
    sweepAsked_ = nullptr;
  }
  if (!wasConcurrent) {
    StopConcurrent();
  } else {
    FinishLookups();
  }
  std::vector<std::uint32_t> found;
  for (std::uint32_t ip : addresses) {
    if (answered.contains(ip)) found.push_back(ip);
  }
  return found;
}

std::optional<HandledFrame> ClockLink::HandleFrame(std::span<const std::uint8_t> bytes, std::uint32_t sender) {
  std::optional<HandledFrame> handled;
  {
    const std::lock_guard lock(mutex_);
    handled = HandleLocked(bytes, sender);
  }
  FinishLookups();
  return handled;
}

std::optional<HandledFrame> ClockLink::HandleLocked(std::span<const std::uint8_t> bytes, std::uint32_t sender,
                                                    FrameFate* dropped) {
  const std::optional<ReceivedFrame> frame = AcceptDatagram(bytes);
  if (!frame) {
    if (dropped != nullptr) {
      *dropped = bytes.size() < ReceivedFrame::kMinSize ? FrameFate::TooShort : FrameFate::BadChecksum;
    }
    return std::nullopt;
  }
  HandledFrame handled{.code = frame->Code(), .sender = sender};
  switch (HandlingOf(frame->Code())) {
    case ReplyHandling::Search:
      handled.listing = AddSearchReply(*frame, sender);
      break;
    case ReplyHandling::Stored:
      if (ClockRecord* record = clocks_.FindByIp(sender)) {
        handled.stored = StoreReply(frame->Payload(), frame->LengthByte(), *record);
      }
      break;
    case ReplyHandling::ModifyResult:
      handled.accepted = ModifyAccepted(frame->Payload());
      break;
    case ReplyHandling::Ignored:
      break;
    case ReplyHandling::Dropped:
      if (dropped != nullptr) *dropped = FrameFate::UnknownCode;
      return std::nullopt;
  }
  if (services_.observer != nullptr) services_.observer->FrameHandled(handled);
  return handled;
}

void ClockLink::TraceSent(std::span<const std::uint8_t> bytes, std::uint32_t ip, int send, int sends) {
  if (services_.trace == nullptr) return;
  FrameEvent event;
  event.at = std::chrono::system_clock::now();
  event.sent = true;
  event.ip = ip;
  event.port = timings_.clockPort;
  event.bytes = bytes;
  event.size = bytes.size();
  event.send = send;
  event.sends = sends;
  event.clockPort = timings_.clockPort;
  services_.trace->Frame(event);
}

// For a handled datagram, called with the lock held, so that the record it
// shows is the one the datagram left.
void ClockLink::TraceReceived(const Datagram& datagram, FrameFate fate, const std::optional<HandledFrame>& handled,
                              std::uint8_t requestCode) {
  if (services_.trace == nullptr) return;
  FrameEvent event;
  event.at = std::chrono::system_clock::now();
  event.ip = datagram.sender;
  event.port = datagram.senderPort;
  event.bytes = std::span(datagram.bytes).first(datagram.size);
  event.size = datagram.sizeSent;
  event.fate = fate;
  event.requestCode = requestCode;
  if (handled) {
    event.stored = handled->stored;
    event.accepted = handled->accepted;
    event.listing = handled->listing;
    event.record = clocks_.FindByIp(datagram.sender);
  }
  if (const std::optional<ReceivedFrame> frame = AcceptDatagram(event.bytes)) {
    event.checksumHighFirst = frame->ChecksumHighFirst();
  }
  event.clockPort = timings_.clockPort;
  services_.trace->Frame(event);
}

bool ClockLink::ProbeNewPlatform(std::uint32_t ip, std::uint8_t firmwareMajor) {
  if (firmwareMajor <= 1) return false;
  if (firmwareMajor >= 4) return true;
  return services_.probe.Accepts(ip, timings_.probePort, timings_.probeWait);
}

// ARP does not cross a router: a clock on no local network has no MAC
// address to find, and asking would only cost the full neighbour wait.
bool ClockLink::OnLocalSubnet(std::uint32_t ip) const {
  return std::ranges::any_of(localNetworks_, [&](const Adapter::Address& network) {
    return (network.ip & network.mask) == (ip & network.mask);
  });
}

ClockLink::RecordLookup ClockLink::LookUp(ClockRecord record) {
  RecordLookup lookup;
  if (OnLocalSubnet(record.ip)) lookup.mac = services_.neighbours.LookupMac(record.ip);
  if (lookup.mac) {
    record.mac = *lookup.mac;
    lookup.name = services_.names.Lookup(&record);
  }
  lookup.newPlatform = ProbeNewPlatform(record.ip, record.firmwareMajor);
  return lookup;
}

bool ClockLink::Asked(std::uint32_t sender) const {
  return broadcastsUnderWay_ > 0 || unicastAsked_.contains(sender) ||
         (sweepAsked_ != nullptr && sweepAsked_->contains(sender));
}

Listing ClockLink::AddSearchReply(const ReceivedFrame& frame, std::uint32_t sender) {
  const std::optional<SearchReply> reply = ReadSearchReply(frame.Payload());
  if (!reply || reply->serial[0] == '\0') return Listing::NoSerial;

  if (ClockRecord* known = clocks_.FindByIp(sender)) {
    known->firmwareMajor = reply->firmwareMajor;
    known->firmwareMinor = reply->firmwareMinor;
    known->searchWord = reply->searchWord;
    known->lastSyncTime = reply->lastSyncTime;
    known->syncServerIp = reply->syncServerIp;
    known->radio = reply->radio;
    return Listing::Refreshed;
  }
  // The windows list every clock that answers, as they always have; a site
  // run takes only the clocks its own searches asked for.
  if (concurrent_ && !Asked(sender)) return Listing::Unasked;
  if (clocks_.Count() >= timings_.maxClocks) {
    ++clocksLeftOut_;
    return Listing::Full;
  }

  ClockRecord record;
  record.ip = sender;
  std::memcpy(record.serial.data(), reply->serial.data(), reply->serial.size());
  record.firmwareMajor = reply->firmwareMajor;
  record.firmwareMinor = reply->firmwareMinor;
  record.searchWord = reply->searchWord;
  record.lastSyncTime = reply->lastSyncTime;
  record.syncServerIp = reply->syncServerIp;
  record.radio = reply->radio;
  record.label = services_.names.DefaultLabel(record);

  // The lookups run away from the socket, so the other clocks' replies are
  // read meanwhile; the record is completed when they are in.
  auto task = std::make_shared<std::packaged_task<RecordLookup()>>([this, record] { return LookUp(record); });
  lookups_.push_back({.ip = sender, .serial = record.serial, .result = task->get_future()});
  lookupPool_.Post([task] { (*task)(); });
  clocks_.Append(std::move(record));
  return Listing::Added;
}

void ClockLink::FinishLookups(std::optional<std::uint32_t> ip) {
  std::vector<PendingLookup> finishing;
  {
    const std::lock_guard lock(mutex_);
    const auto mine = std::stable_partition(lookups_.begin(), lookups_.end(),
                                            [&](const PendingLookup& lookup) { return ip && lookup.ip != *ip; });
    std::move(mine, lookups_.end(), std::back_inserter(finishing));
    lookups_.erase(mine, lookups_.end());
  }
  for (PendingLookup& pending : finishing) {
    // A window keeps painting meanwhile; only its own thread paces.
    while (pending.result.wait_for(timings_.paintInterval) != std::future_status::ready) {
      if (!concurrent_) pacer_.Pace();
    }
  }
  const std::lock_guard lock(mutex_);
  for (PendingLookup& pending : finishing) {
    const RecordLookup lookup = pending.result.get();
    ClockRecord* record = clocks_.FindByIp(pending.ip);
    // The list may have been cleared, or another clock taken the address.
    if (record == nullptr || record->serial != pending.serial) continue;
    if (lookup.mac) record->mac = *lookup.mac;
    if (!lookup.name.empty()) record->label = lookup.name;
    record->newPlatform = lookup.newPlatform;
  }
}

}  // namespace marindo
