/*
 * Checks the byte queue first on one thread, where each count and the order across the wrap can be
 * followed by hand, then with a producer and a consumer running at once. The stream test derives
 * each byte from its position, so the consumer can check what it pops without sharing anything but
 * the queue with the producer.
 */
#include "platform/lines/ByteQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kota::platform {
namespace {

// The product alone repeats every 256 bytes; the shifted term adds one every 2048. Byte 0 is 0 and
// byte 4096 is 2, so a slip by one whole 4096-byte queue still shows.
uint8_t Pattern(size_t i) {
  return static_cast<uint8_t>(i * 131 + (i >> 11));
}

TEST(ByteQueue, HoldsExactlyItsCapacityAcrossTheWrap) {
  ByteQueue queue(10);  // rounded up to 16
  ASSERT_EQ(queue.Capacity(), 16u);
  const uint8_t some[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(queue.Push(some), 12u);
  uint8_t out[16];
  EXPECT_EQ(queue.Pop({out, 10}), 10u);
  // 2 left at 10..11; 14 more fit, wrapping past the end; a 15th does not.
  EXPECT_EQ(queue.Push(some), 12u);
  EXPECT_TRUE(queue.Push(uint8_t{13}));
  EXPECT_TRUE(queue.Push(uint8_t{14}));
  EXPECT_FALSE(queue.Push(uint8_t{15}));
  EXPECT_EQ(queue.Room(), 0u);
  EXPECT_TRUE(queue.WriteSpan().empty());
  EXPECT_EQ(queue.Pop(out), 16u);
  const uint8_t expected[16] = {11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(expected, expected + 16));
  uint8_t byte = 0;
  EXPECT_FALSE(queue.Pop(byte));
}

TEST(ByteQueue, TwoThreadsMoveAStreamWithoutLossOrReordering) {
  constexpr size_t Total = 8 << 20;
  ByteQueue queue(4096);
  std::thread producer([&] {
    size_t sent = 0, step = 1;
    uint8_t chunk[1500];
    while (sent < Total) {
      // Odd sizes, through both the span and the copying interfaces.
      const size_t n = std::min({step, sizeof chunk, Total - sent});
      // Steps run 1, 8, 15, 22 and so on, changing between odd and even, so both branches below
      // get used.
      step = step % 1499 + 7;
      std::span<uint8_t> room = queue.WriteSpan();
      if (room.empty()) {
        std::this_thread::yield();
        continue;
      }
      if (n % 2 == 0) {
        const size_t m = std::min(n, room.size());
        for (size_t i = 0; i < m; ++i) room[i] = Pattern(sent + i);
        // Commit comes after the bytes are filled in, since the consumer may pop them as soon as
        // they are published.
        queue.Commit(m);
        sent += m;
      } else {
        for (size_t i = 0; i < n; ++i) chunk[i] = Pattern(sent + i);
        sent += queue.Push({chunk, n});
        // What did not fit is made again next time round.
      }
    }
  });
  size_t received = 0, wrong = 0;
  uint8_t out[777];
  while (received < Total) {
    const size_t n = queue.Pop(out);
    if (n == 0) std::this_thread::yield();
    for (size_t i = 0; i < n; ++i) wrong += out[i] != Pattern(received + i);
    received += n;
  }
  producer.join();
  EXPECT_EQ(received, Total);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace kota::platform
