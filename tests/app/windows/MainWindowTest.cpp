// The main window against scripted clocks on loopback addresses: what the
// tree shows after a search, what each click and tab change sends, renaming,
// and the controls' states.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <tuple>

#include "app/CAboutDlg.h"
#include "app/CMarindoDlg.h"
#include "app/windows/WidgetTestSupport.h"
#include "clocks/ClockNames.h"
#include "link/CommandCodes.h"
#include "platform/UdpSocket.h"
#include "settings/ModifyMessages.h"
#include "siteview/SiteTableModel.h"
#include "siteview/SiteView.h"
#include "widgets/Ipv4Edit.h"

namespace marindo {
namespace {

using namespace std::chrono_literals;
using testing::FakeAdapters;
using testing::FakeNeighbours;
using testing::FakeProbe;
using testing::ModalDriver;
using testing::RecordingNotifier;
using testing::ScriptedClock;
using testing::TempSettings;
using Codes = std::vector<std::uint8_t>;

constexpr std::uint32_t kClockA = 0x7F000002;  // 127.0.0.2
constexpr std::uint32_t kClockB = 0x7F000003;
constexpr std::uint32_t kClockC = 0x7F000004;

// Only the address's lowest byte changes the MAC, so kClockA gets 00-1A-2B-3C-4D-02 and kClockB
// ends in 03; the settings section written by hand in the non-UTF-8 test spells that same MAC.
MacAddress MacOf(std::uint32_t ip) { return {0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<std::uint8_t>(ip & 0xFF)}; }

class MainWindowTest : public ::testing::Test {
 protected:
  // Clocks answer on one port, each on its own loopback address; the window's
  // broadcast list holds every one of those addresses.
  ScriptedClock& AddClock(std::uint32_t ip, const std::string& serial, std::uint8_t firmwareMajor = 4) {
    // The first clock is given port 0 and each later one reuses the first clock's Port(), so all
    // clocks listen on one port, the one Open hands to the window; the host goes to the fake
    // adapters and its MAC to the fake neighbour table.
    const std::uint16_t port = clocks_.empty() ? 0 : clocks_.front()->Port();
    clocks_.push_back(std::make_unique<ScriptedClock>(ip, port, serial, firmwareMajor));
    adapters_.AddLoopbackHost(ip);
    neighbours_.macs[ip] = MacOf(ip);
    return *clocks_.back();
  }

  CMarindoDlg& Open() {
    // The port is taken from the first clock, so clocks must be added before this call; with none
    // there is no port to aim at and a fixed one is used.
    const std::uint16_t port = clocks_.empty() ? 9 : clocks_.front()->Port();
    window_ = std::make_unique<CMarindoDlg>(PlatformServices{notifier_, adapters_, neighbours_, probe_},
                                            settings_.Path(), testing::LoopbackTimings(port));
    window_->show();
    window_->activateWindow();
    // The window must be active for the mouse and key clicks the tests send; a failure here is
    // reported but the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }

  template <class T>
  T* Child(const char* name) const {
    // Looks the widget up by object name anywhere under the window; a missing widget fails the
    // test with its name and returns null.
    T* child = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  QTreeWidget* Tree() const { return Child<QTreeWidget>("clockTree"); }
  QTabWidget* Tabs() const { return Child<QTabWidget>("pageTabs"); }
  // Null while the tree is empty; after any search the tree has this one root, with the clocks as
  // its children.
  QTreeWidgetItem* Root() const { return Tree()->topLevelItem(0); }
  // True while a label editor is open on the current item, since that editor is the index widget
  // of the index being edited.
  bool Editing() const { return Tree()->indexWidget(Tree()->currentIndex()) != nullptr; }

  std::vector<QString> ChildLabels() const {
    std::vector<QString> labels;
    // Root() is checked on every pass, so an empty tree gives an empty list.
    for (int i = 0; Root() != nullptr && i < Root()->childCount(); ++i) labels.push_back(Root()->child(i)->text(0));
    return labels;
  }

  void SearchBroadcast() {
    // The radio is clicked before the Search button so the search runs in broadcast mode.
    Child<QRadioButton>("broadcastRadio")->click();
    Child<QPushButton>("searchButton")->click();
  }

  void SearchUnicast(std::uint32_t ip) {
    Child<QRadioButton>("unicastRadio")->click();
    // The unicast radio goes first because the address field is enabled only in unicast mode.
    Child<Ipv4Edit>("addressField")->SetAddress(ip);
    Child<QPushButton>("searchButton")->click();
  }

  // A click on an item the tree shows as selected would also start a label
  // edit, as the operator's second click does; these clicks are first clicks.
  void ClickItem(const QTreeWidgetItem* item) {
    Tree()->clearSelection();
    // The click goes to the viewport at the centre of the item's rectangle, where the tree maps
    // mouse positions to items.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(item).center());
  }

  QTreeWidgetItem* ItemOf(const QString& label) const {
    // Matches exact text among the root's children too; when two items share a text the first
    // found is returned, and null when none matches.
    const auto found = Tree()->findItems(label, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  // Everything the clocks received since the marks, after a moment in which
  // anything still on its way would have arrived.
  Codes SentSince(const std::vector<std::size_t>& marks) const {
    // Waiting runs the event loop so the window's sends are delivered; marks must come from
    // Marks() taken with the same clocks, one per clock in the order added.
    QTest::qWait(50);
    Codes codes;
    for (std::size_t i = 0; i < clocks_.size(); ++i) {
      // Each clock's codes are appended in turn, so the result is grouped by clock in the order
      // added, not by time of arrival.
      const Codes more = clocks_[i]->CodesSince(marks[i]);
      codes.insert(codes.end(), more.begin(), more.end());
    }
    return codes;
  }

  // What clock `index` (in the order added) received since the marks.
  Codes SentTo(std::size_t index, const std::vector<std::size_t>& marks) const {
    QTest::qWait(50);
    // Same wait as SentSince; index 0 is the first clock added.
    return clocks_[index]->CodesSince(marks[index]);
  }

  void ClickModify() { Child<QPushButton>("modifyButton")->click(); }

  static ClockRecord ClockOf(const std::string& serial, std::uint32_t ip) {
    // Only the serial and MAC are set, which is what the stored name is keyed on here; the
    // serial's bytes are copied without any terminator.
    ClockRecord record;
    std::memcpy(record.serial.data(), serial.data(), serial.size());
    record.mac = MacOf(ip);
    return record;
  }

  void StoreName(std::uint32_t ip, const std::string& serial, const std::string& name) {
    // ASSERT_TRUE here ends only this helper, not the calling test.
    ASSERT_TRUE(ClockNames(settings_.Path(), CodePage::Cp1252).Store(ClockOf(serial, ip), name));
  }

  std::vector<std::size_t> Marks() const {
    std::vector<std::size_t> marks;
    // One mark per clock in the order added; take them after every AddClock, since SentSince and
    // SentTo index them by clock.
    for (const auto& clock : clocks_) marks.push_back(clock->Mark());
    return marks;
  }

  // Fields are destroyed in reverse order, so window_ goes first, before the clocks, fakes and
  // settings file it was built from.
  TempSettings settings_;
  RecordingNotifier notifier_;
  FakeAdapters adapters_;
  FakeNeighbours neighbours_;
  FakeProbe probe_;
  // Held through pointers so each clock stays at one address while the vector grows; AddClock
  // hands out references to them.
  std::vector<std::unique_ptr<ScriptedClock>> clocks_;
  std::unique_ptr<CMarindoDlg> window_;
};

TEST_F(MainWindowTest, OpensWithItsCaptionTabsAndBroadcastChecked) {
  CMarindoDlg& window = Open();
  // The caption is the same product string the About box shows.
  EXPECT_EQ(window.windowTitle(), "Quellan_V4_1.96");
  std::vector<QString> labels;
  for (int i = 0; i < Tabs()->count(); ++i) labels.push_back(Tabs()->tabText(i));
  // The double spaces in some tab texts are part of the expected captions.
  EXPECT_EQ(labels,
            (std::vector<QString>{"Basic  Info", "NTPs Info", "Other Info", "Bell  Info", "System  Info", "Log Info"}));
  EXPECT_EQ(Tabs()->currentIndex(), 0);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(Child<QRadioButton>("broadcastRadio")->isChecked());
  // Broadcast is the starting mode, so the address field is disabled until unicast is chosen.
  EXPECT_FALSE(Child<Ipv4Edit>("addressField")->isEnabled());
  Child<QRadioButton>("unicastRadio")->click();
  EXPECT_FALSE(Child<QRadioButton>("broadcastRadio")->isChecked());
  EXPECT_TRUE(Child<Ipv4Edit>("addressField")->isEnabled());
  Child<QRadioButton>("broadcastRadio")->click();
  EXPECT_FALSE(Child<Ipv4Edit>("addressField")->isEnabled());
  // Opening with no clocks raises no message.
  EXPECT_TRUE(notifier_.messages.empty());
}

TEST_F(MainWindowTest, BroadcastSearchShowsTheTotalAndSortedLabels) {
  // Stored names make the sorted order differ from the order of discovery.
  ClockNames names(settings_.Path(), CodePage::Cp1252);
  // Discovery order is Zulu, alpha, Mike; the stored names have to sort into a different order.
  const std::vector<std::tuple<std::uint32_t, std::string, std::string>> clocks{
      {kClockA, "SER-A", "Zulu hall"}, {kClockB, "SER-B", "alpha gate"}, {kClockC, "SER-C", "Mike office"}};
  for (const auto& [ip, serial, name] : clocks) {
    AddClock(ip, serial);
    ClockRecord record;
    std::memcpy(record.serial.data(), serial.data(), serial.size());
    record.mac = MacOf(ip);
    ASSERT_TRUE(names.Store(record, name));
  }
  Open();
  SearchBroadcast();
  ASSERT_NE(Root(), nullptr);
  // Broadcast puts the number of clocks found into the root text: three clocks give
  // "IP(SN)Total:3".
  EXPECT_EQ(Root()->text(0), "IP(SN)Total:3");
  EXPECT_TRUE(Root()->isExpanded());
  // The order ignores case: a plain code-point sort would put "Mike office" and "Zulu hall" ahead
  // of "alpha gate".
  EXPECT_EQ(ChildLabels(), (std::vector<QString>{"alpha gate", "Mike office", "Zulu hall"}));
  EXPECT_TRUE(Child<QPushButton>("searchButton")->isEnabled());
  EXPECT_TRUE(Tree()->isEnabled());
}

TEST_F(MainWindowTest, SearchesThatFindNothingOrUnicastLeaveTheRootTextAlone) {
  AddClock(kClockA, "SER-A");
  Open();
  SearchUnicast(kClockA);
  // Unicast shows no total, and a clock with no stored name is labelled by its address and serial.
  EXPECT_EQ(Root()->text(0), "IP(SN)");
  EXPECT_EQ(ChildLabels(), (std::vector<QString>{"127.0.0.2 (SER-A)"}));

  SearchUnicast(kClockB);  // nobody there
  EXPECT_EQ(Root()->text(0), "IP(SN)");
  // The clock the first search found is dropped from the tree.
  EXPECT_EQ(Root()->childCount(), 0);
}

TEST_F(MainWindowTest, BroadcastWithoutAnyClockShowsTheBareRoot) {
  Open();  // no adapters: nothing to broadcast to
  SearchBroadcast();
  // The root exists even when nothing is found.
  ASSERT_EQ(Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Root()->text(0), "IP(SN)");
  EXPECT_EQ(Root()->childCount(), 0);
}

TEST_F(MainWindowTest, UnicastToABlankAddressSearchesNothingAndKeepsTheList) {
  AddClock(kClockA, "SER-A");
  CMarindoDlg& window = Open();
  SearchUnicast(kClockA);
  const auto marks = Marks();
  Child<Ipv4Edit>("addressField")->ClearAddress();
  Child<QPushButton>("searchButton")->click();
  // The cleared field sends nothing, yet the tree is emptied as by any search.
  EXPECT_TRUE(SentSince(marks).empty());
  EXPECT_EQ(Root()->text(0), "IP(SN)");
  EXPECT_EQ(Root()->childCount(), 0);
  // The link still counts the clock found earlier, so the clearing happens only in the tree.
  EXPECT_EQ(window.Link().ClockCount(), 1u);
  EXPECT_TRUE(Child<QPushButton>("searchButton")->isEnabled());
}

// One row of the tab table: which tab, which firmware, and the codes expected from a first click
// on the clock and from coming back to the tab.
struct TabCase {
  int tab;
  std::uint8_t firmwareMajor;  // 4 and above: the newer platform
  Codes onClick;
  Codes onTabChange;
};

// gtest prints parameters through this function in failure messages, in place of raw bytes.
void PrintTo(const TabCase& c, std::ostream* out) { *out << "tab " << c.tab << ", firmware " << int{c.firmwareMajor}; }

class TabQueriesTest : public MainWindowTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabQueriesTest, ClickAndTabChangeSendTheTabsQueriesOnlyWithASelectedClock) {
  const TabCase& c = GetParam();
  AddClock(kClockA, "SER-A", c.firmwareMajor);
  CMarindoDlg& window = Open();
  SearchUnicast(kClockA);
  // The firmware major decides the platform the link records for the clock, and that platform is
  // what the cases with 1 and 4 tell apart.
  ASSERT_EQ(window.Link().Snapshot(kClockA)->newPlatform, c.firmwareMajor >= 4);

  auto marks = Marks();
  Tabs()->setCurrentIndex(c.tab);
  EXPECT_EQ(SentSince(marks), Codes{}) << "no clock is selected yet";

  marks = Marks();
  // The click selects the clock and reads the current tab's page.
  ClickItem(Root()->child(0));
  EXPECT_EQ(window.SelectedClockIp(), kClockA);
  EXPECT_EQ(SentSince(marks), c.onClick);

  // The Log tab sends nothing, so it is the way round to any other tab.
  const int other = c.tab == CMarindoDlg::kTabLog ? CMarindoDlg::kTabServers : CMarindoDlg::kTabLog;
  // Leaving first makes the next setCurrentIndex a real change, because setting the index already
  // shown emits no change.
  Tabs()->setCurrentIndex(other);
  marks = Marks();
  Tabs()->setCurrentIndex(c.tab);
  EXPECT_EQ(SentSince(marks), c.onTabChange);
  EXPECT_TRUE(notifier_.messages.empty());
}

// Click and tab change are checked apart because they differ: tab 2 on new firmware sends three
// codes on a click but only two on a change, and tab 4 sends 0x05 on a click but 0x10 on a change,
// or nothing on old firmware.
INSTANTIATE_TEST_SUITE_P(Tabs, TabQueriesTest,
                         ::testing::Values(TabCase{0, 4, {code::kSearch, 0x02}, {code::kSearch, 0x02}},
                                           TabCase{1, 4, {0x03}, {0x03}},
                                           TabCase{2, 4, {0x05, 0x0A, 0x10}, {0x05, 0x0A}},
                                           TabCase{2, 1, {0x05, 0x0A}, {0x05, 0x0A}}, TabCase{3, 4, {0x04}, {0x04}},
                                           TabCase{4, 4, {0x05}, {0x10}}, TabCase{4, 1, {0x05}, {}},
                                           TabCase{5, 4, {}, {}}),
                         [](const ::testing::TestParamInfo<TabCase>& p) {
                           // Names such as "Tab2New" and "Tab2Old" must differ within the suite,
                           // so the firmware is part of the name.
                           return "Tab" + std::to_string(p.param.tab) + (p.param.firmwareMajor >= 4 ? "New" : "Old");
                         });

// Two items with one text stay two clocks: each click queries the clock
// clicked, and Modify writes that clock.
TEST_F(MainWindowTest, ItemsWithOneTextAreToldApartByAddress) {
  struct Case {
    const char* what;
    const char* nameOfA;
    const char* nameOfB;
  };
  // In the second case B has no stored name, so it shows its default label, which is exactly A's
  // name.
  const Case cases[] = {
      {"one name for both", "Hall clock", "Hall clock"},
      {"a name that is the other's default label", "127.0.0.3 (SER-B)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh clocks; the previous window was reset at the end of the last
    // pass, before its clocks are destroyed here.
    clocks_.clear();
    AddClock(kClockA, "SER-A");
    AddClock(kClockB, "SER-B");
    StoreName(kClockA, "SER-A", c.nameOfA);
    // B's name is stored even when empty, so the second case drops the name the first case gave B;
    // the settings file is shared by both passes.
    ClockNames(settings_.Path(), CodePage::Cp1252).Store(ClockOf("SER-B", kClockB), c.nameOfB);
    CMarindoDlg& window = Open();
    SearchBroadcast();
    ASSERT_EQ(Root()->childCount(), 2);
    // Guards that the two texts really are equal, which is the point of each case.
    ASSERT_EQ(Root()->child(0)->text(0), Root()->child(1)->text(0));
    // On this tab a click sends a single query, so the clock that gets it shows which clock the
    // click chose.
    Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
    std::vector<std::uint32_t> chosen;
    for (int item = 0; item < 2; ++item) {
      auto marks = Marks();
      ClickItem(Root()->child(item));
      ASSERT_TRUE(window.SelectedClockIp());
      const std::uint32_t ip = *window.SelectedClockIp();
      chosen.push_back(ip);
      // Clocks are indexed in the order added: A is 0, B is 1.
      const std::size_t asked = ip == kClockA ? 0 : 1;
      EXPECT_EQ(SentTo(asked, marks), Codes{0x03});
      EXPECT_EQ(SentTo(1 - asked, marks), Codes{});

      marks = Marks();
      // Cleared so the check below sees only what this Modify reported.
      notifier_.messages.clear();
      ClickModify();
      EXPECT_EQ(SentTo(asked, marks), Codes{0x07});
      EXPECT_EQ(SentTo(1 - asked, marks), Codes{});
      EXPECT_EQ(notifier_.messages, std::vector<std::string>{kModifySuccess});
    }
    std::sort(chosen.begin(), chosen.end());
    // Sorting makes the check independent of the items' order; with the one-clock-per-click checks
    // it proves the two items chose both clocks.
    EXPECT_EQ(chosen, (std::vector<std::uint32_t>{kClockA, kClockB}));
    window_.reset();
  }
}

// A name a Windows-era editor stored in its code page is read as text and
// its clock can be chosen like any other.
TEST_F(MainWindowTest, AClockWhoseNameIsNotUtf8CanBeChosen) {
  AddClock(kClockA, "SER-A");
  AddClock(kClockB, "SER-B");
  {
    // Appended in binary so the byte after "Caf" reaches the file unchanged; the section name is
    // SER-B's serial followed by its MAC, the key names are looked up by.
    std::ofstream ini(settings_.Path(), std::ios::binary | std::ios::app);
    ini << "[SER-B-00-1A-2B-3C-4D-03]\nname=Caf\xE9\n";
  }
  CMarindoDlg& window = Open();
  SearchBroadcast();
  // The tree is searched for the UTF-8 spelling, so the item is found only if the stored byte was
  // decoded through the code page.
  QTreeWidgetItem* item = ItemOf(QString::fromUtf8("Caf\xC3\xA9"));
  ASSERT_NE(item, nullptr);
  ClickItem(item);
  EXPECT_EQ(window.SelectedClockIp(), kClockB);
}

struct UnreadCase {
  int tab;
  std::uint8_t silentOn;  // the query the clock leaves unanswered
};

class UnreadPageTest : public MainWindowTest, public ::testing::WithParamInterface<UnreadCase> {};

// A page whose query went unanswered shows no clock's values, and Modify
// would write its blanks over the clock's settings: it sends nothing.
TEST_P(UnreadPageTest, ModifySendsNothingAndSaysWhy) {
  ScriptedClock& clock = AddClock(kClockA, "SER-A");
  Open();
  SearchUnicast(kClockA);
  // Choosing the tab before any clock is selected sends nothing, so the silence set next applies
  // to the click's query.
  Tabs()->setCurrentIndex(GetParam().tab);
  clock.SetSilentOn(GetParam().silentOn);
  ClickItem(Root()->child(0));
  auto marks = Marks();
  ClickModify();
  EXPECT_EQ(SentSince(marks), Codes{});
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kSettingsNotRead});
}

// The Other tab reads with two codes, and each is silenced on its own, since either one unanswered
// leaves the page unread.
INSTANTIATE_TEST_SUITE_P(Tabs, UnreadPageTest,
                         ::testing::Values(UnreadCase{CMarindoDlg::kTabBasic, 0x02},
                                           UnreadCase{CMarindoDlg::kTabServers, 0x03},
                                           UnreadCase{CMarindoDlg::kTabOther, 0x05},
                                           UnreadCase{CMarindoDlg::kTabOther, 0x0A},
                                           UnreadCase{CMarindoDlg::kTabBell, 0x04}),
                         [](const ::testing::TestParamInfo<UnreadCase>& p) {
                           return "Tab" + std::to_string(p.param.tab) + "Code" + std::to_string(p.param.silentOn);
                         });

// A search clears the pages but keeps the selected clock: what the page
// showed before is gone, and nothing is written until the clock is read again.
TEST_F(MainWindowTest, AfterASearchNothingIsWrittenUntilTheClockIsReadAgain) {
  AddClock(kClockA, "SER-A");
  CMarindoDlg& window = Open();
  SearchUnicast(kClockA);
  Tabs()->setCurrentIndex(CMarindoDlg::kTabBell);
  ClickItem(Root()->child(0));
  // ReadTab names the page last read from the clock, here the Bell page.
  EXPECT_EQ(window.ReadTab(), CMarindoDlg::kTabBell);
  // The same clock is found again and stays selected, but its pages are cleared.
  SearchUnicast(kClockA);
  ASSERT_EQ(window.SelectedClockIp(), kClockA);
  auto marks = Marks();
  ClickModify();
  EXPECT_EQ(SentSince(marks), Codes{});
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kSettingsNotRead});

  ClickItem(Root()->child(0));
  marks = Marks();
  notifier_.messages.clear();
  ClickModify();
  // Once the click has read the page again, Modify writes it.
  EXPECT_EQ(SentSince(marks), Codes{0x08});
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kModifySuccess});
}

// While a silent clock keeps the window waiting, the window goes on painting
// and running its timers, and a click meanwhile does nothing.
TEST_F(MainWindowTest, TheWindowKeepsPaintingAndHoldsInputOffWhileItWaits) {
  ScriptedClock& clock = AddClock(kClockA, "SER-A");
  Open();
  SearchUnicast(kClockA);
  Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
  clock.SetSilentOn(0x03);
  bool waiting = false;
  bool ranWhileWaiting = false;
  // Fires about 50 ms into the wait the click below starts on the silent clock, recording whether
  // the loop ran then and sending a tab click during the wait.
  QTimer::singleShot(50, window_.get(), [&] {
    ranWhileWaiting = waiting;
    QTabBar* bar = Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(CMarindoDlg::kTabBell).center());
  });
  // waiting is true only across the click, so ranWhileWaiting shows the timer ran inside it.
  waiting = true;
  ClickItem(Root()->child(0));
  waiting = false;
  EXPECT_TRUE(ranWhileWaiting);
  EXPECT_EQ(Tabs()->currentIndex(), CMarindoDlg::kTabServers) << "the tab click came while the window waited";
  // A further wait lets any held input be delivered, and the tab must still be unchanged.
  QTest::qWait(50);
  EXPECT_EQ(Tabs()->currentIndex(), CMarindoDlg::kTabServers) << "the tab click was kept for later";
}

// A message box that something pending brings up while the window waits
// takes the operator's click like any other: input is held off the waiting
// window only.
TEST_F(MainWindowTest, AMessageThatComesUpWhileTheWindowWaitsCanBeClosed) {
  ScriptedClock& clock = AddClock(kClockA, "SER-A");
  Open();
  SearchUnicast(kClockA);
  Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
  clock.SetSilentOn(0x03);
  // Parented to the window and application-modal, like a message the window itself would raise.
  QMessageBox box(QMessageBox::Information, "marindo", "came up while waiting", QMessageBox::Ok, window_.get());
  box.setWindowModality(Qt::ApplicationModal);
  // Opened at 30 ms and clicked at 90 ms, both inside the wait the click below starts on the
  // silent clock.
  QTimer::singleShot(30, window_.get(), [&box] { box.open(); });
  QTimer::singleShot(90, window_.get(), [&box] { QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton); });
  ClickItem(Root()->child(0));
  EXPECT_FALSE(box.isVisible()) << "the click on OK was dropped";
  EXPECT_EQ(box.result(), QMessageBox::Ok);
}

TEST_F(MainWindowTest, APortInUseIsReportedAndTheWindowStillOpens) {
  UdpSocket occupier;
  // Binding to port 0 lets the system pick a free port; LocalPort then reports it, and the window
  // is told to bind that same port.
  ASSERT_TRUE(occupier.Bind(0x7F000001, 0));
  LinkTimings timings = testing::LoopbackTimings(9);
  timings.localPort = occupier.LocalPort();
  // Built directly rather than through Open, since only construction is under test.
  CMarindoDlg window(PlatformServices{notifier_, adapters_, neighbours_, probe_}, settings_.Path(), timings);
  EXPECT_FALSE(window.Link().Bound());
  // The failed bind is reported once through the notifier, and the window is still built.
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kPortUnusable});
}

TEST_F(MainWindowTest, KeyboardMovesOfTheSelectionChooseNoClock) {
  AddClock(kClockA, "SER-A");
  AddClock(kClockB, "SER-B");
  CMarindoDlg& window = Open();
  SearchBroadcast();
  const auto marks = Marks();
  Tree()->setFocus();
  // From the root, two Down presses move the current item to the first and then the second clock.
  Tree()->setCurrentItem(Root());
  QTest::keyClick(Tree(), Qt::Key_Down);
  QTest::keyClick(Tree(), Qt::Key_Down);
  EXPECT_EQ(Tree()->currentItem(), Root()->child(1));
  // Moving the current item by keyboard neither selects a clock nor reads anything.
  EXPECT_EQ(window.SelectedClockIp(), std::nullopt);
  EXPECT_EQ(SentSince(marks), Codes{});
}

TEST_F(MainWindowTest, ClickOnEmptySpaceOrTheRootClearsTheSelection) {
  AddClock(kClockA, "SER-A");
  CMarindoDlg& window = Open();
  SearchUnicast(kClockA);
  Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
  // The points are taken once, before any clicks: one near the bottom of the viewport, below the
  // single item, and one at the root's centre.
  const std::vector<std::pair<const char*, QPoint>> places{
      {"empty space", QPoint(10, Tree()->viewport()->height() - 5)},
      {"root", Tree()->visualItemRect(Root()).center()},
  };
  for (const auto& [place, point] : places) {
    SCOPED_TRACE(place);
    ClickItem(Root()->child(0));
    ASSERT_EQ(window.SelectedClockIp(), kClockA);
    // A plain click rather than ClickItem, so nothing but the click itself changes the selection.
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(window.SelectedClockIp(), std::nullopt);
    const auto marks = Marks();
    Tabs()->setCurrentIndex(CMarindoDlg::kTabBell);
    // Going to another tab and back would read a page if a clock were still selected.
    Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
    EXPECT_EQ(SentSince(marks), Codes{});
  }
}

TEST_F(MainWindowTest, SelectionOutlivesASearchThatFindsTheClockAgainOnly) {
  AddClock(kClockA, "SER-A");
  AddClock(kClockB, "SER-B");
  CMarindoDlg& window = Open();
  SearchUnicast(kClockB);
  ClickItem(Root()->child(0));
  ASSERT_EQ(window.SelectedClockIp(), kClockB);

  SearchBroadcast();  // rebuilds the list; B is in it again
  EXPECT_EQ(window.SelectedClockIp(), kClockB);
  ASSERT_NE(window.SelectedRecord(), std::nullopt);
  // The record comes from the new list and still carries B's address.
  EXPECT_EQ(window.SelectedRecord()->ip, kClockB);

  SearchUnicast(kClockA);  // B is gone from the list
  EXPECT_EQ(window.SelectedClockIp(), std::nullopt);
  // Losing the clock drops its record too.
  EXPECT_EQ(window.SelectedRecord(), std::nullopt);
  const auto marks = Marks();
  Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
  EXPECT_EQ(SentSince(marks), Codes{});
}

// The page a tab change reads after a search belongs to the selected clock,
// and Modify writes it there: the tree must show that clock selected, not
// another one and not none.
TEST_F(MainWindowTest, TheClockASearchListsAgainStaysHighlightedAndTakesTheModify) {
  AddClock(kClockA, "SER-A");
  AddClock(kClockB, "SER-B");
  CMarindoDlg& window = Open();
  SearchBroadcast();
  // Found by the default label, since the tree's sort decides the items' order.
  ClickItem(ItemOf("127.0.0.3 (SER-B)"));
  ASSERT_EQ(window.SelectedClockIp(), kClockB);

  SearchBroadcast();
  QTreeWidgetItem* b = ItemOf("127.0.0.3 (SER-B)");
  ASSERT_NE(b, nullptr);
  // After the rebuild the new item for B is both current and the only selected item.
  EXPECT_EQ(Tree()->currentItem(), b);
  EXPECT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem*>{b});

  // Coming to this tab reads B's Bell page, which Modify then writes.
  Tabs()->setCurrentIndex(CMarindoDlg::kTabBell);
  ASSERT_EQ(window.ReadTab(), CMarindoDlg::kTabBell);
  const auto marks = Marks();
  ClickModify();
  EXPECT_EQ(SentTo(0, marks), Codes{}) << "A, which the tree does not show selected";
  // Only B receives the write, the same code the Bell page sent after a read in the earlier test.
  EXPECT_EQ(SentTo(1, marks), Codes{0x08});
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kModifySuccess});
}

// A search whose tree leaves the selected clock out ends its selection: no
// item is highlighted and nothing goes to that clock, not even once a later
// search lists it again.
TEST_F(MainWindowTest, TheClockASearchLeavesOutIsSelectedNoLonger) {
  // Two searches that drop B: one finds only A, the other empties the tree without any query.
  const std::vector<std::pair<const char*, std::function<void()>>> searches{
      {"unicast to another clock", [this] { SearchUnicast(kClockA); }},
      {"unicast to a blank address, which keeps the list",
       [this] {
         Child<QRadioButton>("unicastRadio")->click();
         Child<Ipv4Edit>("addressField")->ClearAddress();
         Child<QPushButton>("searchButton")->click();
       }},
  };
  AddClock(kClockA, "SER-A");
  AddClock(kClockB, "SER-B");
  CMarindoDlg& window = Open();
  // Both cases run on one window, each starting from a broadcast that lists both clocks.
  for (const auto& [search, leaveOut] : searches) {
    SCOPED_TRACE(search);
    SearchBroadcast();
    // The Bell tab is chosen first so the click reads a page Modify could write.
    Tabs()->setCurrentIndex(CMarindoDlg::kTabBell);
    ClickItem(ItemOf("127.0.0.3 (SER-B)"));
    ASSERT_EQ(window.SelectedClockIp(), kClockB);

    leaveOut();
    EXPECT_EQ(ItemOf("127.0.0.3 (SER-B)"), nullptr);
    EXPECT_EQ(window.SelectedClockIp(), std::nullopt);
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());

    // B is listed again but stays unselected.
    SearchBroadcast();
    EXPECT_EQ(window.SelectedClockIp(), std::nullopt);
    EXPECT_TRUE(Tree()->selectedItems().isEmpty());
    const auto marks = Marks();
    Tabs()->setCurrentIndex(CMarindoDlg::kTabServers);
    Tabs()->setCurrentIndex(CMarindoDlg::kTabBell);
    // Neither the tab changes nor Modify may reach any clock.
    ClickModify();
    EXPECT_EQ(SentSince(marks), Codes{});
  }
}

TEST_F(MainWindowTest, ModifyDisablesTheControlsWhileItRunsOnEveryTab) {
  // Logs each enable or disable of the watched widgets in the order the events arrive; returning
  // false lets every event through unchanged.
  struct EnabledLog : QObject {
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::EnabledChange) {
        // The cast holds because the filter is installed only on widgets.
        changes.emplace_back(watched->objectName(), static_cast<QWidget*>(watched)->isEnabled());
      }
      return false;
    }
    std::vector<std::pair<QString, bool>> changes;
  };
  CMarindoDlg& window = Open();
  // No clock is selected, yet on every tab Modify must disable the three controls and then enable
  // them again, in that order.
  for (int tab = 0; tab < CMarindoDlg::kTabCount; ++tab) {
    SCOPED_TRACE(tab);
    Tabs()->setCurrentIndex(tab);
    EnabledLog log;
    for (const char* name : {"modifyButton", "searchButton", "clockTree"})
      Child<QWidget>(name)->installEventFilter(&log);
    Child<QPushButton>("modifyButton")->click();
    EXPECT_EQ(log.changes, (std::vector<std::pair<QString, bool>>{{"modifyButton", false},
                                                                  {"searchButton", false},
                                                                  {"clockTree", false},
                                                                  {"modifyButton", true},
                                                                  {"searchButton", true},
                                                                  {"clockTree", true}}));
    // The filter is removed before the log goes out of scope at the end of the pass.
    for (const char* name : {"modifyButton", "searchButton", "clockTree"})
      Child<QWidget>(name)->removeEventFilter(&log);
  }
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, EnterAndEscapeCloseNeitherTheWindowNorAPage) {
  CMarindoDlg& window = Open();
  // All three keys go to the window, the page shown and the tree in turn.
  for (QWidget* target : {static_cast<QWidget*>(&window), Tabs()->currentWidget(), static_cast<QWidget*>(Tree())}) {
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(target, key);
  }
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.result(), 0);
}

TEST_F(MainWindowTest, AboutEntryOpensTheAboutBox) {
  CMarindoDlg& window = Open();
  QAction* about = nullptr;
  for (QAction* action : window.findChildren<QAction*>()) {
    // The text includes the "&A" mnemonic marker, so the match is on the raw action text.
    if (action->text() == "About Quellan(&A)...") about = action;
  }
  ASSERT_NE(about, nullptr);
  // The driver's step handles the About box while it is shown modally; the checks after trigger()
  // expect that step done.
  ModalDriver driver;
  driver.Then<CAboutDlg>([](CAboutDlg* box) {
    EXPECT_EQ(box->windowTitle(), "About");
    std::vector<QString> texts;
    for (const QLabel* label : box->findChildren<QLabel*>()) texts.push_back(label->text());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Quellan_V4_1.96"), texts.end());
    const auto buttons = box->findChildren<QPushButton*>();
    // The single button's click closes the box.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), QString::fromUtf8("确定"));
    buttons.front()->click();
  });
  about->trigger();
  // One step done and no timeout means the box appeared and the step closed it.
  EXPECT_EQ(driver.StepsDone(), 1u);
  EXPECT_FALSE(driver.TimedOut());
  EXPECT_TRUE(window.isVisible());
}

// Renaming: the tree's label editor, ended in each of the operator's ways.
class RenameTest : public MainWindowTest {
 protected:
  // Adds A, searches for it and clicks it; the click selects A, and the current item is set so
  // RenameStart edits that item.
  ClockRecord SearchAndSelect() {
    AddClock(kClockA, "SER-A");
    Open();
    SearchUnicast(kClockA);
    ClickItem(Root()->child(0));
    Tree()->setCurrentItem(Root()->child(0));
    // The click above must have selected a clock, or this optional is empty.
    return *window_->SelectedRecord();
  }

  QLineEdit* StartEditing() {
    window_->RenameStart();
    // The editor opens with focus, so the focus widget is the editor.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    EXPECT_NE(editor, nullptr);
    return editor;
  }

  // Enter closes the editor from the event loop, not at once.
  void WaitUntilEditingEnds() {
    // Polls for up to a second until no editor is open on the current item.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Editing(); }, 1000));
  }

  std::string StoredName() {
    // A fresh ClockNames reads the settings file, so this sees what the window stored, keyed by
    // the selected record.
    ClockNames names(settings_.Path(), CodePage::Cp1252);
    const std::optional<ClockRecord> selected = window_->SelectedRecord();
    return names.Lookup(selected ? &*selected : nullptr);
  }
};

TEST_F(RenameTest, TheEditorsTextIsStoredHoweverEditingEnds) {
  // Three ways to end the edit; focus loss moves focus to the Search button without clicking it.
  const std::vector<std::pair<const char*, std::function<void(QLineEdit*)>>> endings{
      {"Enter", [](QLineEdit* editor) { QTest::keyClick(editor, Qt::Key_Return); }},
      {"Escape", [](QLineEdit* editor) { QTest::keyClick(editor, Qt::Key_Escape); }},
      {"focus loss", [this](QLineEdit*) { Child<QPushButton>("searchButton")->setFocus(); }},
  };
  SearchAndSelect();
  for (const auto& [ending, end] : endings) {
    SCOPED_TRACE(ending);
    QLineEdit* editor = StartEditing();
    ASSERT_NE(editor, nullptr);
    // The editor accepts at most 64 characters.
    EXPECT_EQ(editor->maxLength(), 64);
    const QString name = QString::fromLatin1("Hall clock by ") + QString::fromLatin1(ending);
    // Selecting all makes the typed text replace the label left by the previous pass.
    editor->selectAll();
    QTest::keyClicks(editor, name);
    end(editor);
    WaitUntilEditingEnds();
    // The tree, the selected record and the stored name must all carry the typed text.
    EXPECT_EQ(Root()->child(0)->text(0), name);
    EXPECT_EQ(window_->SelectedRecord()->label, name.toStdString());
    EXPECT_EQ(StoredName(), name.toStdString());
    EXPECT_TRUE(window_->isVisible());
  }
}

TEST_F(RenameTest, EmptyTextDeletesTheNameAndShowsTheDefaultLabel) {
  SearchAndSelect();
  QLineEdit* editor = StartEditing();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Hall clock");
  QTest::keyClick(editor, Qt::Key_Return);
  WaitUntilEditingEnds();
  ASSERT_EQ(StoredName(), "Hall clock");

  editor = StartEditing();
  ASSERT_NE(editor, nullptr);
  // Committing an empty name deletes the stored one.
  editor->clear();
  QTest::keyClick(editor, Qt::Key_Return);
  WaitUntilEditingEnds();
  EXPECT_EQ(Root()->child(0)->text(0), "127.0.0.2 (SER-A)");
  EXPECT_EQ(StoredName(), "");
  EXPECT_EQ(window_->SelectedRecord()->label, "127.0.0.2 (SER-A)");
}

TEST_F(RenameTest, StoredNameIsTheLabelAfterTheNextSearch) {
  SearchAndSelect();
  QLineEdit* editor = StartEditing();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Hall clock");
  QTest::keyClick(editor, Qt::Key_Return);
  WaitUntilEditingEnds();
  // A fresh broadcast builds the label from the stored name.
  SearchBroadcast();
  EXPECT_EQ(ChildLabels(), (std::vector<QString>{"Hall clock"}));
}

// A search ends an open edit too: by the focus moving to the Search button,
// or by the tree dropping its items. Either way the typed name counts.
TEST_F(RenameTest, ASearchEndingTheEditKeepsTheTypedName) {
  SearchAndSelect();
  QLineEdit* editor = StartEditing();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Hall clock");
  // The mouse click moves focus to the button, which ends the edit before the search runs.
  QTest::mouseClick(Child<QPushButton>("searchButton"), Qt::LeftButton);
  EXPECT_EQ(StoredName(), "Hall clock");
  EXPECT_EQ(ChildLabels(), (std::vector<QString>{"Hall clock"}));

  ClickItem(Root()->child(0));
  Tree()->setCurrentItem(Root()->child(0));
  editor = StartEditing();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Lobby clock");
  // Called directly, so focus stays in the editor and only the tree's rebuild ends the edit.
  window_->Search();  // the editor is still open
  EXPECT_FALSE(Editing());
  EXPECT_EQ(StoredName(), "Lobby clock");
  EXPECT_EQ(ChildLabels(), (std::vector<QString>{"Lobby clock"}));
}

TEST_F(RenameTest, EditingTheItemOfAnotherClockNamesNoClock) {
  AddClock(kClockB, "SER-B");
  SearchAndSelect();
  SearchBroadcast();
  ClickItem(ItemOf("127.0.0.2 (SER-A)"));
  // The keyboard moves the current item to B; A stays the selected clock.
  Tree()->setCurrentItem(ItemOf("127.0.0.3 (SER-B)"));
  QLineEdit* editor = StartEditing();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Wrong clock");
  // The edit is on B's item while A is the selected clock, so neither label changes and A gets no
  // name.
  QTest::keyClick(editor, Qt::Key_Return);
  WaitUntilEditingEnds();
  EXPECT_EQ(ChildLabels(), (std::vector<QString>{"127.0.0.2 (SER-A)", "127.0.0.3 (SER-B)"}));
  EXPECT_EQ(StoredName(), "");
}

TEST_F(RenameTest, ContextMenuOffersRenameExceptOnTheRoot) {
  SearchAndSelect();
  // Sends a mouse context-menu event at the item's centre to the viewport, as a right click would.
  auto openMenuAt = [this](const QTreeWidgetItem* item) {
    const QPoint point = Tree()->visualItemRect(item).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, Tree()->viewport()->mapToGlobal(point));
    QApplication::sendEvent(Tree()->viewport(), &event);
  };

  // With the root current, no menu may open.
  Tree()->setCurrentItem(Root());
  {
    ModalDriver none(2000ms);  // closes a menu that should not have opened
    openMenuAt(Root());
    EXPECT_FALSE(none.TimedOut());
  }

  Tree()->setCurrentItem(Root()->child(0));
  ModalDriver driver;
  std::vector<QString> entries;
  driver.Then<QMenu>([&entries](QMenu* menu) {
    for (const QAction* action : menu->actions()) entries.push_back(action->text());
    // Down then Return picks the first and only entry.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  openMenuAt(Root()->child(0));
  EXPECT_EQ(entries, (std::vector<QString>{"rename"}));
  // Choosing the entry opens the label editor on the item.
  EXPECT_TRUE(Editing());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "From the menu");
  QTest::keyClick(editor, Qt::Key_Return);
  WaitUntilEditingEnds();
  EXPECT_EQ(StoredName(), "From the menu");
}

TEST_F(RenameTest, RightClickLeavesTheSelectionWhereItWas) {
  AddClock(kClockB, "SER-B");
  SearchAndSelect();
  SearchBroadcast();
  QTreeWidgetItem* a = ItemOf("127.0.0.2 (SER-A)");
  QTreeWidgetItem* b = ItemOf("127.0.0.3 (SER-B)");
  // A is selected by a first click before the right click.
  ClickItem(a);
  const auto marks = Marks();
  // Press and release are sent separately, with no context-menu event, so only the mouse handling
  // is checked.
  QTest::mousePress(Tree()->viewport(), Qt::RightButton, {}, Tree()->visualItemRect(b).center());
  QTest::mouseRelease(Tree()->viewport(), Qt::RightButton, {}, Tree()->visualItemRect(b).center());
  EXPECT_EQ(Tree()->currentItem(), a);
  EXPECT_EQ(window_->SelectedClockIp(), kClockA);
  EXPECT_EQ(SentSince(marks), Codes{});
}

// The site view works through the main window's link: while it runs, the
// main window sends nothing; its refresh fills the main window's list; a
// clock picked there is selected and read here as a click would.
TEST_F(MainWindowTest, TheSiteViewSharesTheLinkAndPicksClocksHere) {
  AddClock(kClockA, "SER-A");
  AddClock(kClockB, "SER-B");
  Open();
  QAction* open = nullptr;
  for (QAction* action : window_->findChildren<QAction*>()) {
    // Matched on the exact text, which ends in a single ellipsis character.
    if (action->text() == QStringLiteral("Site view…")) open = action;
  }
  ASSERT_NE(open, nullptr);
  open->trigger();
  SiteView* site = window_->SiteViewWindow();
  ASSERT_NE(site, nullptr);
  EXPECT_TRUE(site->isVisible());

  // A refresh runs on the shared link; while it does, the main window's Search button and tabs are
  // disabled.
  site->Refresh();
  EXPECT_TRUE(site->Busy());
  EXPECT_FALSE(Child<QPushButton>("searchButton")->isEnabled());
  EXPECT_FALSE(Tabs()->isEnabled());
  // Polls for up to 20 seconds until the refresh ends.
  QTRY_VERIFY_WITH_TIMEOUT(!site->Busy(), 20000);
  EXPECT_TRUE(Child<QPushButton>("searchButton")->isEnabled());
  EXPECT_TRUE(Tabs()->isEnabled());
  EXPECT_EQ(site->Model().ClockCount(), 2u);
  // The refresh fills the main window's tree with both clocks.
  EXPECT_EQ(ChildLabels().size(), 2u);

  const auto marks = Marks();
  // Picking B as the site view would: B becomes current, its address is in the item's user data,
  // and a basic query goes out as on a click.
  EXPECT_TRUE(window_->SelectClock(kClockB));
  EXPECT_EQ(window_->SelectedClockIp(), kClockB);
  EXPECT_EQ(Tree()->currentItem()->data(0, Qt::UserRole).value<std::uint32_t>(), kClockB);
  const Codes sent = SentSince(marks);
  EXPECT_NE(std::find(sent.begin(), sent.end(), code::kQueryBasic), sent.end());
  // C was never added, so the tree has no item for it and SelectClock fails.
  EXPECT_FALSE(window_->SelectClock(kClockC));
}

}  // namespace
}  // namespace marindo
