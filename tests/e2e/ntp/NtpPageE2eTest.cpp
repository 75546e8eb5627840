// The NTP servers page against simulated clocks on the test LAN: the page
// shows what the clock reported, the operator changes one server, and the
// clock ends up with exactly that change. Runs inside the tool's namespace
// (see tests/e2e/CMakeLists.txt).

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "E2eSupport.h"
#include "WindowModify.h"
#include "link/CommandCodes.h"
#include "pages/Server.h"
#include "widgets/Ipv4Edit.h"

namespace marindo::e2e {
namespace {

constexpr std::uint32_t kAddressClock = 0x0AD5000A;  // 10.213.0.10, servers as addresses
constexpr std::uint32_t kNameClock = 0x0AD5000B;     // 10.213.0.11, servers as names
// The command code the simulator counts for modify requests; the first test checks that exactly
// one more arrives.
constexpr int kModifyServers = 0x07;

class NtpPageE2eTest : public ::testing::Test {
 protected:
  // link_ is built from names_ and the services declared before it, and the page reaches it only
  // through selection_.link.
  NtpPageE2eTest()
      : names_(RunFolder() / "ntp-names.ini", CodePage::Cp1252),
        link_(LinkServices{adapters_, neighbours_, probe_, names_}),
        page_(selection_, notifier_, nullptr, CodePage::Cp1252) {
    selection_.link = &link_;
    page_.show();
  }

  void SetUp() override {
    if (RunFolder().empty()) GTEST_SKIP() << "not running inside the test LAN";
    // Both simulators go back to their starting servers, so each test sees the same values and
    // counts.
    for (const char* clock : {"addresses", "names"}) ASSERT_EQ(Control(clock, "reset"), 0);
  }

  // What a click on the clock does with the "NTPs Info" tab showing.
  void ClickClock(std::uint32_t ip) {
    // Clearing first means the fields afterwards hold only what this clock's answer put there.
    page_.ClearServers();
    ASSERT_TRUE(link_.SearchUnicast(ip));
    selection_.selected = ip;
    ASSERT_TRUE(link_.Query(ip, code::kQueryServers));
    // When there is no record, null is passed to the page.
    const std::optional<ClockRecord> record = selection_.SelectedRecord();
    page_.ShowServers(record ? &*record : nullptr);
  }

  // Sends the frame the page builds to the selected clock the way the window does, with the result
  // going to notifier_.
  void Modify() { ModifyAsTheWindow(link_, selection_.selected, page_.BuildServerFrame(), notifier_); }

  template <class T>
  T* Widget(const char* name) {
    T* widget = page_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  // The operator types each octet into its own field.
  static void TypeAddress(Ipv4Edit* field, const std::array<const char*, 4>& octets) {
    field->ClearAddress();
    // Fields 0 to 3 each receive one octet's text as typed keys.
    for (std::size_t i = 0; i < octets.size(); ++i) QTest::keyClicks(field->Octet(static_cast<int>(i)), octets[i]);
  }

  // SimState evaluates the expression in the simulator and returns its printed value, which is why
  // the expected strings below read as Python-style lists.
  std::string Servers(const char* sim) { return SimState(sim, "c[\"ntp\"][\"servers\"]"); }
  std::string Names(const char* sim) { return SimState(sim, "c[\"ntp\"][\"names\"]"); }

  RecordingNotifier notifier_;
  LinkSelection selection_;
  ClockNames names_;
  SystemAdapters adapters_;
  SystemNeighbours neighbours_;
  TcpPortProbe probe_;
  ClockLink link_;
  Server page_;
};

TEST_F(NtpPageE2eTest, ChangedAddressReachesTheClockAndNothingElseChanges) {
  ClickClock(kAddressClock);
  auto* row3 = Widget<Ipv4Edit>("address3");
  ASSERT_TRUE(Widget<QRadioButton>("timeServerIp")->isChecked());
  ASSERT_EQ(Widget<Ipv4Edit>("address2")->Address(), 0x0AD50002u);
  TypeAddress(row3, {"10", "213", "0", "3"});
  ASSERT_EQ(row3->Address(), 0x0AD50003u);

  // Taking the count before the modify and comparing the difference shows that exactly one request
  // was sent.
  const int sentBefore = ReceivedCount("addresses", kModifyServers);
  Modify();
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Modify success!"}));
  EXPECT_EQ(ReceivedCount("addresses", kModifyServers) - sentBefore, 1);
  EXPECT_EQ(SimState("addresses", "c[\"modifyCount\"].get(\"07\")"), "1");
  // The exact frame last written: after the first four hex digits come five 8-digit groups,
  // matching the five servers checked below, with the last two zero.
  EXPECT_EQ(SimState("addresses", "c[\"lastWrite\"][\"07\"]"),
            "0700"
            "0ad50001"
            "0ad50002"
            "0ad50003"
            "00000000"
            "00000000");
  EXPECT_EQ(SimState("addresses", "c[\"ntp\"][\"mode\"]"), "0");
  EXPECT_EQ(Servers("addresses"), "['10.213.0.1', '10.213.0.2', '10.213.0.3', '0.0.0.0', '0.0.0.0']");
  // The names stay as they were, even though only the address list was written.
  EXPECT_EQ(Names("addresses"), "['keep.example', '']");

  // Shown again from the clock's answer.
  ClickClock(kAddressClock);
  // The fields were cleared and reloaded, so the typed address now comes from the clock.
  EXPECT_EQ(row3->Address(), 0x0AD50003u);
}

TEST_F(NtpPageE2eTest, ChangedNameReachesTheClock) {
  ClickClock(kNameClock);
  ASSERT_TRUE(Widget<QRadioButton>("domain")->isChecked());
  auto* second = Widget<QLineEdit>("name2");
  ASSERT_EQ(second->text(), "time.example");
  second->clear();
  QTest::keyClicks(second, "ntp.example.org");

  Modify();
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Modify success!"}));
  EXPECT_EQ(SimState("names", "c[\"ntp\"][\"mode\"]"), "1");
  EXPECT_EQ(Names("names"), "['pool.ntp.org', 'ntp.example.org']");
  // "ntp.example.org" has 15 characters, or 30 hex digits; everything after them in the stored
  // name must be zero padding.
  EXPECT_EQ(SimState("names", "c[\"ntp\"][\"namesHex\"][1][30:]"), std::string(30, '0'));
  // The address list stays as the clock had it.
  EXPECT_EQ(Servers("names"), "['10.213.0.5', '0.0.0.0', '0.0.0.0', '0.0.0.0', '0.0.0.0']");
}

TEST_F(NtpPageE2eTest, SwitchingAClockToNamesWritesTheNameForm) {
  ClickClock(kAddressClock);
  Widget<QRadioButton>("domain")->click();
  QTest::keyClicks(Widget<QLineEdit>("name1"), "pool.ntp.org");

  Modify();
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Modify success!"}));
  EXPECT_EQ(SimState("addresses", "c[\"ntp\"][\"mode\"]"), "1");
  // Only the first name was typed, so the second stays empty.
  EXPECT_EQ(Names("addresses"), "['pool.ntp.org', '']");
}

TEST_F(NtpPageE2eTest, RefusedModifyIsReportedAndChangesNothing) {
  ClickClock(kAddressClock);
  // The fault is set after the click so the query was still answered; from here on the clock
  // refuses modifies.
  ASSERT_EQ(Control("addresses", "faults refuse=true"), 0);
  // Clearing one address gives the modify something to change.
  Widget<Ipv4Edit>("address1")->ClearAddress();

  Modify();
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Modify failed!"}));
  EXPECT_EQ(Servers("addresses"), "['10.213.0.1', '10.213.0.2', '0.0.0.0', '0.0.0.0', '0.0.0.0']");
  // None means the simulator recorded no modify of this kind.
  EXPECT_EQ(SimState("addresses", "c[\"modifyCount\"].get(\"07\")"), "None");
}

}  // namespace
}  // namespace marindo::e2e
