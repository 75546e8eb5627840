#pragma once

// Stand-ins for the maintenance pages' tests: a clock link on loopback, TFTP
// sockets and files in memory, choosers that answer as told; the selection
// is RecordFakes'.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LinkFakes.h"
#include "RecordFakes.h"
#include "link/ClockLink.h"
#include "maint/Choosers.h"
#include "tftp/TftpIo.h"

namespace marindo::testing {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1, the clock of these tests

class AnsweringChoosers : public MaintChoosers {
 public:
  // Records each filter asked for and returns the same answer as the folder chooser.
  QString OpenFile(const QString& filter) override {
    filters.push_back(filter);
    return answer;
  }
  QString ExistingFolder() override {
    ++folderRequests;
    return answer;
  }
  QString answer;  // empty: the operator cancels
  std::vector<QString> filters;
  int folderRequests = 0;
};

// A silent clock port on loopback that counts what the link sends it.
class LoopbackListener {
 public:
  LoopbackListener() {
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back for
    // Port().
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Every datagram received so far.
  std::vector<Bytes> Received() {
    std::vector<Bytes> all;
    std::uint8_t buffer[512];
    ssize_t n = 0;
    // MSG_DONTWAIT makes recv fail once the queue is empty, ending the loop instead of blocking; a
    // datagram over 512 bytes is kept only up to the buffer's size.
    while ((n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0) {
      all.emplace_back(buffer, buffer + n);
    }
    return all;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// TFTP in memory. The clock acknowledges every packet of an upload, or stays
// silent; a download is answered with the scripted datagrams.
class MemoryTftp : public TftpIo {
 public:
  static constexpr std::uint16_t kTransferPort = 3456;

  struct Sent {
    Bytes bytes;
    std::uint16_t port = 0;
  };

  class Socket : public TftpSocket {
   public:
    explicit Socket(MemoryTftp& owner) : owner_(owner) {}
    bool Bind(std::uint32_t, std::uint16_t) override { return true; }
    // Every send is logged before the onSend hook and the automatic acknowledgement run, so both
    // see the bytes just sent.
    bool SendTo(std::span<const std::uint8_t> bytes, std::uint32_t, std::uint16_t port) override {
      owner_.sent.push_back({Bytes(bytes.begin(), bytes.end()), port});
      if (owner_.onSend) owner_.onSend(owner_.sent.back().bytes);
      if (!owner_.silent) QueueAnswer(owner_.sent.back().bytes);
      return true;
    }
    std::optional<TftpDatagram> Receive(std::span<std::uint8_t> buffer, std::chrono::microseconds) override {
      if (owner_.replies.empty()) return std::nullopt;
      const Bytes reply = owner_.replies.front();
      owner_.replies.pop_front();
      const std::size_t kept = std::min(reply.size(), buffer.size());
      std::memcpy(buffer.data(), reply.data(), kept);
      // Reports the datagram's full size and whether it overflowed the buffer, as if it came from
      // clockIp on the transfer port.
      return TftpDatagram{reply.size(), reply.size() > buffer.size(), owner_.clockIp, kTransferPort};
    }

   private:
    // A write request is acknowledged with block 0, a data packet with its block.
    void QueueAnswer(const Bytes& packet) {
      // Only packets starting with a zero byte are answered. Opcode 2, a write request, gets ACK
      // block 0, and opcode 3, data, gets an ACK echoing its block bytes.
      if (packet.size() < 2 || packet[0] != 0) return;
      if (packet[1] == 2) owner_.replies.push_back({0, 4, 0, 0});
      if (packet[1] == 3 && packet.size() >= 4) owner_.replies.push_back({0, 4, packet[2], packet[3]});
    }
    MemoryTftp& owner_;
  };

  class Source : public TftpFileSource {
   public:
    explicit Source(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t Length() const override { return bytes_.size(); }
    std::optional<std::size_t> ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) override {
      // A read at or past the end returns 0 bytes rather than nullopt.
      if (position >= bytes_.size()) return 0;
      const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - position);
      std::memcpy(buffer.data(), bytes_.data() + position, n);
      return n;
    }

   private:
    Bytes bytes_;
  };

  class Sink : public TftpFileSink {
   public:
    Sink(MemoryTftp& owner, std::string path) : owner_(owner), path_(std::move(path)) {}
    // A file that never became whole is gone, as on disk.
    ~Sink() override {
      if (!committed_) owner_.files.erase(path_);
    }
    bool Append(std::span<const std::uint8_t> bytes) override {
      if (owner_.failWrites) return false;
      Bytes& file = owner_.files[path_];
      file.insert(file.end(), bytes.begin(), bytes.end());
      return true;
    }
    bool Commit() override {
      committed_ = true;
      return true;
    }

   private:
    MemoryTftp& owner_;
    std::string path_;
    bool committed_ = false;
  };

  std::unique_ptr<TftpSocket> OpenSocket() override {
    ++socketsOpened;
    // The attempt is counted even when no socket is handed out.
    if (noSocket) return nullptr;
    return std::make_unique<Socket>(*this);
  }
  std::unique_ptr<TftpFileSource> OpenForReading(const std::string& path) override {
    opened.push_back(path);
    const auto it = firmware.find(path);
    if (it == firmware.end()) return nullptr;
    return std::make_unique<Source>(it->second);
  }
  std::unique_ptr<TftpFileSink> CreateNew(const std::string& path) override {
    // An existing path is refused. Otherwise an empty entry is made at once, so a second CreateNew
    // for the same path fails even before any bytes arrive.
    if (files.count(path) != 0) return nullptr;
    files[path];
    return std::make_unique<Sink>(*this, path);
  }

  std::uint32_t clockIp = kLoopback;
  bool silent = false;
  bool noSocket = false;
  bool failWrites = false;
  int socketsOpened = 0;
  std::map<std::string, Bytes> firmware;  // readable files by path
  std::map<std::string, Bytes> files;     // created files by path
  std::vector<std::string> opened;
  std::vector<Sent> sent;
  std::deque<Bytes> replies;
  std::function<void(const Bytes&)> onSend;
};

// A clock link on loopback whose clock port is `clockPort`, with short waits.
class LoopbackLink {
 public:
  // The process id in the names file's path keeps parallel test processes from sharing one file.
  explicit LoopbackLink(std::uint16_t clockPort)
      : names_(std::filesystem::temp_directory_path() / ("marindo-maint-" + std::to_string(::getpid()) + ".ini"),
               CodePage::Cp1252),
        link_(LinkServices{adapters_, neighbours_, probe_, names_}, Timings(clockPort)) {}

  ClockLink& Link() { return link_; }

 private:
  static LinkTimings Timings(std::uint16_t clockPort) {
    LinkTimings timings;
    timings.bindIp = kLoopback;
    timings.localPort = 0;
    timings.clockPort = clockPort;
    // Replies are awaited for only 20 ms, so a request to a silent listener fails quickly.
    timings.replyWait = std::chrono::milliseconds(20);
    return timings;
  }

  FakeAdapters adapters_;
  FakeNeighbours neighbours_;
  FakeProbe probe_;
  ClockNames names_;
  ClockLink link_;
};

}  // namespace marindo::testing
