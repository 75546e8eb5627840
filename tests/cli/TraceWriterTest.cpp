/*
 * Checks the one-line trace format written for clock-link frames and TFTP packets, and that a
 * TraceWriter shared by many threads keeps each line whole. The table-driven tests build
 * FrameEvent or TftpEvent values by hand, attach the bytes and size, and compare FrameTraceLine or
 * TftpTraceLine output against complete expected strings. TracedLink then wires a real ClockLink
 * to a fake socket and fake clock with the writer as its trace, so the last two tests run real
 * exchanges. LinesOf reads that trace back without timestamps or a stored reply's decoded fields,
 * so only what became of each datagram is compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "LinkFakes.h"
#include "cli/TraceWriter.h"
#include "link/ClockLink.h"
#include "link/CommandCodes.h"
#include "settings/SettingsJson.h"
#include "tftp/TftpPackets.h"

namespace marindo {
namespace {

using testing::BasicReplyFrame;
using testing::Bytes;
using testing::FrameBytes;
using testing::SearchReplyFrame;
using namespace std::chrono_literals;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kClock = 0x0AD5000B;  // 10.213.0.11
// 2026-12-11T09:01:02.345678Z
const std::chrono::system_clock::time_point kAt =
    std::chrono::system_clock::time_point(std::chrono::seconds(1796979662)) + std::chrono::microseconds(345678);

// One table row: a label for SCOPED_TRACE, an event whose bytes and size the loop fills in, the
// frame bytes, and the whole expected line with its timestamp.
struct FrameCase {
  const char* what;
  FrameEvent event;
  Bytes bytes;
  std::string expected;
};

TEST(TraceWriterTest, OneLinePerFrameInTheDocumentedFormat) {
  // The stored cases compute their expected fields with SectionToJson from this same record, so
  // the expectation follows whatever the record's basic section turns into.
  ClockRecord record;
  record.ip = kClock;
  record.zoneHours = 1;
  record.hour24 = 1;
  // Flipping all bits of the last byte spoils the checksum but keeps the length, so the line still
  // reads len=33 while crc=bad.
  Bytes badCrc = BasicReplyFrame(0x08);
  badCrc.back() ^= 0xFF;
  const Bytes query = FrameBytes({0x02});
  // Every case starts from this event on port 7000, with clockPort also 7000, and changes only
  // what it tests. A case that changes only port, as otherPort does with 40000, is traced as a
  // stray from the other port.
  const auto received = [&](FrameFate fate) {
    FrameEvent event{.at = kAt, .ip = kClock, .port = 7000, .fate = fate, .clockPort = 7000};
    return event;
  };
  FrameEvent sent = received(FrameFate::Sent);
  // send 2 of sends 3 is printed as "send 2/3".
  sent.sent = true;
  sent.send = 2;
  sent.sends = 3;
  FrameEvent answer = received(FrameFate::Answer);
  answer.requestCode = 0x06;
  answer.accepted = true;
  FrameEvent stored = received(FrameFate::Handled);
  stored.stored = true;
  stored.record = &record;
  // No record pointer is set, so the line says "no record" and shows fields={}.
  FrameEvent unknownSender = received(FrameFate::Handled);
  FrameEvent otherPort = received(FrameFate::Handled);
  otherPort.port = 40000;
  otherPort.stored = true;
  otherPort.record = &record;
  FrameEvent oversize = received(FrameFate::Oversize);
  // The size stays 300 even though only 256 bytes are attached, because the loop fills in size
  // only when it is zero; the line reports len=300.
  oversize.size = 300;
  // kAt formatted to microseconds in UTC, followed by the single space that separates it from the
  // direction.
  const std::string at = "2026-12-11T09:01:02.345678Z ";
  const FrameCase cases[] = {
      {"a query sent", sent, query,
       at + "send 10.213.0.11:7000 0x02 basic-settings len=7 crc=ok fields={} -> send 2/3"},
      {"a search reply that answers",
       [&] {
         FrameEvent e = received(FrameFate::Answer);
         e.requestCode = 0x01;
         return e;
       }(),
       SearchReplyFrame("HALL0001", 1, 5),
       at + "recv 10.213.0.11:7000 0x01 search len=43 crc=ok fields={\"serial\":\"HALL0001\",\"firmware\":\"1.05\"} "
            "-> answer to 0x01 from 10.213.0.11"},
      // "listed" only where the reply made or refreshed a record.
      {"a stray search reply that made a record",
       [&] {
         FrameEvent e = received(FrameFate::Handled);
         e.listing = Listing::Added;
         return e;
       }(),
       SearchReplyFrame("HALL0001", 1, 5),
       at + "recv 10.213.0.11:7000 0x01 search len=43 crc=ok fields={\"serial\":\"HALL0001\",\"firmware\":\"1.05\"} "
            "-> search reply: 10.213.0.11 listed"},
      {"a search reply after its search had ended",
       [&] {
         FrameEvent e = received(FrameFate::Handled);
         e.listing = Listing::Unasked;
         return e;
       }(),
       SearchReplyFrame("HALL0001", 1, 5),
       at + "recv 10.213.0.11:7000 0x01 search len=43 crc=ok fields={\"serial\":\"HALL0001\",\"firmware\":\"1.05\"} "
            "-> search reply: 10.213.0.11 not listed: no search under way asked this address"},
      {"a search reply beyond the most clocks a search keeps",
       [&] {
         FrameEvent e = received(FrameFate::Handled);
         e.listing = Listing::Full;
         return e;
       }(),
       SearchReplyFrame("HALL0001", 1, 5),
       at + "recv 10.213.0.11:7000 0x01 search len=43 crc=ok fields={\"serial\":\"HALL0001\",\"firmware\":\"1.05\"} "
            "-> search reply: 10.213.0.11 not listed: the search holds the most clocks it keeps"},
      {"a modify result", answer, FrameBytes({0x0F, 1}),
       at + "recv 10.213.0.11:7000 0x0F modify-result len=8 crc=ok fields={\"applied\":true} "
            "-> answer to 0x06 from 10.213.0.11"},
      {"a stray settings reply, stored", stored, BasicReplyFrame(0x08),
       at + "recv 10.213.0.11:7000 0x02 basic-settings len=33 crc=ok fields=" +
           SectionToJson(record, Section::Basic, CodePage::Cp1252).dump() +
           " -> stray: stored into the record of 10.213.0.11"},
      {"a settings reply from a host without a record", unknownSender, BasicReplyFrame(0x08),
       at + "recv 10.213.0.11:7000 0x02 basic-settings len=33 crc=ok fields={} "
            "-> stray: not stored: no record of 10.213.0.11"},
      {"a reply from another port", otherPort, BasicReplyFrame(0x08),
       at + "recv 10.213.0.11:40000 0x02 basic-settings len=33 crc=ok fields=" +
           SectionToJson(record, Section::Basic, CodePage::Cp1252).dump() +
           " -> stray from port 40000, not 7000: stored into the record of 10.213.0.11"},
      {"a stale answer", received(FrameFate::Stale), FrameBytes({0x06, 1}),
       at + "recv 10.213.0.11:7000 0x06 modify-basic-settings len=8 crc=ok fields={} "
            "-> dropped: stale (waiting before the exchange began)"},
      {"a bad checksum", received(FrameFate::BadChecksum), badCrc,
       at + "recv 10.213.0.11:7000 0x02 basic-settings len=33 crc=bad fields={} -> dropped: bad checksum"},
      {"too short", received(FrameFate::TooShort), Bytes{0x51, 0x4B, 0x80},
       at + "recv 10.213.0.11:7000 - - len=3 crc=- fields={} -> dropped: too short"},
      {"an unknown code", received(FrameFate::UnknownCode), FrameBytes({0x12, 1}),
       at + "recv 10.213.0.11:7000 0x12 unknown len=8 crc=ok fields={} -> dropped: unknown code"},
      {"an answer whose checksum came high byte first",
       [&] {
         FrameEvent e = answer;
         e.checksumHighFirst = true;
         return e;
       }(),
       testing::ChecksumHighFirst(FrameBytes({0x0F, 1})),
       at + "recv 10.213.0.11:7000 0x0F modify-result len=8 crc=ok-high-first fields={\"applied\":true} "
            "-> answer to 0x06 from 10.213.0.11"},
      {"oversize", oversize, Bytes(256, 0x51),
       at + "recv 10.213.0.11:7000 0x51 unknown len=300 crc=- fields={} -> dropped: oversize"},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    FrameEvent event = c.event;
    event.bytes = c.bytes;
    // A zero size means the byte count is used. FrameBytes adds six bytes to a payload, so the
    // one-byte query becomes len=7 and a 27-byte basic payload becomes len=33.
    if (event.size == 0) event.size = c.bytes.size();
    EXPECT_EQ(FrameTraceLine(event, CodePage::Cp1252), c.expected);
  }
}

// A modify frame sent shows the settings it writes, read from its own bytes.
TEST(TraceWriterTest, AModifyFrameSentShowsWhatItWrites) {
  // Payload lengths match the frames traced above, 27 + 6 = 33 for basic. Only the text payload
  // carries content, "HELLO" from offset 3.
  Bytes basic(27, 0);
  basic[0] = code::kModifyBasic;
  basic[1] = 0x40;  // UTC +8
  basic[2] = 0x80;  // 24 hours
  Bytes text(3 + 33, 0);
  text[0] = code::kModifyText;
  for (std::size_t i = 0; i < 5; ++i) text[3 + i] = static_cast<std::uint8_t>("HELLO"[i]);
  Bytes display(14, 0);
  display[0] = code::kModifyDisplay;
  struct Case {
    Bytes payload;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  };
  // Each line must contain every shown fragment and none of the absent ones. Text must show no
  // "limit", and an all-zero display payload decodes to empty fields.
  const Case cases[] = {
      {basic, {"\"timeFormat\":24", "\"zone\":\"UTC +8"}, {}},
      {text, {"\"mode\":\"roll\"", "\"text\":\"HELLO\""}, {"limit"}},
      {display, {"fields={} "}, {}},
  };
  for (const Case& c : cases) {
    const Bytes frame = FrameBytes(c.payload);
    // A sent frame with no fate, traced as attempt 1 of 3.
    FrameEvent event{.at = kAt, .sent = true, .ip = kClock, .port = 7000, .send = 1, .sends = 3};
    event.bytes = frame;
    event.size = frame.size();
    const std::string line = FrameTraceLine(event, CodePage::Cp1252);
    for (const std::string& part : c.shown) EXPECT_NE(line.find(part), std::string::npos) << line;
    for (const std::string& part : c.absent) EXPECT_EQ(line.find(part), std::string::npos) << line;
  }
}

TEST(TraceWriterTest, OneLinePerTftpPacket) {
  struct Case {
    TftpEvent event;
    Bytes bytes;
    std::string expected;
  };
  // The file name holds one Cp1252 byte, which the fields show in its UTF-8 form. The write
  // request also carries blksize 512 and tsize 1536 options, and the whole packet comes to len=39.
  const tftp::Bytes request = *tftp::BuildWriteRequest("fw\xDC.bin", 1536);
  const auto ack = tftp::BuildAck(3);
  const std::string at = "2026-12-11T09:01:02.345678Z ";
  // The DATA line is 100 data bytes plus the 4-byte opcode and block header, so len=104. With no
  // send count the line ends in a bare "-> send". The one-byte packet is too short for an opcode,
  // so its kind prints as "-".
  const Case cases[] = {
      {{.at = kAt, .sent = true, .ip = kClock, .port = 69, .send = 1, .sends = 10},
       request,
       at + "send 10.213.0.11:69 tftp WRQ len=39 fields={\"file\":\"fw\xC3\x9C.bin\",\"mode\":\"octet\","
            "\"blksize\":\"512\",\"tsize\":\"1536\"} -> send 1/10"},
      {{.at = kAt, .sent = true, .ip = kClock, .port = 3456},
       tftp::BuildData(3, Bytes(100, 7)),
       at + "send 10.213.0.11:3456 tftp DATA len=104 fields={\"block\":3,\"data\":100} -> send"},
      {{.at = kAt, .ip = kClock, .port = 3456, .fate = TftpFate::Acknowledges},
       Bytes(ack.begin(), ack.end()),
       at + "recv 10.213.0.11:3456 tftp ACK len=4 fields={\"block\":3} -> acknowledges the packet sent"},
      {{.at = kAt, .ip = kClock, .port = 3456, .fate = TftpFate::NotAnAnswer},
       Bytes{0, 5, 0, 1, 'n', 'o', 0},
       at + "recv 10.213.0.11:3456 tftp ERROR len=7 fields={\"error\":1,\"message\":\"no\"} "
            "-> ignored: no answer to the packet sent"},
      {{.at = kAt, .ip = kClock, .port = 3456, .fate = TftpFate::NotFromPeer},
       Bytes{0},
       at + "recv 10.213.0.11:3456 tftp - len=1 fields={} -> ignored: not from the transfer's address and port"},
  };
  for (const Case& c : cases) {
    TftpEvent event = c.event;
    event.bytes = c.bytes;
    // Here the size is taken from the bytes in every case.
    event.size = c.bytes.size();
    EXPECT_EQ(TftpTraceLine(event, CodePage::Cp1252), c.expected);
  }
}

// Lines written from many threads at once come out whole.
TEST(TraceWriterTest, LinesFromManyThreadsNeverInterleave) {
  std::ostringstream out;
  // All eight threads share this writer and stream, so only the writer's own locking keeps lines
  // apart.
  TraceWriter writer(out, CodePage::Cp1252);
  const Bytes query = FrameBytes({0x02});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread uses its own address, kClock + t, so the eight threads' lines differ only in
      // the last octet.
      FrameEvent event{.at = kAt, .sent = true, .ip = kClock + static_cast<std::uint32_t>(t), .port = 7000};
      event.bytes = query;
      event.size = query.size();
      for (int i = 0; i < 200; ++i) writer.Frame(event);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // rfind with position 0 returns 0 only if the line starts with the prefix, so a torn or merged
    // line fails here or in the count.
    EXPECT_EQ(line.rfind("2026-12-11T09:01:02.345678Z send 10.213.0.", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(" -> send")) << line;
  }
  // 8 threads × 200 lines = 1600. Merged lines would lower the count and split ones would raise
  // it.
  EXPECT_EQ(count, 8 * 200);
}

// The lines of a trace without their times, and without the decoded fields
// of a stored reply.
std::vector<std::string> LinesOf(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream text(trace);
  for (std::string line; std::getline(text, line);) {
    // Drops everything up to the first space, which is the timestamp.
    line = line.substr(line.find(' ') + 1);
    const std::size_t fields = line.find(" fields={\"");
    // Only non-empty field objects start with {", so fields={} survives while a stored reply's
    // decoded fields are cut up to " -> ". For example, "crc=ok fields={\"zone\":…} -> stray"
    // becomes "crc=ok -> stray". This assumes every such line has a " -> ".
    if (fields != std::string::npos) line.erase(fields, line.find(" -> ") - fields);
    lines.push_back(line);
  }
  return lines;
}

// A link on a fake socket whose every datagram goes to the trace.
class TracedLink {
 public:
  // writer_ is declared after out_, so the stream exists before the writer takes it. The link is
  // built last, once every service it points to is in place.
  TracedLink() : writer_(out_, CodePage::Cp1252) {
    LinkServices services{adapters_, neighbours_, probe_, names_};
    services.trace = &writer_;
    services.socket = &socket_;
    services.clock = &clock_;
    LinkTimings timings;
    // A 300ms reply wait is shorter than the 450ms delay of the first answer in the exchange test,
    // which forces a second try.
    timings.replyWait = 300ms;
    link_.emplace(services, timings);
  }
  // Removes the names file that ClockNames may have written under settings_.
  ~TracedLink() { std::filesystem::remove(settings_); }

  ClockLink& Link() { return *link_; }
  testing::FakeSocket& Socket() { return socket_; }
  testing::FakeClock& Clock() { return clock_; }
  std::string Trace() const { return out_.str(); }

 private:
  testing::FakeAdapters adapters_;
  testing::FakeNeighbours neighbours_;
  testing::FakeProbe probe_;
  std::filesystem::path settings_ =
      std::filesystem::temp_directory_path() / ("marindo-trace-" + std::to_string(::getpid()) + ".ini");
  // Depends on settings_ being declared above it, since members are built in declaration order.
  ClockNames names_{settings_, CodePage::Cp1252};
  std::ostringstream out_;
  TraceWriter writer_;
  testing::FakeClock clock_;
  // The socket needs the clock, so it is declared after clock_.
  testing::FakeSocket socket_{clock_};
  // Held in an optional so the link can be built in the constructor body after services and
  // timings are set.
  std::optional<ClockLink> link_;
};

// One exchange, its trace read back: a stray reply from another clock, a
// bad checksum, a late answer taken on the second try, and the answer to
// that second try, found waiting when the next exchange begins.
TEST(TraceWriterTest, AnExchangesTraceTellsEachDatagramsFate) {
  constexpr std::uint32_t kStranger = 0x7F000002;
  constexpr std::uint16_t kStrangerPort = 40001;
  TracedLink traced;
  ClockLink& link = traced.Link();
  testing::ListClock(link, kLoopback);
  // The stranger is listed too, so its stray reply has a record to be stored into.
  testing::ListClock(link, kStranger);
  Bytes badCrc = BasicReplyFrame(0x48);
  badCrc.back() ^= 0xFF;
  Bytes display(14, 0);
  // The display reply payload has code 0x05 and 14 bytes, traced as len=20.
  display[0] = 0x05;
  using Answers = std::vector<testing::FakeSocket::Reply>;
  traced.Socket().Answer([&](std::size_t index, const testing::FakeSocket::Datagram&) -> Answers {
    // Past the first try's wait, the first answer comes while the second
    // waits; the second's answer after it.
    if (index == 0) {
      // The stray comes from another host and port and the bad-checksum frame comes at once. The
      // real answer is delayed 450ms, past the 300ms wait, so it arrives while the second try
      // waits.
      return {{BasicReplyFrame(0x11), 0ms, kStranger, kStrangerPort}, {badCrc}, {BasicReplyFrame(0x40), 450ms}};
    }
    // The answer to the second try, 200ms after it, is still queued when Query returns on the late
    // answer.
    if (index == 1) return {{BasicReplyFrame(0x48), 200ms}};
    return {{testing::FrameBytes(display)}};
  });
  ASSERT_TRUE(link.Query(kLoopback, code::kQueryBasic));
  // Only the late 0x40 answer gives zone 8, so this proves the first try's answer was taken during
  // the second try.
  EXPECT_EQ(link.Snapshot(kLoopback)->zoneHours, 8) << "the late answer was taken";
  // Brings the second try's answer due, so the next exchange finds it waiting and drops it as
  // stale.
  traced.Clock().Advance(50ms);  // the second try's answer is in by now
  ASSERT_TRUE(link.Query(kLoopback, code::kQueryDisplay));

  const std::string clockAt = "127.0.0.1:7000";
  const std::string strangerAt = "127.0.0.2:" + std::to_string(kStrangerPort);
  const std::vector<std::string> expected = {
      "send " + clockAt + " 0x02 basic-settings len=7 crc=ok fields={} -> send 1/3",
      "recv " + strangerAt + " 0x02 basic-settings len=33 crc=ok -> stray from port " + std::to_string(kStrangerPort) +
          ", not 7000: stored into the record of 127.0.0.2",
      "recv " + clockAt + " 0x02 basic-settings len=33 crc=bad fields={} -> dropped: bad checksum",
      "send " + clockAt + " 0x02 basic-settings len=7 crc=ok fields={} -> send 2/3",
      "recv " + clockAt + " 0x02 basic-settings len=33 crc=ok -> answer to 0x02 from 127.0.0.1",
      "recv " + clockAt +
          " 0x02 basic-settings len=33 crc=ok fields={} -> dropped: stale (waiting before the "
          "exchange began)",
      "send " + clockAt + " 0x05 display-settings len=7 crc=ok fields={} -> send 1/3",
      "recv " + clockAt + " 0x05 display-settings len=20 crc=ok -> answer to 0x05 from 127.0.0.1",
  };
  EXPECT_EQ(LinesOf(traced.Trace()), expected) << traced.Trace();
  // LinesOf strips the stray's decoded fields, so the raw trace is searched for them here.
  EXPECT_NE(traced.Trace().find("\"zone\":\"UTC +2"), std::string::npos) << "the stray's zone" << traced.Trace();
}

// The link takes a checksum that came high byte first, as some clocks send
// it; the trace says so, whatever became of the datagram.
TEST(TraceWriterTest, AChecksumHighByteFirstIsTracedAsSuch) {
  constexpr std::uint32_t kStranger = 0x7F000002;
  TracedLink traced;
  ClockLink& link = traced.Link();
  testing::ListClock(link, kLoopback);
  using Answers = std::vector<testing::FakeSocket::Reply>;
  traced.Socket().Answer([&](std::size_t, const testing::FakeSocket::Datagram&) -> Answers {
    // The modify result comes from an address with no listed record and no exchange asking for it.
    // The basic answer 10ms later completes the query. Both carry their checksum high byte first,
    // and both lines show crc=ok-high-first whatever became of them.
    return {{testing::ChecksumHighFirst(FrameBytes({0x0F, 1})), 0ms, kStranger},
            {testing::ChecksumHighFirst(BasicReplyFrame(0x40)), 10ms}};
  });
  ASSERT_TRUE(link.Query(kLoopback, code::kQueryBasic));
  const std::vector<std::string> expected = {
      "send 127.0.0.1:7000 0x02 basic-settings len=7 crc=ok fields={} -> send 1/3",
      "recv 127.0.0.2:7000 0x0F modify-result len=8 crc=ok-high-first -> stray: no exchange waits for it",
      "recv 127.0.0.1:7000 0x02 basic-settings len=33 crc=ok-high-first -> answer to 0x02 from 127.0.0.1",
  };
  EXPECT_EQ(LinesOf(traced.Trace()), expected) << traced.Trace();
}

}  // namespace
}  // namespace marindo
