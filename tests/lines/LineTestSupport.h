#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/Bus.h"
#include "platform/devices/Clock.h"
#include "platform/machine/Line.h"

namespace kota::platform::test {

// A time of day that moves only when the test says so.
class ManualTime final : public TimeSource {
 public:
  explicit ManualTime(double start = 1000.0) : now(start) {}
  double SecondsSinceMidnight() override { return now; }
  double now;
};

// A bus and a clock on a manual time, for a line under test.
struct LineBench {
  explicit LineBench(double start = 1000.0) : time(start) {}
  Bus bus;
  ManualTime time;
  Clock clock{bus, time};
};

inline void Type(Line& line, std::string_view text) {
  for (char c : text) line.Transmit(static_cast<uint8_t>(c));
}

// Everything the line has to give right now.
inline std::string Take(Line& line) {
  std::string got;
  uint8_t byte = 0;
  while (line.Receive(byte)) got.push_back(static_cast<char>(byte));
  return got;
}

// Reads from the line (in real time, the machine's clock standing still) until what came ends
// with expected, or the time is up; returns what came.
inline std::string TakeUntil(Line& line, std::string_view expected, double seconds = 5.0) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    got += Take(line);
    if (got.size() >= expected.size() && got.ends_with(expected)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return got;
}

// Reads one result line framed CR LF ... CR LF, or what came until the time was up.
inline std::string TakeResult(Line& line, double seconds = 5.0) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint8_t byte = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!line.Receive(byte)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    got.push_back(static_cast<char>(byte));
    if (got.size() > 2 && got.ends_with("\r\n")) break;
  }
  return got;
}

// Reads until count bytes came or the time is up.
inline std::string TakeCount(Line& line, size_t count, double seconds = 5.0) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  uint8_t byte = 0;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (line.Receive(byte)) {
      got.push_back(static_cast<char>(byte));
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return got;
}

// Waits in real time until condition holds; false when the time ran out.
template <typename Condition>
bool WaitFor(Condition condition, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kota::platform::test
