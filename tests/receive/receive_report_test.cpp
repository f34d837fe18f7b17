// The progress callback's address as it travels in the user text: every
// address the pointer size holds comes back exactly, above 4 GiB and 2^63
// on 64-bit targets too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "receive/receive_report.h"

namespace {

intptr_t TakenFrom(const std::string& number) {
  std::string user = "ann\t" + number;
  char error[kPop3ErrorSize] = "";
  ReceiveReport report{error};
  report.TakeCallback(&user[0]);
  EXPECT_STREQ(user.c_str(), "ann");  // the name ends at the TAB
  return report.callback;
}

TEST(ReceiveReportCallback, AddressAfterTheTabRoundTrips) {
  std::vector<uintptr_t> addresses = {0x401000u, 0x7FFFFFFFu, 0xBFFF0000u, 0xFFFFF000u};
  if (sizeof(void*) == 8) {
    const uint64_t wide[] = {0x100000000ull, 0x7FF6A0B1C2D3ull, 0x7FFFFFFFFFFFFFF0ull, 0xFFFFFFFF00001000ull};
    for (uint64_t address : wide) addresses.push_back(static_cast<uintptr_t>(address));
  }
  for (uintptr_t address : addresses) {
    EXPECT_EQ(static_cast<uintptr_t>(TakenFrom(std::to_string(static_cast<uint64_t>(address)))), address)
        << address;
  }
  // A 32-bit host that prints its high address as a signed number.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(static_cast<uintptr_t>(TakenFrom("-1294967296")), 3000000000u);
  }
}

}  // namespace
