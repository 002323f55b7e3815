/*
 * Queues keys in a fixed ring, first in first out; both reads poll the bus first, so keys pushed
 * meanwhile count.
 */
#include "platform/Keyboard.h"

namespace kota::platform {

std::optional<Key> Keyboard::ReadKey() {
  bus_.Poll();
  if (count_ == 0) return std::nullopt;
  const Key key = keys_[head_];
  head_ = (head_ + 1) % Capacity;
  --count_;
  bus_.Activity();
  return key;
}

bool Keyboard::KeyWaiting() {
  bus_.Poll();
  return count_ != 0;
}

bool Keyboard::Push(Key key) {
  // When full, the new key is refused and the queued ones stay.
  if (count_ == Capacity) return false;
  keys_[(head_ + count_) % Capacity] = key;
  ++count_;
  return true;
}

}  // namespace kota::platform
