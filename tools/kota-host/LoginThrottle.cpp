/*
 * Keeps a record of failures per address and per user name and turns both into the time a login
 * check may run. Book hands out that time and pushes the records' next turn on; Answered then
 * reports the result. Only a failure creates a record, so a caller with none gets its turn at
 * once.
 */
#include "tools/kota-host/LoginThrottle.h"

#include <algorithm>
#include <cmath>

#include "tools/kota-host/Users.h"

namespace kota::host {

double LoginThrottle::Delay(int failures) {
  if (failures < LoginFreeFailures) return 0;
  // With 3 free failures, the third waits 1 s, the fifth 4 s, the eighth 32 s; later ones stay at
  // the cap, and the limit of 30 keeps the power of two small.
  const int doublings = std::min(failures - LoginFreeFailures, 30);
  return std::min(LoginFirstDelaySeconds * std::ldexp(1.0, doublings), LoginDelayCapSeconds);
}

LoginThrottle::Record* LoginThrottle::Find(Table& table, std::string_view key, double now) {
  const auto it = table.find(std::string(key));
  if (it == table.end()) return nullptr;
  // One not failed for a long time starts again from nothing.
  if (now - it->second.lastFailure > LoginForgetSeconds && it->second.nextTurn < now) {
    table.erase(it);
    return nullptr;
  }
  return &it->second;
}

LoginThrottle::Turn LoginThrottle::Book(std::string_view address, std::string_view user,
                                        double now) {
  Turn turn;
  turn.at = now;
  Record* a = Find(addresses_, address, now);
  Record* u = Find(users_, UserKey(user), now);
  for (const Record* r : {a, u}) {
    if (r != nullptr) turn.at = std::max(turn.at, r->nextTurn);
  }
  if (a != nullptr) {
    turn.addressFailures = a->failures;
    // Counted from the booked turn, not from now: with 4 failures and a turn at 10, the next one
    // booked comes at 12.
    a->nextTurn = turn.at + Delay(a->failures);
  }
  if (u != nullptr) {
    turn.userFailures = u->failures;
    u->nextTurn = turn.at + Delay(u->failures);
  }
  return turn;
}

void LoginThrottle::Fail(Table& table, std::string_view key, double now) {
  if (Record* r = Find(table, key, now)) {
    ++r->failures;
    r->lastFailure = now;
    // The later time wins, so a failure never pulls back turns that Book has already given out.
    r->nextTurn = std::max(r->nextTurn, now + Delay(r->failures));
    return;
  }
  if (table.size() >= LoginThrottleEntries) {
    // Full: the forgotten go first, else the one whose last failure is oldest.
    auto oldest = table.begin();
    for (auto it = table.begin(); it != table.end();) {
      if (now - it->second.lastFailure > LoginForgetSeconds) {
        it = table.erase(it);
        continue;
      }
      if (it->second.lastFailure < oldest->second.lastFailure) oldest = it;
      ++it;
    }
    if (table.size() >= LoginThrottleEntries) table.erase(oldest);
  }
  table.emplace(std::string(key), Record{1, now + Delay(1), now});
}

void LoginThrottle::Answered(std::string_view address, std::string_view user, bool accepted,
                             double now) {
  const std::string userKey = UserKey(user);
  if (accepted) {
    addresses_.erase(std::string(address));
    users_.erase(userKey);
    return;
  }
  Fail(addresses_, address, now);
  Fail(users_, userKey, now);
}

}  // namespace kota::host
