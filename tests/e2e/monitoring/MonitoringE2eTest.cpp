// The site exporter as a site runs it: `marindo-cli serve` inside the test
// LAN's tool namespace in front of three simulated clocks (monitoring.json),
// and a real Prometheus server scraping it every second on loopback. What
// Prometheus stored is read through its HTTP API: three clocks up with their
// labels, their sensors, and a clock that falls silent going to up 0 within
// two refreshes. Both programs are ended at the end, whatever happened.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"

namespace marindo::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr int kInterval = 2;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A TCP port of 127.0.0.1 that nobody listens on right now.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A program in the background, its output in a file; ended by SIGTERM (then
// SIGKILL after a while) when it goes.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const fs::path& log) : log_(log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Background() { Stop(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == 0) return true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    pid_ = -1;
    return false;
  }

  // Sends SIGTERM and waits; the exit status (-1 after a signal or a kill).
  int Stop() {
    if (!Running()) return status_;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 10s;
    int raw = 0;
    while (::waitpid(pid_, &raw, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &raw, 0);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    pid_ = -1;
    return status_;
  }

  std::string Log() const { return FileText(log_); }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// marindo_clock_up and the other per-clock series as Prometheus answers an
// instant query: the series by the clock's serial.
std::map<std::string, Json> SeriesBySerial(httplib::Client& prometheus, const std::string& query) {
  std::map<std::string, Json> series;
  // The queries here are metric names: nothing to encode.
  const auto response = prometheus.Get(("/api/v1/query?query=" + query).c_str());
  if (!response || response->status != 200) return series;
  const Json answer = Json::parse(response->body, nullptr, false);
  if (answer.is_discarded() || answer.value("status", "") != "success") return series;
  for (const Json& result : answer["data"]["result"]) series[result["metric"].value("serial", "")] = result;
  return series;
}

std::string ValueOf(const Json& series) { return series["value"][1].get<std::string>(); }

class MonitoringE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunFolder().empty()) GTEST_SKIP() << "not running inside the test LAN";
    if (!fs::exists(kPrometheus)) {
      std::cout << "SKIP: " << kPrometheus << " is missing (Debian's prometheus package; scripts/setup.sh installs it)"
                << std::endl;
      std::exit(77);
    }
    for (const char* sim : {"hall", "gym", "tower"}) ASSERT_EQ(Control(sim, "reset"), 0) << sim;
    work_ = RunFolder() / "monitoring" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_ / "tsdb");
  }

  fs::path work_;
};

TEST_F(MonitoringE2eTest, PrometheusSeesTheClocksAndOneFallingSilent) {
  const auto started = Clock::now();
  // The operator's name for one clock, with a quote that the label must
  // carry through escaping.
  std::ofstream(work_ / "settings.ini") << "[HALL0001-02-13-0A-D5-00-0A]\nname=Hall \"A\"\n";
  ::setenv("MARINDO_SETTINGS", (work_ / "settings.ini").c_str(), 1);

  const int exporterPort = FreePort();
  Background exporter({MARINDO_CLI, "serve", "--interval", std::to_string(kInterval), "--listen",
                       "127.0.0.1:" + std::to_string(exporterPort)},
                      work_ / "exporter.log");

  const int prometheusPort = FreePort();
  std::ofstream(work_ / "prometheus.yml") << "global:\n"
                                             "  scrape_interval: 1s\n"
                                             "  evaluation_interval: 1s\n"
                                             "scrape_configs:\n"
                                             "  - job_name: marindo\n"
                                             "    static_configs:\n"
                                             "      - targets: ['127.0.0.1:"
                                          << exporterPort << "']\n";
  Background prometheus({kPrometheus, "--config.file=" + (work_ / "prometheus.yml").string(),
                         "--storage.tsdb.path=" + (work_ / "tsdb").string(),
                         "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort), "--log.level=warn"},
                        work_ / "prometheus.log");
  httplib::Client api("127.0.0.1", prometheusPort);
  httplib::Client scrape("127.0.0.1", exporterPort);

  // Three clocks up, as Prometheus stored them.
  std::map<std::string, Json> up;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
    ASSERT_TRUE(exporter.Running()) << exporter.Log();
    ASSERT_TRUE(prometheus.Running()) << prometheus.Log();
    up = SeriesBySerial(api, "marindo_clock_up");
    if (up.size() == 3 && ValueOf(up["HALL0001"]) == "1" && ValueOf(up["GYM0002"]) == "1" &&
        ValueOf(up["TOWER003"]) == "1") {
      break;
    }
  }
  ASSERT_EQ(up.size(), 3U) << exporter.Log() << prometheus.Log();
  struct Expected {
    const char* serial;
    const char* ip;
    const char* mac;
    const char* model;
    const char* name;
  };
  const Expected clocks[] = {
      {"HALL0001", "10.213.0.10", "02-13-0A-D5-00-0A", "new", "Hall \"A\""},
      {"GYM0002", "10.213.0.11", "02-13-0A-D5-00-0B", "old", ""},
      {"TOWER003", "10.213.0.12", "02-13-0A-D5-00-0C", "old", ""},
  };
  for (const Expected& clock : clocks) {
    SCOPED_TRACE(clock.serial);
    const Json& labels = up[clock.serial]["metric"];
    EXPECT_EQ(ValueOf(up[clock.serial]), "1");
    EXPECT_EQ(labels.value("ip", ""), clock.ip);
    EXPECT_EQ(labels.value("mac", ""), clock.mac);
    EXPECT_EQ(labels.value("model", ""), clock.model);
    EXPECT_EQ(labels.value("name", ""), clock.name);
    EXPECT_EQ(labels.value("job", ""), "marindo");
  }
  // The sensors: Celsius as given, Fahrenheit converted, none without one.
  const auto temperature = SeriesBySerial(api, "marindo_clock_temperature_celsius");
  ASSERT_EQ(temperature.size(), 2U) << exporter.Log();
  EXPECT_EQ(ValueOf(temperature.at("HALL0001")), "21.5");
  EXPECT_EQ(ValueOf(temperature.at("TOWER003")), "21.11");
  const auto firmware = SeriesBySerial(api, "marindo_clock_firmware_info");
  ASSERT_TRUE(firmware.contains("GYM0002"));
  EXPECT_EQ(firmware.at("GYM0002")["metric"].value("version", ""), "1.05");

  // One refresh takes the search's quiet seconds; the next starts an
  // interval after the last one started, or at once when it took longer.
  double refreshSeconds = kInterval;
  if (const auto page = scrape.Get("/metrics"); page && page->status == 200) {
    const std::string key = "\nmarindo_refresh_duration_seconds ";
    if (const std::size_t at = page->body.find(key); at != std::string::npos) {
      refreshSeconds = std::max(refreshSeconds, std::atof(page->body.c_str() + at + key.size()));
    }
  }
  ASSERT_EQ(Control("gym", "faults dropFirst=1000000"), 0);
  const auto silenced = Clock::now();
  // Two refreshes, the scrape after them, and the API's view of it.
  const auto limit = silenced + std::chrono::milliseconds(static_cast<int>((2 * refreshSeconds + 2) * 1000));
  std::map<std::string, Json> after;
  while (Clock::now() < limit + 10s) {
    after = SeriesBySerial(api, "marindo_clock_up");
    if (after.contains("GYM0002") && ValueOf(after["GYM0002"]) == "0") break;
    std::this_thread::sleep_for(100ms);
  }
  const auto seen = Clock::now();
  ASSERT_TRUE(after.contains("GYM0002")) << exporter.Log();
  EXPECT_EQ(ValueOf(after["GYM0002"]), "0") << exporter.Log();
  EXPECT_LE(seen, limit) << "up 0 came after " << std::chrono::duration<double>(seen - silenced).count()
                         << " s; a refresh takes " << refreshSeconds << " s\n"
                         << exporter.Log();
  EXPECT_EQ(ValueOf(after["HALL0001"]), "1");
  EXPECT_EQ(ValueOf(after["TOWER003"]), "1");
  // The silent clock keeps its labels: the same series, now 0.
  EXPECT_EQ(after["GYM0002"]["metric"], up["GYM0002"]["metric"]);

  EXPECT_EQ(prometheus.Stop(), 0) << prometheus.Log();
  EXPECT_EQ(exporter.Stop(), 0) << exporter.Log();
  const std::string log = exporter.Log();
  EXPECT_NE(log.find("refresh: 3 clocks, 0 silent, "), std::string::npos) << log;
  EXPECT_NE(log.find("refresh: 3 clocks, 1 silent, "), std::string::npos) << log;
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::cout << "monitoring: the whole test took " << seconds << " s, a refresh " << refreshSeconds << " s\n";
  EXPECT_LT(seconds, 60.0);
}

// Each family's samples, by their label sets: a family that shows one label
// set twice is two series Prometheus cannot tell apart.
std::map<std::string, std::vector<std::string>> LabelSets(const std::string& page) {
  std::map<std::string, std::vector<std::string>> families;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    const std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.rfind(' ');
    const std::string series = line.substr(0, space);
    const std::size_t brace = series.find('{');
    families[series.substr(0, brace)].push_back(brace == std::string::npos ? "" : series.substr(brace));
  }
  return families;
}

// A TCP client that sends the start of a request and one header line now
// and then, never finishing it.
class SlowClient {
 public:
  explicit SlowClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  ~SlowClient() { ::close(fd_); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;
  bool Connected() const { return connected_; }
  void Send(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

 private:
  int fd_;
  bool connected_ = false;
};

// Someone on the LAN answers every search under invented names. The
// exporter's refreshes still end on time, its page stays one series per
// label set (promtool agrees), the invented clocks leave a few refreshes
// after they fall silent instead of raising ClockDown for a day, slow HTTP
// clients hold up no scrape, and SIGTERM stops it at once.
TEST_F(MonitoringE2eTest, AFloodOfInventedClocksNeitherStallsNorLingers) {
  ::setenv("MARINDO_SETTINGS", (work_ / "settings.ini").c_str(), 1);
  const int exporterPort = FreePort();
  Background exporter({MARINDO_CLI, "serve", "--interval", std::to_string(kInterval), "--listen",
                       "127.0.0.1:" + std::to_string(exporterPort)},
                      work_ / "flood-exporter.log");
  Background forger({"/bin/bash", (ToolsFolder() / "testlan.sh").string(), "clock-exec", "hall", Python(),
                     (ToolsFolder() / "clocksim" / "forge.py").string(), "--to", "10.213.0.1", "--from", "10.213.100.1",
                     "--rate", "40", "--new-every", "1.2", "--first-burst", "20", "--seconds", "12"},
                    work_ / "forge.log");
  httplib::Client scrape("127.0.0.1", exporterPort);
  scrape.set_read_timeout(5, 0);

  // While the flood goes on: invented clocks on the page, each label set once.
  std::string page;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(500ms)) {
    ASSERT_TRUE(exporter.Running()) << exporter.Log();
    if (const auto got = scrape.Get("/metrics"); got && got->status == 200) page = got->body;
    if (page.find("PHANTOM") != std::string::npos) break;
  }
  ASSERT_NE(page.find("PHANTOM"), std::string::npos) << exporter.Log();
  for (const auto& [family, sets] : LabelSets(page)) {
    const std::set<std::string> unique(sets.begin(), sets.end());
    EXPECT_EQ(unique.size(), sets.size()) << family;
  }
  std::ofstream(work_ / "page.txt") << page;
  const CommandOutcome lint = RunCommand("promtool check metrics < " + (work_ / "page.txt").string() + " 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.out;

  // Eight clients that never finish their request hold up no scrape.
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<SlowClient>(exporterPort));
  for (const auto& client : slow) ASSERT_TRUE(client->Connected());
  const auto asked = Clock::now();
  const auto answered = scrape.Get("/metrics");
  ASSERT_TRUE(answered && answered->status == 200);
  EXPECT_LT(Clock::now() - asked, 1s);

  // The flood ends; the invented clocks never answered at their own
  // addresses and leave after three silent refreshes.
  for (const auto deadline = Clock::now() + 20s; forger.Running() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(forger.Stop(), 0) << forger.Log();
  bool gone = false;
  for (const auto deadline = Clock::now() + 60s; Clock::now() < deadline && !gone; std::this_thread::sleep_for(500ms)) {
    for (const auto& client : slow) client->Send("X-Slow: 1\r\n");
    if (const auto got = scrape.Get("/metrics"); got && got->status == 200) {
      gone = got->body.find("PHANTOM") == std::string::npos &&
             got->body.find("\nmarindo_refresh_clocks 3\n") != std::string::npos;
    }
  }
  EXPECT_TRUE(gone) << exporter.Log();

  // Every refresh ended within its search and its clocks' budgets:
  // "refresh: 23 clocks, 20 silent, 4.12 s".
  const std::string log = exporter.Log();
  std::istringstream lines(log);
  int refreshes = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("refresh: ") || !line.ends_with(" s")) continue;
    ++refreshes;
    EXPECT_LT(std::atof(line.c_str() + line.rfind(", ") + 2), 15.0) << line;
  }
  EXPECT_GT(refreshes, 3) << log;

  // SIGTERM with slow clients connected stops it within 2 s.
  slow.clear();
  for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<SlowClient>(exporterPort));
  std::this_thread::sleep_for(200ms);
  const auto stopping = Clock::now();
  EXPECT_EQ(exporter.Stop(), 0) << log;
  EXPECT_LT(Clock::now() - stopping, 2s) << log;
}

}  // namespace
}  // namespace marindo::e2e
