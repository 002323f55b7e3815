#pragma once
// What the modem's download benchmarks share: the stream a host sends (every byte value) and the
// terminal's side of taking it, through the UART and the ring to ReadByte.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/devices/Clock.h"
#include "platform/machine/Cpu.h"
#include "serial/SerialPort.h"

namespace kota::bench {

// A machine clock that stands still unless the benchmark moves it.
class StillTime final : public platform::TimeSource {
 public:
  double SecondsSinceMidnight() override { return now; }
  double now = 1000.0;
};

// Bytes of every value in an order that does not repeat soon, the line's special ones included.
inline std::vector<uint8_t> MakeStream(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = 2463534242u;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return bytes;
}

struct Received {
  bool stalled = false;
  size_t wrong = 0;  // bytes that were not the stream's
  double seconds = 0;
};

// Takes the stream from the port as the terminal loop does (an input poll, then every byte
// waiting), comparing each byte; gives up when nothing comes for patience seconds.
inline Received ReceiveStream(platform::Cpu& cpu, SerialPort& port,
                              const std::vector<uint8_t>& stream, double patience) {
  Received result;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(patience);
  size_t received = 0;
  uint32_t passes = 0;
  while (received < stream.size()) {
    cpu.PollLines();
    while (port.DataWaiting() && received < stream.size()) {
      result.wrong += static_cast<uint8_t>(port.ReadByte()) != stream[received];
      ++received;
    }
    if ((++passes & 0xFFF) == 0 && std::chrono::steady_clock::now() > deadline) {
      result.stalled = true;
      return result;
    }
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace kota::bench
