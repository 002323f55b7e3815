#pragma once
#include <array>
#include <cassert>
#include <cstddef>

namespace kota {

// A table of at most Capacity entries, made once with its owner and reached as entries
// 1..Count(), as the system numbers them. Add is the one place that refuses an entry beyond
// the capacity.
template <typename Entry, int Capacity>
class FixedTable {
  static_assert(Capacity > 0);

 public:
  static constexpr int capacity = Capacity;

  int Count() const { return count_; }
  bool Full() const { return count_ >= Capacity; }

  // Entry n, 1 <= n <= Count().
  Entry& operator[](int n) {
    assert(n >= 1 && n <= count_);
    return entries_[static_cast<size_t>(n - 1)];
  }
  const Entry& operator[](int n) const {
    assert(n >= 1 && n <= count_);
    return entries_[static_cast<size_t>(n - 1)];
  }

  // The new last entry, or nullptr (and no change) when the table is full. The entry is handed
  // out as its last use left it, for the caller to fill: a string in it keeps its storage, so
  // adding allocates nothing once the table has been used.
  Entry* Add() { return Full() ? nullptr : &entries_[static_cast<size_t>(count_++)]; }
  // Adds a copy of entry; false when the table is full.
  bool Add(const Entry& entry) {
    Entry* slot = Add();
    if (slot != nullptr) *slot = entry;
    return slot != nullptr;
  }

  void Clear() { count_ = 0; }

  // The entries 1..Count(), in order.
  Entry* begin() { return entries_.data(); }
  Entry* end() { return entries_.data() + count_; }
  const Entry* begin() const { return entries_.data(); }
  const Entry* end() const { return entries_.data() + count_; }

 private:
  std::array<Entry, Capacity> entries_{};
  int count_ = 0;
};

}  // namespace kota
