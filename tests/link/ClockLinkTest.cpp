/*
 * Exercises ClockLink, which sends request frames to clocks over UDP, matches their answers to the
 * asking exchange, keeps one record per clock address, and finds clocks by broadcast passes,
 * unicast searches and sweeps. Tests that need the real socket talk to LoopbackPeer on 127.x
 * addresses. The rest use FakeSocket and FakeClock, where every send is stamped with fake time and
 * answers set up with Answer, Repeat and Arrive arrive exactly when scheduled, so the link's waits
 * are checked to the millisecond. HandleFrame is fed datagrams directly to check what gets stored,
 * and StartConcurrent and StopConcurrent bracket runs where exchanges and searches go side by
 * side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "LinkFakes.h"
#include "link/ClockLink.h"
#include "link/CommandCodes.h"
#include "link/LoopbackPeer.h"
#include "platform/Ipv4.h"
#include "platform/UdpSocket.h"

namespace marindo {
namespace {

using testing::BasicReplyFrame;
using testing::Bytes;
using testing::FakeClock;
using testing::FakeSocket;
using testing::ListClock;
using testing::LoopbackPeer;
using testing::PeerDatagram;
using testing::SearchReplyFrame;
using namespace std::chrono_literals;

using Answers = std::vector<FakeSocket::Reply>;
using Sent = FakeSocket::Datagram;

constexpr std::uint32_t kLoopback = 0x7F000001;
// The clocks' port on a fake socket, and ports of other programs.
constexpr std::uint16_t kClockPort = 7000;
constexpr std::uint16_t kOtherPort = 40001;

Bytes Wire(const ClockFrame& frame) { return Bytes(frame.Bytes().begin(), frame.Bytes().end()); }

Bytes Frame(const Bytes& payload) { return Wire(ClockFrame::Build(payload)); }

Bytes Query(std::uint8_t code) { return Wire(ClockFrame::Query(code)); }

// strnlen stops at the first NUL or after 21 chars, so a 20-char serial with its terminator at
// index 20 reads back whole.
std::string SerialOf(const ClockRecord& r) { return std::string(r.serial.data(), strnlen(r.serial.data(), 21)); }

// Links on loopback sockets, for what only the real socket shows, and links
// on a fake socket and clock, for what happens over time: a wait of seconds
// takes none there, and every datagram comes exactly when it is told to.
class ClockLinkTest : public ::testing::Test {
 protected:
  // The settings file is named after the process id and the test, so no two tests share one. It is
  // removed first so ClockNames starts with no stored names. settings_ is declared before names_,
  // so the path exists when names_ is built from it.
  ClockLinkTest()
      : settings_(std::filesystem::temp_directory_path() /
                  ("marindo-link-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini")),
        names_(settings_, CodePage::Cp1252) {
    std::filesystem::remove(settings_);
  }
  ~ClockLinkTest() override { std::filesystem::remove(settings_); }

  // Every timing figure in these tests rests on these values: tries 150 ms apart, and a broadcast
  // pass ending 200 ms after the last thing that kept it open. Port 0 lets the system pick a free
  // local port.
  LinkTimings Timings(std::uint16_t clockPort) const {
    LinkTimings t;
    t.bindIp = kLoopback;
    t.localPort = 0;
    t.clockPort = clockPort;
    t.replyWait = 150ms;
    t.searchQuiet = 200ms;
    return t;
  }

  ClockLink& Link(std::uint16_t clockPort) {
    // emplace destroys any previous link before building this one on real loopback sockets.
    link_.emplace(LinkServices{adapters_, neighbours_, probe_, names_}, Timings(clockPort));
    return *link_;
  }

  // A link on the fake socket, whose clocks answer as socket_.Answer says.
  ClockLink& FakeLink(LinkTimings timings) {
    LinkServices services{adapters_, neighbours_, probe_, names_};
    // whileWaiting_ is copied here, so a test must set it before calling FakeLink.
    services.whileWaiting = whileWaiting_;
    services.socket = &socket_;
    services.clock = &clock_;
    link_.emplace(services, timings);
    return *link_;
  }
  ClockLink& FakeLink() { return FakeLink(Timings(kClockPort)); }

  // Time on the fake clock since `start`.
  std::chrono::steady_clock::duration Since(MonotonicClock::TimePoint start) const { return clock_.Now() - start; }

  std::filesystem::path settings_;
  ClockNames names_;
  testing::FakeAdapters adapters_;
  testing::FakeNeighbours neighbours_;
  testing::FakeProbe probe_;
  FakeClock clock_;
  // Declared after clock_, which it is built on, so the clock exists first.
  FakeSocket socket_{clock_};
  std::function<void()> whileWaiting_;
  // The last member, so it is destroyed first, while the socket, clock, names and fakes it was
  // given still exist.
  std::optional<ClockLink> link_;
};

TEST_F(ClockLinkTest, QueryToAddressZeroSendsNothing) {
  ClockLink& link = FakeLink();
  const auto start = clock_.Now();
  // Address zero is refused before any send and without waiting out a try.
  EXPECT_FALSE(link.Query(0, code::kQueryBasic));
  EXPECT_LT(Since(start), 100ms);
  EXPECT_TRUE(socket_.Sent().empty());
}

// Each try waits one reply wait after its send, and the next goes then.
TEST_F(ClockLinkTest, QueryAnsweredOnlyOnTheThirdTry) {
  // Sends 0 and 1 go unanswered; the third gets a basic reply whose byte 0x40 these tests read as
  // zone hours 8 (0x40 >> 3).
  socket_.Answer(
      [](std::size_t index, const Sent&) { return index < 2 ? Answers{} : Answers{{BasicReplyFrame(0x40)}}; });
  ClockLink& link = FakeLink();
  // Listing the address gives the reply a record to be stored in; an unlisted sender's reply is
  // not stored.
  ListClock(link, kLoopback);
  const auto answer = link.Query(kLoopback, code::kQueryBasic);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->code, 0x02);
  EXPECT_TRUE(answer->stored);
  const auto sent = socket_.Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (const Sent& d : sent) EXPECT_EQ(d.bytes, Query(0x02));
  EXPECT_EQ(sent[1].at - sent[0].at, 150ms);
  EXPECT_EQ(sent[2].at - sent[1].at, 150ms);
  EXPECT_EQ(link.Snapshot(kLoopback)->zoneHours, 8);
}

TEST_F(ClockLinkTest, SilentClockGetsThreeModifySendsThenNoResponse) {
  ClockLink& link = FakeLink();
  const auto frame = ClockFrame::Query(0x06);
  const auto start = clock_.Now();
  // 0x7F000007 is never listed and never answers, so all three tries go out and each runs its full
  // wait.
  EXPECT_EQ(link.SendModify(0x7F000007, frame), ModifyOutcome::NoResponse);
  const auto elapsed = Since(start);
  EXPECT_EQ(socket_.SentTo(0x7F000007), 3u);
  EXPECT_GE(elapsed, 3 * 150ms);
  EXPECT_LT(elapsed, 3 * 150ms + 300ms);
}

// An answer counts for as long as the exchange waits: one that comes after
// its own try's wait still answers while a later try waits, and one that
// comes after the last wait answers nothing.
TEST_F(ClockLinkTest, AnAnswerCountsUntilTheLastTrysDeadline) {
  // With three tries 150 ms apart, the last deadline is 450 ms after the first send. An answer at
  // 150 ms still falls in the first wait; at 151 ms the second try has gone out, and at 449 ms the
  // third has; at 451 ms nothing is waiting any more.
  struct Case {
    std::chrono::milliseconds after;  // the answer to the first send
    bool answered;
    std::size_t sends;
  };
  const Case cases[] = {
      {0ms, true, 1}, {149ms, true, 1}, {150ms, true, 1}, {151ms, true, 2}, {449ms, true, 3}, {451ms, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after.count());
    // socket_ keeps its sends from case to case, so the answered send index and the send count are
    // taken relative to this case's first send.
    const std::size_t before = socket_.Sent().size();
    ClockLink& link = FakeLink();
    socket_.Answer([&c, before](std::size_t index, const Sent&) {
      return index == before ? Answers{{BasicReplyFrame(0x40), c.after}} : Answers{};
    });
    EXPECT_EQ(link.Query(kLoopback, code::kQueryBasic).has_value(), c.answered);
    EXPECT_EQ(socket_.Sent().size() - before, c.sends);
    clock_.Advance(1s);  // nothing of this case is left for the next
  }
}

// The frames a clock may answer a modify with, and what each stands for.
TEST_F(ClockLinkTest, ModifyOutcomesByTheAnswersCode) {
  struct Case {
    std::uint8_t request;
    Bytes answer;
    ModifyOutcome outcome;
  };
  // Rows for 0x06, 0x07, 0x08 and 0x0B are Accepted on a result byte of 1 and Refused on 0, on 2
  // or on no byte, whether the answer carries the request's own code or 0x0F or 0x11. 0x09 and
  // 0x0C answered in their own code are Answered. The other codes shown draw three tries and
  // NoResponse.
  const Case cases[] = {
      {0x06, Frame({0x06, 1}), ModifyOutcome::Accepted},
      {0x07, Frame({0x07, 0}), ModifyOutcome::Refused},
      {0x08, Frame({0x08, 2}), ModifyOutcome::Refused},
      {0x0B, Frame({0x0B, 1}), ModifyOutcome::Accepted},
      {0x06, Frame({0x0F, 1}), ModifyOutcome::Accepted},
      {0x0B, Frame({0x11, 0}), ModifyOutcome::Refused},
      {0x06, Frame({0x06}), ModifyOutcome::Refused},  // no result byte: not a success
      {0x09, Frame({0x09, 1}), ModifyOutcome::Answered},
      {0x09, Frame({0x0F, 0}), ModifyOutcome::Refused},
      {0x0C, Frame({0x0C, 1}), ModifyOutcome::Answered},
      // Frames that answer another request: the clock stays silent on this one.
      {0x06, Frame({0x07, 1}), ModifyOutcome::NoResponse},
      {0x06, BasicReplyFrame(0x40), ModifyOutcome::NoResponse},
      {0x06, Frame({0x0D, 1}), ModifyOutcome::NoResponse},
      {0x09, Frame({0x12, 1}), ModifyOutcome::NoResponse},
      {0x09, Frame({0x00, 1}), ModifyOutcome::NoResponse},
  };
  for (const Case& c : cases) {
    socket_.Answer([&c](std::size_t, const Sent&) { return Answers{{c.answer}}; });
    ClockLink& link = FakeLink();
    const std::size_t before = socket_.Sent().size();
    // NoResponse means all three tries ran out; every other outcome here ends on the first try.
    const std::size_t sends = c.outcome == ModifyOutcome::NoResponse ? 3 : 1;
    EXPECT_EQ(link.SendModify(kLoopback, ClockFrame::Query(c.request)), c.outcome)
        << "request " << int(c.request) << " answered with " << int(c.answer[4]);
    EXPECT_EQ(socket_.Sent().size() - before, sends)
        << "request " << int(c.request) << " answered with " << int(c.answer[4]);
    clock_.Advance(1s);  // the answers to the last tries are in, and stale
  }
}

// A clock that answered a retried modify twice leaves the second answer
// waiting; the next modify, which the clock refuses, must not be reported by it.
TEST_F(ClockLinkTest, LateRepeatedAnswerIsNotTakenForTheNextExchange) {
  socket_.Answer([](std::size_t index, const Sent&) {
    // The first send draws two identical acceptances; every later send draws a refusal.
    if (index == 0) return Answers{{Frame({0x06, 1})}, {Frame({0x06, 1})}};
    return Answers{{Frame({0x06, 0})}};
  });
  ClockLink& link = FakeLink();
  EXPECT_EQ(link.SendModify(kLoopback, ClockFrame::Query(0x06)), ModifyOutcome::Accepted);
  clock_.Advance(50ms);  // the repeated answer is in by now
  EXPECT_EQ(link.SendModify(kLoopback, ClockFrame::Query(0x06)), ModifyOutcome::Refused);
  // Two sends: each modify was settled on its first try, the second one by its own refusal and not
  // by the leftover acceptance.
  EXPECT_EQ(socket_.Sent().size(), 2u);
}

// Whatever comes before the clock's own answer is handled as it always was,
// but only that answer ends the exchange.
TEST_F(ClockLinkTest, OnlyTheClocksOwnAnswerEndsTheWait) {
  constexpr std::uint32_t kStranger = 0x7F000002;
  Bytes badChecksum = BasicReplyFrame(0x11);
  badChecksum.back() ^= 0xFF;
  Bytes display(14, 0);
  // Code 0x05 with 14 payload bytes; byte 7 is what the test later reads as tempUnit.
  display[0] = 0x05;
  display[7] = 2;  // degrees F
  enum class From { Stranger, Clock, ClocksOtherPort };
  struct Case {
    const char* what;
    From from;
    Bytes datagram;
  };
  const Case cases[] = {
      {"a settings reply from another host", From::Stranger, BasicReplyFrame(0x11)},
      {"a modify result from another host", From::Stranger, Frame({0x0F, 1})},
      {"a frame of another code from the clock", From::Clock, Frame(display)},
      {"a bad checksum from the clock", From::Clock, badChecksum},
      {"the clock's reply from another port", From::ClocksOtherPort, BasicReplyFrame(0x11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    socket_.Answer([&](std::size_t, const Sent&) {
      FakeSocket::Reply first{c.datagram};
      if (c.from == From::Stranger) first.fromIp = kStranger;
      // The stranger's datagram and the other-port case both come from kOtherPort, so the clock's
      // own answer is told apart by address and port together.
      if (c.from != From::Clock) first.fromPort = kOtherPort;
      // The stray datagram comes first and the real answer 40 ms later, well inside the 150 ms
      // first try.
      return Answers{first, {BasicReplyFrame(0x40), 40ms}};
    });
    ClockLink& link = FakeLink();
    ListClock(link, kLoopback);
    // Both addresses are listed, so a stray settings reply from the stranger has a record to land
    // in.
    ListClock(link, kStranger);
    const std::size_t before = socket_.Sent().size();
    const auto answer = link.Query(kLoopback, code::kQueryBasic);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->stored);
    EXPECT_EQ(link.Snapshot(kLoopback)->zoneHours, 8);
    EXPECT_EQ(socket_.Sent().size() - before, 1u) << "no second try";
    // Only the stranger's settings reply (code 0x02) and the clock's display frame leave a trace
    // in the records to check.
    if (c.from == From::Stranger && c.datagram[4] == 0x02) {
      EXPECT_EQ(link.Snapshot(kStranger)->zoneHours, 2) << "the stranger's reply is still stored";
    }
    if (c.from == From::Clock && c.datagram[4] == 0x05) {
      EXPECT_EQ(link.Snapshot(kLoopback)->tempUnit, 2) << "the other reply is still stored";
    }
  }
}

// A host that sends every third of a wait neither ends a try nor stretches it.
TEST_F(ClockLinkTest, DatagramsFromElsewhereCannotStretchATry) {
  ClockLink& link = FakeLink();
  // Sent from 0x7F000002 every 45 ms for 2 s, covering both exchanges below. If each arrival
  // restarted the wait, the tries would run far past 150 ms.
  socket_.Repeat(Frame({0x0F, 1}), 0x7F000002, kOtherPort, 45ms, 2s);
  const auto start = clock_.Now();
  EXPECT_FALSE(link.Query(kLoopback, code::kQueryBasic));
  EXPECT_EQ(link.SendModify(kLoopback, ClockFrame::Query(0x06)), ModifyOutcome::NoResponse);
  const auto elapsed = Since(start);
  // Three unanswered query tries plus three unanswered modify tries.
  EXPECT_EQ(socket_.SentTo(kLoopback), 6u);
  EXPECT_GE(elapsed, 6 * 150ms);
  EXPECT_LT(elapsed, 6 * 150ms + 250ms);
}

// A broadcast pass keeps collecting while datagrams come, but never past
// its limit.
TEST_F(ClockLinkTest, ABroadcastPassEndsAtItsLimitUnderEndlessDatagrams) {
  // A /32 address is its own directed broadcast, so each pass has one target.
  adapters_.adapters = {{"veth-test", Adapter::Kind::Ethernet, {{0x7F000003, 0xFFFFFFFF}}}};
  LinkTimings timings = Timings(kClockPort);
  timings.searchPassLimit = 300ms;
  ClockLink& link = FakeLink(timings);
  // A datagram every 50 ms never leaves 200 ms of quiet, so only the 300 ms limit can end each of
  // the three passes.
  socket_.Repeat(Frame({0x0D, 0}), 0x7F000002, kOtherPort, 50ms, 10s);
  const auto start = clock_.Now();
  link.SearchBroadcast();
  const auto elapsed = Since(start);
  EXPECT_GE(elapsed, 3 * 300ms);
  EXPECT_LT(elapsed, 3 * 300ms + 250ms);
}

// A window keeps painting through every wait of its one thread: the tries'
// waits and the lookups of what a search found.
TEST_F(ClockLinkTest, TheWindowPaintsWhileTheLinkWaits) {
  std::vector<MonotonicClock::TimePoint> paints;
  // Records the fake time of every paint call.
  whileWaiting_ = [&] { paints.push_back(clock_.Now()); };
  LinkTimings timings = Timings(kClockPort);
  timings.paintInterval = 10ms;
  ClockLink& link = FakeLink(timings);
  const auto start = clock_.Now();
  EXPECT_FALSE(link.Query(kLoopback, code::kQueryBasic));
  const auto elapsed = Since(start);
  // 450 ms of waiting at one paint per 10 ms would give 45 paints; half of that, 22 after integer
  // division, is the floor.
  EXPECT_GE(paints.size(), 3u * 150 / 10 / 2) << "a paint at least every interval, give or take a busy machine";
  EXPECT_GE(elapsed, 3 * 150ms);
  EXPECT_LT(elapsed, 3 * 150ms + 200ms);
  ASSERT_FALSE(paints.empty());
  EXPECT_LE(paints.front() - start, 10ms);
  for (std::size_t i = 1; i < paints.size(); ++i) EXPECT_LE(paints[i] - paints[i - 1], 10ms) << "paint " << i;
  EXPECT_GE(clock_.Now() - paints.back(), 0ms);
  EXPECT_LE(clock_.Now() - paints.back(), 10ms);
}

// What a window does while it paints may call the link again, from the
// thread that is waiting: that exchange is answered too.
TEST_F(ClockLinkTest, AnExchangeFromWhileWaitingIsAnswered) {
  constexpr std::uint32_t kOther = 0x7F000002;
  socket_.Answer([](std::size_t, const Sent& sent) {
    // The outer query to the loopback clock is answered after 100 ms, so paints run during its
    // wait. The inner query to kOther is answered at once with 0x48, which reads as zone hours 9.
    return Answers{{BasicReplyFrame(sent.ip == kLoopback ? 0x40 : 0x48), sent.ip == kLoopback ? 100ms : 0ms}};
  });
  std::optional<HandledFrame> inner;
  bool armed = false;
  whileWaiting_ = [&] {
    // std::exchange disarms the callback before the inner query starts, so paints during the inner
    // wait start no further query.
    if (std::exchange(armed, false)) inner = link_->Query(kOther, code::kQueryBasic);
  };
  ClockLink& link = FakeLink();
  ListClock(link, kLoopback);
  ListClock(link, kOther);
  armed = true;
  const std::optional<HandledFrame> outer = link.Query(kLoopback, code::kQueryBasic);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(outer);
  EXPECT_EQ(link.Snapshot(kOther)->zoneHours, 9);
  EXPECT_EQ(link.Snapshot(kLoopback)->zoneHours, 8);
  // One send each: the inner exchange did not cost the outer one a retry.
  EXPECT_EQ(socket_.Sent().size(), 2u);
}

TEST_F(ClockLinkTest, BadChecksumAloneIsSilence) {
  socket_.Answer([](std::size_t, const Sent&) {
    Bytes answer = BasicReplyFrame(0x40);
    // Flipping the last byte spoils the checksum in both byte orders.
    answer.back() ^= 0xFF;
    return Answers{{answer}};
  });
  ClockLink& link = FakeLink();
  ListClock(link, kLoopback);
  EXPECT_FALSE(link.Query(kLoopback, code::kQueryBasic));
  EXPECT_EQ(socket_.Sent().size(), 3u);
  // The corrupt reply left the listed record at its initial zone hours.
  EXPECT_EQ(link.Snapshot(kLoopback)->zoneHours, 0);  // dropped, not stored
}

TEST_F(ClockLinkTest, ChecksumHighByteFirstIsStored) {
  socket_.Answer([](std::size_t, const Sent&) { return Answers{{testing::ChecksumHighFirst(BasicReplyFrame(0x40))}}; });
  ClockLink& link = FakeLink();
  ListClock(link, kLoopback);
  EXPECT_TRUE(link.Query(kLoopback, code::kQueryBasic));
  EXPECT_EQ(link.Snapshot(kLoopback)->zoneHours, 8);
}

TEST_F(ClockLinkTest, OversizeDatagramIsDiscardedAndTheWaitGoesOn) {
  LoopbackPeer peer;
  peer.Start([](std::size_t, const PeerDatagram&) {
    // A 300-byte datagram comes before the real reply; it is thrown away and the same try's wait
    // goes on.
    return std::vector<Bytes>{Bytes(300, 0x51), BasicReplyFrame(0x40)};
  });
  ClockLink& link = Link(peer.Port());
  ListClock(link, kLoopback);
  EXPECT_TRUE(link.Query(kLoopback, code::kQueryBasic));
  // Only one request reached the peer, so no retry was needed.
  EXPECT_EQ(peer.Received().size(), 1u);
}

TEST_F(ClockLinkTest, OnlyOversizeDatagramsCountAsSilence) {
  // Every try draws 257 bytes, one more than the 256-byte frame handled below.
  socket_.Answer([](std::size_t, const Sent&) { return Answers{{Bytes(257, 0x00)}}; });
  ClockLink& link = FakeLink();
  EXPECT_FALSE(link.Query(kLoopback, code::kQueryBasic));
  EXPECT_EQ(socket_.Sent().size(), 3u);
}

TEST_F(ClockLinkTest, LargestDatagramThatFitsIsHandled) {
  LoopbackPeer peer;
  peer.Start([](std::size_t, const PeerDatagram&) {
    // 250 payload bytes plus four header and two checksum bytes make 256.
    Bytes payload(250, 0x41);  // 256 bytes on the wire
    payload[0] = 0x0A;
    payload[1] = 3;
    payload[2] = 0;
    return std::vector<Bytes>{Frame(payload)};
  });
  ClockLink& link = Link(peer.Port());
  ListClock(link, kLoopback);
  EXPECT_TRUE(link.Query(kLoopback, code::kQueryText));
  const ClockRecord record = *link.Snapshot(kLoopback);
  EXPECT_EQ(std::string(record.text.data(), 65), std::string(65, 'A'));
  EXPECT_TRUE(record.longText);
}

TEST_F(ClockLinkTest, PortInUseLeavesTheLinkUnbound) {
  UdpSocket occupier;
  // Port 0 lets the system pick a port; the link is then told to bind that same busy port.
  ASSERT_TRUE(occupier.Bind(kLoopback, 0));
  LinkTimings timings = Timings(9);
  timings.localPort = occupier.LocalPort();
  ClockLink link(LinkServices{adapters_, neighbours_, probe_, names_}, timings);
  EXPECT_FALSE(link.Bound());
}

TEST_F(ClockLinkTest, StoredReplyFromUnknownSenderChangesNothing) {
  ClockLink& link = Link(9);
  ListClock(link, 0x0A000007);
  const ClockRecord before = *link.Snapshot(0x0A000007);
  // The reply comes from 0x0A000008, which is not listed, so it changes neither 0x0A000007's
  // record nor the clock count.
  link.HandleFrame(BasicReplyFrame(0x40), 0x0A000008);
  EXPECT_EQ(*link.Snapshot(0x0A000007), before);
  EXPECT_EQ(link.ClockCount(), 1u);
}

class RecordingObserver : public FrameObserver {
 public:
  void FrameHandled(const HandledFrame& frame) override { frames.push_back(frame); }
  std::vector<HandledFrame> frames;
};

TEST_F(ClockLinkTest, TheObserverLearnsWhoAnsweredWhat) {
  RecordingObserver observer;
  link_.emplace(LinkServices{adapters_, neighbours_, probe_, names_, &observer}, Timings(9));
  ClockLink& link = *link_;
  ListClock(link, 0x0A000007);
  // A basic reply with only two payload bytes, too short to fill a record.
  Bytes shortBasic = Frame({0x02, 0x40});
  Bytes badCrc = BasicReplyFrame(0x40);
  badCrc.back() ^= 0xFF;
  struct Case {
    Bytes datagram;
    std::uint32_t sender;
    bool handled;
    HandledFrame expected;
  };
  // HandledFrame fields go code, sender, stored, accepted. A result byte of 1 on 0x06 counts as
  // accepted even from an unlisted sender. A settings reply is stored only from a listed clock and
  // only with a full payload. 0x12 and a bad checksum are not handled, and the observer hears
  // nothing of them.
  const Case cases[] = {
      {BasicReplyFrame(0x40), 0x0A000007, true, {0x02, 0x0A000007, true, false}},
      {BasicReplyFrame(0x40), 0x0A000008, true, {0x02, 0x0A000008, false, false}},  // no record
      {shortBasic, 0x0A000007, true, {0x02, 0x0A000007, false, false}},             // dropped as short
      {Frame({0x06, 0x01}), 0x0A000008, true, {0x06, 0x0A000008, false, true}},
      {Frame({0x0B, 0x00}), 0x0A000007, true, {0x0B, 0x0A000007, false, false}},
      {Frame({0x09, 0x01}), 0x0A000007, true, {0x09, 0x0A000007, false, false}},
      {Frame({0x12, 0x01}), 0x0A000007, false, {}},  // a code the clocks do not use
      {badCrc, 0x0A000007, false, {}},
  };
  for (const Case& c : cases) {
    // Cleared on each case, so the count shows only what this datagram produced.
    observer.frames.clear();
    const auto returned = link.HandleFrame(c.datagram, c.sender);
    EXPECT_EQ(returned.has_value(), c.handled) << int(c.expected.code);
    ASSERT_EQ(observer.frames.size(), c.handled ? 1u : 0u) << int(c.expected.code);
    if (!c.handled) continue;
    const HandledFrame& got = observer.frames.front();
    EXPECT_EQ(got.code, c.expected.code);
    EXPECT_EQ(got.sender, c.expected.sender);
    EXPECT_EQ(got.stored, c.expected.stored) << int(got.code);
    EXPECT_EQ(got.accepted, c.expected.accepted) << int(got.code);
  }
}

TEST_F(ClockLinkTest, TooShortDatagramsAreDropped) {
  ClockLink& link = Link(9);
  ListClock(link, 0x0A000007);
  // Sizes 1 to 6 all fall short of the seven bytes the smallest frame needs.
  for (std::size_t size = 1; size < 7; ++size) {
    const Bytes datagram(size, 0x01);
    EXPECT_FALSE(link.HandleFrame(datagram, 0x0A000007));
  }
  EXPECT_EQ(link.ClockCount(), 1u);
}

TEST_F(ClockLinkTest, OwnSearchRequestEchoAddsNothing) {
  ClockLink& link = Link(9);
  // The link's own search request, as it would come back from the loopback address, is not a reply
  // and adds no clock.
  link.HandleFrame(Wire(ClockFrame::SearchRequest()), kLoopback);
  EXPECT_EQ(link.ClockCount(), 0u);
}

// Search replies -----------------------------------------------------------

constexpr Adapter::Address kOffice{0xC0A80101, 0xFFFFFF00};  // 192.168.1.1/24

TEST_F(ClockLinkTest, NewClockGetsMacStoredNameAndLabel) {
  adapters_.adapters = {{"eth0", Adapter::Kind::Ethernet, {kOffice}}};
  ClockLink& link = Link(9);
  const MacAddress mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  neighbours_.macs[0xC0A80114] = mac;
  ClockRecord key;
  std::memcpy(key.serial.data(), "A1B2C3", 6);
  key.mac = mac;
  // The stored name is keyed by this serial and MAC, which the reply and the neighbour lookup
  // supply.
  ASSERT_TRUE(names_.Store(key, "Hall clock"));

  // Serial, firmware major 1, minor 5, last sync 1000 and radio 0x85, in that order.
  link.HandleFrame(SearchReplyFrame("A1B2C3", 1, 5, 1000, 0x85), 0xC0A80114);
  ASSERT_EQ(link.ClockCount(), 1u);
  const ClockRecord r = *link.Snapshot(0xC0A80114);
  EXPECT_EQ(SerialOf(r), "A1B2C3");
  EXPECT_EQ(r.mac, mac);
  EXPECT_EQ(r.label, "Hall clock");
  EXPECT_EQ(r.firmwareMajor, 1);
  EXPECT_EQ(r.firmwareMinor, 5);
  EXPECT_EQ(r.lastSyncTime, 1000u);
  EXPECT_EQ(r.syncServerIp, 0xC0A80101u);
  EXPECT_EQ(r.radio, 0x85);
  // Firmware major 1 is neither probed nor taken as the new platform.
  EXPECT_FALSE(r.newPlatform);
}

TEST_F(ClockLinkTest, ClockWithoutStoredNameShowsDefaultLabel) {
  adapters_.adapters = {{"eth0", Adapter::Kind::Ethernet, {kOffice}}};
  ClockLink& link = Link(9);
  neighbours_.macs[0xC0A80114] = {2, 0, 0, 0, 0, 1};
  link.HandleFrame(SearchReplyFrame("A1B2C3", 1), 0xC0A80114);
  // With no stored name, the label is the dotted address followed by the serial in brackets.
  EXPECT_EQ(link.Snapshot(0xC0A80114)->label, "192.168.1.20 (A1B2C3)");
}

TEST_F(ClockLinkTest, ArpFailureLeavesMacZeroAndShowsDefaultLabel) {
  adapters_.adapters = {{"eth0", Adapter::Kind::Ethernet, {kOffice}}};
  ClockLink& link = Link(9);
  link.HandleFrame(SearchReplyFrame("NEAR01", 1), 0xC0A80107);
  const ClockRecord r = *link.Snapshot(0xC0A80107);
  EXPECT_EQ(r.mac, MacAddress{});
  EXPECT_EQ(r.label, "192.168.1.7 (NEAR01)");
  const std::vector<ClockRecord> all = link.SnapshotAll();
  EXPECT_NE(std::ranges::find(all, std::string("192.168.1.7 (NEAR01)"), &ClockRecord::label), all.end());
  // The lookup was tried once, for this address, and found nothing.
  EXPECT_EQ(neighbours_.asked, std::vector<std::uint32_t>{0xC0A80107});
}

TEST_F(ClockLinkTest, AClockBehindARouterGetsNoNeighbourWait) {
  // ARP cannot cross the router: asking would cost the whole wait for nothing.
  adapters_.adapters = {{"eth0", Adapter::Kind::Ethernet, {kOffice}}};
  neighbours_.delay = 1000ms;
  neighbours_.macs[0x0A000007] = {2, 0, 0, 0, 0, 7};
  ClockLink& link = Link(9);
  const auto start = std::chrono::steady_clock::now();
  link.HandleFrame(SearchReplyFrame("FAR01", 1), 0x0A000007);
  // If the off-network address were looked up, the 1000 ms delay would break this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
  const ClockRecord r = *link.Snapshot(0x0A000007);
  EXPECT_EQ(r.mac, MacAddress{});
  EXPECT_EQ(r.label, "10.0.0.7 (FAR01)");
  EXPECT_TRUE(neighbours_.asked.empty());
}

TEST_F(ClockLinkTest, NewPlatformFollowsFirmwareAndPortProbe) {
  struct Case {
    std::uint8_t major;
    bool portOpen;
    bool probed;
    bool newPlatform;
  };
  // Majors 0 and 1 are never probed and stay old platform. Majors 2 and 3 are probed, and count as
  // new platform only if the port accepts. Majors 4 and 5 are not probed and count as new
  // platform.
  const Case cases[] = {
      {0, true, false, false}, {1, true, false, false}, {2, true, true, true},   {2, false, true, false},
      {3, true, true, true},   {3, false, true, false}, {4, false, false, true}, {5, false, false, true},
  };
  ClockLink& link = Link(9);
  std::uint32_t ip = 0x0A000100;
  for (const Case& c : cases) {
    // A fresh address per case, so every reply makes a new record and runs the new-clock checks.
    ++ip;
    probe_.probed.clear();
    if (c.portOpen) probe_.accepting.insert(ip);
    link.HandleFrame(SearchReplyFrame("S" + std::to_string(ip), c.major), ip);
    const std::optional<ClockRecord> r = link.Snapshot(ip);
    ASSERT_NE(r, std::nullopt);
    EXPECT_EQ(r->newPlatform, c.newPlatform) << "firmware " << int(c.major) << " port " << c.portOpen;
    EXPECT_EQ(!probe_.probed.empty(), c.probed) << "firmware " << int(c.major);
  }
  // The probe goes to port 22 and waits 500 ms.
  EXPECT_EQ(probe_.lastPort, 22);
  EXPECT_EQ(probe_.lastWait, 500ms);
}

TEST_F(ClockLinkTest, KnownAddressRefreshesOnlyTheSearchFields) {
  adapters_.adapters = {{"eth0", Adapter::Kind::Ethernet, {kOffice}}};
  ClockLink& link = Link(9);
  neighbours_.macs[0xC0A80114] = {2, 0, 0, 0, 0, 1};
  probe_.accepting.insert(0xC0A80114);
  link.HandleFrame(SearchReplyFrame("A1B2C3", 2, 1, 1000, 0x05), 0xC0A80114);
  const ClockRecord first = *link.Snapshot(0xC0A80114);
  ASSERT_TRUE(first.newPlatform);

  // The second reply brings a new serial, a new MAC and a closed port; only the search fields may
  // follow it.
  probe_.accepting.clear();
  neighbours_.macs[0xC0A80114] = {2, 0, 0, 0, 0, 9};
  link.HandleFrame(SearchReplyFrame("NEWSERIAL", 3, 7, 2000, 0x86), 0xC0A80114);
  ASSERT_EQ(link.ClockCount(), 1u);
  const ClockRecord r = *link.Snapshot(0xC0A80114);
  EXPECT_EQ(r.firmwareMajor, 3);
  EXPECT_EQ(r.firmwareMinor, 7);
  EXPECT_EQ(r.lastSyncTime, 2000u);
  EXPECT_EQ(r.radio, 0x86);
  EXPECT_EQ(SerialOf(r), "A1B2C3");
  EXPECT_EQ(r.label, first.label);
  EXPECT_EQ(r.mac, first.mac);
  EXPECT_TRUE(r.newPlatform);
  // The MAC lookup ran for the first reply only.
  EXPECT_EQ(neighbours_.asked.size(), 1u);
}

TEST_F(ClockLinkTest, SerialEdgeCases) {
  ClockLink& link = Link(9);
  // An empty serial makes no record.
  link.HandleFrame(SearchReplyFrame("", 1), 0x0A000001);
  EXPECT_EQ(link.ClockCount(), 0u);

  link.HandleFrame(SearchReplyFrame("ABCDEFGHIJKLMNOPQRST", 1), 0x0A000002);
  ASSERT_EQ(link.ClockCount(), 1u);
  EXPECT_EQ(SerialOf(*link.Snapshot(0x0A000002)), "ABCDEFGHIJKLMNOPQRST");
  // Twenty characters fill the field, and index 20 still holds the terminator.
  EXPECT_EQ(link.Snapshot(0x0A000002)->serial[20], '\0');

  // One serial at two addresses: two clocks.
  link.HandleFrame(SearchReplyFrame("TWIN", 1), 0x0A000003);
  link.HandleFrame(SearchReplyFrame("TWIN", 1), 0x0A000004);
  EXPECT_EQ(link.ClockCount(), 3u);
}

TEST_F(ClockLinkTest, SearchUnicastAddsTheClock) {
  socket_.Answer(
      [](std::size_t index, const Sent&) { return index == 0 ? Answers{} : Answers{{SearchReplyFrame("UNI1", 4)}}; });
  ClockLink& link = FakeLink();
  EXPECT_TRUE(link.SearchUnicast(kLoopback));
  ASSERT_NE(link.Snapshot(kLoopback), std::nullopt);
  // Firmware major 4 marks a new platform without a port probe.
  EXPECT_TRUE(link.Snapshot(kLoopback)->newPlatform);
  const auto sent = socket_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, Wire(ClockFrame::SearchRequest()));
}

TEST_F(ClockLinkTest, SearchUnicastToSilentAddressFindsNothing) {
  ClockLink& link = FakeLink();
  EXPECT_FALSE(link.SearchUnicast(kLoopback));
  EXPECT_EQ(socket_.Sent().size(), 3u);
  EXPECT_EQ(link.ClockCount(), 0u);
}

TEST_F(ClockLinkTest, BroadcastSearchRunsThreePassesAndListsEachClockOnce) {
  socket_.Answer([](std::size_t index, const Sent&) {
    // Each pass's reply carries last sync 100 plus its send index, so the test can tell which
    // reply the record kept.
    return Answers{{SearchReplyFrame("PASS", 1, 0, static_cast<std::uint32_t>(100 + index))}};
  });
  // A /32 "network": its directed broadcast is the clock itself.
  adapters_.adapters = {{"veth-test", Adapter::Kind::Ethernet, {{kLoopback, 0xFFFFFFFF}}}};
  ClockLink& link = FakeLink();
  ASSERT_EQ(link.BroadcastList(), (std::vector<std::uint32_t>{kLoopback}));
  const auto start = clock_.Now();
  link.SearchBroadcast();
  const auto elapsed = Since(start);
  EXPECT_EQ(socket_.Sent().size(), 3u);
  ASSERT_EQ(link.ClockCount(), 1u);
  EXPECT_EQ(link.Snapshot(kLoopback)->lastSyncTime, 102u);  // the last pass's reply
  // Each reply arrives at once, so each pass ends 200 ms after its send.
  EXPECT_GE(elapsed, 3 * 200ms);
  EXPECT_LT(elapsed, 3 * 200ms + 500ms);
}

// A pass ends a quiet wait after what last kept it open: while one caller
// searches, any datagram; while exchanges run beside it, a new clock only.
TEST_F(ClockLinkTest, APassEndsAQuietWaitAfterWhatLastKeptItOpen) {
  struct Case {
    const char* what;
    bool concurrent;
    std::vector<std::pair<Bytes, std::chrono::milliseconds>> arriving;  // from 127.0.0.5, after the first send
    std::chrono::milliseconds firstPass;
  };
  // First-pass lengths worked out: two clocks at 0 and 150 ms give 150 + 200 = 350 ms. Any
  // datagram at 190 and 380 ms, with a single caller, gives 580 ms. Beside exchanges, a new clock
  // at 100 ms gives 300 ms, but a repeated clock or another datagram at 150 ms does not extend the
  // 200 ms.
  const Case cases[] = {
      {"nothing comes", false, {}, 200ms},
      {"two clocks", false, {{SearchReplyFrame("A", 1), 0ms}, {SearchReplyFrame("B", 1), 150ms}}, 350ms},
      {"any datagram, for one caller", false, {{Frame({0x0D, 0}), 190ms}, {Frame({0x0D, 0}), 380ms}}, 580ms},
      {"a new clock, beside exchanges", true, {{SearchReplyFrame("A", 1), 100ms}}, 300ms},
      {"a clock again, beside exchanges",
       true,
       {{SearchReplyFrame("A", 1), 0ms}, {SearchReplyFrame("A", 1), 150ms}},
       200ms},
      {"any other datagram, beside exchanges", true, {{Frame({0x0D, 0}), 150ms}}, 200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    adapters_.adapters = {{"veth-test", Adapter::Kind::Ethernet, {{0x7F000009, 0xFFFFFFFF}}}};
    // `first` marks this case's first send; the answer lambda reads it by reference.
    std::size_t first = socket_.Sent().size();
    socket_.Answer([&c, &first](std::size_t index, const Sent&) {
      Answers answers;
      if (index != first) return answers;
      for (const auto& [bytes, after] : c.arriving) answers.push_back({bytes, after, 0x7F000005u, kClockPort});
      return answers;
    });
    ClockLink& link = FakeLink();
    if (c.concurrent) link.StartConcurrent();
    link.SearchBroadcast();
    link.StopConcurrent();
    const std::vector<Sent> sent = socket_.Sent();
    ASSERT_EQ(sent.size() - first, 3u);
    // The gap between the first and second passes' sends is the first pass's length.
    EXPECT_EQ(sent[first + 1].at - sent[first].at, c.firstPass);
  }
}

TEST_F(ClockLinkTest, BroadcastSearchWithoutAdaptersSendsNothing) {
  // With no adapters the broadcast list is empty, so no pass sends anything.
  ClockLink& link = FakeLink();
  link.SearchBroadcast();
  EXPECT_EQ(link.ClockCount(), 0u);
  EXPECT_TRUE(socket_.Sent().empty());
}

TEST_F(ClockLinkTest, SlowWorkOnNewClocksLosesNoReplies) {
  // Many clocks answer each pass at once while every new record costs a slow
  // ARP lookup; the replies that pile up meanwhile must all be handled.
  constexpr int kClocks = 60;
  std::vector<std::unique_ptr<LoopbackPeer>> peers;
  // The first peer picks a port; the other 59 share it, each on its own 127.1.0.x address.
  peers.push_back(std::make_unique<LoopbackPeer>(0x7F010001));
  const std::uint16_t port = peers.front()->Port();
  for (int i = 1; i < kClocks; ++i) {
    peers.push_back(std::make_unique<LoopbackPeer>(0x7F010001 + static_cast<std::uint32_t>(i), port));
  }
  for (int i = 0; i < kClocks; ++i) {
    const std::uint32_t ip = 0x7F010001 + static_cast<std::uint32_t>(i);
    // Each adapter is a /32 at one peer's address, so the broadcast list reaches every peer
    // directly.
    adapters_.adapters.push_back({"eth" + std::to_string(i), Adapter::Kind::Ethernet, {{ip, 0xFFFFFFFF}}});
    peers[static_cast<std::size_t>(i)]->Start([i](std::size_t, const PeerDatagram&) {
      return std::vector<Bytes>{SearchReplyFrame("MANY" + std::to_string(i), 1)};
    });
  }
  // One after another the lookups would take 18 s; side by side they take
  // one lookup's time.
  neighbours_.delay = 300ms;
  ClockLink& link = Link(port);
  const auto start = std::chrono::steady_clock::now();
  link.SearchBroadcast();
  // Three 200 ms passes plus room for 300 ms lookups running side by side, far below the 18 s they
  // would take one after another.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * 200ms + 1500ms);
  EXPECT_EQ(link.ClockCount(), static_cast<std::size_t>(kClocks));
  // Each peer saw exactly one request per pass.
  for (const auto& peer : peers) EXPECT_EQ(peer->Received().size(), 3u);
  for (const ClockRecord& record : link.SnapshotAll()) EXPECT_EQ(record.label, link.Snapshot(record.ip)->label);
}

TEST_F(ClockLinkTest, WhileExchangesRunOnlySearchRepliesKeepAPassOpen) {
  // Other clocks' answers keep coming while a search runs beside their
  // exchanges; they must not hold the search open.
  socket_.Answer([](std::size_t, const Sent&) { return Answers{{SearchReplyFrame("FOUND", 4)}}; });
  adapters_.adapters = {{"veth-test", Adapter::Kind::Ethernet, {{kLoopback, 0xFFFFFFFF}}}};
  ClockLink& link = FakeLink();
  socket_.Repeat(BasicReplyFrame(0x08), 0x7F000002, kClockPort, 50ms, 10s);
  link.StartConcurrent();
  const auto start = clock_.Now();
  link.SearchBroadcast();
  const auto elapsed = Since(start);
  link.StopConcurrent();
  // Only the clock that answered the search is listed; the basic replies added nothing.
  EXPECT_EQ(link.ClockCount(), 1u);
  EXPECT_EQ(link.ClockIpAt(0), kLoopback);
  EXPECT_GE(elapsed, 3 * 200ms);
  EXPECT_LT(elapsed, 3 * 200ms + 500ms);
}

// Many clocks in flight ------------------------------------------------------

// Clocks on 127.2.0.x, one socket each on a shared port. Clock i answers a
// basic query with zone hours i (up to 15) after `delay`, so that replies of different
// clocks arrive interleaved; `silent` clocks never answer, `dropFirst` ones
// ignore their first datagram.
class LoopbackSite {
 public:
  static constexpr std::uint32_t kFirst = 0x7F020001;

  struct Behaviour {
    bool silent = false;
    bool dropFirst = false;
    std::chrono::milliseconds delay{0};
  };

  explicit LoopbackSite(const std::vector<Behaviour>& behaviours) {
    // The first peer takes a free port, and the others bind the same port on their own addresses.
    peers_.push_back(std::make_unique<LoopbackPeer>(kFirst));
    port_ = peers_.front()->Port();
    for (std::size_t i = 1; i < behaviours.size(); ++i) {
      peers_.push_back(std::make_unique<LoopbackPeer>(kFirst + static_cast<std::uint32_t>(i), port_));
    }
    for (std::size_t i = 0; i < behaviours.size(); ++i) {
      const Behaviour b = behaviours[i];
      peers_[i]->Start([b, i](std::size_t index, const PeerDatagram& got) {
        // `index` counts this peer's own datagrams, so dropFirst ignores only its first request.
        if (b.silent || (b.dropFirst && index == 0)) return std::vector<Bytes>{};
        std::this_thread::sleep_for(b.delay);
        // Byte 4 is the code, and 0x01 is the search request's code.
        if (got.bytes.size() > 4 && got.bytes[4] == 0x01) {  // the search request
          return std::vector<Bytes>{SearchReplyFrame("SITE" + std::to_string(i), 4)};
        }
        // (i % 16) << 3 gives zone hours i; for example, clock 3 sends 0x18, which reads as 3.
        return std::vector<Bytes>{BasicReplyFrame(static_cast<std::uint8_t>((i % 16) << 3))};
      });
    }
  }

  std::uint16_t Port() const { return port_; }
  static std::uint32_t Ip(std::size_t i) { return kFirst + static_cast<std::uint32_t>(i); }
  const LoopbackPeer& Peer(std::size_t i) const { return *peers_[i]; }

 private:
  std::vector<std::unique_ptr<LoopbackPeer>> peers_;
  std::uint16_t port_ = 0;
};

TEST_F(ClockLinkTest, InterleavedAnswersAreCreditedToTheirOwnClock) {
  constexpr std::size_t kClocks = 16;
  std::vector<LoopbackSite::Behaviour> behaviours(kClocks);
  // Later clocks answer sooner: replies cross each other on the way back.
  for (std::size_t i = 0; i < kClocks; ++i) behaviours[i].delay = std::chrono::milliseconds(2 * (kClocks - i));
  LoopbackSite site(behaviours);
  ClockLink& link = Link(site.Port());
  for (std::size_t i = 0; i < kClocks; ++i) ListClock(link, LoopbackSite::Ip(i));
  link.StartConcurrent();
  std::vector<std::thread> threads;
  std::vector<int> zones(kClocks, -1);
  for (std::size_t i = 0; i < kClocks; ++i) {
    threads.emplace_back([&, i] {
      // zones[i] stays -1 unless clock i's own query was answered.
      if (link.Query(LoopbackSite::Ip(i), 0x02)) zones[i] = link.Snapshot(LoopbackSite::Ip(i))->zoneHours;
    });
  }
  for (std::thread& thread : threads) thread.join();
  link.StopConcurrent();
  for (std::size_t i = 0; i < kClocks; ++i) {
    EXPECT_EQ(zones[i], static_cast<int>(i)) << "clock " << i;
    // One request each: no clock needed a retry, even though other clocks' answers arrived during
    // its wait.
    EXPECT_EQ(site.Peer(i).Received().size(), 1u) << "clock " << i;
  }
}

TEST_F(ClockLinkTest, ASilentClockCostsOnlyItsOwnBudget) {
  std::vector<LoopbackSite::Behaviour> behaviours(4);
  // Clock 0 never answers; clock 1 answers only its second request.
  behaviours[0].silent = true;
  behaviours[1].dropFirst = true;
  LoopbackSite site(behaviours);
  ClockLink& link = Link(site.Port());
  for (std::size_t i = 0; i < 4; ++i) ListClock(link, LoopbackSite::Ip(i));
  link.StartConcurrent();
  std::vector<std::chrono::steady_clock::duration> took(4);
  // One element to a thread: the bits of a vector<bool> share their bytes.
  std::array<bool, 4> answers{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      answers[i] = link.Query(LoopbackSite::Ip(i), 0x02).has_value();
      took[i] = std::chrono::steady_clock::now() - start;
    });
  }
  for (std::thread& thread : threads) thread.join();
  link.StopConcurrent();
  const std::vector<bool> answered(answers.begin(), answers.end());
  EXPECT_EQ(answered, (std::vector<bool>{false, true, true, true}));
  // The silent clock ran all three tries.
  EXPECT_GE(took[0], 3 * 150ms);
  EXPECT_EQ(site.Peer(0).Received().size(), 3u);
  EXPECT_GE(took[1], 150ms);  // its second try
  EXPECT_LT(took[1], 2 * 150ms + 100ms);
  // Clocks 2 and 3 finish at once, not held up by clock 0's 450 ms.
  EXPECT_LT(took[2], 100ms);
  EXPECT_LT(took[3], 100ms);
}

TEST_F(ClockLinkTest, ASweepFindsExactlyTheClocksInItsRange) {
  // Six clocks on 127.2.0.1 to .6: the third never answers, the fifth not
  // its first request.
  constexpr std::uint32_t kFirst = 0x7F020001;
  const auto ip = [](std::size_t i) { return kFirst + static_cast<std::uint32_t>(i); };
  std::map<std::uint32_t, int> asked;
  socket_.Answer([&](std::size_t, const Sent& sent) {
    const std::size_t i = sent.ip - kFirst;
    // Clock 2 never answers, and clock 4's first request goes unanswered, counted in `asked`;
    // every other request gets a search reply 5 ms later.
    if (i == 2 || (i == 4 && asked[sent.ip]++ == 0)) return Answers{};
    return Answers{{SearchReplyFrame("SITE" + std::to_string(i), 4), 5ms}};
  });
  ClockLink& link = FakeLink();
  // Addresses 1..4 of the site; 0 and 5 answer too, but are not asked.
  std::vector<std::uint32_t> range;
  for (std::size_t i = 1; i <= 4; ++i) range.push_back(ip(i));
  const auto start = clock_.Now();
  // At 1000 sends a second, the four first requests go 1 ms apart.
  const std::vector<std::uint32_t> found = link.Sweep(range, 1000);
  const auto elapsed = Since(start);
  // Found addresses come in range order: clock 2 is missing, and clock 4 was found on its retry.
  EXPECT_EQ(found, (std::vector<std::uint32_t>{ip(1), ip(3), ip(4)}));
  EXPECT_EQ(link.ClockCount(), 3u);
  EXPECT_EQ(link.Snapshot(ip(4))->label, "127.2.0.5 (SITE4)");
  // Only the silent addresses are asked again.
  const std::vector<std::size_t> expectedSends{0, 1, 3, 1, 2, 0};
  // Clock 2 got three tries, clock 4 two, clocks 1 and 3 one each, and clocks 0 and 5 none.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(socket_.SentTo(ip(i)), expectedSends[i]) << "clock " << i;
  EXPECT_LT(elapsed, 3 * 150ms + 300ms);
}

// Anyone on the LAN can answer a search under any name, as often as it
// likes: once a site run's search has ended, what arrives refreshes the
// clocks it knows and adds none.
TEST_F(ClockLinkTest, OnlyTheSearchesUnderWayAddClocksWhileARunGoesOn) {
  constexpr std::uint32_t kClock = 0x7F030001;
  constexpr std::uint32_t kStranger = 0x7F030002;
  // Every send is answered 100 ms later by an ASKED reply from the address it went to.
  socket_.Answer([](std::size_t, const Sent&) { return Answers{{SearchReplyFrame("ASKED", 1), 100ms}}; });
  ClockLink& link = FakeLink();
  link.StartConcurrent();
  // During the unicast search of one address, only that address is listed.
  socket_.Repeat(SearchReplyFrame("PHANTOM", 1), kStranger, kOtherPort, 5ms, 200ms);
  EXPECT_TRUE(link.SearchUnicast(kClock));
  clock_.Advance(100ms);  // the search has ended; the stranger goes on
  // A known clock's reply still refreshes its record.
  socket_.Arrive(SearchReplyFrame("ASKED", 1, 0, 4242), kStranger, kOtherPort);
  // From the known clock's address but another port; its record still takes last sync 4242.
  socket_.Arrive(SearchReplyFrame("ASKED", 1, 0, 4242), kClock, kOtherPort);
  link.StopConcurrent();
  ASSERT_EQ(link.ClockCount(), 1u);
  EXPECT_EQ(link.ClockIpAt(0), kClock);
  EXPECT_EQ(link.Snapshot(kClock)->lastSyncTime, 4242u);
}

TEST_F(ClockLinkTest, ASearchKeepsAtMostItsMostClocksAndCountsTheRest) {
  LinkTimings timings = Timings(9);
  // Room for three clocks.
  timings.maxClocks = 3;
  link_.emplace(LinkServices{adapters_, neighbours_, probe_, names_}, timings);
  ClockLink& link = *link_;
  for (std::uint32_t i = 1; i <= 5; ++i) link.HandleFrame(SearchReplyFrame("C" + std::to_string(i), 1), 0x0A000000 + i);
  // A known clock's reply is no new clock.
  link.HandleFrame(SearchReplyFrame("C1", 1, 0, 77), 0x0A000001);
  EXPECT_EQ(link.ClockCount(), 3u);
  EXPECT_EQ(link.ClocksLeftOut(), 2u);
  EXPECT_EQ(link.Snapshot(0x0A000001)->lastSyncTime, 77u);
  link.ClearClocks();
  // ClearClocks also resets the count of clocks left out.
  EXPECT_EQ(link.ClocksLeftOut(), 0u);
}

TEST_F(ClockLinkTest, RepeatedRepliesOfAKnownClockDoNotHoldAPassOpen) {
  socket_.Answer([](std::size_t, const Sent&) { return Answers{{SearchReplyFrame("FOUND", 4)}}; });
  adapters_.adapters = {{"veth-test", Adapter::Kind::Ethernet, {{kLoopback, 0xFFFFFFFF}}}};
  LinkTimings timings = Timings(kClockPort);
  // At 3 s, the limit is far beyond the expected time, so only the quiet rule can end these
  // passes.
  timings.searchPassLimit = 3s;
  ClockLink& link = FakeLink(timings);
  // Someone repeats one reply over and over, from an address of its own.
  socket_.Repeat(SearchReplyFrame("ECHO", 4), 0x7F000002, kOtherPort, 20ms, 10s);
  link.StartConcurrent();
  const auto start = clock_.Now();
  link.SearchBroadcast();
  const auto elapsed = Since(start);
  link.StopConcurrent();
  // FOUND and ECHO.
  EXPECT_EQ(link.ClockCount(), 2u);
  EXPECT_LT(elapsed, 3 * 200ms + 500ms);
}

TEST_F(ClockLinkTest, AnAbandonedLinkEndsItsExchangesAtOnce) {
  LoopbackPeer silent;
  silent.Start(nullptr);
  LinkTimings timings = Timings(silent.Port());
  // At 2 s a try, three tries would keep the query busy for 6 s if Abandon did not end it.
  timings.replyWait = 2s;
  link_.emplace(LinkServices{adapters_, neighbours_, probe_, names_}, timings);
  ClockLink& link = *link_;
  link.StartConcurrent();
  std::optional<HandledFrame> answer;
  std::chrono::steady_clock::duration took{};
  std::thread query([&] {
    const auto start = std::chrono::steady_clock::now();
    answer = link.Query(kLoopback, 0x02);
    took = std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(100ms);
  // Called from this thread while the query waits on the other.
  link.Abandon();
  query.join();
  EXPECT_FALSE(answer);
  EXPECT_LT(took, 1s);
  const std::size_t sends = silent.Received().size();
  // After Abandon, a query returns nothing at once and sends nothing.
  EXPECT_FALSE(link.Query(kLoopback, 0x02));
  link.StopConcurrent();
  EXPECT_EQ(silent.Received().size(), sends) << "nothing more is sent once abandoned";
}

TEST_F(ClockLinkTest, ASweepKeepsToItsRate) {
  ClockLink& link = FakeLink();
  // Forty sends to one silent address per pass; since it never answers, it is asked again in each
  // of the three passes.
  const std::vector<std::uint32_t> range(40, kLoopback);
  const auto start = clock_.Now();
  link.Sweep(range, 200);  // 40 sends a pass at 200 per second, three passes
  const auto elapsed = Since(start);
  // At 200 per second, sends are 5 ms apart, so a pass's 40 sends span 195 ms; 190 ms plus the 150
  // ms reply wait per pass is the floor.
  EXPECT_GE(elapsed, 3 * (190ms + link.Timings().replyWait));
  const std::vector<Sent> sent = socket_.Sent();
  EXPECT_EQ(sent.size(), 120u);
  for (std::size_t i = 1; i < 40; ++i) EXPECT_EQ(sent[i].at - sent[i - 1].at, 5ms) << "send " << i;
}

}  // namespace
}  // namespace marindo
