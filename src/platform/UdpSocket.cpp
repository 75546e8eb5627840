/*
 * Wraps one IPv4 datagram socket descriptor. Each operation first checks the descriptor and fails
 * quietly (false, 0 or nothing) when creating the socket failed. Addresses and ports go in and out
 * in host order; MakeAddress and ReceiveFrom convert to and from network order. Receiving never
 * blocks, so a caller waits with WaitReadable and then calls ReceiveFrom.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace marindo {
namespace {

// An ip of 0 is INADDR_ANY, so Bind(0, port) listens on every interface.
sockaddr_in MakeAddress(std::uint32_t ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(ip);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

// SOCK_CLOEXEC keeps the descriptor out of programs started through exec; on failure fd_ is -1.
UdpSocket::UdpSocket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from object keeps -1, so its destructor closes nothing.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool UdpSocket::EnableBroadcast() {
  const int on = 1;
  return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool UdpSocket::Bind(std::uint32_t ip, std::uint16_t port) {
  const sockaddr_in address = MakeAddress(ip, port);
  return fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int UdpSocket::RequestReceiveBuffer(int bytes) {
  if (fd_ < 0) return 0;
  // SO_RCVBUFFORCE passes net.core.rmem_max for privileged callers; others
  // get at most that limit through SO_RCVBUF.
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  int granted = 0;
  socklen_t length = sizeof granted;
  ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &granted, &length);
  return granted;
}

std::uint16_t UdpSocket::LocalPort() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // Gives 0 without a socket or when the name cannot be read.
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint32_t ip, std::uint16_t port) {
  if (fd_ < 0) return false;
  const sockaddr_in address = MakeAddress(ip, port);
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
  const ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A partial send counts as failure.
  return sent == static_cast<ssize_t>(bytes.size());
}

bool UdpSocket::WaitReadable(std::chrono::microseconds timeout) {
  if (fd_ < 0) return false;
  // A fixed deadline means a poll interrupted by a signal resumes with only the time left, not the
  // whole timeout again.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    // Time left is clamped at zero, so a late call still polls once without blocking; 1.5 s left
    // becomes {1, 500000000}.
    const timespec wait{static_cast<time_t>(std::max<long long>(left.count(), 0) / 1000000000),
                        static_cast<long>(std::max<long long>(left.count(), 0) % 1000000000)};
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::ppoll(&entry, 1, &wait, nullptr);
    if (ready > 0) return true;
    // Only EINTR retries; a timeout or any other error gives false.
    if (ready == 0 || errno != EINTR) return false;
  }
}

// MSG_DONTWAIT gives nothing at once when no datagram is queued.
std::optional<UdpSocket::Received> UdpSocket::ReceiveFrom(std::span<std::uint8_t> buffer) {
  if (fd_ < 0) return std::nullopt;
  sockaddr_in sender{};
  socklen_t length = sizeof sender;
  // MSG_TRUNC makes the kernel report the datagram's real size, so an
  // oversized datagram is recognised instead of read cut.
  const ssize_t size = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&sender), &length);
  if (size < 0) return std::nullopt;
  Received received;
  received.size = static_cast<std::size_t>(size);
  // A 1500-byte datagram read into a 512-byte buffer reports size 1500 and truncated, with only
  // 512 bytes filled.
  received.truncated = received.size > buffer.size();
  received.senderIp = ntohl(sender.sin_addr.s_addr);
  received.senderPort = ntohs(sender.sin_port);
  return received;
}

}  // namespace marindo
