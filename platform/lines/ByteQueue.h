#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace kota::platform {

// A bounded byte ring between exactly one producer thread and one consumer thread, with bulk
// transfers and direct access to its contiguous free and filled regions (so a reader thread can
// receive straight into it). The capacity is fixed at construction and rounded up to a power of
// two; nothing is allocated afterwards.
class ByteQueue {
 public:
  explicit ByteQueue(size_t capacity) {
    size_t size = 1;
    while (size < capacity) size <<= 1;
    capacity_ = size;
    mask_ = size - 1;
    bytes_ = std::make_unique<uint8_t[]>(size);
  }
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  size_t Capacity() const { return capacity_; }

  // Either side: a snapshot that may be stale by the time it is used, but never wrong in the
  // direction that matters to the caller (the producer never sees less room than it has, the
  // consumer never more bytes than are there).
  size_t Size() const {
    // The tail first: it never passes a head read after it, so the difference never wraps.
    const size_t tail = tail_.load(std::memory_order_acquire);
    return head_.load(std::memory_order_acquire) - tail;
  }
  bool Empty() const { return Size() == 0; }
  size_t Room() const { return capacity_ - Size(); }

  // Producer side.
  // The contiguous free region after the last byte; fill a prefix of it and Commit.
  std::span<uint8_t> WriteSpan() {
    const size_t head = head_.load(std::memory_order_relaxed);
    const size_t room = capacity_ - (head - tail_.load(std::memory_order_acquire));
    const size_t at = head & mask_;
    return {bytes_.get() + at, std::min(room, capacity_ - at)};
  }
  void Commit(size_t count) {
    head_.store(head_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }
  // Copies as much of data as fits; returns how many bytes were taken.
  size_t Push(std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
      std::span<uint8_t> free = WriteSpan();
      if (free.empty()) break;
      const size_t n = std::min(free.size(), data.size() - done);
      std::memcpy(free.data(), data.data() + done, n);
      Commit(n);
      done += n;
    }
    return done;
  }
  bool Push(uint8_t byte) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == capacity_) return false;
    bytes_[head & mask_] = byte;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

  // Consumer side.
  // The contiguous filled region from the oldest byte; use a prefix of it and Consume.
  std::span<const uint8_t> ReadSpan() const {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t filled = head_.load(std::memory_order_acquire) - tail;
    const size_t at = tail & mask_;
    return {bytes_.get() + at, std::min(filled, capacity_ - at)};
  }
  void Consume(size_t count) {
    tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }
  // Copies up to out.size() of the oldest bytes out; returns how many.
  size_t Pop(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
      std::span<const uint8_t> filled = ReadSpan();
      if (filled.empty()) break;
      const size_t n = std::min(filled.size(), out.size() - done);
      std::memcpy(out.data() + done, filled.data(), n);
      Consume(n);
      done += n;
    }
    return done;
  }
  bool Pop(uint8_t& byte) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (head_.load(std::memory_order_acquire) == tail) return false;
    byte = bytes_[tail & mask_];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Drops everything the producer has committed so far.
  void Discard() { tail_.store(head_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  size_t capacity_ = 0;
  size_t mask_ = 0;
  std::unique_ptr<uint8_t[]> bytes_;
  // Written by the producer only; on its own cache line so the two sides do not share one.
  alignas(64) std::atomic<size_t> head_{0};
  // Written by the consumer only.
  alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace kota::platform
