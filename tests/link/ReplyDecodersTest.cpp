/*
 * Checks the decoders of clock replies against hand-built datagrams. StoreReply copies each stored
 * reply code's layout into a ClockRecord, ReadSearchReply reads a search answer, HandlingOf sorts
 * every byte value into one handling, and ModifyAccepted reads a modify result. Payloads start
 * from zeros with the reply code in byte 0, so each case sets only the bytes it checks. The
 * parameterized cases each cover one layout. The plain tests cover rules that cut across replies:
 * which fields a reply leaves alone, how the text length and long-text flag are found, and that a
 * reply shorter than its layout leaves the record exactly as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/ReplyDecoders.h"

namespace marindo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a zero-filled datagram of `size` bytes with the reply code in byte 0 and each listed
// index set to its value; indexes go through unchecked operator[], so each must be below `size`.
Bytes Payload(std::uint8_t code, std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
  Bytes p(size, 0);
  p[0] = code;
  for (const auto& [index, value] : set) p[index] = value;
  return p;
}

// Reads a fixed char field up to its first zero byte, stopping at `max` so that a field filled to
// the end with no terminator still gives a bounded string.
std::string Text(const char* bytes, std::size_t max) { return std::string(bytes, strnlen(bytes, max)); }

// One parameterized case: the datagram to store, and the expectations run on the record it fills.
struct DecodeCase {
  const char* name;
  Bytes payload;
  std::function<void(const ClockRecord&)> check;
};

class StoreReplyTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StoreReplyTest, StoresFields) {
  const DecodeCase& c = GetParam();
  ClockRecord record;
  // The datagram's size serves as the length byte; every payload here is at most 181 bytes, so the
  // cast to 8 bits keeps it whole.
  ASSERT_TRUE(StoreReply(c.payload, static_cast<std::uint8_t>(c.payload.size()), record));
  c.check(record);
}

const DecodeCase kDecodeCases[] = {
    {"BasicWorkedExample",
     // 24-hour, UTC +8, dynamic, brightness Normal, mask 255.255.255.0,
     // gateway and DNS 192.168.1.1.
     Payload(0x02, 27,
             {{1, 0x40},
              {2, 0xD0},
              {7, 0xFF},
              {8, 0xFF},
              {9, 0xFF},
              {11, 0xC0},
              {12, 0xA8},
              {13, 0x01},
              {14, 0x01},
              {15, 0xC0},
              {16, 0xA8},
              {17, 0x01},
              {18, 0x01}}),
     [](const ClockRecord& r) {
       EXPECT_EQ(r.zoneNegative, 0);
       EXPECT_EQ(r.zoneHours, 8);
       EXPECT_EQ(r.zoneMinuteCode, 0);
       EXPECT_EQ(r.hour24, 1);
       EXPECT_EQ(r.dynamicIp, 1);
       EXPECT_EQ(r.brightness, 2);
       // Bytes 3 to 6 are left zero here, so the address reads 0.
       EXPECT_EQ(r.ipAddress, 0u);
       // Bytes 7 to 10 are read high byte first: FF FF FF with byte 10 left zero gives 0xFFFFFF00,
       // and bytes 11 to 14 (C0 A8 01 01) give the gateway 0xC0A80101 the same way.
       EXPECT_EQ(r.subnetMask, 0xFFFFFF00u);
       EXPECT_EQ(r.gateway, 0xC0A80101u);
       EXPECT_EQ(r.dnsServer, 0xC0A80101u);
     }},
    {"BasicZoneDstAndEnergy",
     // UTC -9:30 (0xCA), brightness Auto, static 10.0.0.7, DST from the last
     // Sunday of March 2:00 to the last Sunday of October 3:00, energy saving
     // 22 to 6 with the display closed.
     Payload(0x02, 27,
             {{1, 0xCA},
              {2, 0x28},
              {3, 10},
              {6, 7},
              {19, 3},
              {20, 0x67},
              {21, 2},
              {22, 10},
              {23, 0x67},
              {24, 3},
              {25, 22},
              {26, (6 << 3) | 0x04}}),
     [](const ClockRecord& r) {
       EXPECT_EQ(r.zoneNegative, 1);
       EXPECT_EQ(r.zoneHours, 9);
       EXPECT_EQ(r.zoneMinuteCode, 1);
       EXPECT_EQ(r.hour24, 0);
       EXPECT_EQ(r.dynamicIp, 0);
       EXPECT_EQ(r.brightness, 5);
       // Byte 3 is 10 and byte 6 is 7, read high byte first into 0x0A000007, in the same order as
       // the first case's mask and gateway.
       EXPECT_EQ(r.ipAddress, 0x0A000007u);
       EXPECT_EQ(r.dstStartMonth, 3);
       EXPECT_EQ(r.dstStartWeek, 6);
       EXPECT_EQ(r.dstStartWeekday, 7);
       EXPECT_EQ(r.dstStartHour, 2);
       EXPECT_EQ(r.dstEndMonth, 10);
       EXPECT_EQ(r.dstEndWeek, 6);
       EXPECT_EQ(r.dstEndWeekday, 7);
       EXPECT_EQ(r.dstEndHour, 3);
       EXPECT_EQ(r.energyFrom, 22);
       EXPECT_EQ(r.energyTo, 6);
       EXPECT_EQ(r.energyClose, 1);
     }},
    {"NtpAddressForm", Payload(0x03, 22, {{1, 0}, {2, 10}, {5, 1}, {6, 10}, {9, 2}}),
     [](const ClockRecord& r) {
       EXPECT_EQ(r.ntpMode, 0);
       EXPECT_EQ(Text(r.ntpServers[0].address.data(), 16), "10.0.0.1");
       EXPECT_EQ(Text(r.ntpServers[1].address.data(), 16), "10.0.0.2");
       EXPECT_EQ(Text(r.ntpServers[2].address.data(), 16), "0.0.0.0");
       EXPECT_EQ(Text(r.ntpServers[4].address.data(), 16), "0.0.0.0");
     }},
    {"BellTableCopiedWhole",
     [] {
       Bytes p(181, 0);
       p[0] = 0x04;
       // Byte i holds the value i, so the expectations show where each byte lands.
       for (std::size_t i = 1; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
       return p;
     }(),
     [](const ClockRecord& r) {
       // Byte 1 lands in bells[0] and byte 180 in bells[179]: the 180 bytes after the code are
       // copied in order, one slot lower.
       EXPECT_EQ(r.bells[0], 1);
       EXPECT_EQ(r.bells[179], 180);
     }},
    {"DisplayHumitureBelowZero",
     Payload(0x05, 14,
             {{1, 8},
              {2, 30},
              {3, 5},
              {4, 1},
              {5, 2},
              {6, 3},
              {7, 1},
              {8, 0x85},
              {9, 0x30},
              {10, 0x5A},
              {11, 0x60},
              {12, 0x53},
              {13, 0x30}}),
     [](const ClockRecord& r) {
       EXPECT_EQ(r.countdownStart, (std::array<std::uint8_t, 3>{8, 30, 5}));
       EXPECT_EQ(r.countdownDuration, (std::array<std::uint8_t, 3>{1, 2, 3}));
       EXPECT_EQ(r.tempUnit, 1);
       // From this case and the next two: the top bit of byte 8 marks below zero and its low seven
       // bits give the whole degrees, so 0x85 reads as -5; the high nibble of byte 9 gives the
       // tenths, so 0x30 gives 3.
       EXPECT_EQ(r.humiture.temperatureWhole, -5);
       EXPECT_EQ(r.humiture.temperatureTenths, 3);
       EXPECT_EQ(r.humiture.humidityWhole, 45);
       EXPECT_EQ(r.humiture.humidityTenths, 6);
       EXPECT_EQ(r.displayTimes, (std::array<std::uint8_t, 3>{5, 3, 3}));
     }},
    {"DisplayHumitureJustBelowZero", Payload(0x05, 14, {{7, 1}, {8, 0x80}, {9, 0x50}}),
     [](const ClockRecord& r) {
       // With 0x80 the whole part is 0, so the sign is carried only by temperatureBelowZero; a
       // minus sign on the whole part could not tell -0.5 from 0.5.
       EXPECT_EQ(r.humiture.temperatureWhole, 0);
       EXPECT_TRUE(r.humiture.temperatureBelowZero);
       EXPECT_EQ(r.humiture.temperatureTenths, 5);
     }},
    {"DisplayHumitureAboveZero", Payload(0x05, 14, {{7, 2}, {8, 0x7F}, {9, 0x90}}),
     [](const ClockRecord& r) {
       EXPECT_EQ(r.tempUnit, 2);
       // 0x7F has the top bit clear, so all seven low bits count: 127 degrees.
       EXPECT_EQ(r.humiture.temperatureWhole, 127);
       EXPECT_EQ(r.humiture.temperatureTenths, 9);
     }},
    {"StatusReport", Payload(0x0E, 18, {{1, 0x01}, {4, 0x02}, {5, 0xFF}, {16, 0x09}, {17, 0x77}}),
     [](const ClockRecord& r) {
       // Bytes 1 to 16 make four values of four bytes each, read high byte first: 01 00 00 02
       // gives 0x01000002, and byte 16 alone gives 0x09. Byte 17 is the separate last value.
       EXPECT_EQ(r.report14.values, (std::array<std::uint32_t, 4>{0x01000002, 0xFF000000, 0, 0x09}));
       EXPECT_EQ(r.report14.last, 0x77);
     }},
    {"SystemInfo", Payload(0x10, 5, {{1, 0xFF}, {2, 0xAB}, {3, 0x01}, {4, 0x02}}),
     [](const ClockRecord& r) {
       EXPECT_EQ(r.status16.bits, 0x7F);  // bit 7 keeps the record's 0
       EXPECT_EQ(r.status16.extra, 0xAB);
       // Bytes 3 and 4 are read high byte first: 0x01 and 0x02 give 0x0102.
       EXPECT_EQ(r.uptimeDays, 0x0102);
     }},
};

// Names each instance after its case, so a failure reports which layout broke.
INSTANTIATE_TEST_SUITE_P(Codes, StoreReplyTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& example) { return std::string(example.param.name); });

// The name form writes names at bytes 2 and 32, thirty bytes each, and must not touch an address
// set beforehand.
TEST(StoreReplyTest, NtpNameFormKeepsAddressesAndStoresTwoNames) {
  ClockRecord record;
  std::memcpy(record.ntpServers[0].address.data(), "10.0.0.1", 8);
  Bytes p(62, 0);
  p[0] = 0x03;
  p[1] = 1;
  std::memcpy(&p[2], "pool.ntp.org", 12);
  std::memset(&p[32], 'x', 30);  // a full name has no terminator
  ASSERT_TRUE(StoreReply(p, 62, record));
  EXPECT_EQ(record.ntpMode, 1);
  EXPECT_EQ(Text(record.ntpServers[0].name.data(), 30), "pool.ntp.org");
  // Text with a max of 30 reads all thirty 'x' bytes, so the name is stored whole with no
  // terminator in the record.
  EXPECT_EQ(Text(record.ntpServers[1].name.data(), 30), std::string(30, 'x'));
  EXPECT_EQ(Text(record.ntpServers[0].address.data(), 16), "10.0.0.1");
}

// The reverse of the previous test: the address form rewrites the dotted addresses and leaves a
// name set earlier.
TEST(StoreReplyTest, NtpAddressFormKeepsNames) {
  ClockRecord record;
  std::memcpy(record.ntpServers[0].name.data(), "time.example", 12);
  ASSERT_TRUE(StoreReply(Payload(0x03, 22, {{2, 192}, {3, 168}, {4, 1}, {5, 1}}), 22, record));
  EXPECT_EQ(Text(record.ntpServers[0].name.data(), 30), "time.example");
  EXPECT_EQ(Text(record.ntpServers[0].address.data(), 16), "192.168.1.1");
}

TEST(StoreReplyTest, SystemInfoKeepsBitSevenOfStatus) {
  ClockRecord record;
  record.status16.bits = 0x80;
  ASSERT_TRUE(StoreReply(Payload(0x10, 5, {{1, 0x05}}), 5, record));
  // Byte 1 (0x05) sets the low seven bits while the preset 0x80 stays, giving 0x85.
  EXPECT_EQ(record.status16.bits, 0x85);
}

// Builds a text reply: code 0x0A, the lead byte, the mode byte, then `textBytes` copies of `fill`;
// the tests pass this size, or less, as the length byte.
Bytes TextReply(std::size_t textBytes, char fill, std::uint8_t lead = 12, std::uint8_t mode = 0x83) {
  Bytes p(3 + textBytes, static_cast<std::uint8_t>(fill));
  p[0] = 0x0A;
  p[1] = lead;
  p[2] = mode;
  return p;
}

TEST(StoreReplyTest, TextReplyAndLongTextRule) {
  struct Case {
    std::uint8_t firmwareMajor;
    std::size_t textBytes;
    bool longText;
  };
  // The expectations follow one rule: longText is set when firmwareMajor is 2 or more, or when the
  // text is 64 bytes or longer. So 63 bytes on version 1 stays short.
  const Case cases[] = {{1, 32, false}, {2, 32, true}, {1, 64, true}, {1, 63, false}, {3, 0, true}};
  for (const Case& c : cases) {
    ClockRecord record;
    record.firmwareMajor = c.firmwareMajor;
    // The flag starts opposite to the expected value, so each case shows that StoreReply writes it
    // in both directions.
    record.longText = !c.longText;
    // Stale 'z' bytes must not show after the new text, so the decoder must end or clear the field
    // behind it.
    record.text.fill('z');
    const Bytes p = TextReply(c.textBytes, 'A');
    ASSERT_TRUE(StoreReply(p, static_cast<std::uint8_t>(p.size()), record));
    EXPECT_EQ(record.longText, c.longText) << "firmware " << int(c.firmwareMajor) << ", " << c.textBytes;
    EXPECT_EQ(Text(record.text.data(), 65), std::string(c.textBytes, 'A'));
    EXPECT_EQ(record.textLead, 12);
    // Mode byte 0x83 must give textRoll 1 and textAlternateSeconds 3 in every case, whatever the
    // text length.
    EXPECT_EQ(record.textRoll, 1);
    EXPECT_EQ(record.textAlternateSeconds, 3);
  }
}

TEST(StoreReplyTest, TextLongerThanTheRecordIsCutAt65Bytes) {
  ClockRecord record;
  const Bytes p = TextReply(200, 'B');
  // Length byte 203 announces 200 text bytes; only 65 fit, all of them 'B', with no terminator
  // left in the field.
  ASSERT_TRUE(StoreReply(p, 203, record));
  EXPECT_EQ(std::string(record.text.data(), 65), std::string(65, 'B'));
  EXPECT_TRUE(record.longText);
}

TEST(StoreReplyTest, TextLengthComesFromTheLengthByte) {
  ClockRecord record;
  const Bytes p = TextReply(10, 'C');
  // Three bytes announced: the rest of the datagram is not text.
  ASSERT_TRUE(StoreReply(p, 6, record));
  EXPECT_EQ(Text(record.text.data(), 65), "CCC");
}

TEST(StoreReplyTest, RepliesShorterThanTheirLayoutChangeNothing) {
  struct Case {
    std::uint8_t code;
    std::size_t size;
    std::uint8_t lengthByte;
    std::uint8_t p1 = 0;
  };
  // Each case is one byte short of its layout, except where the length byte disagrees with the
  // datagram: 20 announced against 10 received, and 2, which is below the text reply's three
  // header bytes. For code 0x03 the byte after the code picks the form: 0 needs 22 bytes and 1
  // needs 62.
  const Case cases[] = {
      {0x02, 26, 27}, {0x03, 21, 22, 0}, {0x03, 61, 62, 1}, {0x04, 180, 181}, {0x05, 13, 14}, {0x0A, 2, 3},
      {0x0A, 10, 20}, {0x0A, 5, 2},      {0x0E, 17, 18},    {0x10, 4, 5},     {0x02, 1, 27},
  };
  for (const Case& c : cases) {
    ClockRecord record;
    // Nonzero firmware and text, so any partial write shows up when the record is compared with
    // its copy.
    record.firmwareMajor = 7;
    record.text.fill('k');
    const ClockRecord before = record;
    // The filler 0x5A would reach the fields if a short reply were decoded.
    Bytes p(c.size, 0x5A);
    p[0] = c.code;
    if (c.size > 1) p[1] = c.p1;
    EXPECT_FALSE(StoreReply(p, c.lengthByte, record)) << int(c.code) << " size " << c.size;
    EXPECT_EQ(record, before) << int(c.code) << " size " << c.size;
  }
}

// Search reply layout, as the expectations read it: serial in bytes 1 to 20, firmware major and
// minor in bytes 21 and 22, then three four-byte values read high byte first, byte 35 skipped, and
// the radio byte at 36.
TEST(ReadSearchReplyTest, ReadsEveryField) {
  Bytes p(37, 0);
  p[0] = 0x01;
  std::memcpy(&p[1], "A1B2C3", 6);
  p[21] = 2;
  p[22] = 5;
  p[23] = 0xDE;
  p[26] = 0xEF;
  p[27] = 0x65;
  p[28] = 0xEC;
  p[29] = 0x6A;
  p[30] = 0xDC;
  p[31] = 192;
  p[32] = 168;
  p[33] = 1;
  p[34] = 1;
  p[35] = 0xEE;  // not read
  p[36] = 0x85;
  const auto reply = ReadSearchReply(p);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(Text(reply->serial.data(), 20), "A1B2C3");
  EXPECT_EQ(reply->firmwareMajor, 2);
  EXPECT_EQ(reply->firmwareMinor, 5);
  // Bytes 23 to 26 are DE 00 00 EF, read high byte first.
  EXPECT_EQ(reply->searchWord, 0xDE0000EFu);
  EXPECT_EQ(reply->lastSyncTime, 0x65EC6ADCu);
  EXPECT_EQ(reply->syncServerIp, 0xC0A80101u);
  EXPECT_EQ(reply->radio, 0x85);
  // Dropping byte 36 leaves 36 bytes, one short, and the reply is refused.
  p.pop_back();
  EXPECT_FALSE(ReadSearchReply(p).has_value());
}

// Walks all 256 codes; any code not listed must fall back to Dropped.
TEST(HandlingTest, EveryCodeHasItsHandling) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    ReplyHandling expected = ReplyHandling::Dropped;
    if (c == 0x01) expected = ReplyHandling::Search;
    if (c == 0x02 || c == 0x03 || c == 0x04 || c == 0x05 || c == 0x0A || c == 0x0E || c == 0x10)
      expected = ReplyHandling::Stored;
    if (c == 0x06 || c == 0x07 || c == 0x08 || c == 0x0B || c == 0x0F || c == 0x11)
      expected = ReplyHandling::ModifyResult;
    if (c == 0x09 || c == 0x0C || c == 0x0D) expected = ReplyHandling::Ignored;
    EXPECT_EQ(HandlingOf(c), expected) << code;
  }
}

// Byte 1 is the result, and only the value 1 counts; a reply with no byte 1 is refused rather than
// read past its end.
TEST(ModifyAcceptedTest, OnlyResultOneIsSuccess) {
  EXPECT_TRUE(ModifyAccepted(Bytes{0x06, 1}));
  EXPECT_FALSE(ModifyAccepted(Bytes{0x06, 0}));
  EXPECT_FALSE(ModifyAccepted(Bytes{0x06, 2}));
  EXPECT_FALSE(ModifyAccepted(Bytes{0x06}));  // no result byte
}

}  // namespace
}  // namespace marindo
