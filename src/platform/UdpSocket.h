#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/DatagramSocket.h"

namespace marindo {

// One IPv4 UDP socket, closed when the object goes. Addresses in host order.
class UdpSocket final : public DatagramSocket {
 public:
  UdpSocket();  // creates the socket; Valid() tells whether that worked
  ~UdpSocket() override;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;

  bool Valid() const { return fd_ >= 0; }
  bool EnableBroadcast() override;
  bool Bind(std::uint32_t ip, std::uint16_t port) override;
  // Privileged callers get the queue they ask for whatever the system's
  // limit. Returns the size the kernel granted.
  int RequestReceiveBuffer(int bytes) override;
  std::uint16_t LocalPort() const override;
  bool SendTo(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) override;
  bool WaitReadable(std::chrono::microseconds timeout) override;
  std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer) override;

 private:
  int fd_ = -1;
};

}  // namespace marindo
