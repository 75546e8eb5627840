/*
 * Tests the HTTP server in two layers. FindHeadEnd and ParseRequestHead are checked as plain
 * functions: one finds where a request head ends, the other turns a head into a request or a
 * refusal status. The rest runs a real server on a free loopback port through RunningServer and
 * talks to it with Client, a blocking socket whose every wait ends after 3 s. SlowClients adds
 * connections that never finish their heads. Together they check statuses, keep-alive and
 * pipelining, limits on requests, head size and bodies, read and write deadlines, the connection
 * cap and a prompt Stop.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/HttpServer.h"

namespace marindo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Host byte order; Client converts it with htonl before connecting.
constexpr std::uint32_t kLoopback = 0x7F000001;

// ---- The head of a request ---------------------------------------------------

struct FindCase {
  const char* name;
  std::string buffer;
  std::optional<std::size_t> end;
};

// The result is the offset just past the blank line, or nullopt while none has come. CRLF, bare LF
// and mixes of both end a line, and empty lines before the request line are skipped rather than
// taken as the end: 3 bytes of them plus an 18-byte head give 21.
TEST(HttpHeadTest, FindsTheEndOfAHead) {
  const std::vector<FindCase> cases{
      {"nothing yet", "", std::nullopt},
      {"headers still coming", "GET / HTTP/1.1\r\nHost: a\r\n", std::nullopt},
      {"CR of the blank line only", "GET / HTTP/1.1\r\nHost: a\r\n\r", std::nullopt},
      {"CRLF", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 27},
      {"bare LF", "GET / HTTP/1.0\n\n", 16},
      {"LF then CRLF", "A\n\r\n", 4},
      {"CRLF then LF", "A\r\n\n", 4},
      {"a pipelined request after it", "GET / HTTP/1.0\r\n\r\nGET /next", 18},
      {"empty lines before the request line", "\r\n\nGET / HTTP/1.0\r\n\r\n", 21},
      {"only empty lines", "\r\n\r\n\n", std::nullopt},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(FindHeadEnd(c.buffer), c.end) << c.name;
  }
}

struct AcceptedCase {
  const char* name;
  std::string head;
  std::string method;
  std::string path;
  std::string query;
  HttpVersion version;
  bool keepAlive;
  bool announcesBody;
};

// A Connection option "close" turns keep-alive off even among other options, and HTTP/1.0 keeps
// the connection only when asked. A Content-Length of zeros is no body, yet a length too big for
// any integer still announces one, as any Transfer-Encoding does. An absolute target keeps only
// its path and query, with "/" when it has no path.
TEST(HttpHeadTest, ReadsWhatTheServerNeeds) {
  using enum HttpVersion;
  const std::vector<AcceptedCase> cases{
      {"plain GET", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/", "", Http11, true, false},
      {"query split off, header names without case", "HEAD /m?q=1&r HTTP/1.1\r\nhOsT: a\r\n\r\n", "HEAD", "/m", "q=1&r",
       Http11, true, false},
      {"close among other options", "GET / HTTP/1.1\r\nHost: a\r\nConnection: Keep-Alive , CLOSE\r\n\r\n", "GET", "/",
       "", Http11, false, false},
      {"HTTP/1.0 closes, needs no Host", "GET / HTTP/1.0\r\n\r\n", "GET", "/", "", Http10, false, false},
      {"HTTP/1.0 asks to keep", "GET / HTTP/1.0\r\nconnection: keep-alive\r\n\r\n", "GET", "/", "", Http10, true,
       false},
      {"later minor answered as 1.1", "GET / HTTP/1.2\r\nHost: a\r\n\r\n", "GET", "/", "", Http11, true, false},
      {"zero length is no body", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 000\r\n\r\n", "POST", "/", "", Http11,
       true, false},
      {"length beyond any integer", "PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999999\r\n\r\n",
       "PUT", "/", "", Http11, true, true},
      {"any transfer coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", "POST", "/", "",
       Http11, true, true},
      {"empty lines first, bare LF", "\r\n\nGET /x HTTP/1.1\nHost: a\n\n", "GET", "/x", "", Http11, true, false},
      {"absolute target", "GET http://clock:9477/metrics?n=1 HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/metrics", "n=1",
       Http11, true, false},
      {"absolute target without a path", "GET HTTP://clock?n HTTP/1.1\r\nHost: a\r\n\r\n", "GET", "/", "n", Http11,
       true, false},
      {"asterisk for OPTIONS", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", "OPTIONS", "*", "", Http11, true, false},
      {"spaces around values, bytes above ASCII", "GET / HTTP/1.1\r\nHost:\t a \t\r\nX-Name: caf\xC3\xA9\r\n\r\n",
       "GET", "/", "", Http11, true, false},
  };
  // get_if gives null when the variant holds a refusal, and ASSERT ends the test at the first such
  // case.
  for (const AcceptedCase& c : cases) {
    const auto parsed = ParseRequestHead(c.head);
    const auto* request = std::get_if<HttpRequestHead>(&parsed);
    ASSERT_NE(request, nullptr) << c.name;
    EXPECT_EQ(request->method, c.method) << c.name;
    EXPECT_EQ(request->path, c.path) << c.name;
    EXPECT_EQ(request->query, c.query) << c.name;
    EXPECT_EQ(request->version, c.version) << c.name;
    EXPECT_EQ(request->keepAlive, c.keepAlive) << c.name;
    EXPECT_EQ(request->announcesBody, c.announcesBody) << c.name;
  }
}

struct RefusedCase {
  const char* name;
  std::string head;
  int status;
};

// Syntax faults give 400 and versions outside 1.x give 505. Bytes after the blank line are
// refused, so the parser takes exactly one head, and a second Host is refused even in HTTP/1.0,
// which needs none.
TEST(HttpHeadTest, RefusesMalformedHeads) {
  using namespace std::string_literals;
  const std::vector<RefusedCase> cases{
      {"empty", "", 400},
      {"no blank line", "GET / HTTP/1.1\r\nHost: a\r\n", 400},
      {"bytes after the blank line", "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET", 400},
      {"no version", "GET /\r\n\r\n", 400},
      {"two spaces", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"space after the version", "GET / HTTP/1.1 \r\nHost: a\r\n\r\n", 400},
      {"lower-case protocol", "GET / http/1.1\r\nHost: a\r\n\r\n", 400},
      {"method not a token", "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"target not a path", "GET metrics HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"control byte in the target", "GET /a\x7F HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"asterisk for GET", "GET * HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"absolute target without a host", "GET http:///x HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"folded line", "GET / HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", 400},
      {"empty name", "GET / HTTP/1.1\r\nHost: a\r\n: b\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nHost: a\r\nX-A\r\n\r\n", 400},
      {"bare CR in a value", "GET / HTTP/1.1\r\nHost: a\rX-A: b\r\n\r\n", 400},
      {"CR before CRLF", "GET / HTTP/1.1\r\nHost: a\r\r\n\r\n", 400},
      {"NUL in a value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: b\0c\r\n\r\n"s, 400},
      {"negative length", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
      {"list of lengths", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1, 1\r\n\r\n", 400},
      {"empty length", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length:\r\n\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
      {"HTTP/0.9", "GET / HTTP/0.9\r\nHost: a\r\n\r\n", 505},
  };
  for (const RefusedCase& c : cases) {
    const auto parsed = ParseRequestHead(c.head);
    const auto* refusal = std::get_if<HttpRefusal>(&parsed);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_EQ(refusal->status, c.status) << c.name;
  }
}

// ---- Raw clients on loopback -------------------------------------------------

struct Response {
  // ReadResponse returns a default Response when the wait ends or the connection closes, so 0
  // marks that case.
  int status = 0;                              // 0: no whole response arrived
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // An absent header reads as "", which the tests compare against to require absence.
  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

// Only ASCII letters change, whatever the process locale.
std::string Lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// One blocking TCP connection to the server; every wait ends after 3 s so a
// fault fails the test instead of hanging it.
class Client {
 public:
  // A failed connect leaves connected_ false instead of throwing; callers check Connected. A small
  // receiveBuffer lets a test make the server's writes back up.
  explicit Client(std::uint16_t port, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const timeval wait{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return connected_; }

  bool Send(std::string_view bytes) {
    // send may take only part of the bytes, so the loop sends what is left; MSG_NOSIGNAL turns a
    // closed peer into a failed return instead of a SIGPIPE that would end the test run.
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // The next response; for a HEAD request its Content-Length has no body.
  Response ReadResponse(bool headRequest = false) {
    std::size_t end = 0;
    // Only CRLF line ends are accepted from the server; reading stops with an empty Response if
    // the connection ends or a 3 s wait expires first.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Receive()) return {};
    }
    // end + 2 keeps the last header line's CRLF for ParseHead, and end + 4 also drops the blank
    // line.
    Response response = ParseHead(pending_.substr(0, end + 2));
    pending_.erase(0, end + 4);
    // A missing Content-Length gives "0" + "" and so a length of 0. Bytes beyond this body stay in
    // pending_ for the next call, which pipelined responses need.
    const std::size_t length = headRequest ? 0 : std::stoul("0" + response.Header("content-length"));
    while (pending_.size() < length) {
      if (!Receive()) return {};
    }
    response.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return response;
  }

  // True when the server ends the connection (EOF or reset) within the wait.
  bool ClosedWithin(std::chrono::milliseconds wait) {
    // Buffered data means the server sent something other than a close, so that counts as not
    // closed. A byte that arrives is read and lost; a read of 0 is EOF, and an error other than
    // EAGAIN is a reset.
    if (!pending_.empty()) return false;
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte = 0;
    const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  // True when anything (data, EOF, reset) arrives within the wait.
  bool HearsWithin(std::chrono::milliseconds wait) {
    pollfd entry{fd_, POLLIN, 0};
    // Nothing is read here, so whatever arrived stays for ReadResponse.
    return !pending_.empty() || ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
  }

 private:
  bool Receive() {
    std::array<char, 4096> buffer{};
    // One read of up to 4096 bytes; EOF, an error and the 3 s receive timeout all give false.
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got <= 0) return false;
    pending_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }

  static Response ParseHead(const std::string& head) {
    Response response;
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    // Only "HTTP/1.1 " status lines long enough for three digits set the status; any other first
    // line leaves it 0.
    if (statusLine.rfind("HTTP/1.1 ", 0) == 0 && statusLine.size() >= 12)
      response.status = std::stoi(statusLine.substr(9, 3));
    // The head ends with CRLF, so the loop takes each following line and stops once the next start
    // would be past the end.
    while (lineEnd + 2 < head.size()) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line = head.substr(start, lineEnd - start);
      const std::size_t colon = line.find(": ");
      // Split at ": " exactly, so lines without that pair are skipped; a repeated name keeps its
      // last value.
      if (colon != std::string::npos) response.headers[Lower(line.substr(0, colon))] = line.substr(colon + 2);
    }
    return response;
  }

  int fd_;
  bool connected_ = false;
  std::string pending_;
};

// Clients that send a request line, then one header line per interval, and
// never finish their heads.
class SlowClients {
 public:
  // Each client sends only its request line here; Trickle then adds a header line to every client
  // once per interval, so no head is ever finished.
  SlowClients(std::uint16_t port, int count, std::chrono::milliseconds interval) : interval_(interval) {
    for (int i = 0; i < count; ++i) {
      clients_.push_back(std::make_unique<Client>(port));
      clients_.back()->Send("GET / HTTP/1.1\r\n");
    }
    // Started only after clients_ is filled, since Trickle walks that vector without further
    // locking.
    thread_ = std::thread([this] { Trickle(); });
  }
  // stopping_ is set under the mutex and the thread woken so wait_for returns at once instead of
  // after up to one interval; the join ends sending before the clients, destroyed after this body,
  // close their sockets.
  ~SlowClients() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
  }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  bool AllConnected() const {
    return std::all_of(clients_.begin(), clients_.end(), [](const auto& client) { return client->Connected(); });
  }
  // Each client gets its own full wait and all_of stops at the first one still open, so this can
  // take up to count × wait.
  bool AllClosedWithin(std::chrono::milliseconds wait) {
    return std::all_of(clients_.begin(), clients_.end(),
                       [wait](const auto& client) { return client->ClosedWithin(wait); });
  }

 private:
  void Trickle() {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns true once stopping_ is set, which ends the loop; a timeout
    // returns false and one more line goes out.
    for (int line = 0; !stop_.wait_for(lock, interval_, [this] { return stopping_; }); ++line) {
      // The line number keeps header names distinct: X-Slow-0, X-Slow-1 and so on.
      for (const auto& client : clients_) client->Send("X-Slow-" + std::to_string(line) + ": 1\r\n");
    }
  }

  std::vector<std::unique_ptr<Client>> clients_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

// The page names what the server passed on, so that a test sees the target
// the handler was given; "/missing" and "/throw" answer as their names say.
HttpResponse EchoTarget(const HttpRequestHead& request) {
  // Thrown to check that a failing handler becomes a 500 answer.
  if (request.path == "/throw") throw std::runtime_error("the handler failed");
  HttpResponse response;
  response.status = request.path == "/missing" ? 404 : 200;
  // The body is path, '|', query and a newline: "/metrics?a=1&b" comes back as "/metrics|a=1&b\n".
  response.body = std::make_shared<const std::string>(request.path + "|" + request.query + "\n");
  return response;
}

// A server on a free loopback port, serving until the test ends.
class RunningServer {
 public:
  explicit RunningServer(HttpServerOptions options = {}, HttpServer::Handler handler = EchoTarget)
      : server_(std::move(handler), options) {
    // Port 0 lets the system pick a free port, which Port then gives back. A failed Listen is
    // recorded as a test failure, and Start still runs.
    const std::optional<std::string> problem = server_.Listen(kLoopback, 0);
    if (problem) ADD_FAILURE() << *problem;
    server_.Start();
  }
  HttpServer& Server() { return server_; }
  std::uint16_t Port() const { return server_.Port(); }

 private:
  HttpServer server_;
};

std::chrono::milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// ---- Answers -----------------------------------------------------------------

struct ExchangeCase {
  const char* name;
  std::string request;
  int status;
  bool closes;
  // Checked when given; for HEAD, the body GET would get, which the
  // response must announce without sending.
  std::optional<std::string> body;
};

const std::string kGetAgain = "GET /again HTTP/1.1\r\nHost: t\r\n\r\n";

// Every case gets a fresh connection, so a closed connection in one case cannot affect the next.
TEST(HttpServerTest, AnswersEachKindOfRequest) {
  RunningServer server;
  const std::vector<ExchangeCase> cases{
      {"GET goes to the handler", "GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n", 200, false, "/metrics|\n"},
      {"query reaches the handler", "GET /metrics?a=1&b HTTP/1.1\r\nHost: t\r\n\r\n", 200, false, "/metrics|a=1&b\n"},
      {"absolute target", "GET http://t:9477/metrics HTTP/1.1\r\nHost: t\r\n\r\n", 200, false, "/metrics|\n"},
      {"HEAD gets the length without the body", "HEAD /metrics HTTP/1.1\r\nHost: t\r\n\r\n", 200, false, "/metrics|\n"},
      {"bare LF line ends", "GET / HTTP/1.1\nHost: t\n\n", 200, false, "/|\n"},
      {"handler's own status", "GET /missing HTTP/1.1\r\nHost: t\r\n\r\n", 404, false, "/missing|\n"},
      {"handler throws", "GET /throw HTTP/1.1\r\nHost: t\r\n\r\n", 500, true, std::nullopt},
      {"POST without a body", "POST / HTTP/1.1\r\nHost: t\r\n\r\n", 405, false, std::nullopt},
      {"DELETE", "DELETE / HTTP/1.1\r\nHost: t\r\n\r\n", 405, false, std::nullopt},
      {"PUT with a body", "PUT / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nhello", 413, true, std::nullopt},
      {"chunked POST", "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413,
       true, std::nullopt},
      {"GET announcing a body", "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\n\r\nx", 413, true, std::nullopt},
      {"HEAD announcing a body", "HEAD / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\n\r\nx", 413, true, std::nullopt},
      {"not HTTP", "HELLO\r\n\r\n", 400, true, std::nullopt},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400, true, std::nullopt},
      {"space before a colon", "GET / HTTP/1.1\r\nHost : t\r\n\r\n", 400, true, std::nullopt},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: t\r\n\r\n", 505, true, std::nullopt},
      {"head over the cap", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n", 431, true,
       std::nullopt},
      {"HTTP/1.0 closes", "GET / HTTP/1.0\r\n\r\n", 200, true, "/|\n"},
      {"HTTP/1.0 may keep", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, false, "/|\n"},
      {"client asks to close", "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", 200, true, "/|\n"},
  };
  for (const ExchangeCase& c : cases) {
    Client client(server.Port());
    ASSERT_TRUE(client.Send(c.request)) << c.name;
    // For HEAD the reader must not wait for the body that Content-Length announces.
    const bool head = c.request.starts_with("HEAD ");
    const Response response = client.ReadResponse(head);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.Header("connection") == "close", c.closes) << c.name;
    // Only a 405 answer may carry Allow, and it names GET and HEAD.
    EXPECT_EQ(response.Header("allow"), c.status == 405 ? "GET, HEAD" : "") << c.name;
    if (c.body) {
      EXPECT_EQ(response.body, head ? "" : *c.body) << c.name;
      // For HEAD the length still matches the body GET would get, 10 bytes for "/metrics|\n",
      // though none is sent.
      EXPECT_EQ(response.Header("content-length"), std::to_string(c.body->size())) << c.name;
    }
    // An answer that closes must say "Connection: close" and then end the connection; any other
    // must serve kGetAgain on the same socket.
    if (c.closes) {
      EXPECT_TRUE(client.ClosedWithin(1s)) << c.name;
    } else {
      // Kept alive: the same connection serves another request.
      ASSERT_TRUE(client.Send(kGetAgain)) << c.name;
      const Response again = client.ReadResponse();
      EXPECT_EQ(again.status, 200) << c.name;
      EXPECT_EQ(again.body, "/again|\n") << c.name;
    }
  }
}

TEST(HttpServerTest, AnswersPipelinedRequestsInOrder) {
  RunningServer server;
  Client client(server.Port());
  // All three requests go out in one send; the answers must come back in request order.
  ASSERT_TRUE(client.Send(
      "GET /a HTTP/1.1\r\nHost: t\r\n\r\nHEAD /b HTTP/1.1\r\nHost: t\r\n\r\nGET /c HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(client.ReadResponse().body, "/a|\n");
  const Response head = client.ReadResponse(true);
  EXPECT_EQ(head.status, 200);
  // "/b|\n" is 4 bytes, announced but not sent, so the third response follows the HEAD head
  // directly.
  EXPECT_EQ(head.Header("content-length"), "4");
  EXPECT_EQ(client.ReadResponse().body, "/c|\n");
}

TEST(HttpServerTest, EndsAKeptConnectionAfterItsLastAllowedRequest) {
  HttpServerOptions options;
  // Two requests per connection: the first answer has no Connection header, the second says close
  // and the server ends the connection.
  options.maxRequestsPerConnection = 2;
  RunningServer server(options);
  Client client(server.Port());
  ASSERT_TRUE(client.Send(kGetAgain));
  EXPECT_EQ(client.ReadResponse().Header("connection"), "");
  ASSERT_TRUE(client.Send(kGetAgain));
  const Response last = client.ReadResponse();
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(last.Header("connection"), "close");
  EXPECT_TRUE(client.ClosedWithin(1s));
}

TEST(HttpServerTest, RefusesASecondServerOnItsPort) {
  RunningServer first;
  ASSERT_NE(first.Port(), 0);
  HttpServer second(EchoTarget);
  // The refusal comes from Listen as text, and a server that did not listen reports port 0.
  EXPECT_EQ(second.Listen(kLoopback, first.Port()),
            "cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": address already in use");
  EXPECT_EQ(second.Port(), 0);
}

// Closing a socket with unread input resets the connection and drops what
// is still queued to send; the response must arrive whole all the same.
TEST(HttpServerTest, LastResponseArrivesWholeThoughInputWasLeftUnread) {
  // 4 MiB answer to a client with a 16 KiB receive buffer, behind 64 KiB of request bytes the
  // server never reads.
  const auto big = std::make_shared<const std::string>(4 * 1024 * 1024, 'm');
  RunningServer server({}, [big](const HttpRequestHead&) { return HttpResponse{200, "text/plain", big}; });
  Client client(server.Port(), 16 * 1024);
  ASSERT_TRUE(client.Send("GET /big HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n" + std::string(64 * 1024, 'x')));
  const Response response = client.ReadResponse();
  EXPECT_EQ(response.status, 200);
  // Every byte of the 4 MiB body must arrive before the close.
  EXPECT_EQ(response.body.size(), big->size());
  EXPECT_TRUE(client.ClosedWithin(1s));
}

// ---- Hostile clients ------------------------------------------------------------

// Peak resident memory in kB since the last reset; the kernel resets the
// peak on "5" to clear_refs, so that an earlier test's peak hides nothing.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // std::stol skips the spaces after "VmHWM:" and stops at " kB"; -1 means the line was not
    // found.
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The server must answer 413 and throw the body away: peak memory may grow by less than 4096 kB
// for a 10240 kB body.
TEST(HttpServerTest, RefusesALargeBodyWithoutStoringIt) {
  RunningServer server;
  constexpr std::size_t kBodyBytes = 10 * 1024 * 1024;
  const std::string chunk(64 * 1024, 'x');
  // Reset first so the peak measured is this test's own.
  ResetPeakResident();
  const long before = PeakResidentKb();
  ASSERT_GT(before, 0);

  Client client(server.Port());
  ASSERT_TRUE(
      client.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(kBodyBytes) + "\r\n\r\n"));
  // 160 chunks of 64 KiB make the 10 MiB; the loop stops early once a send fails, as it may once
  // the server has refused and closed.
  for (std::size_t sent = 0; sent < kBodyBytes && client.Send(chunk); sent += chunk.size()) {
  }
  EXPECT_EQ(client.ReadResponse().status, 413);
  const long grown = PeakResidentKb() - before;
  std::printf("peak resident memory grew by %ld kB over a 10 MB body\n", grown);
  EXPECT_LT(grown, 4096);
}

TEST(HttpServerTest, RefusesManyHeaderLinesAsTooLarge) {
  RunningServer server;
  std::string request = "GET / HTTP/1.1\r\nHost: t\r\n";
  // Every line is short but twenty thousand of them come to over 160 000 bytes, far above the head
  // size refused with 431 above.
  for (int i = 0; i < 20000; ++i) request += "X-" + std::to_string(i) + ": v\r\n";
  request += "\r\n";
  Client client(server.Port());
  // Not checked: the server may answer and close while the request is still being sent.
  client.Send(request);
  EXPECT_EQ(client.ReadResponse().status, 431);
}

TEST(HttpServerTest, SlowClientsDoNotHoldUpAScrape) {
  RunningServer server;
  SlowClients slow(server.Port(), 8, 1000ms);
  ASSERT_TRUE(slow.AllConnected());
  // 1200 ms is past one 1000 ms interval, so each slow client has a half-sent head open on the
  // server.
  std::this_thread::sleep_for(1200ms);  // each has sent a header line since

  const auto start = Clock::now();
  Client scraper(server.Port());
  ASSERT_TRUE(scraper.Send("GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(scraper.ReadResponse().status, 200);
  const auto took = Since(start);
  std::printf("answered in %lld ms beside 8 slow clients\n", static_cast<long long>(took.count()));
  // A scrape answered within 1 s shows the open heads of eight slow clients do not delay a new
  // connection.
  EXPECT_LT(took, 1s);
}

// A deadline per read would let a client that sends a byte now and then
// live for ever; the deadline covers the whole head.
TEST(HttpServerTest, ReadDeadlineEndsSlowAndIdleConnections) {
  // Three ways to hold a connection: a line every 50 ms, far inside the 300 ms, which only a
  // deadline over the whole head can end; a client that sends nothing; and one that goes idle
  // after its answer. All must be closed within 1500 ms.
  HttpServerOptions options;
  options.readDeadline = 300ms;
  RunningServer server(options);

  SlowClients trickling(server.Port(), 1, 50ms);
  Client silent(server.Port());
  Client idleAfterAnswer(server.Port());
  ASSERT_TRUE(idleAfterAnswer.Send(kGetAgain));
  EXPECT_EQ(idleAfterAnswer.ReadResponse().status, 200);

  EXPECT_TRUE(trickling.AllClosedWithin(1500ms));
  EXPECT_TRUE(silent.ClosedWithin(1500ms));
  EXPECT_TRUE(idleAfterAnswer.ClosedWithin(1500ms));
}

TEST(HttpServerTest, ReadDeadlineStartsAfreshAfterEachResponse) {
  HttpServerOptions options;
  options.readDeadline = 400ms;
  RunningServer server(options);
  Client client(server.Port());
  // Sent within the first 400 ms deadline.
  std::this_thread::sleep_for(250ms);
  ASSERT_TRUE(client.Send(kGetAgain));
  EXPECT_EQ(client.ReadResponse().status, 200);
  // Past the first deadline, within the second.
  std::this_thread::sleep_for(250ms);
  ASSERT_TRUE(client.Send(kGetAgain));
  // 500 ms have passed since connecting, beyond 400, yet this request is answered, so the deadline
  // counted again from the first response.
  EXPECT_EQ(client.ReadResponse().status, 200);
}

TEST(HttpServerTest, StopsPromptlyWithSlowClientsConnected) {
  auto server = std::make_unique<RunningServer>();
  // Their lines come further apart than the limit below, so that only the
  // server's own wake-up can end its wait in time.
  SlowClients slow(server->Port(), 8, 3000ms);
  ASSERT_TRUE(slow.AllConnected());
  std::this_thread::sleep_for(100ms);

  const auto start = Clock::now();
  server->Server().Stop();
  const auto took = Since(start);
  std::printf("stopped in %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_LT(took, 2s);
  // Stop must also close the slow clients' connections.
  EXPECT_TRUE(slow.AllClosedWithin(1s));
}

TEST(HttpServerTest, FullServerServesANewClientOnceADeadlineFreesASlot) {
  HttpServerOptions options;
  // Two idle clients fill the cap of two; the third connects in the kernel's backlog, hears
  // nothing for 200 ms, then is served once the 500 ms read deadline drops an idle client, within
  // ReadResponse's 3 s wait.
  options.maxConnections = 2;
  options.readDeadline = 500ms;
  RunningServer server(options);
  Client idle1(server.Port());
  Client idle2(server.Port());
  std::this_thread::sleep_for(50ms);

  Client waiting(server.Port());  // in the backlog
  ASSERT_TRUE(waiting.Connected());
  ASSERT_TRUE(waiting.Send(kGetAgain));
  EXPECT_FALSE(waiting.HearsWithin(200ms));
  EXPECT_EQ(waiting.ReadResponse().status, 200);
}

TEST(HttpServerTest, WriteDeadlineEndsAClientThatDoesNotRead) {
  HttpServerOptions options;
  options.maxConnections = 1;
  options.writeDeadline = 300ms;
  // The stalled client never reads: 32 MiB cannot fit its 4096-byte buffer, so the server's write
  // stops; only the 300 ms write deadline can free the single slot for the next client.
  const auto big = std::make_shared<const std::string>(32 * 1024 * 1024, 'm');
  RunningServer server(options, [big](const HttpRequestHead& request) {
    return request.path == "/big" ? HttpResponse{200, "text/plain", big} : EchoTarget(request);
  });
  Client stalled(server.Port(), 4096);
  ASSERT_TRUE(stalled.Send("GET /big HTTP/1.1\r\nHost: t\r\n\r\n"));
  std::this_thread::sleep_for(50ms);

  Client next(server.Port());
  ASSERT_TRUE(next.Send(kGetAgain));
  EXPECT_EQ(next.ReadResponse().status, 200);
}

}  // namespace
}  // namespace marindo
