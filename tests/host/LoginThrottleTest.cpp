// The slowing of failed logins, per address and per user name, without sockets.
#include "tools/kota-host/LoginThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace kota::host {
namespace {

TEST(LoginThrottle, FailuresWaitLongerEachTimeUpToTheCap) {
  const double expected[] = {0, 0, 0, 1, 2, 4, 8, 16, 32, 32, 32};
  for (int f = 0; f < static_cast<int>(std::size(expected)); ++f)
    EXPECT_EQ(LoginThrottle::Delay(f), expected[f]) << f << " failures";
  EXPECT_EQ(LoginThrottle::Delay(1000000), LoginDelayCapSeconds);
}

// A guesser at one address, then at many for one name: each further check waits its turn after
// the last, whichever of the two has failed; a success clears both.
TEST(LoginThrottle, ChecksOfOneAddressOrOneNameWaitTheirTurn) {
  LoginThrottle t;
  double now = 0;
  for (int i = 0; i < LoginFreeFailures; ++i) {
    EXPECT_EQ(t.Book("10.0.0.1", "bob", now).at, now);
    t.Answered("10.0.0.1", "bob", false, now);
  }
  // The next one from there waits a second; two more booked at once wait one after the other.
  const LoginThrottle::Turn first = t.Book("10.0.0.1", "zed", now);
  EXPECT_EQ(first.at, now + 1);
  EXPECT_EQ(first.addressFailures, LoginFreeFailures);
  EXPECT_EQ(t.Book("10.0.0.1", "zed", now).at, now + 2);
  // Another address is not slowed, unless it tries the name that failed (in other letters).
  EXPECT_EQ(t.Book("10.0.0.2", "ann", now).at, now);
  const LoginThrottle::Turn name = t.Book("10.0.0.3", "BOB", now);
  EXPECT_EQ(name.at, now + 1);
  EXPECT_EQ(name.userFailures, LoginFreeFailures);
  EXPECT_EQ(name.addressFailures, 0);

  // The right password from the guessing address clears it and the name.
  now = 100;
  t.Answered("10.0.0.1", "bob", true, now);
  EXPECT_EQ(t.Book("10.0.0.1", "bob", now).at, now);
  EXPECT_EQ(t.Book("10.0.0.9", "bob", now).at, now);
  // A long quiet spell forgets a failing address.
  for (int i = 0; i < 6; ++i) t.Answered("10.0.0.4", "x" + std::to_string(i), false, now);
  EXPECT_GT(t.Book("10.0.0.4", "new", now).at, now);
  now += LoginForgetSeconds + LoginDelayCapSeconds * 4;
  EXPECT_EQ(t.Book("10.0.0.4", "new", now).at, now);
}

TEST(LoginThrottle, TablesStayBoundedUnderAFloodOfAddressesAndNames) {
  LoginThrottle t;
  for (int i = 0; i < 3 * static_cast<int>(LoginThrottleEntries); ++i)
    t.Answered("a" + std::to_string(i), "n" + std::to_string(i), false, i * 0.001);
  EXPECT_LE(t.Entries(), 2 * LoginThrottleEntries);
  // The newest failures are the ones kept.
  const std::string last = std::to_string(3 * LoginThrottleEntries - 1);
  t.Answered("a" + last, "n" + last, false, 100);
  t.Answered("a" + last, "n" + last, false, 100);
  EXPECT_GT(t.Book("a" + last, "fresh", 100).at, 100);
}

}  // namespace
}  // namespace kota::host
