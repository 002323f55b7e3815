#pragma once
// Slows repeated failed logins, per caller address and per user name: after a few failures each
// further check waits longer than the last, up to a cap. Everything is in memory, in tables of a
// bounded size; an address or name that has not failed for a while is forgotten. Pure: no
// clock of its own, the server gives the time.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kota::host {

inline constexpr int LoginFreeFailures = 3;          // failures before any wait
inline constexpr double LoginFirstDelaySeconds = 1;  // then 1 s, 2 s, 4 s ...
inline constexpr double LoginDelayCapSeconds = 32;   // ... never more than this
inline constexpr double LoginForgetSeconds = 15 * 60;
inline constexpr size_t LoginThrottleEntries = 4096;  // per table

class LoginThrottle {
 public:
  struct Turn {
    double at = 0;  // when the check may run (now, or later)
    int addressFailures = 0, userFailures = 0;
  };
  // Books the next turn of a check from address for user: checks of the same address or user
  // run one after another, each the delay of its failures after the last.
  Turn Book(std::string_view address, std::string_view user, double now);
  // The answer of a check: a failure counts against both, a success clears both.
  void Answered(std::string_view address, std::string_view user, bool accepted, double now);

  // The wait after this many failures in a row.
  static double Delay(int failures);
  size_t Entries() const { return addresses_.size() + users_.size(); }

 private:
  struct Record {
    int failures = 0;
    double nextTurn = 0;
    double lastFailure = 0;
  };
  using Table = std::unordered_map<std::string, Record>;
  static Record* Find(Table& table, std::string_view key, double now);
  static void Fail(Table& table, std::string_view key, double now);

  Table addresses_, users_;
};

}  // namespace kota::host
