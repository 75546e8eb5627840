/*
 * Runs the metrics exporter. It reads the [exporter] section of a config file, serves a front page
 * and a metrics page over HTTP, and refreshes the metrics on a thread of its own. Each refresh
 * finds the site's clocks and queries each one's display settings. It feeds the readings to the
 * metrics object and publishes the rendered page as an immutable shared string, so the HTTP thread
 * only copies a pointer under pageMutex_. Listen binds the address and Start starts the server and
 * the refresher. Stop, which the destructor also runs, stops the server, wakes the refresher,
 * abandons pending link waits and joins the thread.
 */
#include "cli/Exporter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "link/CommandCodes.h"
#include "platform/IniFile.h"
#include "platform/Ipv4.h"
#include "site/SiteOperations.h"
#include "site/Targets.h"

namespace marindo {
namespace {

constexpr std::string_view kSection = "exporter";
constexpr std::array<std::string_view, 5> kKeys{"listen", "interval", "forget-after", "max-clocks", "targets"};
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kFrontPage =
    "<!DOCTYPE html>\n<html><head><title>marindo exporter</title></head>\n"
    "<body><h1>marindo exporter</h1>\n<p>The clocks of this site: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

// Trims blanks, tabs and carriage returns at both ends; an all-blank line becomes empty.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Lowers ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// strerror's words in the middle of a sentence.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  // Lowers a first capital only when the next character is not a capital, so an opening word like
  // "No" is lowered while one starting with two capitals keeps its case.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] < 'A' || text[1] > 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// The whole text must be the number: empty, partly numeric, overflowing or out-of-range text gives
// nothing. A leading blank or plus sign is refused, and since every caller's least is 1, so is any
// negative.
std::optional<long> WholeNumber(std::string_view text, long least, long most) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

// A serial as anyone on the LAN may send it, fit for one log line.
std::string Printable(std::string text) {
  for (char& c : text) {
    // Control bytes and DEL become '?', so a serial can neither break the log line nor send
    // terminal escapes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

std::string NumberRangeText(std::string_view key, long most) {
  return std::string(key) + " takes a whole number from 1 to " + std::to_string(most);
}

// Checks one key's value; what is wrong with it, or nothing.
std::optional<std::string> TakeValue(std::string_view key, const std::string& value, ExporterConfig& config,
                                     bool loopbackClocks) {
  if (key == "listen") {
    // listen stores the text as written, but only once it parses as ADDR:PORT.
    auto listen = ParseListenAddress(value);
    if (auto* problem = std::get_if<std::string>(&listen)) return "listen: " + *problem;
    config.listen = value;
  } else if (key == "interval") {
    config.interval = WholeNumber(value, 1, kMaxInterval);
    if (!config.interval) return NumberRangeText(key, kMaxInterval);
  } else if (key == "forget-after") {
    config.forgetAfter = WholeNumber(value, 1, kMaxForgetAfter);
    if (!config.forgetAfter) return NumberRangeText(key, kMaxForgetAfter);
  } else if (key == "max-clocks") {
    constexpr auto kMost = static_cast<long>(kMostRosterClocks);
    config.maxClocks = WholeNumber(value, 1, kMost);
    if (!config.maxClocks) return NumberRangeText(key, kMost);
  } else {
    // A list in a file reads better with blanks after its commas.
    std::string list = value;
    // Blanks are removed anywhere in the list, so "a, b" becomes "a,b". An empty list is stored
    // without being parsed.
    std::erase_if(list, [](char c) { return c == ' ' || c == '\t'; });
    if (!list.empty()) {
      auto targets = ParseTargets(list, loopbackClocks);
      if (auto* problem = std::get_if<std::string>(&targets)) return "targets: " + *problem;
    }
    config.targets = list;
  }
  return std::nullopt;
}

}  // namespace

std::string ListenAddress::Text() const { return FormatIpv4(ip) + ":" + std::to_string(port); }

std::variant<ListenAddress, std::string> ParseListenAddress(std::string_view text) {
  const std::string wrong = "\"" + std::string(text) +
                            "\" is not ADDR:PORT (an IPv4 address and a port from 1 to 65535, like " +
                            std::string(kDefaultListen) + ")";
  // Uses the last colon, so "a:b:80" tries "a:b" as the address and fails there.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return wrong;
  const std::optional<std::uint32_t> ip = ParseDottedQuad(text.substr(0, colon));
  const std::optional<long> port = WholeNumber(text.substr(colon + 1), 1, 65535);
  if (!ip || !port) return wrong;
  return ListenAddress{.ip = *ip, .port = static_cast<std::uint16_t>(*port)};
}

std::variant<ExporterConfig, std::string> ReadExporterConfig(const std::filesystem::path& file, bool loopbackClocks) {
  const std::string name = file.string();
  std::error_code error;
  // A folder is refused first, so its message says so instead of showing a read error.
  if (std::filesystem::is_directory(file, error)) return name + ": cannot be read: it is a folder";
  std::ifstream in(file, std::ios::binary);
  if (!in) return name + ": cannot be read: " + ErrorText(errno);
  std::ostringstream read;
  read << in.rdbuf();
  // bad() catches a read error after a successful open; errno is whatever the failing call left.
  if (in.bad()) return name + ": cannot be read: " + ErrorText(errno);
  std::string content = read.str();

  // Checked line by line, so that every mistake is told with its line; the
  // values are then read as the project's INI module reads them.
  ExporterConfig config;
  bool inSection = false;
  bool sectionSeen = false;
  std::vector<std::pair<std::string, std::size_t>> keys;  // key, line
  std::string_view rest = content;
  // A leading byte-order mark is skipped, so the first line still parses.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // Numbers start at 1 and count blank and comment lines too, so every message points at the real
  // line.
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    // A last line without a newline consumes the rest and ends the loop.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Text after the closing bracket makes the header malformed, so "[exporter] x" is refused.
      if (close == std::string_view::npos || !Trim(line.substr(close + 1)).empty()) {
        return where + "malformed section header " + std::string(line);
      }
      // Section names compare ignoring case and outer blanks, so "[ Exporter ]" is accepted.
      const std::string section = Lower(Trim(line.substr(1, close - 1)));
      if (section != kSection) {
        return where + "unknown section [" + std::string(Trim(line.substr(1, close - 1))) +
               "]; the exporter reads [exporter]";
      }
      if (sectionSeen) return where + "a second [exporter] section";
      inSection = sectionSeen = true;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
      return where + "not a \"key = value\" line: " + std::string(line);
    }
    const std::string key = Lower(Trim(line.substr(0, equals)));
    // The known-key check comes before the section check, so an unknown key is reported as unknown
    // even before any header.
    if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) {
      return where + "unknown key \"" + std::string(Trim(line.substr(0, equals))) +
             "\" (the keys are listen, interval, forget-after, max-clocks and targets)";
    }
    // A key before the section header is refused rather than ignored.
    if (!inSection) return where + "\"" + key + "\" comes before the [exporter] section";
    // Each key may appear only once, so it has a single line to report.
    if (std::ranges::find(keys, key, &std::pair<std::string, std::size_t>::first) != keys.end()) {
      return where + "\"" + key + "\" is given twice";
    }
    keys.emplace_back(key, number);
  }
  // Values are checked in file order, and the first bad one ends the read with its line number.
  for (const auto& [key, number] : keys) {
    const std::optional<std::string> value = ini::FindValue(content, kSection, key);
    // A value the INI reader does not return is checked as empty. The number keys and listen
    // refuse that, while targets takes it as no list.
    if (auto problem = TakeValue(key, value.value_or(""), config, loopbackClocks)) {
      return name + ":" + std::to_string(number) + ": " + *problem;
    }
  }
  // Keys not in the file leave those fields as ExporterConfig was constructed.
  return config;
}

Exporter::Exporter(ClockLink& link, const ClockNames& names, CodePage codePage, ExporterOptions options,
                   std::function<std::int64_t()> now, std::ostream& log)
    : link_(link),
      names_(names),
      codePage_(codePage),
      options_(std::move(options)),
      now_(std::move(now)),
      log_(log),
      metrics_(options_.forgetAfter, options_.maxClocks),
      http_(std::make_unique<HttpServer>([this](const HttpRequestHead& request) { return Answer(request); })) {
  // Publishes the empty state at once, so /metrics has a page to serve before the first refresh
  // ends.
  Publish(metrics_.Render());
}

Exporter::~Exporter() { Stop(); }

// Runs on the server's thread: a copy of a finished page, never a wait.
HttpResponse Exporter::Answer(const HttpRequestHead& request) const {
  // The fixed pages are built once and shared by every response.
  static const auto frontPage = std::make_shared<const std::string>(kFrontPage);
  static const auto notFound = std::make_shared<const std::string>("Not found: the clocks are at /metrics\n");
  if (request.path == "/metrics") return {.status = 200, .contentType = kMetricsType, .body = Page()};
  if (request.path == "/") return {.status = 200, .contentType = "text/html; charset=utf-8", .body = frontPage};
  return {.status = 404, .contentType = "text/plain; charset=utf-8", .body = notFound};
}

std::optional<std::string> Exporter::Listen() { return http_->Listen(options_.listen.ip, options_.listen.port); }

void Exporter::Start() {
  http_->Start();
  refresher_ = std::thread([this] { RefreshUntilStopped(); });
}

void Exporter::Stop() {
  // The server stops first, so no new scrape arrives. stopping_ is set under stopMutex_, so the
  // refresher cannot miss the notify between checking the flag and waiting. The stop token reaches
  // the site work of a refresh under way.
  http_->Stop();
  {
    const std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stop_.request_stop();
  stopRequested_.notify_all();
  // A refresh under way waits for no more answers: the program is ending.
  link_.Abandon();
  // Only one join happens: when the destructor runs after an explicit Stop, it finds no thread to
  // join.
  if (refresher_.joinable()) refresher_.join();
}

std::shared_ptr<const std::string> Exporter::Page() const {
  const std::lock_guard lock(pageMutex_);
  // Returns the pointer, not the text, so the lock covers only a shared_ptr copy.
  return page_;
}

void Exporter::Publish(std::string page) {
  // The string is moved into place before the lock is taken, keeping the HTTP thread's wait short.
  // The old page lives on while any response still holds it.
  auto published = std::make_shared<const std::string>(std::move(page));
  const std::lock_guard lock(pageMutex_);
  page_ = std::move(published);
}

void Exporter::RefreshUntilStopped() {
  // The lock is released during a refresh so Stop can set stopping_. The wait then runs until
  // interval after the refresh began: a 3 s refresh on a 10 s interval waits 7 s, and a refresh
  // longer than the interval starts the next at once.
  std::unique_lock lock(stopMutex_);
  while (!stopping_) {
    const auto started = std::chrono::steady_clock::now();
    lock.unlock();
    Refresh();
    lock.lock();
    stopRequested_.wait_until(lock, started + options_.interval, [this] { return stopping_; });
  }
}

void Exporter::Refresh() {
  const auto started = std::chrono::steady_clock::now();
  // Counts the clocks whose display query got no stored reply. It is atomic because the callback
  // writes from parallel work; displayRead has readMutex for the same reason.
  std::atomic<std::uint64_t> unanswered{0};
  const auto stopping = [this] {
    const std::lock_guard lock(stopMutex_);
    return stopping_;
  };
  std::vector<ClockReading> refused;
  try {
    std::mutex readMutex;
    std::unordered_map<std::uint32_t, bool> displayRead;
    SiteContext context(link_, names_, codePage_);
    context.width = options_.parallel;
    context.stop = stop_.get_token();
    FindRequest request;
    request.sweep = options_.sweep;
    request.rate = options_.rate;
    const FoundClocks found = FindClocks(context, request, [&](std::size_t, std::uint32_t ip) {
      // The sensor readings come with the display settings.
      const std::optional<HandledFrame> reply = link_.Query(ip, code::kQueryDisplay);
      const bool read = reply && reply->stored;
      if (!read) ++unanswered;
      const std::lock_guard lock(readMutex);
      displayRead[ip] = read;
    });
    // Clocks beyond max-clocks are reported here; they are not counted among the readings.
    if (found.clocksLeftOut > 0) {
      log_ << "refresh: " << found.clocksLeftOut << " more clocks answered than one refresh takes ("
           << options_.maxClocks << "); they were left out\n";
    }
    // A stop cuts the refresh short: what it heard says nothing of the rest.
    if (!found.complete || stopping()) return;
    // Only the clocks the refresh's searches found had a job; a reply that
    // came later is no part of it.
    std::vector<ClockReading> heard;
    for (std::uint32_t ip : found.ips) {
      const std::optional<ClockRecord> record = link_.Snapshot(ip);
      if (!record) continue;
      const auto read = displayRead.find(ip);
      // A clock that was found but never got its query counts as not answered.
      const bool answered = read != displayRead.end() && read->second;
      ClockReading reading = ReadingOf(*record, names_.Lookup(&*record), codePage_, answered);
      // Answering the query at its own address is more than anyone can do
      // who only answers broadcasts under invented names.
      reading.confirmed = answered;
      heard.push_back(std::move(reading));
    }
    const std::int64_t now = now_();
    // Milliseconds are all a refresh's length can tell.
    const double seconds =
        std::round(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() * 1000) / 1000;
    // Update returns the readings the roster had no room for; they are logged only after the page
    // is published.
    refused = metrics_.Update(heard, now);
    metrics_.EndRefresh(seconds, unanswered, now);
  } catch (const std::exception& failure) {
    metrics_.RefreshFailed();
    log_ << "refresh failed: " << failure.what() << "\n";
  }
  // Runs on every path except the early return, which publishes nothing and logs nothing.
  Publish(metrics_.Render());
  LogRefused(refused);
  // This length is for the log only: it is not rounded and includes publishing.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char line[128];
  std::snprintf(line, sizeof line, "refresh: %zu %s, %zu silent, %.2f s\n", metrics_.ClockCount(),
                metrics_.ClockCount() == 1 ? "clock" : "clocks", metrics_.SilentCount(), seconds);
  log_ << line << std::flush;
}

// One line, however many: a flood of invented clocks must not flood the log.
void Exporter::LogRefused(const std::vector<ClockReading>& refused) {
  if (refused.empty()) return;
  // Names the first ten; with 25 refused, ten are listed and " and 15 more" follows.
  constexpr std::size_t kNamed = 10;
  log_ << "roster full (" << options_.maxClocks << " clocks): left out";
  for (std::size_t i = 0; i < std::min(refused.size(), kNamed); ++i) {
    log_ << (i == 0 ? " " : ", ") << Printable(refused[i].serial) << " (" << FormatIpv4(refused[i].ip) << ")";
  }
  if (refused.size() > kNamed) log_ << " and " << refused.size() - kNamed << " more";
  log_ << "\n";
}

}  // namespace marindo
