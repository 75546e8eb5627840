/*
 * Reads the adapter list of the machine the tests run on, through the same call the program uses,
 * and checks two things: the adapter named "lo" is reported as a loopback with the loopback
 * address and an 8-bit mask first, and no adapter name appears twice.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Adapters.h"

namespace marindo {
namespace {

// Reads the machine's adapters; nothing is sent.
TEST(SystemAdaptersTest, LoopbackIsListedAsLoopbackWithItsAddress) {
  const std::vector<Adapter> adapters = SystemAdapters().Adapters();
  const auto lo = std::find_if(adapters.begin(), adapters.end(), [](const Adapter& a) { return a.name == "lo"; });
  ASSERT_NE(lo, adapters.end());
  EXPECT_EQ(lo->kind, Adapter::Kind::Loopback);
  ASSERT_FALSE(lo->addresses.empty());
  // Only the first address is checked, as a host-order value; any further addresses of "lo" are
  // not looked at.
  EXPECT_EQ(lo->addresses.front().ip, 0x7F000001u);
  EXPECT_EQ(lo->addresses.front().mask, 0xFF000000u);
}

TEST(SystemAdaptersTest, EachAdapterAppearsOnce) {
  const std::vector<Adapter> adapters = SystemAdapters().Adapters();
  // Compares every pair once, j starting after i, so n adapters give n(n-1)/2 comparisons and a
  // repeated name fails at each pair it is in.
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    for (std::size_t j = i + 1; j < adapters.size(); ++j) {
      EXPECT_NE(adapters[i].name, adapters[j].name);
    }
  }
}

}  // namespace
}  // namespace marindo
