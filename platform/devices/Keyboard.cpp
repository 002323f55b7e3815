/*
 * Queues keys in a ring, oldest at head_.
 */
#include "platform/devices/Keyboard.h"

namespace kota::platform {

// Needs count_ above 0, which ReadKey checks first.
Key Keyboard::TakeKey() {
  const Key key = keys_[head_];
  head_ = (head_ + 1) % Capacity;
  --count_;
  bus_.Activity();
  return key;
}

bool Keyboard::Push(Key key) {
  if (count_ == Capacity) return false;
  // Head 30 with 3 waiting wraps to slot 1.
  keys_[(head_ + count_) % Capacity] = key;
  ++count_;
  return true;
}

}  // namespace kota::platform
