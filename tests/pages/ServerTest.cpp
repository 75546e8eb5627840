// The NTP servers page: what it shows of a clock, how the operator switches
// between addresses and names, and the modify frame it builds, byte for byte.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <cstring>
#include <string>
#include <vector>

#include "pages/Server.h"
#include "platform/CodePage.h"
#include "widgets/Ipv4Edit.h"

namespace marindo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps every message in the order posted, so a test can require exactly one message or none at
// all.
class RecordingNotifier : public Notifier {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// A selection backed by one raw pointer: nullptr means no clock is chosen and both accessors then
// give nullopt. The record pointed to must outlive every read the page makes through it.
class OneClockSelection : public ClockSelection {
 public:
  std::optional<std::uint32_t> SelectedClockIp() const override {
    return record ? std::optional<std::uint32_t>(record->ip) : std::nullopt;
  }
  std::optional<ClockRecord> SelectedRecord() const override {
    if (record == nullptr) return std::nullopt;
    return *record;
  }
  ClockRecord* record = nullptr;
};

// The whole field is zeroed before the copy and at most N bytes are copied, so a string of exactly
// N bytes leaves no terminator and a longer one is cut; with N = 30, thirty 'x' fill the field
// completely.
template <std::size_t N>
void Put(std::array<char, N>& field, std::string_view bytes) {
  field.fill('\0');
  std::memcpy(field.data(), bytes.data(), std::min(bytes.size(), N));
}

// Mode 0 is the address form, as the address-form test shows with "Time Server IP" checked. The
// tests pass five addresses, one per page row.
ClockRecord AddressClock(const std::vector<std::string>& addresses) {
  ClockRecord r;
  r.ip = 0x0A000064;
  r.ntpMode = 0;
  for (std::size_t i = 0; i < addresses.size(); ++i) Put(r.ntpServers[i].address, addresses[i]);
  return r;
}

// Starts from a clock that already holds addresses and switches it to mode 1, so the name-form
// test can show those addresses are left out of the page.
ClockRecord NameClock(std::string_view first, std::string_view second) {
  ClockRecord r = AddressClock({"10.0.0.1", "10.0.0.2", "0.0.0.0", "0.0.0.0", "0.0.0.0"});
  r.ntpMode = 1;
  Put(r.ntpServers[0].name, first);
  Put(r.ntpServers[1].name, second);
  return r;
}

// A refused frame becomes an empty vector, so comparing it with the expected bytes fails with a
// readable difference instead of reading an empty optional.
Bytes BytesOf(const std::optional<ClockFrame>& frame) {
  if (!frame) return {};
  const auto bytes = frame->Bytes();
  return Bytes(bytes.begin(), bytes.end());
}

// Reads two hex digits at a time and skips spaces between pairs, so an expected frame can be
// written in groups; "0A00 01" gives {0x0A, 0x00, 0x01}, and a lone digit at the end is ignored.
Bytes Hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Offsets count from the first payload byte, after the frame header, so Slice(frame, 2, 30) is the
// first name field. Nothing checks the bounds; callers assert the frame size first.
Bytes Slice(const Bytes& frame, std::size_t payloadFrom, std::size_t count) {
  const std::size_t from = ClockFrame::kHeaderSize + payloadFrom;
  return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from),
               frame.begin() + static_cast<std::ptrdiff_t>(from + count));
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Each test builds its own page and reaches controls only by object name, so the tests rest on the
// names the page gives its widgets rather than on its members.
class ServerTest : public ::testing::Test {
 protected:
  // The page gets no parent and is shown at once; the CP936 fixture passes its own code page
  // through this constructor.
  explicit ServerTest(CodePage cp = CodePage::Cp1252) : page_(selection_, notifier_, nullptr, cp) { page_.show(); }

  // A missing control is reported with its name and a null pointer is still returned.
  template <class T>
  T* Control(const char* name) {
    T* control = page_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QRadioButton* TimeServerIp() { return Control<QRadioButton>("timeServerIp"); }
  QRadioButton* Domain() { return Control<QRadioButton>("domain"); }
  // Rows are zero-based: 0 to 4 for addresses and ports, 0 and 1 for names.
  Ipv4Edit* Address(std::size_t row) { return Control<Ipv4Edit>(kAddressNames[row]); }
  QLineEdit* Port(std::size_t row) { return Control<QLineEdit>(kPortNames[row]); }
  QLineEdit* Name(std::size_t row) { return Control<QLineEdit>(kNameNames[row]); }

  // The operator types each octet of the address into its own field.
  void TypeAddress(std::size_t row, const std::vector<const char*>& octets) {
    // Octets are clicked into the fields left to right; an empty string types nothing and leaves
    // that octet as it was, which lets a test complete a row it filled only in part.
    for (std::size_t i = 0; i < octets.size(); ++i)
      QTest::keyClicks(Address(row)->Octet(static_cast<int>(i)), octets[i]);
  }

  // The page can reach the clock only through the selection from here on, so the record must live
  // until the test ends.
  void Select(ClockRecord& record) { selection_.record = &record; }

  static constexpr const char* kAddressNames[] = {"address1", "address2", "address3", "address4", "address5"};
  static constexpr const char* kPortNames[] = {"port1", "port2", "port3", "port4", "port5"};
  static constexpr const char* kNameNames[] = {"name1", "name2"};

  RecordingNotifier notifier_;
  OneClockSelection selection_;
  // Declared after the notifier and the selection because members are built in declaration order,
  // and the page is given both in its constructor.
  Server page_;
};

// Runs the name tests with CP936, where one character may take two bytes, so a 30-character name
// can need 60 bytes.
class ServerCp936Test : public ServerTest {
 protected:
  ServerCp936Test() : ServerTest(CodePage::Cp936) {}
};

// Both forms start unchecked and not auto-exclusive, so switching between them is the page's own
// work; address rows start enabled and blank while ports and names start disabled.
TEST_F(ServerTest, ControlsStartAsTheTemplateHasThem) {
  EXPECT_EQ(Control<QWidget>("serverGroup")->property("title").toString(), "NTP Server Setting ");
  EXPECT_EQ(Control<QLabel>("portHeading")->text(), "Port");
  EXPECT_EQ(TimeServerIp()->text(), "Time Server IP");
  EXPECT_EQ(Domain()->text(), "Domain");
  for (QRadioButton* form : {TimeServerIp(), Domain()}) {
    EXPECT_FALSE(form->isChecked());
    EXPECT_FALSE(form->autoExclusive());
  }
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_TRUE(Address(row)->isEnabled());
    EXPECT_TRUE(Address(row)->IsBlank());
    EXPECT_FALSE(Port(row)->isEnabled());
    EXPECT_TRUE(Port(row)->text().isEmpty());
  }
  for (std::size_t row = 0; row < 2; ++row) {
    EXPECT_FALSE(Name(row)->isEnabled());
    EXPECT_EQ(Name(row)->maxLength(), 30);
  }
}

TEST_F(ServerTest, ClockInAddressFormShowsItsAddressesAndPorts) {
  ClockRecord clock = AddressClock({"10.0.0.1", "10.0.0.2", "0.0.0.0", "0.0.0.0", "0.0.0.0"});
  page_.ShowServers(&clock);
  EXPECT_TRUE(TimeServerIp()->isChecked());
  EXPECT_FALSE(Domain()->isChecked());
  const std::uint32_t expected[] = {0x0A000001, 0x0A000002, 0, 0, 0};
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_EQ(Address(row)->Address(), expected[row]) << row;
    EXPECT_FALSE(Address(row)->IsBlank()) << "0.0.0.0 is shown, not left blank";
    EXPECT_TRUE(Address(row)->isEnabled());
    EXPECT_EQ(Port(row)->text(), "123");
  }
  EXPECT_FALSE(Name(0)->isEnabled());
  EXPECT_FALSE(Name(1)->isEnabled());
}

TEST_F(ServerTest, ClockInNameFormShowsItsNamesAndNoAddresses) {
  // Cleared first so that what the checks see comes from ShowServers alone.
  page_.ClearServers();
  // Thirty 'x' fill the second name field with no zero after them; the page must still show
  // exactly thirty characters.
  ClockRecord clock = NameClock("pool.ntp.org", std::string(30, 'x'));  // a full field has no terminator
  page_.ShowServers(&clock);
  EXPECT_TRUE(Domain()->isChecked());
  EXPECT_FALSE(TimeServerIp()->isChecked());
  EXPECT_EQ(Name(0)->text(), "pool.ntp.org");
  EXPECT_EQ(Name(1)->text(), QString(30, 'x'));
  EXPECT_TRUE(Name(0)->isEnabled());
  EXPECT_TRUE(Name(1)->isEnabled());
  // In name form all five address rows are blank and disabled though the record holds two
  // addresses; the ports still read 123.
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_TRUE(Address(row)->IsBlank());
    EXPECT_FALSE(Address(row)->isEnabled());
    EXPECT_EQ(Port(row)->text(), "123");
  }
}

TEST_F(ServerTest, NothingSelectedShowsNothing) {
  page_.ShowServers(nullptr);
  EXPECT_FALSE(TimeServerIp()->isChecked());
  EXPECT_FALSE(Domain()->isChecked());
  EXPECT_TRUE(Port(0)->text().isEmpty());
}

// Clearing returns every control to the state the first test checks, including re-enabling the
// address rows that name form disabled.
TEST_F(ServerTest, ClearEmptiesWhatAShowFilled) {
  ClockRecord clock = NameClock("a", "b");
  page_.ShowServers(&clock);
  page_.ClearServers();
  EXPECT_FALSE(TimeServerIp()->isChecked());
  EXPECT_FALSE(Domain()->isChecked());
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_TRUE(Address(row)->IsBlank());
    EXPECT_TRUE(Address(row)->isEnabled());
    EXPECT_TRUE(Port(row)->text().isEmpty());
    EXPECT_FALSE(Port(row)->isEnabled());
  }
  for (std::size_t row = 0; row < 2; ++row) {
    EXPECT_TRUE(Name(row)->text().isEmpty());
    EXPECT_FALSE(Name(row)->isEnabled());
  }
}

TEST_F(ServerTest, BackToAddressesRestoresTheClocksAddressesNotTheEdits) {
  ClockRecord clock = AddressClock({"10.0.0.1", "10.0.0.2", "0.0.0.0", "0.0.0.0", "0.0.0.0"});
  // Select makes the clock reachable when the form is clicked; without a selection a click changes
  // only the form, as a later test shows.
  Select(clock);
  page_.ShowServers(&clock);
  // Cleared first so the typed digits do not join the octets already shown.
  Address(0)->ClearAddress();
  TypeAddress(0, {"192", "168", "1", "1"});
  ASSERT_EQ(Address(0)->Address(), 0xC0A80101u);

  Domain()->click();
  EXPECT_TRUE(Domain()->isChecked());
  EXPECT_FALSE(TimeServerIp()->isChecked());
  EXPECT_TRUE(Name(0)->isEnabled());
  for (std::size_t row = 0; row < 5; ++row) EXPECT_FALSE(Address(row)->isEnabled());

  TimeServerIp()->click();
  EXPECT_TRUE(TimeServerIp()->isChecked());
  EXPECT_FALSE(Domain()->isChecked());
  EXPECT_EQ(Address(0)->Address(), 0x0A000001u);
  EXPECT_EQ(Address(1)->Address(), 0x0A000002u);
  for (std::size_t row = 0; row < 5; ++row) {
    EXPECT_TRUE(Address(row)->isEnabled());
    EXPECT_EQ(Port(row)->text(), "123");
  }
  EXPECT_FALSE(Name(0)->isEnabled());
  EXPECT_FALSE(Name(1)->isEnabled());
}

// The buttons are not auto-exclusive, so the page itself has to keep a clicked, already checked
// form checked and its names enabled.
TEST_F(ServerTest, ClickOnTheCheckedFormKeepsItChecked) {
  ClockRecord clock = NameClock("a", "b");
  Select(clock);
  page_.ShowServers(&clock);
  Domain()->click();
  EXPECT_TRUE(Domain()->isChecked());
  EXPECT_TRUE(Name(0)->isEnabled());
}

// With no clock selected the click changes only the form: ports stay empty and addresses blank.
TEST_F(ServerTest, AddressesWithoutASelectedClockOnlyChangeTheForm) {
  TimeServerIp()->click();
  EXPECT_TRUE(TimeServerIp()->isChecked());
  EXPECT_FALSE(Domain()->isChecked());
  EXPECT_TRUE(Port(0)->text().isEmpty());
  EXPECT_TRUE(Address(0)->IsBlank());
}

TEST_F(ServerTest, AddressFrameOfTheWorkedExample) {
  page_.ClearServers();
  TimeServerIp()->click();
  TypeAddress(0, {"10", "0", "0", "1"});
  TypeAddress(1, {"10", "0", "0", "2"});
  // The fourth byte holds the payload length, 0x16 = 22 = 2 + 5 × 4. The payload is 07, the form
  // byte 00 for addresses, then five four-byte addresses in row order, with the three blank rows
  // sent as twelve zero bytes, and two bytes follow the payload.
  EXPECT_EQ(BytesOf(page_.BuildServerFrame()), Hex("514B8016 0700 0A000001 0A000002 000000000000000000000000 275C"));
  EXPECT_TRUE(notifier_.messages.empty());
}

// A row with an octet left empty is no address the operator meant; blank
// rows are the clock's empty slots and go out as 0.0.0.0.
TEST_F(ServerTest, PartlyFilledAddressRowIsRefused) {
  page_.ClearServers();
  TimeServerIp()->click();
  TypeAddress(0, {"10", "0", "0", "1"});
  // Row 2 gets only its first two octets, so the frame is refused and one message is posted.
  TypeAddress(2, {"10", "213"});
  EXPECT_FALSE(page_.BuildServerFrame().has_value());
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"Please input a valid IP address"}));
  // The empty strings leave 10 and 213 in place and fill the last two octets, so row 2 is complete
  // and the frame is built.
  TypeAddress(2, {"", "", "0", "3"});
  EXPECT_TRUE(page_.BuildServerFrame().has_value());
}

TEST_F(ServerTest, NamesAreZeroPaddedInTheirOwnFields) {
  page_.ClearServers();
  Domain()->click();
  QTest::keyClicks(Name(0), "ntp.example");   // 11 characters
  QTest::keyClicks(Name(1), "time.example");  // 12 characters
  const Bytes frame = BytesOf(page_.BuildServerFrame());
  // 68 = 4 header bytes + 62 payload bytes + 2 trailing bytes.
  ASSERT_EQ(frame.size(), 68u);
  // The form byte is 01 in name form, against 00 for addresses.
  EXPECT_EQ(Slice(frame, 0, 2), Hex("0701"));
  // 62 = 2 leading bytes + two 30-byte name fields.
  EXPECT_EQ(frame[3], 62);
  EXPECT_EQ(Slice(frame, 2, 11), Text("ntp.example"));
  // Each name is padded with zeros to its own 30 bytes: 11 + 19 = 30 here and 12 + 18 = 30 below,
  // the second field starting at 2 + 30 = 32.
  EXPECT_EQ(Slice(frame, 13, 19), Bytes(19, 0));
  EXPECT_EQ(Slice(frame, 32, 12), Text("time.example"));
  EXPECT_EQ(Slice(frame, 44, 18), Bytes(18, 0));
}

TEST_F(ServerTest, EmptyNamesAreSentAsZeroBytes) {
  // No clock is selected; the frame is built from what the controls show.
  ClockRecord clock = NameClock("", "");
  page_.ShowServers(&clock);
  const Bytes frame = BytesOf(page_.BuildServerFrame());
  ASSERT_EQ(frame.size(), 68u);
  // Both 30-byte fields together are 60 zero bytes.
  EXPECT_EQ(Slice(frame, 2, 60), Bytes(60, 0));
}

TEST_F(ServerTest, NoFormChosenIsRefusedWithAMessage) {
  page_.ClearServers();
  // With neither form checked no frame is built and exactly one message is posted.
  EXPECT_FALSE(page_.BuildServerFrame().has_value());
  EXPECT_EQ(notifier_.messages, (std::vector<std::string>{"请选择NTP模式(ip或域名)"}));
}

TEST_F(ServerTest, NameFieldsTakeThirtyCharacters) {
  Domain()->click();
  // Thirty-five keys are typed; the field's length limit keeps thirty.
  QTest::keyClicks(Name(0), QString(35, 'n'));
  EXPECT_EQ(Name(0)->text().size(), 30);
}

TEST_F(ServerTest, EnterAndEscapeLeaveTheWindowOpen) {
  QDialog window;
  // The page and the button get the window as parent, so the window deletes them when the test
  // ends.
  auto* layout = new QVBoxLayout(&window);
  auto* page = new Server(selection_, notifier_, &window, CodePage::Cp1252);
  layout->addWidget(page);
  auto* modify = new QPushButton(QStringLiteral("Modify"), &window);
  // As the default button, Modify would be clicked by Return in the dialog, accept it and hide it;
  // Escape would reject it. A visible window after each key shows the name field kept all three
  // keys from the dialog.
  modify->setDefault(true);
  QObject::connect(modify, &QPushButton::clicked, &window, &QDialog::accept);
  layout->addWidget(modify);
  window.show();
  QLineEdit* name = page->findChild<QLineEdit*>("name1");
  // Enabled by hand, since no form is chosen and name fields start disabled.
  name->setEnabled(true);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(name, key);
    EXPECT_TRUE(window.isVisible()) << key;
  }
}

// Two-byte characters: the code-page form of a 30-character name may be twice
// its field; it is cut at a character boundary and never reaches the next
// field.
TEST_F(ServerCp936Test, LongTwoByteNamesAreCutAtACharacterBoundary) {
  const std::string han = "\xE6\x97\xB6";  // U+65F6, two bytes in CP936
  const std::string hanCp936 = ToCodePage(han, CodePage::Cp936);
  // One character: three bytes in UTF-8, two in CP936.
  ASSERT_EQ(hanCp936.size(), 2u);
  std::string thirty;
  // Thirty characters take 60 bytes in CP936, twice the 30-byte field.
  for (int i = 0; i < 30; ++i) thirty += han;
  struct Case {
    std::string name;
    std::size_t bytesKept;
  };
  // Thirty characters keep 15 whole ones in 30 bytes. With "a" in front, 1 + 14 × 2 = 29 bytes
  // fit, and the next character would need bytes 30 and 31, so it is dropped.
  const std::vector<Case> cases{
      {thirty, 30},        // fifteen characters fill the field exactly
      {"a" + thirty, 29},  // the sixteenth would straddle the end: left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytesKept);
    // Each case clears and picks the form again so nothing carries over from the case before.
    page_.ClearServers();
    Domain()->click();
    Name(0)->setText(QString::fromStdString(c.name));
    // The one-byte second name shows where the second field starts: 'b' then a zero at payload
    // offset 32.
    Name(1)->setText(QStringLiteral("b"));
    const Bytes frame = BytesOf(page_.BuildServerFrame());
    ASSERT_EQ(frame.size(), 68u);
    const Bytes field = Slice(frame, 2, 30);
    const std::string expected = ToCodePage(c.name, CodePage::Cp936).substr(0, c.bytesKept);
    EXPECT_EQ(Bytes(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(c.bytesKept)), Text(expected));
    // What the cut leaves is zero: one byte in the 29-byte case, none in the 30-byte one.
    EXPECT_EQ(Bytes(field.begin() + static_cast<std::ptrdiff_t>(c.bytesKept), field.end()), Bytes(30 - c.bytesKept, 0));
    EXPECT_EQ(Slice(frame, 32, 2), Hex("6200"));  // the second name starts where it should
  }
}

TEST_F(ServerCp936Test, NamesComeFromTheClockInItsCodePage) {
  // The clock holds the name in its code-page bytes; the page must show it as Unicode and send
  // back the very same bytes.
  const std::string name = ToCodePage("\xE6\x97\xB6\xE9\x97\xB4.cn", CodePage::Cp936);  // "时间.cn"
  ClockRecord clock = NameClock(name, "");
  page_.ShowServers(&clock);
  EXPECT_EQ(Name(0)->text(), QString::fromUtf8("\xE6\x97\xB6\xE9\x97\xB4.cn"));
  const Bytes frame = BytesOf(page_.BuildServerFrame());
  ASSERT_EQ(frame.size(), 68u);
  // One byte more than the name covers the zero that must follow it in its field.
  EXPECT_EQ(Slice(frame, 2, name.size() + 1), Bytes(Text(name + std::string(1, '\0'))));
}

}  // namespace
}  // namespace marindo
