#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace marindo {

// A small HTTP/1.1 server for GET and HEAD, built to stay up whatever its
// clients do: one thread and poll(), bounded input per connection, deadlines
// on whole requests and responses, and a cap on connections.

enum class HttpVersion { Http10, Http11 };

// The request line and what the server needs of the headers. Header fields
// are not kept: a handler here answers by path alone.
struct HttpRequestHead {
  std::string method;  // as sent; methods are case-sensitive
  // The target up to its '?', not percent-decoded, e.g. "/metrics". An
  // absolute target ("http://host:9477/metrics") gives only its path; "*"
  // (OPTIONS only) stays "*".
  std::string path;
  std::string query;  // after the '?', without it; empty when there is none
  HttpVersion version = HttpVersion::Http11;
  // HTTP/1.1 keeps the connection unless "Connection: close"; HTTP/1.0 only
  // with "Connection: keep-alive".
  bool keepAlive = true;
  // A Content-Length above 0, or any Transfer-Encoding.
  bool announcesBody = false;
};

// A head the server refuses to answer normally, with the status it sends.
struct HttpRefusal {
  int status = 400;
  std::string_view reason = "Bad Request";
};

// Where the head at the start of `buffer` ends: the offset just past its blank
// line, or nothing while the blank line has not arrived. Lines end in CRLF or a
// bare LF; empty lines before the request line belong to the head.
std::optional<std::size_t> FindHeadEnd(std::string_view buffer);

// Reads one whole head as FindHeadEnd delimits it. A malformed request line
// or header line, a missing blank line, bytes after it, an HTTP/1.1 head
// without exactly one Host, or a bad Content-Length give 400; a major version
// other than 1 gives 505. HTTP/1.2 and later minors are answered as 1.1.
std::variant<HttpRequestHead, HttpRefusal> ParseRequestHead(std::string_view head);

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  // Shared so that a large page is not copied for every request; no body
  // sends an empty one.
  std::shared_ptr<const std::string> body;
};

struct HttpServerOptions {
  // The request line and headers, their line ends and the blank line
  // included; at most 1 MiB.
  std::size_t maxHeadBytes = 8192;
  // The whole head must arrive within this, counted from the accept or from
  // the end of the previous response; an idle kept-alive connection is closed
  // when it runs out.
  std::chrono::milliseconds readDeadline{5000};
  // The whole response must be taken by the client within this.
  std::chrono::milliseconds writeDeadline{30000};
  // After its last response the server reads and discards what the client
  // still sends, for at most this long, so that the client can read the
  // response before the close.
  std::chrono::milliseconds lingerDeadline{2000};
  // When this many are open, new connections wait in the listen backlog.
  std::size_t maxConnections = 32;
  std::size_t maxRequestsPerConnection = 100;
};

// Serves on one thread of its own: Listen, then Start; Stop (or the
// destructor) ends it for good.
class HttpServer {
 public:
  // Runs on the server's thread, one request at a time: it must answer
  // quickly and must not call Stop. What it throws is answered with 500.
  using Handler = std::function<HttpResponse(const HttpRequestHead&)>;

  explicit HttpServer(Handler handler, HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds an IPv4 address (host order) and port; port 0 picks a free one.
  // Gives the problem in words, e.g. "cannot listen on 127.0.0.1:9477:
  // address already in use". A second server on a port in use is refused.
  std::optional<std::string> Listen(std::uint32_t ip, std::uint16_t port);
  // The bound port, 0 before a successful Listen; safe from any thread.
  std::uint16_t Port() const;
  // Starts serving; does nothing unless Listen succeeded.
  void Start();
  // Returns promptly whatever the clients do, with every connection and the
  // listening socket closed.
  void Stop();

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace marindo
