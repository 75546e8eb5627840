// marindo-cli's site runs on two clocks on loopback, found by the broadcast
// search: a restore that cannot be honest says so instead of "ok", and an
// interrupted run ends the exchanges under way, sends nothing new and
// reports every clock.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "LinkFakes.h"
#include "cli/Cli.h"
#include "cli/LoopbackCli.h"
#include "link/ClockFrame.h"
#include "link/CommandCodes.h"
#include "link/LoopbackPeer.h"
#include "platform/Adapters.h"

namespace marindo {
namespace {

using testing::Bytes;
using testing::LoopbackPeer;
using testing::PeerDatagram;
using namespace std::chrono_literals;

constexpr std::uint32_t kFirst = 0x7F040001;  // 127.4.0.1
constexpr std::uint32_t kSecond = 0x7F040002;
constexpr const char* kNoMac = "00-00-00-00-00-00";

class NoPasswords : public PasswordSource {
 public:
  std::optional<std::string> AskPassword(const std::string&) override { return std::nullopt; }
};

// Ctrl-C as a test raises it.
class TestInterrupts : public InterruptSource {
 public:
  void Start(std::function<void(int)> interrupted) override {
    const std::lock_guard lock(mutex_);
    interrupted_ = std::move(interrupted);
  }
  void Stop() override {
    const std::lock_guard lock(mutex_);
    interrupted_ = nullptr;
  }
  void Raise(int signal) {
    const std::lock_guard lock(mutex_);
    if (interrupted_) interrupted_(signal);
  }

 private:
  std::mutex mutex_;
  std::function<void(int)> interrupted_;
};

Bytes TextReply(const std::string& text) {
  Bytes p(3 + 33, 0);
  p[0] = code::kQueryText;
  std::copy(text.begin(), text.end(), p.begin() + 3);
  return testing::FrameBytes(p);
}

Bytes BellsReply() {
  Bytes p(181, 0);
  p[0] = code::kQueryBells;
  return testing::FrameBytes(p);
}

class SiteRunTest : public ::testing::Test {
 protected:
  SiteRunTest() {
    std::filesystem::create_directories(folder_);
    password_ = Write("pw", "Tulip@KVX\n");
    std::filesystem::permissions(password_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  ~SiteRunTest() override {
    first_.Stop();
    second_.Stop();
    std::filesystem::remove_all(folder_);
  }

  // Both clocks answer the search as `serials` say, and the text and bells
  // sections; `beforeAnswer(sim, code)` runs as each datagram arrives.
  void StartClocks(const std::string& firstSerial, const std::string& secondSerial) {
    const auto script = [this](std::string serial, int which) {
      return [this, serial, which](std::size_t, const PeerDatagram& datagram) -> std::vector<Bytes> {
        const std::uint8_t code = datagram.bytes.size() > 4 ? datagram.bytes[4] : 0;
        if (beforeAnswer_) beforeAnswer_(which, code);
        switch (code) {
          case code::kSearch:
            return {testing::SearchReplyFrame(serial, 1)};
          case code::kQueryText:
            return {TextReply("HI")};
          case code::kQueryBells:
            return {BellsReply()};
          case code::kModifyText:
          case code::kModifyBells:
            return {testing::FrameBytes({code::kModifyResult, 1})};
          default:
            return {};
        }
      };
    };
    first_.Start(script(firstSerial, 1));
    second_.Start(script(secondSerial, 2));
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path) << text;
    return path.string();
  }

  int Run(std::vector<std::string> args) {
    out_.str("");
    err_.str("");
    args.insert(args.end(), {"--password-file", password_});
    CliEnvironment env = testing::LoopbackCliEnvironment(out_, err_, {passwords_, adapters_, neighbours_, probe_},
                                                         folder_ / "Tessaly.ini", first_.Port());
    env.linkTimings.searchQuiet = 150ms;
    env.interrupts = &interrupts_;
    return RunCli(args, env);
  }

  // The modify frames each clock received.
  static std::vector<int> Modifies(const LoopbackPeer& clock) {
    std::vector<int> codes;
    for (const PeerDatagram& datagram : clock.Received()) {
      const int code = datagram.bytes.size() > 4 ? datagram.bytes[4] : -1;
      if (code == code::kModifyText || code == code::kModifyBells) codes.push_back(code);
    }
    return codes;
  }

  std::string SiteFile(const std::string& clocks) {
    return Write("site.json", R"({"format": "marindo-site", "version": 1, "clocks": [)" + clocks + "]}");
  }

  std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() / ("marindo-site-run-test-" + std::to_string(::getpid()));
  std::string password_;
  std::ostringstream out_;
  std::ostringstream err_;
  NoPasswords passwords_;
  // Each clock answers its own address as a /32 network, so the broadcast
  // search reaches exactly these two.
  testing::FakeAdapters adapters_{{{"eth0", Adapter::Kind::Ethernet, {{kFirst, 0xFFFFFFFF}}},
                                   {"eth1", Adapter::Kind::Ethernet, {{kSecond, 0xFFFFFFFF}}}}};
  testing::FakeNeighbours neighbours_;
  testing::FakeProbe probe_;
  TestInterrupts interrupts_;
  std::function<void(int which, int code)> beforeAnswer_;
  LoopbackPeer first_{kFirst};
  LoopbackPeer second_{kSecond, first_.Port()};
};

// A clock that answered only the search was saved without sections: its
// restore writes nothing and must not say "ok".
TEST_F(SiteRunTest, ASavedClockWithoutSectionsIsNoRestore) {
  StartClocks("ONE", "TWO");
  const std::string site = SiteFile(R"({"address": "127.4.0.1", "serial": "ONE", "mac": "00-00-00-00-00-00"})");
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--dry-run"}}) {
    std::vector<std::string> args{"restore", site, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_EQ(Run(args), kCliClockFailed) << out_.str() << err_.str();
    const nlohmann::json report = nlohmann::json::parse(out_.str());
    const nlohmann::json& clock = report.at(extra.empty() ? "results" : "plan").at(0);
    EXPECT_EQ(clock.at("ok"), false);
    EXPECT_EQ(clock.at("address"), "127.4.0.1");
    EXPECT_EQ(clock.at("result"), "nothing was saved for this clock");
  }
  EXPECT_TRUE(Modifies(first_).empty());
}

TEST_F(SiteRunTest, APartlySavedClockNamesWhatItLacks) {
  StartClocks("ONE", "TWO");
  const std::string site =
      SiteFile(R"({"address": "127.4.0.1", "serial": "ONE", "mac": "00-00-00-00-00-00", "text": {"text": "SAVED"}})");
  EXPECT_EQ(Run({"restore", site}), kCliClockFailed) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("text: Modify success!; ntp: not saved for this clock; display: not saved for this "
                            "clock; bells: not saved for this clock; basic: not saved for this clock"),
            std::string::npos)
      << out_.str();
  EXPECT_EQ(Modifies(first_), std::vector<int>{code::kModifyText});
}

// Which of two clocks that answer as one saved clock the file means cannot be
// known: neither is written.
TEST_F(SiteRunTest, TwoClocksAnsweringAsOneSavedClockAreBothRefused) {
  StartClocks("TWIN", "TWIN");
  const std::string site = SiteFile(std::string(R"({"address": "127.4.0.1", "serial": "TWIN", "mac": ")") + kNoMac +
                                    R"(", "text": {"text": "SAVED"}})");
  EXPECT_EQ(Run({"restore", site}), kCliClockFailed) << out_.str() << err_.str();
  EXPECT_NE(out_.str().find("2 clocks answer as serial TWIN and MAC 00-00-00-00-00-00, at 127.4.0.1 and 127.4.0.2; "
                            "nothing was written to either"),
            std::string::npos)
      << out_.str();
  EXPECT_TRUE(Modifies(first_).empty());
  EXPECT_TRUE(Modifies(second_).empty());
}

// Ctrl-C while the first clock takes its text: that exchange ends, the bells
// never go, the second clock is never written, and every clock is reported.
TEST_F(SiteRunTest, AnInterruptedApplyEndsWhatIsUnderWayAndSendsNothingNew) {
  StartClocks("ONE", "TWO");
  beforeAnswer_ = [this](int which, int code) {
    if (which == 1 && code == code::kModifyText) interrupts_.Raise(SIGINT);
  };
  const std::string file =
      Write("apply.json", R"({"text": {"text": "BYE"}, "bells": [{"bell": 1, "time": "08:00:00"}]})");
  EXPECT_EQ(Run({"apply", "127.4.0.1,127.4.0.2", file, "--parallel", "1"}), 128 + SIGINT) << err_.str();
  EXPECT_NE(out_.str().find("127.4.0.1  ONE     text: Modify success!; bells: not sent"), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("127.4.0.2  TWO     text: not sent; bells: not sent"), std::string::npos) << out_.str();
  EXPECT_NE(err_.str().find("interrupted"), std::string::npos) << err_.str();
  EXPECT_EQ(Modifies(first_), std::vector<int>{code::kModifyText});
  EXPECT_TRUE(Modifies(second_).empty());
}

// Part of a site would later pass for the whole of it: an interrupted backup
// prints no document.
TEST_F(SiteRunTest, AnInterruptedBackupPrintsNoSiteFile) {
  StartClocks("ONE", "TWO");
  std::atomic<bool> raised{false};
  beforeAnswer_ = [&](int, int code) {
    if (code != code::kSearch && !raised.exchange(true)) interrupts_.Raise(SIGTERM);
  };
  EXPECT_EQ(Run({"backup", "127.4.0.1,127.4.0.2", "--parallel", "1"}), 128 + SIGTERM);
  EXPECT_TRUE(out_.str().empty()) << out_.str();
  EXPECT_NE(err_.str().find("127.4.0.2  TWO     not sent"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("interrupted: no site file was printed"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace marindo
