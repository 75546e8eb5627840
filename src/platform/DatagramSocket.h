#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace marindo {

// An IPv4 datagram endpoint as the clock link uses it. The program's is a
// UdpSocket; tests give the link one whose datagrams arrive on a clock of
// their own. Addresses in host order.
class DatagramSocket {
 public:
  struct Received {
    std::size_t size = 0;    // bytes of the datagram as sent
    bool truncated = false;  // the datagram did not fit the buffer
    std::uint32_t senderIp = 0;
    std::uint16_t senderPort = 0;
  };

  virtual ~DatagramSocket() = default;

  virtual bool EnableBroadcast() = 0;
  virtual bool Bind(std::uint32_t ip, std::uint16_t port) = 0;
  // Asks for a receive queue of `bytes`; returns the size granted.
  virtual int RequestReceiveBuffer(int bytes) = 0;
  virtual std::uint16_t LocalPort() const = 0;
  virtual bool SendTo(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) = 0;
  // True when a datagram can be read before `timeout` passes.
  virtual bool WaitReadable(std::chrono::microseconds timeout) = 0;
  // Reads one datagram into `buffer` without waiting. A datagram longer than
  // the buffer is consumed and reported as truncated; nothing when none is queued.
  virtual std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace marindo
