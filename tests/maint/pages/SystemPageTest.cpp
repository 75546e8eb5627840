// The "System  Info" page: addresses, uptime, the firmware chooser and the
// whole upgrade, with the clock link on loopback and TFTP in memory.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

#include "maint/System.h"
#include "maint/pages/MaintPagesTestSupport.h"
#include "widgets/Ipv4Edit.h"

namespace marindo {
namespace {

using namespace marindo::testing;

// Tests the System page end to end. A LoopbackListener receives the announcements sent to the
// clock port. A LoopbackLink holds the clock records that AddClock lists and that the page reads.
// MemoryTftp serves firmware bytes from its map and records every packet the page sends. Each test
// lists and selects clocks through the fixture, fills the path field and calls the page's slots
// directly, then reads the outcome from named child widgets, the notifier's messages, the
// listener's datagrams and the TFTP packet log.
constexpr std::uint32_t kOther = 0x7F000002;  // 127.0.0.2
const Bytes kAnnouncement{0x51, 0x4B, 0x80, 0x02, 0x0C, 0x01, 0xE5, 0x54};
const char* const kFailed = "Upgrade failed\xEF\xBC\x81";

// Fills size bytes with i*13+5 kept to its low eight bits: byte 0 is 5, byte 1 is 18 and byte 20
// is 265 mod 256 = 9.
Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return bytes;
}

// What the page showed when a packet left.
struct Shown {
  std::string block;
  // Value and maximum are sampled together, so a test can tell a bar that restarted from one that
  // is full.
  int barValue = 0;
  int barMaximum = 0;
  std::string counter;
};

class SystemPageTest : public ::testing::Test {
 protected:
  // Member declaration order matters here. listener_ must be built before link_ takes its port.
  // link_, selection_, notifier_, choosers_ and tftp_ must be built before page_ receives them.
  // The records pointer can only be set in the body, once link_ exists.
  SystemPageTest()
      : link_(listener_.Port()),
        page_(link_.Link(), selection_, notifier_, nullptr, choosers_, Timings(), CodePage::Cp936, tftp_) {
    selection_.records = &link_.Link();
  }

  // The 2560-byte image is exactly five 512-byte blocks, so TFTP ends with an empty sixth block.
  // The 1000-byte image splits into blocks of 512 and 488.
  void SetUp() override {
    tftp_.firmware["/fw/image.tar"] = Pattern(2560);
    tftp_.firmware["/fw/image.bin"] = Pattern(1000);
  }

  // A one-microsecond wait keeps the silent-server tests quick, since they send the write request
  // ten times.
  static TftpTimings Timings() {
    TftpTimings timings;
    timings.wait = std::chrono::microseconds(1);
    return timings;
  }

  void AddClock(std::uint32_t ip, bool newPlatform, std::array<std::uint8_t, 6> mac = {}) {
    ClockRecord record;
    record.ip = ip;
    record.newPlatform = newPlatform;
    record.mac = mac;
    ListClock(link_.Link(), record);
  }
  // StartUpgrade and ChooseFirmware do nothing until a clock is selected.
  void SelectClock(bool newPlatform) {
    AddClock(kLoopback, newPlatform);
    selection_.selected = kLoopback;
  }

  // A missing child records a failure naming the control, and null is still returned to the
  // caller.
  template <typename T>
  T* Control(const char* name) {
    T* control = page_.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // A line edit of that name is read first; otherwise the label of that name is read.
  QString Text(const char* name) {
    if (auto* edit = page_.findChild<QLineEdit*>(name)) return edit->text();
    return Control<QLabel>(name)->text();
  }
  void SetPath(const QString& path) { Control<QLineEdit>("path")->setText(path); }

  // The page as it stood each time a data packet left: the notification
  // for the block before it had just been shown.
  void RecordProgressAtEachDataPacket() {
    // In TFTP, opcode 3 (DATA) sits in byte 1 after a zero byte, and a data packet has at least
    // the 4-byte header. Requests, acknowledgements and short packets are skipped, so there is one
    // entry per data block sent.
    tftp_.onSend = [this](const Bytes& packet) {
      if (packet.size() < 4 || packet[1] != 3) return;
      auto* bar = Control<QProgressBar>("progress");
      shown_.push_back({Text("block").toStdString(), bar->value(), bar->maximum(), Text("counter").toStdString()});
    };
  }

  // Every datagram the listener received must equal kAnnouncement; the return value is how many
  // arrived.
  std::size_t AnnouncementsReceived() {
    std::size_t count = 0;
    for (const Bytes& datagram : listener_.Received()) {
      EXPECT_EQ(datagram, kAnnouncement);
      ++count;
    }
    return count;
  }

  LoopbackListener listener_;
  RecordSelection selection_;
  LoopbackLink link_;
  RecordingNotifier notifier_;
  AnsweringChoosers choosers_;
  MemoryTftp tftp_;
  System page_;
  // Filled by the onSend hook, one entry per data packet.
  std::vector<Shown> shown_;
};

TEST_F(SystemPageTest, ControlsOfTheTemplate) {
  page_.show();
  for (const char* name : {"path", "mac"}) EXPECT_TRUE(Control<QLineEdit>(name)->isVisible()) << name;
  EXPECT_TRUE(Control<Ipv4Edit>("upgradeAddress")->isVisible());
  EXPECT_EQ(Control<QPushButton>("choose")->text(), "....");
  EXPECT_EQ(Control<QGroupBox>("updateGroup")->title(), "Update");
  EXPECT_TRUE(Text("counter").isEmpty());
  EXPECT_TRUE(Text("block").isEmpty());
  EXPECT_EQ(Control<QProgressBar>("progress")->value(), 0);
  // Kept but never shown.
  for (const char* name : {"update", "uptime", "secretKeySetting", "newKey", "confirmKey"}) {
    EXPECT_FALSE(page_.findChild<QWidget*>(name)->isVisible()) << name;
  }
  EXPECT_EQ(Control<QLineEdit>("newKey")->echoMode(), QLineEdit::Password);
}

TEST_F(SystemPageTest, ShowAddressesKeepsThePreviousClockForAnUnknownAddress) {
  AddClock(kLoopback, true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
  page_.ShowAddresses(kLoopback);
  EXPECT_EQ(Control<Ipv4Edit>("upgradeAddress")->Address(), kLoopback);
  EXPECT_EQ(Text("mac"), "00-1A-2B-3C-4D-5E");

  // An address never listed, and zero, both leave the last clock's address and MAC on show.
  for (std::uint32_t unknown : {kOther, 0u}) {
    page_.ShowAddresses(unknown);
    EXPECT_EQ(Control<Ipv4Edit>("upgradeAddress")->Address(), kLoopback);
    EXPECT_EQ(Text("mac"), "00-1A-2B-3C-4D-5E");
  }
}

TEST_F(SystemPageTest, ShowUptimeFallsBackToTheTextLead) {
  struct Case {
    std::uint16_t uptimeDays;
    std::uint8_t textLead;
    const char* shown;
  };
  // A nonzero uptimeDays wins. When it is zero, textLead is shown, and with both at zero the text
  // is 0.
  const Case cases[] = {{300, 12, "300"}, {0, 12, "12"}, {0, 0, "0"}, {65535, 0, "65535"}};
  AddClock(kLoopback, true);
  for (const Case& c : cases) {
    link_.Link().UpdateRecord(kLoopback, [&](ClockRecord& record) {
      record.uptimeDays = c.uptimeDays;
      record.textLead = c.textLead;
    });
    page_.ShowUptime(kLoopback);
    EXPECT_EQ(Text("uptime"), c.shown);
  }
  // kOther has no record, so the text from the last case stays.
  page_.ShowUptime(kOther);
  EXPECT_EQ(Text("uptime"), "65535");
}

TEST_F(SystemPageTest, ChooserOffersTheModelsTypesAndChecksTheChoice) {
  page_.ChooseFirmware();  // no clock selected: no chooser
  EXPECT_TRUE(choosers_.filters.empty());

  SelectClock(true);
  SetPath("/fw/old.tar");
  choosers_.answer = "";  // cancelled
  page_.ChooseFirmware();
  // The filter follows newPlatform: tar for new-platform clocks, bin and hex for the others.
  EXPECT_EQ(choosers_.filters, std::vector<QString>{"*.tar (*.tar)"});
  EXPECT_EQ(Text("path"), "/fw/old.tar");

  choosers_.answer = "/fw/image.bin";
  // A .bin choice for a new-platform clock is refused: the path stays and one message is shown.
  page_.ChooseFirmware();
  EXPECT_EQ(Text("path"), "/fw/old.tar");
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{"Only type of .tar firmware files is supported"});

  choosers_.answer = "/fw/new.tar.gz";
  // A name ending in .tar.gz is taken as is and adds no message.
  page_.ChooseFirmware();
  EXPECT_EQ(Text("path"), "/fw/new.tar.gz");
  EXPECT_EQ(notifier_.messages.size(), 1u);

  // After switching the clock to the old platform, the button opens the chooser with the bin/hex
  // filter.
  link_.Link().UpdateRecord(kLoopback, [](ClockRecord& record) { record.newPlatform = false; });
  choosers_.answer = "";
  Control<QPushButton>("choose")->click();
  EXPECT_EQ(choosers_.filters.back(), "*.bin (*.bin);;*.hex (*.hex)");
}

TEST_F(SystemPageTest, RefusedPathSendsNothing) {
  struct Case {
    bool newPlatform;
    const char* path;
    const char* message;
  };
  // The extension check is case-sensitive, so IMAGE.BIN is refused for an old-platform clock. An
  // empty path gets the new-platform message.
  const Case cases[] = {
      {true, "C:\\fw\\image.bin", "Only type of .tar firmware files is supported"},
      {false, "C:\\fw\\image.tar", "Only type of .bin/.hex firmware files are supported"},
      {false, "C:\\fw\\IMAGE.BIN", "Only type of .bin/.hex firmware files are supported"},
      {true, "", "Only type of .tar firmware files is supported"},
  };
  AddClock(kLoopback, false);
  selection_.selected = kLoopback;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    link_.Link().UpdateRecord(kLoopback, [&](ClockRecord& record) { record.newPlatform = c.newPlatform; });
    notifier_.messages.clear();
    SetPath(c.path);
    page_.StartUpgrade();
    EXPECT_EQ(notifier_.messages, std::vector<std::string>{c.message});
  }
  // Every refusal comes before any announcement is sent or any socket is opened.
  EXPECT_EQ(AnnouncementsReceived(), 0u);
  EXPECT_EQ(tftp_.socketsOpened, 0);
}

TEST_F(SystemPageTest, NoClockSelectedDoesNothing) {
  SetPath("/fw/image.tar");
  page_.StartUpgrade();
  // Without a selection even a valid path gives no message.
  EXPECT_TRUE(notifier_.messages.empty());
  EXPECT_EQ(AnnouncementsReceived(), 0u);
  EXPECT_EQ(tftp_.socketsOpened, 0);
}

TEST_F(SystemPageTest, UpgradeOf2560BytesShowsEveryBlockAndCountsTheRun) {
  SelectClock(true);
  SetPath("/fw/image.tar");
  RecordProgressAtEachDataPacket();
  page_.StartUpgrade();

  // The silent clock port heard the announcement three times; the upload went on.
  EXPECT_EQ(AnnouncementsReceived(), 3u);
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{"Upgrade success"});
  ASSERT_EQ(shown_.size(), 6u);  // data blocks 1 to 6, the last one empty
  // The first sample is taken before any block was reported, so the label is still empty.
  EXPECT_EQ(shown_[0].block, "");
  // Each value is the percent of the file sent after block k, with two decimals: block 3 carries
  // 1536 of 2560 bytes, which is 60.00.
  const char* percents[] = {"20.00", "40.00", "60.00", "80.00", "100.00"};
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(k);
    const Shown& s = shown_[static_cast<std::size_t>(k)];
    EXPECT_EQ(s.block, "Block# " + std::to_string(k) + " , Size#" + std::to_string(k * 512) + " bytes ( " +
                           percents[k - 1] + " % )");
    EXPECT_EQ(s.barValue, k);
    EXPECT_EQ(s.barMaximum, 5);
    // The counter stays empty until the upload finishes.
    EXPECT_EQ(s.counter, "");
  }
  // The final empty block is reported as 100 with no decimals, and the counter shows the run's
  // total.
  EXPECT_EQ(Text("block"), "Block# 6 , Size#2560 bytes ( 100 % )");
  EXPECT_EQ(Text("counter"), "Total Update: 1");

  // A second clock in the same run: the counter goes on, the bar starts again.
  AddClock(kOther, false);
  selection_.selected = kOther;
  // MemoryTftp now answers from the second clock's address.
  tftp_.clockIp = kOther;
  SetPath("/fw/image.bin");
  shown_.clear();
  page_.StartUpgrade();
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Upgrade success", "Upgrade success"}));
  ASSERT_EQ(shown_.size(), 2u);
  EXPECT_EQ(shown_[0].barValue, 1);  // the old range's start: the bar is empty
  // 512 of 1000 bytes gives 51.20.
  EXPECT_EQ(shown_[1].block, "Block# 1 , Size#512 bytes ( 51.20 % )");
  EXPECT_EQ(Text("block"), "Block# 2 , Size#1000 bytes ( 100 % )");
  EXPECT_EQ(Text("counter"), "Total Update: 2");
  // UpgradeCount keeps counting across clocks in one run.
  EXPECT_EQ(page_.UpgradeCount(), 2u);
}

// A failed upgrade after a successful one shows none of the old progress.
TEST_F(SystemPageTest, ANewUpgradeStartsWithoutTheLastOnesProgress) {
  SelectClock(true);
  SetPath("/fw/image.tar");
  page_.StartUpgrade();
  ASSERT_EQ(Text("block"), "Block# 6 , Size#2560 bytes ( 100 % )");
  tftp_.silent = true;
  page_.StartUpgrade();
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Upgrade success", kFailed}));
  // Starting the second run clears the label and resets the bar, and the failure leaves them that
  // way. The counter keeps the earlier success.
  EXPECT_EQ(Text("block"), "");
  auto* bar = Control<QProgressBar>("progress");
  EXPECT_EQ(bar->value(), bar->minimum());
  EXPECT_EQ(Text("counter"), "Total Update: 1");
}

TEST_F(SystemPageTest, SilentTftpFailsAndKeepsTheCounter) {
  SelectClock(true);
  SetPath("/fw/image.tar");
  tftp_.silent = true;
  page_.StartUpgrade();
  EXPECT_EQ(AnnouncementsReceived(), 3u);
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kFailed});
  EXPECT_EQ(tftp_.sent.size(), 10u);  // the write request, ten times
  // With no success yet, the counter is empty and UpgradeCount stays zero.
  EXPECT_EQ(Text("counter"), "");
  EXPECT_EQ(page_.UpgradeCount(), 0u);
}

// The clock reads the file name in its code page: two bytes a character in CP936.
TEST_F(SystemPageTest, FileNameGoesToTheClockInItsCodePage) {
  SelectClock(true);
  tftp_.firmware["/fw/固件.tar"] = Pattern(100);
  SetPath(QString::fromUtf8("/fw/固件.tar"));
  page_.StartUpgrade();
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{"Upgrade success"});
  ASSERT_FALSE(tftp_.sent.empty());
  // The write request begins with a two-byte opcode, so the name starts at byte 2. Only the file
  // name is sent, without the /fw/ directory: two CP936 characters of two bytes each plus .tar
  // make 8 bytes.
  const Bytes& request = tftp_.sent.front().bytes;
  const std::string name = ToCodePage("固件.tar", CodePage::Cp936);
  ASSERT_EQ(name.size(), 8u);
  EXPECT_EQ(std::string(request.begin() + 2, request.begin() + 2 + static_cast<std::ptrdiff_t>(name.size())), name);
}

TEST_F(SystemPageTest, UnreadableFileFails) {
  SelectClock(true);
  SetPath("/fw/missing.tar");
  // The path is not in the MemoryTftp map, so the upgrade fails before any TFTP packet is sent.
  page_.StartUpgrade();
  EXPECT_EQ(notifier_.messages, std::vector<std::string>{kFailed});
  EXPECT_TRUE(tftp_.sent.empty());
}

TEST_F(SystemPageTest, HugeFileKeepsTheBarInRange) {
  // 2^40 blocks of 512 bytes is far beyond the int range of a QProgressBar, so the page has to
  // scale. The last block fills the bar, and block 2^39 lands within one of its middle.
  const std::uint64_t length = (1ull << 40) * 512;
  page_.Block(1ull << 40, length);
  auto* bar = Control<QProgressBar>("progress");
  EXPECT_GT(bar->maximum(), 1);
  EXPECT_EQ(bar->value(), bar->maximum());
  page_.Block(1ull << 39, length);
  EXPECT_NEAR(bar->value(), bar->maximum() / 2, 1);
}

// An ignored key would travel on to the main window and press Modify or close it.
TEST_F(SystemPageTest, EnterAndEscapeStopAtThePage) {
  // The page must accept Return, Enter and Escape, while an ordinary letter stays unaccepted.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_A}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&page_, &event);
    EXPECT_EQ(event.isAccepted(), key != Qt::Key_A) << key;
  }
}

}  // namespace
}  // namespace marindo
