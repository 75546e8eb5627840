/*
 * Checks ParseTargets, which turns target text into a variant holding either a Targets value or an
 * error message, and ParseClockAddress, which judges a single address. A Targets value is either
 * the "all" flag or a list of IPv4 addresses as 32-bit numbers, with the first octet in the top
 * byte. Networks and dashed ranges are expanded in ascending order, and an address is never listed
 * twice. Oversized inputs are refused, and so are unspecified, broadcast, loopback and multicast
 * addresses, whether given alone or held inside a range.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "site/Targets.h"

namespace marindo {
namespace {

TEST(TargetsTest, TargetsAreAllOrAddressListsWithoutRepeats) {
  const auto all = ParseTargets("all");
  ASSERT_TRUE(std::holds_alternative<Targets>(all));
  EXPECT_TRUE(std::get<Targets>(all).all);

  const auto list = ParseTargets("10.0.0.5,10.0.0.6,10.0.0.5");
  ASSERT_TRUE(std::holds_alternative<Targets>(list));
  EXPECT_FALSE(std::get<Targets>(list).all);
  EXPECT_EQ(std::get<Targets>(list).addresses, (std::vector<std::uint32_t>{0x0A000005, 0x0A000006}));
}

TEST(TargetsTest, RangesListTheirAddressesInOrder) {
  struct Case {
    std::string text;
    std::size_t count;
    std::uint32_t first;
    std::uint32_t last;
    std::size_t required;
  };
  const Case cases[] = {
      {"10.20.0.0/22", 1022, 0x0A140001, 0x0A1403FE, 0},  // without network and broadcast address
      {"10.20.0.10-10.20.0.200", 191, 0x0A14000A, 0x0A1400C8, 0},
      {"10.20.0.7-10.20.0.7", 1, 0x0A140007, 0x0A140007, 0},
      {"10.20.0.4/31", 2, 0x0A140004, 0x0A140005, 0},
      {"10.20.0.4/32", 1, 0x0A140004, 0x0A140004, 0},
      {"10.0.0.0/16", 65534, 0x0A000001, 0x0A00FFFE, 0},
      // An address given alone must answer, also when a range holds it too.
      {"10.20.0.9,10.20.0.8/30,10.20.0.1", 3, 0x0A140009, 0x0A140001, 2},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseTargets(c.text);
    ASSERT_TRUE(std::holds_alternative<Targets>(parsed)) << c.text << ": " << std::get<std::string>(parsed);
    const Targets& targets = std::get<Targets>(parsed);
    // The size is asserted first so that front() and back() are never called on an empty list.
    ASSERT_EQ(targets.addresses.size(), c.count) << c.text;
    EXPECT_EQ(targets.addresses.front(), c.first) << c.text;
    EXPECT_EQ(targets.addresses.back(), c.last) << c.text;
    EXPECT_EQ(targets.required.size(), c.required) << c.text;
  }
}

TEST(TargetsTest, RefusesMalformedAndOversizedRanges) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"10.20.0.5/22", "\"10.20.0.5/22\" is not a network address: did you mean 10.20.0.0/22?"},
      {"10.20.0.0/33", "\"10.20.0.0/33\" is not a network (an address, / and a prefix length 0-32, like 10.20.0.0/22)"},
      {"10.20.0.0/", "\"10.20.0.0/\" is not a network (an address, / and a prefix length 0-32, like 10.20.0.0/22)"},
      {"10.20/16", "\"10.20/16\" is not a network (an address, / and a prefix length 0-32, like 10.20.0.0/22)"},
      {"10.20.0.9-10.20.0.1", "range \"10.20.0.9-10.20.0.1\" ends before it starts"},
      {"10.20.0.9-", "range \"\" is not an address (four numbers 0-255, like 10.0.0.5)"},
      {"10.0.0.0/15", "range \"10.0.0.0/15\" holds 131070 addresses; at most 65536 can be searched at once"},
      {"10.0.0.0-10.1.0.0", "range \"10.0.0.0-10.1.0.0\" holds 65537 addresses; at most 65536 can be searched at once"},
      {"10.0.0.0/16,10.1.0.0/16", "the targets hold more than 65536 addresses; search at most that many at once"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseTargets(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), c.expected);
  }
}

TEST(TargetsTest, RefusesTargetsThatAreNoClockAddress) {
  // Matching is exact: "ALL" and "hall" are not "all", a trailing comma or a space after a comma
  // is refused, and so is a missing octet.
  for (const char* text :
       {"", "ALL", "10.0.0", "10.0.0.5,", "10.0.0.256", "0.0.0.0", "255.255.255.255", "10.0.0.5, 10.0.0.6", "hall"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseTargets(text))) << text;
  }
}

// Sent to, these reach every host of a network, this machine or a multicast
// group: in no form may they become targets, nor may a range that holds them.
TEST(TargetsTest, RefusesAddressesNoClockHasInEveryForm) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"0.0.0.0", "target 0.0.0.0 is the unspecified address, not a clock's"},
      {"255.255.255.255", "target 255.255.255.255 is the broadcast address, not a clock's"},
      {"127.0.0.1", "target 127.0.0.1 is a loopback address, not a clock's"},
      {"224.0.0.1", "target 224.0.0.1 is a multicast address, not a clock's"},
      {"239.255.255.250", "target 239.255.255.250 is a multicast address, not a clock's"},
      {"10.0.0.5,127.0.0.1", "target 127.0.0.1 is a loopback address, not a clock's"},
      {"0.0.0.0/32", "\"0.0.0.0/32\" holds 0.0.0.0, the unspecified address, not a clock's"},
      {"255.255.255.255/32", "\"255.255.255.255/32\" holds 255.255.255.255, the broadcast address, not a clock's"},
      {"127.0.0.0/30", "\"127.0.0.0/30\" holds 127.0.0.1, a loopback address, not a clock's"},
      {"224.0.0.0/24", "\"224.0.0.0/24\" holds 224.0.0.1, a multicast address, not a clock's"},
      {"126.255.255.254-127.0.0.2", "\"126.255.255.254-127.0.0.2\" holds 127.0.0.0, a loopback address, not a clock's"},
      {"223.255.255.250-224.0.0.3",
       "\"223.255.255.250-224.0.0.3\" holds 224.0.0.0, a multicast address, not a clock's"},
      {"0.0.0.0-0.0.0.9", "\"0.0.0.0-0.0.0.9\" holds 0.0.0.0, the unspecified address, not a clock's"},
      {"255.255.255.250-255.255.255.255",
       "\"255.255.255.250-255.255.255.255\" holds 255.255.255.255, the broadcast address, not a clock's"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseTargets(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed), c.expected);
  }
  // Their neighbours are clocks' addresses.
  for (const char* text : {"126.255.255.254", "128.0.0.1", "223.255.255.254", "240.0.0.1", "0.0.0.1", "10.0.0.0/30",
                           "223.255.255.250-223.255.255.254"}) {
    EXPECT_TRUE(std::holds_alternative<Targets>(ParseTargets(text))) << text;
  }
  for (const char* text : {"0.0.0.0", "255.255.255.255", "127.9.9.9", "230.1.2.3"}) {
    // ParseClockAddress refuses each of these classes for a single address too.
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseClockAddress(text))) << text;
  }
}

}  // namespace
}  // namespace marindo
