/*
 * Pins the clock frame format from both ends. Crc16Modbus is checked against a catalogued check
 * value and against a separate bit-by-bit reference. Build and the Query and SearchRequest helpers
 * are compared byte for byte with worked frames. AcceptDatagram must decide by checksum alone, in
 * either byte order, report which order it saw, and refuse datagrams too short to hold a frame.
 * Each worked example runs both ways, so its wire form is built and accepted again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/ClockFrame.h"
#include "link/Crc16.h"

namespace marindo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies a view into an owned vector so gtest can compare and print it.
Bytes ToVector(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }
Bytes Wire(const ClockFrame& frame) { return ToVector(frame.Bytes()); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0x00); }

// Bit-by-bit CRC-16/MODBUS, written apart from the table form under test.
std::uint16_t BitwiseCrc(std::span<const std::uint8_t> bytes) {
  // Reflected form starting from 0xFFFF: after each shift right, the bit shifted out decides
  // whether 0xA001, the reversed polynomial, is folded in.
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

TEST(Crc16ModbusTest, CheckValueOfStandardText) {
  const std::string text = "123456789";
  const Bytes bytes(text.begin(), text.end());
  // 0x4B37 is the catalogued check value of CRC-16/MODBUS over the ASCII digits one to nine.
  EXPECT_EQ(Crc16Modbus(bytes), 0x4B37);
}

TEST(Crc16ModbusTest, AgreesWithBitwiseFormOnEveryLength) {
  Bytes bytes;
  // Covers lengths 0 to 299, from the empty input upward; the filler i*37+11 wraps modulo 256.
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Crc16Modbus(bytes), BitwiseCrc(bytes)) << "length " << i;
    bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  }
}

// With no bytes to fold in, nothing changes the starting value.
TEST(Crc16ModbusTest, EmptyInputIsInitialValue) { EXPECT_EQ(Crc16Modbus({}), 0xFFFF); }

// One frame known by heart: the payload and flags handed to Build, and the exact wire bytes
// expected back.
struct WorkedExample {
  const char* name;
  Bytes payload;
  std::uint8_t flags;
  Bytes wire;
};

class WorkedExampleTest : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExampleTest, BuildsExactBytes) {
  const WorkedExample& ex = GetParam();
  const ClockFrame frame = ClockFrame::Build(ex.payload, ex.flags);
  EXPECT_EQ(ToVector(frame.Bytes()), ex.wire);
  // Code is the payload's first byte, and Payload is the payload alone, with no header or
  // checksum.
  EXPECT_EQ(frame.Code(), ex.payload.front());
  EXPECT_EQ(ToVector(frame.Payload()), ex.payload);
}

TEST_P(WorkedExampleTest, IsAcceptedWhenReceived) {
  const WorkedExample& ex = GetParam();
  const auto received = AcceptDatagram(ex.wire);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->Code(), ex.payload.front());
  // For frames Build made, the length byte equals the payload size.
  EXPECT_EQ(received->LengthByte(), ex.payload.size());
  EXPECT_EQ(ToVector(received->Payload()), ex.payload);
}

// Each wire form is 0x51 0x4B, the flags byte, a length byte equal to the payload size, the
// payload, then two checksum bytes. For example, QueryBasic's length 0x01 covers its single code
// byte, and SearchRequest's 0x15 is 21, the code plus twenty zeros.
const WorkedExample kExamples[] = {
    {"QueryBasic", {0x02}, 0x80, {0x51, 0x4B, 0x80, 0x01, 0x02, 0x4F, 0x91}},
    {"SearchRequest", Concat({{0x01}, Zeros(20)}), 0xC0,
     Concat({{0x51, 0x4B, 0xC0, 0x15, 0x01}, Zeros(20), {0xD9, 0x2E}})},
    // 24-hour, UTC +8, dynamic, mask 255.255.255.0, gateway and DNS
    // 192.168.1.1, brightness Normal, no DST, no energy saving.
    {"ModifyBasic",
     Concat({{0x06, 0x40, 0xD0},
             Zeros(4),
             {0xFF, 0xFF, 0xFF, 0x00},
             {0xC0, 0xA8, 0x01, 0x01},
             {0xC0, 0xA8, 0x01, 0x01},
             Zeros(8)}),
     0x80,
     Concat({{0x51, 0x4B, 0x80, 0x1B, 0x06, 0x40, 0xD0},
             Zeros(4),
             {0xFF, 0xFF, 0xFF, 0x00},
             {0xC0, 0xA8, 0x01, 0x01},
             {0xC0, 0xA8, 0x01, 0x01},
             Zeros(8),
             {0x4D, 0x00}})},
    // Address form: 10.0.0.1, 10.0.0.2 and three blank rows.
    {"ModifyNtpAddresses", Concat({{0x07, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02}, Zeros(12)}), 0x80,
     Concat({{0x51, 0x4B, 0x80, 0x16, 0x07, 0x00, 0x0A, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0x02},
             Zeros(12),
             {0x27, 0x5C}})},
    // Count-down 8:30:00 for 1:00:00, degrees C, radio open ID 5, time 5 s
    // and humiture 3 s alternately.
    {"ModifyDisplay",
     {0x09, 0x08, 0x1E, 0x00, 0x01, 0x00, 0x00, 0x01, 0x85, 0x00, 0x00, 0x00, 0x53, 0x30},
     0x80,
     {0x51, 0x4B, 0x80, 0x0E, 0x09, 0x08, 0x1E, 0x00, 0x01, 0x00,
      0x00, 0x01, 0x85, 0x00, 0x00, 0x00, 0x53, 0x30, 0xC4, 0x56}},
    // Short text form: HELLO, alternating every 3 s.
    {"ModifyShortText", Concat({{0x0B, 0x00, 0x83, 'H', 'E', 'L', 'L', 'O'}, Zeros(28)}), 0x80,
     Concat({{0x51, 0x4B, 0x80, 0x24, 0x0B, 0x00, 0x83, 0x48, 0x45, 0x4C, 0x4C, 0x4F}, Zeros(28), {0x41, 0x7D}})},
    {"UpgradeAnnouncement", {0x0C, 0x01}, 0x80, {0x51, 0x4B, 0x80, 0x02, 0x0C, 0x01, 0xE5, 0x54}},
};

// Each case is named after its name field, so a failure says which frame broke.
INSTANTIATE_TEST_SUITE_P(ClockFrame, WorkedExampleTest, ::testing::ValuesIn(kExamples),
                         [](const auto& example) { return std::string(example.param.name); });

TEST(ClockFrameTest, QueryAndSearchHelpersMatchTheirWireForm) {
  EXPECT_EQ(Wire(ClockFrame::Query(0x02)), (Bytes{0x51, 0x4B, 0x80, 0x01, 0x02, 0x4F, 0x91}));
  const Bytes search = Wire(ClockFrame::SearchRequest());
  // 27 bytes are four header bytes, a 21-byte payload and two checksum bytes.
  ASSERT_EQ(search.size(), 27u);
  EXPECT_EQ(search, Concat({{0x51, 0x4B, 0xC0, 0x15, 0x01}, Zeros(20), {0xD9, 0x2E}}));
}

TEST(ClockFrameTest, EmptyBellTableWrite) {
  // Code 0x08 followed by 30 entries of six bytes, each entry starting with its bell index 0 to
  // 29.
  Bytes payload{0x08};
  for (std::uint8_t bell = 0; bell < 30; ++bell) {
    const Bytes entry{bell, 0, 0, 0, 0, 0};
    payload.insert(payload.end(), entry.begin(), entry.end());
  }
  const Bytes wire = Wire(ClockFrame::Build(payload));
  // 181 payload bytes (0xB5 in the length byte), plus four header and two checksum bytes, make
  // 187.
  ASSERT_EQ(wire.size(), 187u);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 5), (Bytes{0x51, 0x4B, 0x80, 0xB5, 0x08}));
  EXPECT_EQ(Bytes(wire.begin() + 5, wire.begin() + 11), Zeros(6));
  // The last entry sits at offsets 179 to 184 and starts with index 29, 0x1D.
  EXPECT_EQ(Bytes(wire.begin() + 179, wire.begin() + 185), (Bytes{0x1D, 0, 0, 0, 0, 0}));
  const std::uint16_t crc = BitwiseCrc(std::span(wire).first(185));
  // Build writes the checksum low byte first, computed over all 185 bytes before it, header
  // included.
  EXPECT_EQ(wire[185], crc & 0xFF);
  EXPECT_EQ(wire[186], crc >> 8);
}

TEST(ClockFrameTest, LongestPayloadFillsTheFrame) {
  // 255 is the most a length byte can hold, and 255 + 6 = 261.
  const Bytes payload(255, 0xAB);
  const ClockFrame frame = ClockFrame::Build(payload);
  EXPECT_EQ(frame.Bytes().size(), 261u);
  EXPECT_TRUE(AcceptDatagram(frame.Bytes()).has_value());
}

// A received frame with its checksum in either byte order, or spoiled.
Bytes WithTrailer(Bytes body, bool highFirst) {
  // The checksum covers the whole body, magic and flags included.
  const std::uint16_t crc = BitwiseCrc(body);
  const auto low = static_cast<std::uint8_t>(crc & 0xFF);
  const auto high = static_cast<std::uint8_t>(crc >> 8);
  body.push_back(highFirst ? high : low);
  body.push_back(highFirst ? low : high);
  return body;
}

TEST(AcceptDatagramTest, ChecksumInEitherByteOrderIsAccepted) {
  const Bytes body{0x51, 0x4B, 0x80, 0x02, 0x06, 0x01};
  EXPECT_TRUE(AcceptDatagram(WithTrailer(body, false)).has_value());
  EXPECT_TRUE(AcceptDatagram(WithTrailer(body, true)).has_value());
}

// The order the checksum came in is told apart, so that a trace can show a
// clock sending it high byte first; two equal bytes read as the tool's order.
TEST(AcceptDatagramTest, TheChecksumsByteOrderIsTold) {
  const Bytes body{0x51, 0x4B, 0x80, 0x02, 0x06, 0x01};
  EXPECT_FALSE(AcceptDatagram(WithTrailer(body, false))->ChecksumHighFirst());
  EXPECT_TRUE(AcceptDatagram(WithTrailer(body, true))->ChecksumHighFirst());
  Bytes even{0x51, 0x4B, 0x80, 0x04, 0x06, 0x01, 0x00, 0x00};
  // Tries values for the last two payload bytes, starting from zeros, until the checksum's two
  // bytes are equal; the assertion below catches a search that finds none.
  for (unsigned n = 1; n < 0x10000 && (BitwiseCrc(even) >> 8) != (BitwiseCrc(even) & 0xFF); ++n) {
    even[6] = static_cast<std::uint8_t>(n >> 8);
    even[7] = static_cast<std::uint8_t>(n & 0xFF);
  }
  const Bytes wire = WithTrailer(even, true);
  ASSERT_EQ(wire[wire.size() - 1], wire[wire.size() - 2]);
  // Equal bytes match both orders, and they are read as low byte first, the order Build writes.
  EXPECT_FALSE(AcceptDatagram(wire)->ChecksumHighFirst());
}

TEST(AcceptDatagramTest, TrailerMatchingNeitherOrderIsDropped) {
  Bytes wire = WithTrailer({0x51, 0x4B, 0x80, 0x02, 0x06, 0x01}, false);
  // Flipping one bit of the trailer breaks the match in both byte orders.
  wire.back() ^= 0x01;
  EXPECT_FALSE(AcceptDatagram(wire).has_value());
  wire = WithTrailer({0x51, 0x4B, 0x80, 0x02, 0x06, 0x01}, false);
  wire[5] = 0x00;  // payload changed after the checksum was made
  EXPECT_FALSE(AcceptDatagram(wire).has_value());
}

TEST(AcceptDatagramTest, MagicFlagsAndLengthAreNotChecked) {
  // Wrong magic, odd flags, and a length byte of 200 on a 2-byte payload: the
  // checksum over the datagram as received decides alone.
  const Bytes wire = WithTrailer({0x00, 0x00, 0x13, 0xC8, 0x05, 0x01}, false);
  // The payload length comes from the datagram's size, not from the length byte: two bytes lie
  // between header and checksum, even though the length byte says 200.
  const auto received = AcceptDatagram(wire);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->LengthByte(), 200);
  EXPECT_EQ(received->Code(), 0x05);
  EXPECT_EQ(ToVector(received->Payload()), (Bytes{0x05, 0x01}));
}

TEST(AcceptDatagramTest, TooShortDatagramsAreDroppedUnread) {
  // Each datagram sits in a heap block of exactly its own size, so the
  // sanitizer build catches any read past its end.
  for (std::size_t size = 0; size < ReceivedFrame::kMinSize; ++size) {
    std::vector<std::uint8_t> datagram(size, 0x00);
    // Sizes below two have no trailer to fill; larger sizes get a valid checksum, so only the size
    // can be why a datagram is dropped.
    if (size >= 2) {
      // Make the trailer a valid checksum of what comes before it.
      const std::uint16_t crc = BitwiseCrc(std::span(datagram).first(size - 2));
      datagram[size - 2] = static_cast<std::uint8_t>(crc & 0xFF);
      datagram[size - 1] = static_cast<std::uint8_t>(crc >> 8);
    }
    EXPECT_FALSE(AcceptDatagram(datagram).has_value()) << "size " << size;
  }
}

TEST(AcceptDatagramTest, SevenByteFrameIsTheShortestAccepted) {
  // Four header bytes, one code byte and two checksum bytes make seven.
  const Bytes wire = WithTrailer({0x51, 0x4B, 0x80, 0x01, 0x09}, true);
  const auto received = AcceptDatagram(wire);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(ToVector(received->Payload()), (Bytes{0x09}));
}

}  // namespace
}  // namespace marindo
