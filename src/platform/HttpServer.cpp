#include "platform/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Ipv4.h"

namespace marindo {
namespace {

// ---- Reading a request head ------------------------------------------------

constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";

bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         kTokenPunctuation.find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar); }

bool IsVisible(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x21 && byte <= 0x7E;
}

// Field values may hold spaces, tabs and bytes above ASCII, but no other
// control character: a CR or NUL in a value is a smuggling attempt or garbage.
bool IsFieldValueChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimOws(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Clients may send empty lines before a request, e.g. after a body the
// server never saw; they are skipped rather than taken for a request line.
std::size_t LeadingBlankLines(std::string_view buffer) {
  std::size_t at = 0;
  while (true) {
    if (buffer.substr(at, 1) == "\n") {
      at += 1;
    } else if (buffer.substr(at, 2) == "\r\n") {
      at += 2;
    } else {
      return at;
    }
  }
}

// Splits off the next line without its LF and one CR before the LF; nothing
// when `rest` holds no LF.
std::optional<std::string_view> TakeLine(std::string_view& rest) {
  const std::size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view line = rest.substr(0, lf);
  rest.remove_prefix(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

constexpr HttpRefusal kBadRequest{400, "Bad Request"};
constexpr HttpRefusal kVersionNotSupported{505, "HTTP Version Not Supported"};

std::variant<HttpVersion, HttpRefusal> ReadVersion(std::string_view text) {
  const bool wellFormed = text.size() == 8 && text.substr(0, 5) == "HTTP/" && text[5] >= '0' && text[5] <= '9' &&
                          text[6] == '.' && text[7] >= '0' && text[7] <= '9';
  if (!wellFormed) return kBadRequest;
  if (text[5] != '1') return kVersionNotSupported;
  return text[7] == '0' ? HttpVersion::Http10 : HttpVersion::Http11;
}

// What follows the authority of an absolute target; servers must accept
// those even though only proxies are sent them.
std::optional<std::string_view> PathOfAbsoluteTarget(std::string_view target) {
  std::size_t afterScheme = 0;
  if (StartsWithNoCase(target, "http://")) {
    afterScheme = 7;
  } else if (StartsWithNoCase(target, "https://")) {
    afterScheme = 8;
  } else {
    return std::nullopt;
  }
  const std::string_view rest = target.substr(afterScheme);
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
  if (authorityEnd == 0) return std::nullopt;
  return rest.substr(authorityEnd);
}

bool ReadTarget(std::string_view target, HttpRequestHead& request) {
  if (target.empty() || !std::all_of(target.begin(), target.end(), IsVisible)) return false;
  if (target == "*") {
    request.path = "*";
    return request.method == "OPTIONS";
  }
  std::string_view pathAndQuery = target;
  if (target.front() != '/') {
    const std::optional<std::string_view> path = PathOfAbsoluteTarget(target);
    if (!path) return false;
    pathAndQuery = *path;
  }
  const std::size_t question = std::min(pathAndQuery.find('?'), pathAndQuery.size());
  request.path = pathAndQuery.substr(0, question);
  if (request.path.empty()) request.path = "/";
  if (question < pathAndQuery.size()) request.query = pathAndQuery.substr(question + 1);
  return true;
}

// "METHOD SP target SP HTTP/d.d", one space each, as sent by every client.
std::optional<HttpRefusal> ReadRequestLine(std::string_view line, HttpRequestHead& request) {
  const std::size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return kBadRequest;
  const std::string_view method = line.substr(0, firstSpace);
  const std::string_view rest = line.substr(firstSpace + 1);
  const std::size_t secondSpace = rest.find(' ');
  if (!IsToken(method) || secondSpace == std::string_view::npos) return kBadRequest;
  request.method = method;
  const std::variant<HttpVersion, HttpRefusal> version = ReadVersion(rest.substr(secondSpace + 1));
  if (const auto* refusal = std::get_if<HttpRefusal>(&version)) return *refusal;
  request.version = std::get<HttpVersion>(version);
  if (!ReadTarget(rest.substr(0, secondSpace), request)) return kBadRequest;
  return std::nullopt;
}

// What the headers say that matters to the server.
struct HeaderFacts {
  bool close = false;
  bool keepAlive = false;
  bool body = false;
  int hosts = 0;
};

void ReadConnectionOptions(std::string_view value, HeaderFacts& facts) {
  while (true) {
    const std::size_t comma = std::min(value.find(','), value.size());
    const std::string_view option = TrimOws(value.substr(0, comma));
    facts.close = facts.close || EqualsNoCase(option, "close");
    facts.keepAlive = facts.keepAlive || EqualsNoCase(option, "keep-alive");
    if (comma == value.size()) return;
    value.remove_prefix(comma + 1);
  }
}

// Only whether the length is above 0 matters, so the digits are checked, not
// converted: a length of any size cannot overflow.
bool ReadContentLength(std::string_view value, HeaderFacts& facts) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  facts.body = facts.body || value.find_first_not_of('0') != std::string_view::npos;
  return true;
}

bool ReadHeaderLine(std::string_view line, HeaderFacts& facts) {
  // A space before the colon or a folded line (one starting with a space)
  // makes the name no token; both are refused rather than guessed at.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimOws(line.substr(colon + 1));
  if (!IsToken(name) || !std::all_of(value.begin(), value.end(), IsFieldValueChar)) return false;
  if (EqualsNoCase(name, "connection")) {
    ReadConnectionOptions(value, facts);
  } else if (EqualsNoCase(name, "content-length")) {
    return ReadContentLength(value, facts);
  } else if (EqualsNoCase(name, "transfer-encoding")) {
    facts.body = true;
  } else if (EqualsNoCase(name, "host")) {
    ++facts.hosts;
  }
  return true;
}

// ---- Writing a response ----------------------------------------------------

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

// HTTP's IMF-fixdate, spelled out by hand: strftime's names follow
// the locale.
std::string HttpDate(std::time_t now) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  if (::gmtime_r(&now, &utc) == nullptr || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) {
    return "Thu, 01 Jan 1970 00:00:00 GMT";
  }
  std::array<char, 80> text{};
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<std::size_t>(utc.tm_wday)], utc.tm_mday,
                kMonths[static_cast<std::size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text.data();
}

// One response as the server decided it.
struct Reply {
  HttpResponse response;
  bool sendBody = true;  // false for HEAD: headers only
  bool close = false;    // the connection ends after this response
  bool allowHeader = false;
  bool sayKeepAlive = false;  // an HTTP/1.0 client must be told it may keep the connection
};

std::size_t BodySize(const HttpResponse& response) { return response.body ? response.body->size() : 0; }

std::string ResponseHead(const Reply& reply) {
  const int status = reply.response.status;
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) + "\r\n";
  head += "Date: " + HttpDate(std::time(nullptr)) + "\r\n";
  head += "Content-Type: " + reply.response.contentType + "\r\n";
  head += "Content-Length: " + std::to_string(BodySize(reply.response)) + "\r\n";
  if (reply.allowHeader) head += "Allow: GET, HEAD\r\n";
  if (reply.close) {
    head += "Connection: close\r\n";
  } else if (reply.sayKeepAlive) {
    head += "Connection: keep-alive\r\n";
  }
  head += "\r\n";
  return head;
}

Reply Refusal(int status) {
  Reply reply;
  reply.response.status = status;
  reply.response.body = std::make_shared<const std::string>(std::string(ReasonPhrase(status)) + "\n");
  reply.close = true;
  return reply;
}

Reply Answer(const HttpRequestHead& request, const HttpServer::Handler& handler) {
  if (request.announcesBody) return Refusal(413);
  if (request.method != "GET" && request.method != "HEAD") {
    Reply reply = Refusal(405);
    reply.close = false;
    reply.allowHeader = true;
    return reply;
  }
  try {
    Reply reply;
    reply.response = handler(request);
    return reply;
  } catch (...) {
    return Refusal(500);
  }
}

// ---- Sockets ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Enough for a burst of scrapes; the rest wait in the kernel, not here.
constexpr int kListenBacklog = 64;
// Accepting again after the process ran out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Reads of discarded input per connection and turn, so that one client
// pouring bytes in does not hold up the others.
constexpr int kDiscardReadsPerTurn = 16;
// Every connection holds a buffer of the head cap; a cap beyond this would
// be a mistake in the options, not a need.
constexpr std::size_t kMostHeadBytes = std::size_t{1024} * 1024;

// strerror's words in the middle of a sentence.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

enum class Phase { Reading, Writing, Lingering };

struct Connection {
  int fd = -1;
  Phase phase = Phase::Reading;
  // Sized once to the cap plus one byte, so that a head too large is seen
  // without ever holding more.
  std::string input;
  std::size_t filled = 0;
  std::string head;                         // of the response being written
  std::shared_ptr<const std::string> body;  // none for HEAD
  std::size_t sent = 0;                     // over head and body together
  bool closeAfterWrite = false;
  std::size_t served = 0;
  Clock::time_point deadline;
};

}  // namespace

// ---- Parsing entry points ---------------------------------------------------

std::optional<std::size_t> FindHeadEnd(std::string_view buffer) {
  std::size_t lineStart = LeadingBlankLines(buffer);
  while (true) {
    const std::size_t lf = buffer.find('\n', lineStart);
    if (lf == std::string_view::npos) return std::nullopt;
    lineStart = lf + 1;
    if (buffer.substr(lineStart, 1) == "\n") return lineStart + 1;
    if (buffer.substr(lineStart, 2) == "\r\n") return lineStart + 2;
  }
}

std::variant<HttpRequestHead, HttpRefusal> ParseRequestHead(std::string_view head) {
  std::string_view rest = head.substr(LeadingBlankLines(head));
  const std::optional<std::string_view> requestLine = TakeLine(rest);
  if (!requestLine) return kBadRequest;
  HttpRequestHead request;
  if (const std::optional<HttpRefusal> refusal = ReadRequestLine(*requestLine, request)) return *refusal;
  HeaderFacts facts;
  while (true) {
    const std::optional<std::string_view> line = TakeLine(rest);
    if (!line) return kBadRequest;
    if (line->empty()) break;
    if (!ReadHeaderLine(*line, facts)) return kBadRequest;
  }
  // Anything after the blank line is a second message the caller should
  // have left out, or a head that does not end where it seems to.
  if (!rest.empty() || facts.hosts > 1) return kBadRequest;
  if (request.version == HttpVersion::Http11 && facts.hosts != 1) return kBadRequest;
  request.keepAlive = !facts.close && (request.version == HttpVersion::Http11 || facts.keepAlive);
  request.announcesBody = facts.body;
  return request;
}

// ---- The event loop ----------------------------------------------------------

struct HttpServer::Loop {
  Handler handler;
  HttpServerOptions options;
  int listenFd = -1;
  int wakeFd = -1;
  std::uint16_t port = 0;  // kept apart from listenFd, which the loop closes
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  Clock::time_point acceptPausedUntil{};
  // Where discarded input goes; shared by all connections, as it holds nothing.
  std::array<char, 16384> scratch{};

  void Run();
  std::size_t BuildPollSet(Clock::time_point now);
  int PollTimeout(Clock::time_point now) const;
  void ServeConnection(Connection& connection, short events);
  void AcceptConnections();
  void ExpireDeadlines();
  void CloseEverything();

  void ReadRequest(Connection& connection);
  void AnswerBufferedHead(Connection& connection);
  void Respond(Connection& connection, const Reply& reply);
  void WriteResponse(Connection& connection);
  void FinishResponse(Connection& connection);
  void BeginLinger(Connection& connection);
  void DiscardInput(Connection& connection);
};

void HttpServer::Loop::Run() {
  while (!stopping.load()) {
    const std::size_t servedCount = BuildPollSet(Clock::now());
    const int ready = ::poll(polled.data(), polled.size(), PollTimeout(Clock::now()));
    if (ready < 0 && errno != EINTR) break;
    if (stopping.load()) break;
    // The first entries are the wake-up descriptor and, while accepting, the
    // listening socket; the connections that were polled follow in order.
    const std::size_t firstConnection = polled.size() - servedCount;
    for (std::size_t i = 0; i < servedCount; ++i) {
      if (polled[firstConnection + i].revents != 0)
        ServeConnection(connections[i], polled[firstConnection + i].revents);
    }
    if (firstConnection == 2 && (polled[1].revents & POLLIN) != 0) AcceptConnections();
    ExpireDeadlines();
    std::erase_if(connections, [](const Connection& connection) { return connection.fd < 0; });
  }
  CloseEverything();
}

std::size_t HttpServer::Loop::BuildPollSet(Clock::time_point now) {
  polled.clear();
  polled.push_back({wakeFd, POLLIN, 0});
  // A full server leaves new connections to the kernel's backlog until a
  // slot frees.
  if (connections.size() < options.maxConnections && now >= acceptPausedUntil) {
    polled.push_back({listenFd, POLLIN, 0});
  }
  for (const Connection& connection : connections) {
    const auto events = static_cast<short>(connection.phase == Phase::Writing ? POLLOUT : POLLIN);
    polled.push_back({connection.fd, events, 0});
  }
  return connections.size();
}

int HttpServer::Loop::PollTimeout(Clock::time_point now) const {
  std::optional<Clock::time_point> earliest;
  for (const Connection& connection : connections) {
    if (!earliest || connection.deadline < *earliest) earliest = connection.deadline;
  }
  if (acceptPausedUntil > now && (!earliest || acceptPausedUntil < *earliest)) earliest = acceptPausedUntil;
  if (!earliest) return -1;
  if (*earliest <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, INT_MAX));
}

void HttpServer::Loop::ServeConnection(Connection& connection, short events) {
  switch (connection.phase) {
    case Phase::Reading:
      ReadRequest(connection);
      break;
    case Phase::Writing:
      if ((events & (POLLOUT | POLLERR | POLLHUP)) != 0) WriteResponse(connection);
      break;
    case Phase::Lingering:
      DiscardInput(connection);
      break;
  }
}

void HttpServer::Loop::AcceptConnections() {
  while (connections.size() < options.maxConnections) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == ECONNABORTED || errno == EINTR || errno == EPROTO) continue;
      // Out of descriptors or memory the listening socket stays readable;
      // waiting a little keeps the loop from spinning on it.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptPausedUntil = Clock::now() + kAcceptPause;
      }
      return;
    }
    // The last segment of a response must not wait for the client's ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection& connection = connections.emplace_back();
    connection.fd = fd;
    connection.input.resize(options.maxHeadBytes + 1);
    connection.deadline = Clock::now() + options.readDeadline;
  }
}

void HttpServer::Loop::ExpireDeadlines() {
  const Clock::time_point now = Clock::now();
  for (Connection& connection : connections) {
    if (connection.fd >= 0 && now >= connection.deadline) CloseFd(connection.fd);
  }
}

void HttpServer::Loop::CloseEverything() {
  for (Connection& connection : connections) CloseFd(connection.fd);
  connections.clear();
  CloseFd(listenFd);
}

void HttpServer::Loop::ReadRequest(Connection& connection) {
  if (connection.filled >= connection.input.size()) return;
  const ssize_t got = ::recv(connection.fd, connection.input.data() + connection.filled,
                             connection.input.size() - connection.filled, 0);
  if (got < 0 && WouldBlock(errno)) return;
  if (got <= 0) {
    CloseFd(connection.fd);
    return;
  }
  connection.filled += static_cast<std::size_t>(got);
  AnswerBufferedHead(connection);
}

void HttpServer::Loop::AnswerBufferedHead(Connection& connection) {
  const std::string_view buffered(connection.input.data(), connection.filled);
  const std::optional<std::size_t> end = FindHeadEnd(buffered);
  if (!end) {
    if (connection.filled > options.maxHeadBytes) Respond(connection, Refusal(431));
    return;
  }
  if (*end > options.maxHeadBytes) {
    Respond(connection, Refusal(431));
    return;
  }
  const std::variant<HttpRequestHead, HttpRefusal> parsed = ParseRequestHead(buffered.substr(0, *end));
  // What follows the head is the start of a pipelined request.
  std::memmove(connection.input.data(), connection.input.data() + *end, connection.filled - *end);
  connection.filled -= *end;
  if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) {
    Respond(connection, Refusal(refusal->status));
    return;
  }
  const auto& request = std::get<HttpRequestHead>(parsed);
  Reply reply = Answer(request, handler);
  ++connection.served;
  reply.sendBody = request.method != "HEAD";
  reply.close = reply.close || !request.keepAlive || connection.served >= options.maxRequestsPerConnection;
  reply.sayKeepAlive = request.version == HttpVersion::Http10;
  Respond(connection, reply);
}

// The response goes out when the socket next takes it; writing it here
// would let a client that pipelines requests keep the loop to itself.
void HttpServer::Loop::Respond(Connection& connection, const Reply& reply) {
  connection.phase = Phase::Writing;
  connection.head = ResponseHead(reply);
  connection.body = reply.sendBody ? reply.response.body : nullptr;
  connection.sent = 0;
  connection.closeAfterWrite = reply.close;
  connection.deadline = Clock::now() + options.writeDeadline;
}

void HttpServer::Loop::WriteResponse(Connection& connection) {
  const std::size_t headSize = connection.head.size();
  const std::size_t bodySize = connection.body ? connection.body->size() : 0;
  std::array<iovec, 2> parts{};
  std::size_t count = 0;
  if (connection.sent < headSize) {
    parts[count++] = {connection.head.data() + connection.sent, headSize - connection.sent};
  }
  const std::size_t bodySent = connection.sent > headSize ? connection.sent - headSize : 0;
  if (bodySent < bodySize) {
    // sendmsg does not write through iov_base; the cast only fits its type.
    parts[count++] = {const_cast<char*>(connection.body->data()) + bodySent, bodySize - bodySent};
  }
  if (count == 0) {
    FinishResponse(connection);
    return;
  }
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = count;
  const ssize_t sent = ::sendmsg(connection.fd, &message, MSG_NOSIGNAL);
  if (sent < 0 && WouldBlock(errno)) return;
  if (sent < 0) {
    CloseFd(connection.fd);
    return;
  }
  connection.sent += static_cast<std::size_t>(sent);
  if (connection.sent >= headSize + bodySize) FinishResponse(connection);
}

void HttpServer::Loop::FinishResponse(Connection& connection) {
  connection.head.clear();
  connection.body.reset();
  connection.sent = 0;
  if (connection.closeAfterWrite) {
    BeginLinger(connection);
    return;
  }
  connection.phase = Phase::Reading;
  connection.deadline = Clock::now() + options.readDeadline;
  // A pipelined request may already be buffered whole; no poll would
  // report it.
  AnswerBufferedHead(connection);
}

// Closing with unread input makes the kernel reset the connection, which can
// destroy the response before the client reads it. So the server stops
// sending, then reads and drops what still comes until the client closes or
// the linger deadline passes.
void HttpServer::Loop::BeginLinger(Connection& connection) {
  ::shutdown(connection.fd, SHUT_WR);
  connection.phase = Phase::Lingering;
  connection.input = std::string();
  connection.filled = 0;
  connection.deadline = Clock::now() + options.lingerDeadline;
}

void HttpServer::Loop::DiscardInput(Connection& connection) {
  for (int i = 0; i < kDiscardReadsPerTurn; ++i) {
    const ssize_t got = ::recv(connection.fd, scratch.data(), scratch.size(), 0);
    if (got > 0) continue;
    if (got < 0 && WouldBlock(errno)) return;
    CloseFd(connection.fd);
    return;
  }
}

// ---- The server ----------------------------------------------------------------

HttpServer::HttpServer(Handler handler, HttpServerOptions options) : loop_(std::make_unique<Loop>()) {
  loop_->handler = std::move(handler);
  loop_->options = options;
  loop_->options.maxHeadBytes = std::clamp<std::size_t>(loop_->options.maxHeadBytes, 1, kMostHeadBytes);
  loop_->options.maxConnections = std::max<std::size_t>(loop_->options.maxConnections, 1);
  loop_->options.maxRequestsPerConnection = std::max<std::size_t>(loop_->options.maxRequestsPerConnection, 1);
}

HttpServer::~HttpServer() {
  Stop();
  CloseFd(loop_->wakeFd);
}

std::optional<std::string> HttpServer::Listen(std::uint32_t ip, std::uint16_t port) {
  const std::string where = "cannot listen on " + FormatIpv4(ip) + ":" + std::to_string(port) + ": ";
  if (loop_->listenFd >= 0 || loop_->stopping.load()) return where + "the server has listened already";
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return where + ErrorText(errno);
  // Address reuse lets a restarted exporter bind while old connections wait
  // out their time; port sharing is left off, so that a second exporter on
  // the same port is refused instead of taking half the scrapes.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(ip);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    const int error = errno;
    CloseFd(fd);
    return where + ErrorText(error);
  }
  if (loop_->wakeFd < 0) loop_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (loop_->wakeFd < 0) {
    const int error = errno;
    CloseFd(fd);
    return where + ErrorText(error);
  }
  socklen_t length = sizeof address;
  loop_->port = ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port) : port;
  loop_->listenFd = fd;
  return std::nullopt;
}

std::uint16_t HttpServer::Port() const { return loop_->port; }

void HttpServer::Start() {
  if (loop_->listenFd < 0 || loop_->thread.joinable() || loop_->stopping.load()) return;
  loop_->thread = std::thread([loop = loop_.get()] { loop->Run(); });
}

void HttpServer::Stop() {
  loop_->stopping.store(true);
  if (loop_->thread.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(loop_->wakeFd, &one, sizeof one);
    loop_->thread.join();
  }
  loop_->CloseEverything();
}

}  // namespace marindo
