// The transfer logic against a scripted clock and in-memory files: no sockets,
// no waiting, so the silent and the very long transfers run at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "tftp/TftpClient.h"
#include "tftp/TftpPackets.h"

namespace marindo {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kClock = 0xC0A80132;     // 192.168.1.50
constexpr std::uint32_t kStranger = 0xC0A80133;  // 192.168.1.51
constexpr std::uint16_t kTransferPort = 3456;    // the port the clock answers from

// Bytes of the text exactly as given, with no terminating zero, so the expected packets below add
// each separating zero themselves.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Joins the parts in the order given, which is how the expected request packets are built field by
// field.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Copies the library's acknowledgement into a plain vector, so it can be queued and compared like
// any other datagram.
Bytes Ack(std::uint16_t block) {
  const auto ack = tftp::BuildAck(block);
  return Bytes(ack.begin(), ack.end());
}

Bytes Data(std::uint16_t block, const Bytes& payload) { return tftp::BuildData(block, payload); }

// Byte i is (i * 7 + seed) modulo 256. For seed 0 that gives 0, 7, 14, and byte 37 is 259 modulo
// 256, which is 3. Payloads built with different seeds differ byte for byte.
Bytes Pattern(std::size_t size, std::uint8_t seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// Each wait of a silent clock was one whole wait of the defaults, less only
// the moments spent between the send and the wait.
void ExpectWholeWaits(const std::vector<std::chrono::microseconds>& waits, std::size_t count) {
  // The bounds hold only while the default wait is at most one second and the client spends less
  // than 100 ms between a send and the wait that follows it.
  ASSERT_EQ(waits.size(), count);
  for (const auto wait : waits) {
    EXPECT_LE(wait, 1s);
    EXPECT_GT(wait, 900ms);
  }
}

// A datagram in either direction: for a sent one ip/port is the destination,
// for a received one the source.
struct Datagram {
  Bytes bytes;
  // With these defaults, a bare {bytes} datagram comes from the clock's transfer port. Most
  // scripted answers rely on this and give no address.
  std::uint32_t ip = kClock;
  std::uint16_t port = kTransferPort;
};

// Reads a big-endian 16-bit word. For example, bytes 0x01 0x02 give 258. at() throws on a datagram
// too short to hold the word, so a malformed packet fails the test instead of being read past its
// end.
std::uint16_t Word(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) << 8 | bytes.at(offset + 1));
}
std::uint16_t OpcodeOf(const Datagram& d) { return Word(d.bytes, 0); }
std::uint16_t BlockOf(const Datagram& d) { return Word(d.bytes, 2); }
// The data follow the 4-byte header of opcode and block number.
Bytes PayloadOf(const Datagram& d) { return Bytes(d.bytes.begin() + 4, d.bytes.end()); }

// The clock's side of the seam: it records what the tool sends and queues
// what its script answers to each send. An empty queue is a silent wait.
struct ScriptedPeer {
  using Script = std::function<std::vector<Datagram>(const Datagram& sent)>;
  // Called once for each send. The datagrams it returns are queued in order and become the answers
  // to the next receives.
  Script script;
  // Every datagram the client sent, in order, cut to keepBytes when a test asks for that.
  std::vector<Datagram> sent;
  // First in, first out. Each receive takes one entry, whatever wait the client asked for.
  std::deque<Datagram> queued;
  // The wait the client asked for on each receive that found nothing queued, so a test can check
  // the timeouts without spending them.
  std::vector<std::chrono::microseconds> silentWaits;
  // Stays empty unless the client binds. The download test relies on this to show that the system
  // picks the download's port.
  std::optional<std::pair<std::uint32_t, std::uint16_t>> boundTo;
  // 5 keeps the 4-byte header and the first data byte. That is enough for the rollover test to
  // tell which block went out.
  std::size_t keepBytes = SIZE_MAX;  // long transfers keep only the headers
};

class PeerSocket : public TftpSocket {
 public:
  explicit PeerSocket(ScriptedPeer& peer) : peer_(peer) {}

  bool Bind(std::uint32_t ip, std::uint16_t port) override {
    peer_.boundTo = {ip, port};
    return true;
  }

  // The script sees the whole datagram before it is cut for the record. Its answers are queued
  // before SendTo returns, so the next receive finds them at once with no time passing.
  bool SendTo(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) override {
    Datagram datagram{Bytes(bytes.begin(), bytes.end()), ip, port};
    if (peer_.script) {
      for (Datagram& answer : peer_.script(datagram)) peer_.queued.push_back(std::move(answer));
    }
    if (datagram.bytes.size() > peer_.keepBytes) datagram.bytes.resize(peer_.keepBytes);
    peer_.sent.push_back(std::move(datagram));
    return true;
  }

  // No clock is involved. An empty queue returns at once as a silent wait, which is why ten-retry
  // failures cost the test nothing.
  std::optional<TftpDatagram> Receive(std::span<std::uint8_t> buffer, std::chrono::microseconds wait) override {
    if (peer_.queued.empty()) {
      peer_.silentWaits.push_back(wait);
      return std::nullopt;
    }
    const Datagram next = std::move(peer_.queued.front());
    peer_.queued.pop_front();
    // Like a real receive, at most the buffer's size is copied, while the full length and a
    // truncated flag are reported. The test with an 80-byte acknowledgement depends on this.
    const std::size_t copied = std::min(next.bytes.size(), buffer.size());
    std::copy_n(next.bytes.begin(), copied, buffer.begin());
    return TftpDatagram{next.bytes.size(), next.bytes.size() > buffer.size(), next.ip, next.port};
  }

 private:
  ScriptedPeer& peer_;
};

// A firmware file of any length without its bytes in memory.
struct FakeFile {
  // This is what Length() reports, even after shrunkTo cuts the readable bytes short.
  std::uint64_t length = 0;
  // Computes each byte on demand, so a file of over 32 MB needs no memory.
  std::function<std::uint8_t(std::uint64_t)> byteAt;
  std::optional<std::uint64_t> failFrom;  // reads at or after this position fail
  std::optional<std::uint64_t> shrunkTo;  // the file lost its bytes from here on
};

// The shared buffer keeps the lambda copyable, so copying a FakeFile into io.sources or into a
// test case never copies its bytes.
FakeFile FileOf(Bytes content) {
  auto shared = std::make_shared<Bytes>(std::move(content));
  return FakeFile{shared->size(), [shared](std::uint64_t p) { return (*shared)[static_cast<std::size_t>(p)]; }, {}, {}};
}

class FakeSource : public TftpFileSource {
 public:
  FakeSource(FakeFile file, std::vector<std::uint64_t>& positions) : file_(std::move(file)), positions_(positions) {}
  std::uint64_t Length() const override { return file_.length; }
  // Each asked position is recorded before the failure check, so a failing read still shows up in
  // readPositions.
  std::optional<std::size_t> ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) override {
    positions_.push_back(position);
    if (file_.failFrom && position >= *file_.failFrom) return std::nullopt;
    std::size_t count = 0;
    const std::uint64_t end = file_.shrunkTo.value_or(file_.length);
    // Stops at the real end or at shrunkTo. For example, a 1100-byte file shrunk to 600, read at
    // 512, yields 88 bytes where the client expects 512.
    for (; count < buffer.size() && position + count < end; ++count) {
      buffer[count] = file_.byteAt(position + count);
    }
    return count;
  }

 private:
  FakeFile file_;
  std::vector<std::uint64_t>& positions_;
};

// A file in memory that, like one on disk, is gone unless it was committed.
class FakeSink : public TftpFileSink {
 public:
  // The flags are held by reference to FakeIo, so a test that sets io.appendFails or
  // io.commitFails after the sink is made still changes its behaviour.
  FakeSink(std::map<std::string, Bytes>& files, std::string path, const bool& appendFails, const bool& commitFails)
      : files_(files), path_(std::move(path)), appendFails_(appendFails), commitFails_(commitFails) {}
  // A sink dropped without a successful Commit removes its file from `created`. Download tests
  // check for that file to tell a kept log from a broken one.
  ~FakeSink() override {
    if (!committed_) files_.erase(path_);
  }
  bool Append(std::span<const std::uint8_t> bytes) override {
    if (appendFails_) return false;
    Bytes& content = files_[path_];
    content.insert(content.end(), bytes.begin(), bytes.end());
    return true;
  }
  // When the commit fails, committed_ stays false, so the destructor erases what Append wrote.
  bool Commit() override {
    committed_ = !commitFails_;
    return committed_;
  }

 private:
  std::map<std::string, Bytes>& files_;
  std::string path_;
  const bool& appendFails_;
  const bool& commitFails_;
  bool committed_ = false;
};

class FakeIo : public TftpIo {
 public:
  // Counts every attempt, including the refused ones. Every socket works on the one shared peer,
  // so sends and queued answers carry over from one upload to the next.
  std::unique_ptr<TftpSocket> OpenSocket() override {
    ++socketsOpened;
    if (!socketsAvailable) return nullptr;
    return std::make_unique<PeerSocket>(peer);
  }
  // An unknown path gives nullptr, which is the missing-file case. Each open gets its own copy of
  // the FakeFile, and all opens log to one readPositions.
  std::unique_ptr<TftpFileSource> OpenForReading(const std::string& path) override {
    const auto it = sources.find(path);
    if (it == sources.end()) return nullptr;
    return std::make_unique<FakeSource>(it->second, readPositions);
  }
  // The attempt is recorded before the refusal check. A path already in `existing` or `created` is
  // refused. created[path] makes an empty entry at once, so a committed download of zero bytes
  // leaves an empty file.
  std::unique_ptr<TftpFileSink> CreateNew(const std::string& path) override {
    createAttempts.push_back(path);
    if (existing.count(path) != 0 || created.count(path) != 0) return nullptr;
    created[path];
    return std::make_unique<FakeSink>(created, path, appendFails, commitFails);
  }

  ScriptedPeer peer;
  bool socketsAvailable = true;
  int socketsOpened = 0;
  std::map<std::string, FakeFile> sources;
  std::vector<std::uint64_t> readPositions;
  std::set<std::string> existing;
  std::map<std::string, Bytes> created;
  std::vector<std::string> createAttempts;
  bool appendFails = false;
  bool commitFails = false;
};

// Turns each callback into a string, so a whole run compares to a list of expected events.
class ProgressLog : public UploadProgress {
 public:
  void Start() override { events.push_back("start"); }
  void Block(std::uint64_t k, std::uint64_t length) override {
    events.push_back("block " + std::to_string(k) + " " + std::to_string(length));
  }
  void Finish(std::uint64_t k, std::uint64_t total) override {
    events.push_back("finish " + std::to_string(k) + " " + std::to_string(total));
  }
  std::vector<std::string> events;
};

// A clock that acknowledges every packet from its transfer port: block 0 for
// the write request, the packet's own block for data.
std::vector<Datagram> AckAll(const Datagram& sent) {
  // Opcode 2 is the write request, and it is answered with block 0. Any other packet is answered
  // with the block number it carries.
  const std::uint16_t block = OpcodeOf(sent) == 2 ? 0 : BlockOf(sent);
  return {Datagram{Ack(block)}};
}

// ---------------------------------------------------------------- upload

class TftpUploadTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "/home/op/firmware/fw.bin";

  // Every upload test starts with a clock that acknowledges everything, unless the test swaps the
  // script.
  void SetUp() override { io.peer.script = AckAll; }

  // Replaces any earlier file at the path, which is what lets a loop reuse the fixture across
  // cases.
  void AddFile(Bytes content, const std::string& path = kPath) { io.sources[path] = FileOf(std::move(content)); }
  int Upload(const std::string& path = kPath) { return client.UploadFile(kClock, path, progress); }

  std::vector<Datagram> Sent(std::uint16_t opcode) const {
    std::vector<Datagram> matching;
    for (const Datagram& d : io.peer.sent) {
      if (OpcodeOf(d) == opcode) matching.push_back(d);
    }
    return matching;
  }
  std::vector<Datagram> DataSent() const { return Sent(3); }
  // Joins the payloads in send order. A resent block would appear twice, so this is used only
  // where no block is resent.
  Bytes Delivered() const {
    Bytes all;
    for (const Datagram& d : DataSent()) {
      const Bytes payload = PayloadOf(d);
      all.insert(all.end(), payload.begin(), payload.end());
    }
    return all;
  }

  FakeIo io;
  // io is declared before client, so the reference the client keeps is to a FakeIo that already
  // exists.
  TftpClient client{CodePage::Cp1252, TftpTimings{}, io};
  ProgressLog progress;
};

TEST_F(TftpUploadTest, WriteRequestCarriesNameOctetBlockSizeAndLength) {
  AddFile(Pattern(1536), "/srv/images/fw.tar");
  // 1536 bytes is three full blocks. The upload binds to a fixed local port on any address and
  // sends its request to port 69, as the checks below show.
  ASSERT_EQ(Upload("/srv/images/fw.tar"), 0);

  const Bytes expected = {0x00, 0x02, 0x66, 0x77, 0x2E, 0x74, 0x61, 0x72, 0x00, 0x6F, 0x63, 0x74, 0x65,
                          0x74, 0x00, 0x62, 0x6C, 0x6B, 0x73, 0x69, 0x7A, 0x65, 0x00, 0x35, 0x31, 0x32,
                          0x00, 0x74, 0x73, 0x69, 0x7A, 0x65, 0x00, 0x31, 0x35, 0x33, 0x36, 0x00};
  ASSERT_FALSE(io.peer.sent.empty());
  const Datagram& request = io.peer.sent.front();
  EXPECT_EQ(request.bytes, expected);
  EXPECT_EQ(request.ip, kClock);
  EXPECT_EQ(request.port, 69);
  ASSERT_TRUE(io.peer.boundTo);
  EXPECT_EQ(io.peer.boundTo->first, 0U);
  EXPECT_EQ(io.peer.boundTo->second, 10000);
}

TEST_F(TftpUploadTest, RemoteNameIsLastPathPartInTheCodePage) {
  struct Case {
    std::string path;
    Bytes name;
  };
  const Case cases[] = {
      {"/a/b/fw.bin", Text("fw.bin")},
      {"fw.bin", Text("fw.bin")},
      {"dir\\fw.bin", Text("dir\\fw.bin")},  // a backslash is part of a Linux file name
      {"/a/\xC3\x9C"
       "bung.bin",
       Bytes{0xDC, 'b', 'u', 'n', 'g', '.', 'b', 'i', 'n'}},  // Ü in CP1252
  };
  // Each case clears the sent list, so front() is this case's write request. The tsize field is
  // "10" because every case uploads a 10-byte file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    io.peer.sent.clear();
    AddFile(Pattern(10), c.path);
    ASSERT_EQ(Upload(c.path), 0);
    const Bytes expected = Concat({{0, 2},
                                   c.name,
                                   {0},
                                   Text("octet"),
                                   {0},
                                   Text("blksize"),
                                   {0},
                                   Text("512"),
                                   {0},
                                   Text("tsize"),
                                   {0},
                                   Text("10"),
                                   {0}});
    EXPECT_EQ(io.peer.sent.front().bytes, expected);
  }
}

TEST_F(TftpUploadTest, BlocksAndProgressFollowTheFileLength) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> blockSizes;  // data bytes of blocks 1, 2, ...
    std::vector<std::string> events;
  };
  // A block shorter than 512 ends the transfer. So 1000 bytes go as 512 and 488, and 1024 bytes
  // need a third block with no data. An empty file is one empty block. Progress reports each
  // acknowledged block but the last, then finish with the block count.
  const Case cases[] = {
      {0, {0}, {"start", "finish 1 0"}},
      {1000, {512, 488}, {"start", "block 1 1000", "finish 2 1000"}},
      {1024, {512, 512, 0}, {"start", "block 1 1024", "block 2 1024", "finish 3 1024"}},
      {2560,
       {512, 512, 512, 512, 512, 0},
       {"start", "block 1 2560", "block 2 2560", "block 3 2560", "block 4 2560", "block 5 2560", "finish 6 2560"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    io.peer.sent.clear();
    progress.events.clear();
    const Bytes content = Pattern(c.length, 3);
    AddFile(content);
    ASSERT_EQ(Upload(), 0);

    EXPECT_EQ(progress.events, c.events);
    const Bytes request = io.peer.sent.front().bytes;
    const std::string tsize = std::to_string(c.length);
    // tsize is the request's last field: the length's digits and a zero. For 2560 that is the five
    // bytes "2560" and 0, taken from the end.
    EXPECT_EQ(Bytes(request.end() - static_cast<long>(tsize.size()) - 1, request.end()), Concat({Text(tsize), {0}}));
    const auto data = DataSent();
    ASSERT_EQ(data.size(), c.blockSizes.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      EXPECT_EQ(BlockOf(data[i]), i + 1);
      EXPECT_EQ(PayloadOf(data[i]).size(), c.blockSizes[i]);
      EXPECT_EQ(data[i].port, kTransferPort);
    }
    EXPECT_EQ(Delivered(), content);
  }
}

// 3000 bytes make five full blocks and a sixth of 440. Block 5 starts at (5 - 1) * 512 = 2048. An
// acknowledgement of 4 after block 5 sends block 5 again, read from the file a second time.
TEST_F(TftpUploadTest, AcknowledgementOfAnEarlierBlockResendsTheFollowingOne) {
  const Bytes content = Pattern(3000);
  AddFile(content);
  bool answeredWrongly = false;
  io.peer.script = [&](const Datagram& sent) {
    if (OpcodeOf(sent) == 3 && BlockOf(sent) == 5 && !answeredWrongly) {
      answeredWrongly = true;
      return std::vector<Datagram>{{Ack(4)}};
    }
    return AckAll(sent);
  };
  ASSERT_EQ(Upload(), 0);

  std::vector<std::uint16_t> blocks;
  for (const Datagram& d : DataSent()) blocks.push_back(BlockOf(d));
  EXPECT_EQ(blocks, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 5, 6}));
  const Bytes fifth(content.begin() + 2048, content.begin() + 2560);
  EXPECT_EQ(PayloadOf(DataSent()[5]), fifth);
  EXPECT_EQ(std::count(io.readPositions.begin(), io.readPositions.end(), 2048U), 2);
  EXPECT_EQ(progress.events.back(), "finish 6 3000");
}

// Acknowledgements of blocks not sent yet, even from the clock's own transfer
// port, must not carry the upload past data the clock never got.
TEST_F(TftpUploadTest, AcknowledgementsOfBlocksNotSentYetAreIgnored) {
  struct Case {
    const char* what;
    std::uint16_t answeredOpcode;  // the packet that gets the stray numbers first
    std::uint16_t answeredBlock;
    std::vector<std::uint16_t> strays;
  };
  // Each case sends acknowledgements of blocks ahead of the one just sent, before the proper one.
  // An unchanged block list shows they neither skip data nor cause a resend.
  const Case cases[] = {
      {"the write request", 2, 0, {1, 5}},
      {"the first data block", 3, 1, {60000, 60001}},
      {"the last data block", 3, 6, {7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh FakeIo and client per case, so no socket, peer state or remembered port carries over
    // from the last case.
    FakeIo fresh;
    TftpClient uploader{CodePage::Cp1252, TftpTimings{}, fresh};
    const Bytes content = Pattern(3000);
    fresh.sources[kPath] = FileOf(content);
    bool strayed = false;
    fresh.peer.script = [&](const Datagram& sent) {
      const bool target =
          OpcodeOf(sent) == c.answeredOpcode && (OpcodeOf(sent) == 2 || BlockOf(sent) == c.answeredBlock);
      if (!target || strayed) return AckAll(sent);
      strayed = true;
      std::vector<Datagram> answers;
      for (std::uint16_t stray : c.strays) answers.push_back({Ack(stray)});
      const std::vector<Datagram> proper = AckAll(sent);
      answers.insert(answers.end(), proper.begin(), proper.end());
      return answers;
    };
    ProgressLog log;
    ASSERT_EQ(uploader.UploadFile(kClock, kPath, log), 0);
    Bytes delivered;
    std::vector<std::uint16_t> blocks;
    for (const Datagram& d : fresh.peer.sent) {
      if (OpcodeOf(d) != 3) continue;
      blocks.push_back(BlockOf(d));
      const Bytes payload = PayloadOf(d);
      delivered.insert(delivered.end(), payload.begin(), payload.end());
    }
    EXPECT_EQ(blocks, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(delivered, content);
    EXPECT_EQ(log.events.back(), "finish 6 3000");
  }
}

TEST_F(TftpUploadTest, LastBlockCountsOnlyWhenItIsAcknowledged) {
  // A late second acknowledgement of block 1 answers the short last block:
  // that block has not been confirmed, so it goes again.
  const Bytes content = Pattern(700);
  AddFile(content);
  int lastBlockSends = 0;
  io.peer.script = [&](const Datagram& sent) {
    // 700 bytes is a 512-byte block and a 188-byte block 2. Only the first send of block 2 gets
    // the stale acknowledgement of block 1.
    if (OpcodeOf(sent) == 3 && BlockOf(sent) == 2 && ++lastBlockSends == 1) return std::vector<Datagram>{{Ack(1)}};
    return AckAll(sent);
  };
  ASSERT_EQ(Upload(), 0);
  EXPECT_EQ(lastBlockSends, 2);
  // The stale acknowledgement adds no progress event: block 1 is reported once.
  EXPECT_EQ(progress.events, (std::vector<std::string>{"start", "block 1 700", "finish 2 700"}));
  EXPECT_EQ(PayloadOf(DataSent().back()), Bytes(content.begin() + 512, content.end()));
}

TEST_F(TftpUploadTest, SilentClockGetsTenRequestsOneWaitApart) {
  AddFile(Pattern(100));
  // No script means no answers at all. Each of the ten write requests ends in an empty receive
  // that records its wait.
  io.peer.script = nullptr;
  EXPECT_EQ(Upload(), -1);

  ASSERT_EQ(io.peer.sent.size(), 10U);
  for (const Datagram& d : io.peer.sent) {
    EXPECT_EQ(OpcodeOf(d), 2);
    EXPECT_EQ(d.port, 69);
  }
  ExpectWholeWaits(io.peer.silentWaits, 10);
  EXPECT_EQ(progress.events, std::vector<std::string>{"start"});
}

TEST_F(TftpUploadTest, ClockFallingSilentMidwayFailsAfterTenSendsOfTheBlock) {
  AddFile(Pattern(1500));
  // 1500 bytes is three blocks. Only block 2 goes unanswered, so the upload never reaches block 3.
  io.peer.script = [](const Datagram& sent) {
    if (OpcodeOf(sent) == 3 && BlockOf(sent) == 2) return std::vector<Datagram>{};
    return AckAll(sent);
  };
  EXPECT_EQ(Upload(), -1);
  EXPECT_EQ(DataSent().size(), 11U);  // block 1, then block 2 ten times
  EXPECT_EQ(progress.events, (std::vector<std::string>{"start", "block 1 1500"}));
}

TEST_F(TftpUploadTest, DataGoesToThePortThatAnsweredAndTheNextUploadStartsAt69) {
  AddFile(Pattern(600));
  ASSERT_EQ(Upload(), 0);
  for (const Datagram& d : DataSent()) EXPECT_EQ(d.port, kTransferPort);
  // The client remembers the port the clock answered from. The next upload still sends its request
  // to 69.
  EXPECT_EQ(client.ServerPort(), kTransferPort);

  io.peer.sent.clear();
  io.peer.script = nullptr;
  EXPECT_EQ(Upload(), -1);
  EXPECT_EQ(io.peer.sent.front().port, 69);
}

TEST_F(TftpUploadTest, OptionAcknowledgementAnswersTheWriteRequest) {
  const Bytes content = Pattern(1200);
  AddFile(content);
  constexpr std::uint16_t kOackPort = 4001;
  // The option acknowledgement has opcode 6 and comes from port 4001. Data then go to 4001, and
  // 1200 bytes make blocks of 512, 512 and 176.
  io.peer.script = [](const Datagram& sent) {
    if (OpcodeOf(sent) == 2) {
      return std::vector<Datagram>{
          {Concat({{0, 6}, Text("blksize"), {0}, Text("512"), {0}, Text("tsize"), {0}, Text("1200"), {0}}), kClock,
           kOackPort}};
    }
    return std::vector<Datagram>{{Ack(BlockOf(sent)), kClock, kOackPort}};
  };
  ASSERT_EQ(Upload(), 0);
  const auto data = DataSent();
  ASSERT_EQ(data.size(), 3U);
  for (const Datagram& d : data) EXPECT_EQ(d.port, kOackPort);
  EXPECT_EQ(PayloadOf(data[0]).size(), 512U);
  EXPECT_EQ(Delivered(), content);
}

TEST_F(TftpUploadTest, ForeignAndMalformedAnswersAreIgnored) {
  // Each junk datagram arrives just before the clock's real answer to every
  // data block; the transfer must go on as if it had never come.
  struct Case {
    const char* what;
    Datagram junk;
  };
  const Case cases[] = {
      {"acknowledgement from another host", {Ack(9), kStranger, kTransferPort}},
      {"acknowledgement from another port of the clock", {Ack(9), kClock, 69}},
      {"option acknowledgement after the request", {Bytes{0, 6}, kClock, kTransferPort}},
      {"error packet", {Concat({{0, 5, 0, 1}, Text("nope"), {0}})}},
      {"acknowledgement cut to its opcode", {Bytes{0, 4}}},
      {"acknowledgement cut inside its block number", {Bytes{0, 4, 0}}},
      {"empty datagram", {Bytes{}}},
      {"data packet", {Data(1, Pattern(8))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo fresh;
    TftpClient uploader{CodePage::Cp1252, TftpTimings{}, fresh};
    const Bytes content = Pattern(1000);
    fresh.sources[kPath] = FileOf(content);
    fresh.peer.script = [&c](const Datagram& sent) {
      std::vector<Datagram> answers = AckAll(sent);
      // The junk comes ahead of the real acknowledgement of each data block. No silent waits
      // afterwards shows that no junk datagram made the client wait out a timeout.
      if (OpcodeOf(sent) == 3) answers.insert(answers.begin(), c.junk);
      return answers;
    };
    ASSERT_EQ(uploader.UploadFile(kClock, kPath, progress), 0);
    std::vector<std::uint16_t> blocks;
    for (const Datagram& d : fresh.peer.sent) {
      EXPECT_EQ(d.ip, kClock);
      if (OpcodeOf(d) == 3) {
        blocks.push_back(BlockOf(d));
        EXPECT_EQ(d.port, kTransferPort);
      }
    }
    EXPECT_EQ(blocks, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_TRUE(fresh.peer.silentWaits.empty());
  }
}

TEST_F(TftpUploadTest, AcknowledgementWithExtraBytesStillCounts) {
  AddFile(Pattern(100));
  io.peer.script = [](const Datagram& sent) {
    Bytes ack = Ack(OpcodeOf(sent) == 2 ? 0 : BlockOf(sent));
    // The receive buffer gets only part of it, and the flag reports it cut. The first four bytes
    // still acknowledge the block.
    ack.resize(80, 0xEE);  // longer than the receive buffer: read cut
    return std::vector<Datagram>{{ack}};
  };
  EXPECT_EQ(Upload(), 0);
}

TEST_F(TftpUploadTest, AnotherHostCannotAcknowledgeForASilentClock) {
  AddFile(Pattern(700));
  io.peer.script = [](const Datagram& sent) {
    // Every answer comes from the stranger, so the clock never answers the request. Ten requests
    // go to port 69 and no data follow.
    return std::vector<Datagram>{{Ack(OpcodeOf(sent) == 2 ? 0 : BlockOf(sent)), kStranger, 69}};
  };
  EXPECT_EQ(Upload(), -1);
  EXPECT_TRUE(DataSent().empty());
  EXPECT_EQ(io.peer.sent.size(), 10U);
  for (const Datagram& d : io.peer.sent) EXPECT_EQ(d.port, 69);
}

TEST_F(TftpUploadTest, UnreadableFirmwareFailsBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::optional<FakeFile> file;
    std::size_t packetsSent;
  };
  FakeFile unreadable = FileOf(Pattern(1500));
  unreadable.failFrom = 0;
  FakeFile failsAtBlock3 = FileOf(Pattern(1500));
  // 1024 is where block 3 starts, (3 - 1) * 512. So the request and blocks 1 and 2 go out before
  // the read fails.
  failsAtBlock3.failFrom = 1024;
  const Case cases[] = {
      {"missing file", std::nullopt, 0},
      {"unreadable file", unreadable, 0},
      {"read failing at block 3", failsAtBlock3, 3},  // request, blocks 1 and 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io.peer.sent.clear();
    progress.events.clear();
    // Cleared so that the missing-file case really has no file at the path.
    io.sources.clear();
    if (c.file) io.sources[kPath] = *c.file;
    EXPECT_EQ(Upload(), -1);
    EXPECT_EQ(io.peer.sent.size(), c.packetsSent);
    // Whichever way the read fails, no finish event is reported.
    for (const std::string& event : progress.events) EXPECT_EQ(event.find("finish"), std::string::npos);
  }
}

TEST_F(TftpUploadTest, FileShorterThanItsLengthFailsInsteadOfSendingACutFirmware) {
  FakeFile shrunk = FileOf(Pattern(1100));
  // Length() still says 1100, so block 2 should be a full 512 bytes. The read at 512 returns only
  // 88, and the upload stops there with block 1 sent.
  shrunk.shrunkTo = 600;  // the file lost bytes after it was measured
  io.sources[kPath] = shrunk;
  EXPECT_EQ(Upload(), -1);
  EXPECT_EQ(DataSent().size(), 1U);
}

TEST_F(TftpUploadTest, NoSocketFailsWithoutSending) {
  AddFile(Pattern(100));
  io.socketsAvailable = false;
  EXPECT_EQ(Upload(), -1);
  EXPECT_TRUE(io.peer.sent.empty());
}

TEST_F(TftpUploadTest, BlockNumbersRollOverAfter65535) {
  // 65536 full blocks and a last one of 100 bytes: blocks 65536 and 65537 go
  // out as 0 and 1. Each of them is first answered with an acknowledgement
  // of the block before it and must go again from the matching position.
  constexpr std::uint64_t kFullBlocks = 65536;
  constexpr std::uint64_t kLength = kFullBlocks * 512 + 100;
  // p >> 9 is p / 512, so the first byte of each block is the low byte of its 0-based index in the
  // file. That lets the last blocks be told apart after their numbers wrap.
  io.sources[kPath] = FakeFile{kLength, [](std::uint64_t p) { return static_cast<std::uint8_t>(p >> 9); }, {}, {}};
  // Keeping 5 bytes of each of some 65539 data packets instead of 516 keeps the record small.
  io.peer.keepBytes = 5;
  std::set<std::uint16_t> answeredEarlier;
  std::uint64_t dataPackets = 0;
  io.peer.script = [&](const Datagram& sent) {
    if (OpcodeOf(sent) != 3) return AckAll(sent);
    // A transfer that has lost its place would run on for ever: go silent.
    if (++dataPackets > kFullBlocks + 10) return std::vector<Datagram>{};
    const std::uint16_t block = BlockOf(sent);
    // Only past packet 65000, so block 1 at the start is left alone. Wire block 0 is answered
    // first with block - 1, which wraps to 65535, and wire block 1 with 0. insert().second is true
    // only the first time.
    if (dataPackets > 65000 && block <= 1 && answeredEarlier.insert(block).second) {
      return std::vector<Datagram>{{Ack(static_cast<std::uint16_t>(block - 1))}};
    }
    return AckAll(sent);
  };
  ASSERT_EQ(Upload(), 0);

  const auto data = DataSent();
  // 65536 full blocks, the 100-byte last block, and two resends.
  ASSERT_EQ(data.size(), kFullBlocks + 1 + 2);
  std::vector<std::uint16_t> tail;
  std::vector<std::uint8_t> tailFirstBytes;
  for (auto it = data.end() - 6; it != data.end(); ++it) {
    tail.push_back(BlockOf(*it));
    tailFirstBytes.push_back(it->bytes.at(4));
  }
  EXPECT_EQ(tail, (std::vector<std::uint16_t>{65534, 65535, 0, 0, 1, 1}));
  // The first data byte is the low byte of the block's file position / 512.
  EXPECT_EQ(tailFirstBytes, (std::vector<std::uint8_t>{0xFD, 0xFE, 0xFF, 0xFF, 0x00, 0x00}));
  const std::vector<std::uint64_t> lastReads(io.readPositions.end() - 4, io.readPositions.end());
  // Block 65536 is read at 65535 * 512, and each resend reads its position again, so each of the
  // last two positions appears twice.
  EXPECT_EQ(lastReads, (std::vector<std::uint64_t>{65535ULL * 512, 65535ULL * 512, 65536ULL * 512, 65536ULL * 512}));

  // Progress counts blocks without wrapping, even though the wire numbers do, and finish reports
  // 65537 blocks.
  const std::vector<std::string> lastEvents(progress.events.end() - 4, progress.events.end());
  const std::string length = std::to_string(kLength);
  EXPECT_EQ(lastEvents, (std::vector<std::string>{"block 65535 " + length, "block 65535 " + length,
                                                  "block 65536 " + length, "finish 65537 " + length}));
}

// ---------------------------------------------------------------- download

Datagram FromClock(Bytes bytes) { return Datagram{std::move(bytes)}; }

// A clock serving a log: data block 1 answers the read request, block k + 1
// the acknowledgement of block k. `payloads` are the data bytes of each block.
ScriptedPeer::Script ServingClock(std::vector<Bytes> payloads) {
  // A read request gets block 1. An acknowledgement of k gets block k + 1 with payloads[k]. Any
  // other packet, or an acknowledgement past the last payload, gets nothing. A repeated
  // acknowledgement of k is answered with block k + 1 again.
  return [payloads = std::move(payloads)](const Datagram& sent) -> std::vector<Datagram> {
    std::size_t next = 0;
    if (OpcodeOf(sent) == 4) next = BlockOf(sent);
    if (OpcodeOf(sent) != 1 && OpcodeOf(sent) != 4) return {};
    if (next >= payloads.size()) return {};
    return {FromClock(Data(static_cast<std::uint16_t>(next + 1), payloads[next]))};
  };
}

class TftpDownloadTest : public ::testing::Test {
 protected:
  // The folder, then the clock's dotted address joined straight to the file name, with no
  // separator between address and name.
  static constexpr const char* kLocalPath = "/tmp/logs/192.168.1.50log.txt";

  DownloadOutcome Download(std::string_view name = "log.txt", std::string_view folder = "/tmp/logs") {
    return client.DownloadFile(kClock, name, folder);
  }
  // at() throws when the download left no file, failing the test rather than reading nothing.
  const Bytes& Stored() const { return io.created.at(kLocalPath); }
  std::vector<Datagram> AcksSent() const {
    std::vector<Datagram> acks;
    for (const Datagram& d : io.peer.sent) {
      if (OpcodeOf(d) == 4) acks.push_back(d);
    }
    return acks;
  }
  std::vector<std::uint16_t> AckedBlocks() const {
    std::vector<std::uint16_t> blocks;
    for (const Datagram& d : AcksSent()) blocks.push_back(BlockOf(d));
    return blocks;
  }

  FakeIo io;
  TftpClient client{CodePage::Cp1252, TftpTimings{}, io};
};

TEST_F(TftpDownloadTest, ReadRequestAndLocalName) {
  struct Case {
    std::string name;
    std::string folder;
    Bytes remotePath;
    std::string localPath;
  };
  // A trailing slash in the folder is not doubled. A folder in the name stays in the remote path,
  // but only the last part names the local file.
  const Case cases[] = {
      {"log.txt", "/tmp/logs", Text("/usr/tftpfile/log.txt"), "/tmp/logs/192.168.1.50log.txt"},
      {"log.txt", "/tmp/logs/", Text("/usr/tftpfile/log.txt"), "/tmp/logs/192.168.1.50log.txt"},
      {"sub/a.txt", "/tmp/logs", Text("/usr/tftpfile/sub/a.txt"), "/tmp/logs/192.168.1.50a.txt"},
      // The clock gets the code page; the local name stays in the system's UTF-8.
      {"\xC3\xA9.txt", "/tmp/logs", Concat({Text("/usr/tftpfile/"), {0xE9}, Text(".txt")}),
       "/tmp/logs/192.168.1.50\xC3\xA9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.folder);
    FakeIo fresh;
    TftpClient downloader{CodePage::Cp1252, TftpTimings{}, fresh};
    // No script is set, so the request goes unanswered. The checks only look at the request and
    // the local name it chose.
    downloader.DownloadFile(kClock, c.name, c.folder);
    ASSERT_FALSE(fresh.peer.sent.empty());
    const Datagram& request = fresh.peer.sent.front();
    EXPECT_EQ(request.bytes, Concat({{0, 1}, c.remotePath, {0}, Text("octet"), {0}}));
    EXPECT_EQ(request.ip, kClock);
    EXPECT_EQ(request.port, 69);
    EXPECT_EQ(fresh.createAttempts, std::vector<std::string>{c.localPath});
    EXPECT_FALSE(fresh.peer.boundTo);  // the system picks the download's port
  }
}

TEST_F(TftpDownloadTest, ReadRequestForLogTxtIs30Bytes) {
  Download();
  // 2 bytes of opcode, 21 of path, a zero, 5 of "octet" and a zero make 30.
  const Bytes expected = {0x00, 0x01, '/', 'u', 's', 'r', '/', 't', 'f',  't', 'p', 'f', 'i', 'l', 'e',
                          '/',  'l',  'o', 'g', '.', 't', 'x', 't', 0x00, 'o', 'c', 't', 'e', 't', 0x00};
  ASSERT_EQ(io.peer.sent.front().bytes.size(), 30U);
  EXPECT_EQ(io.peer.sent.front().bytes, expected);
}

TEST_F(TftpDownloadTest, DataSizesDecideTheEnd) {
  struct Case {
    const char* what;
    std::vector<std::size_t> payloadSizes;
  };
  // Case names count whole datagrams, with 4 bytes of header. A data block shorter than 512 ends
  // the log, and an exact multiple of 512 needs a block with no data.
  const Case cases[] = {
      {"516 then 100 bytes", {512, 96}},
      {"exact multiple of 512 ends with 4 bytes", {512, 512, 0}},
      {"one short block", {96}},
      {"empty log", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo fresh;
    TftpClient downloader{CodePage::Cp1252, TftpTimings{}, fresh};
    std::vector<Bytes> payloads;
    Bytes whole;
    for (std::size_t i = 0; i < c.payloadSizes.size(); ++i) {
      // Line feeds and carriage returns among the bytes: stored as they came.
      payloads.push_back(Pattern(c.payloadSizes[i], static_cast<std::uint8_t>(i)));
      // A line feed at the start of each block shows that line endings are stored as they came,
      // unconverted.
      if (!payloads.back().empty()) payloads.back()[0] = '\n';
      whole.insert(whole.end(), payloads.back().begin(), payloads.back().end());
    }
    fresh.peer.script = ServingClock(payloads);
    EXPECT_EQ(downloader.DownloadFile(kClock, "log.txt", "/tmp/logs"), DownloadOutcome::Done);
    EXPECT_EQ(fresh.created.at(kLocalPath), whole);
    std::vector<std::uint16_t> acked;
    for (const Datagram& d : fresh.peer.sent) {
      if (OpcodeOf(d) != 4) continue;
      acked.push_back(BlockOf(d));
      EXPECT_EQ(d.bytes.size(), 4U);
      EXPECT_EQ(d.port, kTransferPort);
    }
    std::vector<std::uint16_t> expectedAcks(c.payloadSizes.size());
    // One acknowledgement for each block, numbered from 1.
    std::iota(expectedAcks.begin(), expectedAcks.end(), std::uint16_t{1});
    EXPECT_EQ(acked, expectedAcks);
    EXPECT_TRUE(fresh.peer.silentWaits.empty());  // ended by the short block, not by waiting
  }
}

TEST_F(TftpDownloadTest, OptionAcknowledgementIsAnsweredWithAckOfBlockZero) {
  constexpr std::uint16_t kOackPort = 4002;
  io.peer.script = [](const Datagram& sent) -> std::vector<Datagram> {
    // The log's size 532 matches the blocks that follow, 512 and 20. After the option
    // acknowledgement, every answer comes from port 4002.
    if (OpcodeOf(sent) == 1) return {{Concat({{0, 6}, Text("tsize"), {0}, Text("532"), {0}}), kClock, kOackPort}};
    if (BlockOf(sent) == 0) return {{Data(1, Pattern(512)), kClock, kOackPort}};
    if (BlockOf(sent) == 1) return {{Data(2, Pattern(20)), kClock, kOackPort}};
    return {};
  };
  EXPECT_EQ(Download(), DownloadOutcome::Done);
  const auto acks = AcksSent();
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(acks.front().bytes, (Bytes{0x00, 0x04, 0x00, 0x00}));
  EXPECT_EQ(acks.front().port, kOackPort);
  EXPECT_EQ(AckedBlocks(), (std::vector<std::uint16_t>{0, 1, 2}));
  EXPECT_EQ(Stored().size(), 532U);
}

TEST_F(TftpDownloadTest, RepeatedBlockIsAcknowledgedAgainButStoredOnce) {
  const Bytes first = Pattern(512, 1);
  const Bytes second = Pattern(30, 2);
  int acksOfBlock1 = 0;
  io.peer.script = [&](const Datagram& sent) -> std::vector<Datagram> {
    if (OpcodeOf(sent) == 1) return {FromClock(Data(1, first))};
    // The first acknowledgement "gets lost": the clock sends block 1 again.
    if (BlockOf(sent) == 1 && ++acksOfBlock1 == 1) return {FromClock(Data(1, first))};
    if (BlockOf(sent) == 1) return {FromClock(Data(2, second))};
    return {};
  };
  EXPECT_EQ(Download(), DownloadOutcome::Done);
  EXPECT_EQ(Stored(), Concat({first, second}));
  EXPECT_EQ(AckedBlocks(), (std::vector<std::uint16_t>{1, 1, 2}));
}

TEST_F(TftpDownloadTest, ForeignAndMalformedDatagramsAreIgnored) {
  // Each junk datagram arrives just before the clock's data blocks 2 and 3,
  // after block 1 fixed the clock's transfer port.
  struct Case {
    const char* what;
    Datagram junk;
  };
  const Case cases[] = {
      {"data from another host", {Data(2, Text("evil")), kStranger, kTransferPort}},
      {"data from another port of the clock", {Data(2, Text("evil")), kClock, 69}},
      {"datagram longer than 516 bytes", {Data(2, Pattern(600))}},
      {"data cut inside its block number", {Bytes{0, 3, 0}}},
      {"opcode only", {Bytes{0, 3}}},
      {"a single byte", {Bytes{0}}},
      {"empty datagram", {Bytes{}}},
      {"first byte not zero", {Bytes{1, 3, 0, 2, 'x'}}},
      {"error packet", {Concat({{0, 5, 0, 1}, Text("nope"), {0}})}},
      {"a block from the future", {Data(7, Text("gap"))}},
  };
  // Two full blocks and one of 77. The junk arrives before blocks 2 and 3, once block 1 has set
  // the clock's transfer port.
  const std::vector<Bytes> payloads = {Pattern(512, 1), Pattern(512, 2), Pattern(77, 3)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo fresh;
    TftpClient downloader{CodePage::Cp1252, TftpTimings{}, fresh};
    const auto serve = ServingClock(payloads);
    fresh.peer.script = [&](const Datagram& sent) {
      std::vector<Datagram> answers = serve(sent);
      if (OpcodeOf(sent) == 4) answers.insert(answers.begin(), c.junk);
      return answers;
    };
    EXPECT_EQ(downloader.DownloadFile(kClock, "log.txt", "/tmp/logs"), DownloadOutcome::Done);
    EXPECT_EQ(fresh.created.at(kLocalPath), Concat({payloads[0], payloads[1], payloads[2]}));
    // The junk datagrams get no acknowledgement of their own.
    ASSERT_EQ(fresh.peer.sent.size(), 4U);  // the request and three acknowledgements
    for (const Datagram& d : fresh.peer.sent) EXPECT_EQ(d.ip, kClock);
  }
}

TEST_F(TftpDownloadTest, AnotherHostCannotTakeOverBeforeTheFirstBlock) {
  io.peer.script = [](const Datagram& sent) -> std::vector<Datagram> {
    if (OpcodeOf(sent) != 1) return {};
    // Before the first block, the client accepts data only from the clock's own address. The
    // stranger's block is dropped, and the clock's block then sets the transfer port.
    return {{Data(1, Text("evil")), kStranger, 69}, FromClock(Data(1, Text("good")))};
  };
  EXPECT_EQ(Download(), DownloadOutcome::Done);
  EXPECT_EQ(Stored(), Text("good"));
  ASSERT_EQ(AcksSent().size(), 1U);
  EXPECT_EQ(AcksSent().front().ip, kClock);
}

TEST_F(TftpDownloadTest, SilenceEndsWithNoResponseAndNoFile) {
  struct Case {
    const char* what;
    std::vector<Datagram> answers;  // to the read request
  };
  // 512 bytes promise more to come, and an error packet does not end the download. Each case ends
  // after a single whole wait.
  const Case cases[] = {
      {"silent clock", {}},
      {"one full block, then silence", {FromClock(Data(1, Pattern(512)))}},
      {"error packet, then silence", {FromClock(Concat({{0, 5, 0, 1}, Text("File not found"), {0}}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo fresh;
    TftpClient downloader{CodePage::Cp1252, TftpTimings{}, fresh};
    fresh.peer.script = [&c](const Datagram& sent) {
      return OpcodeOf(sent) == 1 ? c.answers : std::vector<Datagram>{};
    };
    EXPECT_EQ(downloader.DownloadFile(kClock, "log.txt", "/tmp/logs"), DownloadOutcome::NoResponse);
    // The sink is dropped uncommitted, so FakeSink's destructor erases the file.
    EXPECT_EQ(fresh.created.count(kLocalPath), 0u) << "a broken download leaves no file";
    ExpectWholeWaits(fresh.peer.silentWaits, 1);
  }
}

TEST_F(TftpDownloadTest, ExistingLocalFileIsNotCreatedAfterTheRequest) {
  // The local file is created only after the request has gone, so the clock's block 1 stays
  // unanswered.
  io.existing.insert(kLocalPath);
  io.peer.script = ServingClock({Pattern(10)});
  EXPECT_EQ(Download(), DownloadOutcome::FileNotCreated);
  ASSERT_EQ(io.peer.sent.size(), 1U);
  EXPECT_EQ(OpcodeOf(io.peer.sent.front()), 1);  // the request has gone; nothing follows it
  EXPECT_TRUE(io.created.empty());
}

TEST_F(TftpDownloadTest, NamesTooLongForTheRequestAreRefusedUnsent) {
  struct Case {
    const char* what;
    std::string name;
    CodePage codePage;
    bool fits;
  };
  // The remote path may have 90 bytes in the code page: 14 of the folder and 76 of the name.
  std::string hanzi76;  // 38 characters: 114 bytes of UTF-8, 76 of CP936
  for (int i = 0; i < 38; ++i) hanzi76 += "\xE4\xB8\xAD";
  const Case cases[] = {
      {"76 bytes", std::string(76, 'a'), CodePage::Cp1252, true},
      {"77 bytes", std::string(77, 'a'), CodePage::Cp1252, false},
      {"76 bytes of double-byte text", hanzi76, CodePage::Cp936, true},
      {"78 bytes of double-byte text", hanzi76 + "\xE4\xB8\xAD", CodePage::Cp936, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo fresh;
    TftpClient downloader{c.codePage, TftpTimings{}, fresh};
    const DownloadOutcome outcome = downloader.DownloadFile(kClock, c.name, "/tmp/logs");
    if (c.fits) {
      EXPECT_EQ(outcome, DownloadOutcome::NoResponse);
      ASSERT_EQ(fresh.peer.sent.size(), 1U);
      // 2 bytes of opcode, 90 of path, a zero, "octet" and a zero make 99. No one answers, hence
      // NoResponse.
      EXPECT_EQ(fresh.peer.sent.front().bytes.size(), 99U);
    } else {
      EXPECT_EQ(outcome, DownloadOutcome::NameTooLong);
      EXPECT_TRUE(fresh.peer.sent.empty());
      // A name that is too long is refused before any socket is opened or any local file is
      // created.
      EXPECT_EQ(fresh.socketsOpened, 0);
      EXPECT_TRUE(fresh.createAttempts.empty());
    }
  }
}

TEST_F(TftpDownloadTest, NoSocketIsAnOutcomeNotAnEnd) {
  io.socketsAvailable = false;
  // The download returns an outcome and tries to create no file.
  EXPECT_EQ(Download(), DownloadOutcome::NoSocket);
  EXPECT_TRUE(io.createAttempts.empty());
}

TEST_F(TftpDownloadTest, FailedWriteEndsTheDownloadAsAFailure) {
  io.appendFails = true;
  io.peer.script = ServingClock({Pattern(512), Pattern(5)});
  // The first append fails, and the sink left uncommitted takes the file away with it.
  EXPECT_EQ(Download(), DownloadOutcome::FileNotWritten);
  // The first block was acknowledged before it was stored; nothing after it.
  EXPECT_EQ(AcksSent().size(), 1u);
  EXPECT_EQ(io.created.count(kLocalPath), 0u);
}

// A whole log that cannot be put on disk under its name is no success.
TEST_F(TftpDownloadTest, FailedCommitIsAFailure) {
  io.commitFails = true;
  io.peer.script = ServingClock({Pattern(512), Pattern(5)});
  // Every block is stored, and only the commit fails. The destructor still erases the file.
  EXPECT_EQ(Download(), DownloadOutcome::FileNotWritten);
  EXPECT_EQ(io.created.count(kLocalPath), 0u);
}

// ---------------------------------------------------------------- trace

class RecordingTrace : public TftpTrace {
 public:
  void Packet(const TftpEvent& event) override {
    // The opcode is taken from the second byte, and len is the datagram's full size, not what was
    // kept.
    lines.push_back(std::string(event.sent ? "send " : "recv ") + std::to_string(event.port) + " op" +
                    std::to_string(event.bytes.size() >= 2 ? event.bytes[1] : 0) + " len" + std::to_string(event.size) +
                    " " + FateName(event));
  }
  static std::string FateName(const TftpEvent& event) {
    switch (event.fate) {
      case TftpFate::Sent:
        // Which send this is, out of how many the client will make of the packet.
        return "sent " + std::to_string(event.send) + "/" + std::to_string(event.sends);
      case TftpFate::Acknowledges:
        return "acknowledges";
      case TftpFate::Stored:
        return "stored";
      case TftpFate::Repeated:
        return "repeated";
      case TftpFate::OptionsTaken:
        return "options";
      case TftpFate::NotFromPeer:
        return "not-from-peer";
      case TftpFate::NotAnAnswer:
        return "not-an-answer";
      case TftpFate::Oversize:
        return "oversize";
    }
    // Reached only by a fate value the switch does not name.
    return "?";
  }
  std::vector<std::string> lines;
};

// Every packet of an upload, each with what became of it: a stranger's
// acknowledgement, a silent wait and a send again, an acknowledgement of an
// earlier block.
TEST_F(TftpUploadTest, TheTraceTellsWhatBecameOfEveryPacket) {
  RecordingTrace trace;
  client.SetTrace(&trace);
  // 600 bytes give data packets of 516 and 92 bytes. The 37-byte request is 2 bytes of opcode with
  // "fw.bin", "octet", "blksize", "512", "tsize" and "600", each followed by a zero.
  AddFile(Pattern(600));
  int dataSends = 0;
  io.peer.script = [&](const Datagram& sent) -> std::vector<Datagram> {
    if (OpcodeOf(sent) == 2) return {{Ack(0), kStranger, kTransferPort}, {Ack(0)}};
    // Block 1 goes unanswered the first time. The silent wait leaves no trace line, but the next
    // send shows as 2 of 10.
    if (BlockOf(sent) == 1 && ++dataSends == 1) return {};
    // An acknowledgement of a block not yet sent is traced as not-an-answer and changes nothing.
    // The Ack(2) after it ends the upload.
    if (BlockOf(sent) == 2) return {{Ack(5)}, {Ack(2)}};  // 5 is not sent yet
    return AckAll(sent);
  };
  ASSERT_EQ(Upload(), 0);
  const std::vector<std::string> expected = {
      "send 69 op2 len37 sent 1/10",    "recv 3456 op4 len4 not-from-peer", "recv 3456 op4 len4 acknowledges",
      "send 3456 op3 len516 sent 1/10", "send 3456 op3 len516 sent 2/10",   "recv 3456 op4 len4 acknowledges",
      "send 3456 op3 len92 sent 1/10",  "recv 3456 op4 len4 not-an-answer", "recv 3456 op4 len4 acknowledges",
  };
  EXPECT_EQ(trace.lines, expected);
}

TEST_F(TftpDownloadTest, TheTraceTellsWhatBecameOfEveryPacket) {
  RecordingTrace trace;
  client.SetTrace(&trace);
  int acksOfBlock1 = 0;
  io.peer.script = [&](const Datagram& sent) -> std::vector<Datagram> {
    // A 12-byte option acknowledgement: 2 bytes of opcode, "tsize" and a zero, and "532" and a
    // zero.
    if (OpcodeOf(sent) == 1) return {{Concat({{0, 6}, Text("tsize"), {0}, Text("532"), {0}})}};
    if (BlockOf(sent) == 0)
      return {{Data(1, Pattern(512)), kStranger, kTransferPort}, FromClock(Data(1, Pattern(512)))};
    // The repeated block 1 is acknowledged again. The 4-byte block 3 is traced as not-an-answer
    // and gets no acknowledgement.
    if (BlockOf(sent) == 1 && ++acksOfBlock1 == 1) return {FromClock(Data(1, Pattern(512))), FromClock(Data(3, {}))};
    if (BlockOf(sent) == 1) return {FromClock(Data(2, Pattern(20)))};
    return {};
  };
  ASSERT_EQ(Download(), DownloadOutcome::Done);
  // Download sends show 0/0, because the client counts no resends of its packets.
  const std::vector<std::string> expected = {
      "send 69 op1 len30 sent 0/0",         "recv 3456 op6 len12 options", "send 3456 op4 len4 sent 0/0",
      "recv 3456 op3 len516 not-from-peer", "recv 3456 op3 len516 stored", "send 3456 op4 len4 sent 0/0",
      "recv 3456 op3 len516 repeated",      "send 3456 op4 len4 sent 0/0", "recv 3456 op3 len4 not-an-answer",
      "recv 3456 op3 len24 stored",         "send 3456 op4 len4 sent 0/0",
  };
  EXPECT_EQ(trace.lines, expected);
}

}  // namespace
}  // namespace marindo
