// How quickly the window answers: a byte received until the frame that shows it has been
// presented, a key pressed until its byte is on the line, and how many frames a second a
// flood of received text makes. Runs exactly what kota runs, on a direct line driven from a
// thread of its own (as the modem's and the device line's threads deliver), under Xvfb when
// there is no display. Samples are spread out in time, so most find the terminal idle and
// waiting for an event.
//
//   bench_LatencyBench [SAMPLES]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "app/sdl/Program.h"
#include "app/sdl/TerminalWindow.h"
#include "bench/WindowBenchSupport.h"
#include "platform/display/Font.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using kota::bench::Signal;
using kota::platform::Machine;

double Milliseconds(SteadyClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Whether the text cell left of the cursor shows glyph c (any colour on colour 0).
bool ShowsBeforeCursor(const Machine& machine, uint8_t c) {
  const auto& display = machine.display;
  const int row = display.CursorRow(), column = display.CursorColumn() - 1;
  if (column < 1 || display.IsTextMode()) return false;
  const int x0 = (column - 1) * kota::platform::CellWidth;
  const int y0 = (row - 1) * kota::platform::CellHeight;
  for (int line = 0; line < kota::platform::CellHeight; ++line) {
    const uint8_t* pixels = display.Row(y0 + line) + x0;
    for (int bit = 0; bit < kota::platform::CellWidth; ++bit) {
      const bool on = (kota::platform::Cp437Font[c][line] & (0x80 >> bit)) != 0;
      if (on != (pixels[bit] != 0)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!kota::bench::EnsureDisplay(argc, argv)) return 0;
  const kota::test::TemporaryDirectory files("kota-latency-bench");
  const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

  kota::bench::BenchLine line;
  kota::app::WindowOptions options;
  options.customLines[0] = &line;

  std::atomic<int> expectedGlyph{-1};
  Signal shown, sent;
  std::atomic<int> expectedByte{-1};
  line.onTransmit = [&](uint8_t byte) {
    if (byte == expectedByte.load()) {
      expectedByte.store(-1);
      sent.Set(SteadyClock::now());
    }
  };
  std::vector<double> receive, key;
  std::vector<SteadyClock::time_point> presentTimes;
  std::atomic<bool> countPresents{false};
  std::mutex presentMutex;
  int lost = 0;

  std::thread driver;
  kota::app::RunTerminalWindow(
      options, kota::app::TerminalProgram, [&](Machine&, kota::platform::SdlFrontend& frontend) {
        frontend.SetPresentObserver([&](const Machine& machine) {
          const int glyph = expectedGlyph.load();
          if (glyph >= 0 && ShowsBeforeCursor(machine, static_cast<uint8_t>(glyph))) {
            expectedGlyph.store(-1);
            shown.Set(SteadyClock::now());
          }
          if (countPresents.load()) {
            std::lock_guard lock(presentMutex);
            presentTimes.push_back(SteadyClock::now());
          }
        });
        driver = std::thread([&] {
          std::mt19937 random(7);
          std::uniform_int_distribution<int> gap(5, 40);
          std::this_thread::sleep_for(std::chrono::seconds(1));
          line.Send("\r\n");
          for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            if (i % 60 == 0) {
              line.Send("\r\n");
              std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            const char c = static_cast<char>('A' + i % 26);
            shown.Reset();
            expectedGlyph.store(static_cast<uint8_t>(c));
            const auto start = SteadyClock::now();
            line.Send(std::string_view(&c, 1));
            if (const auto at = shown.Wait()) {
              receive.push_back(Milliseconds(*at - start));
            } else {
              ++lost;
              expectedGlyph.store(-1);
            }
          }
          for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            const char c = static_cast<char>('a' + i % 26);
            sent.Reset();
            expectedByte.store(static_cast<uint8_t>(c));
            const auto start = SteadyClock::now();
            kota::bench::PushText(std::string_view(&c, 1));
            if (const auto at = sent.Wait()) {
              key.push_back(Milliseconds(*at - start));
            } else {
              ++lost;
              expectedByte.store(-1);
            }
          }
          // A flood of text for two seconds: frames follow at their own pace.
          countPresents.store(true);
          const auto floodStart = SteadyClock::now();
          // Numbered lines, so that every scroll really changes the picture.
          for (int n = 0; SteadyClock::now() - floodStart < std::chrono::seconds(2); ++n) {
            line.Send("the quick brown fox jumps over the lazy dog " + std::to_string(n) + "\r\n");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
          countPresents.store(false);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          kota::bench::PushQuit();
        });
      });
  if (driver.joinable()) driver.join();

  const auto r = kota::bench::SpreadOf(receive);
  const auto k = kota::bench::SpreadOf(key);
  std::printf("Window latency (%d samples each, %d lost)\n", samples, lost);
  std::printf(
      "  received byte to presented frame: median %6.2f ms  p99 %6.2f ms  max %6.2f ms"
      "  (goal: within one frame, ~16 ms)\n",
      r.median, r.p99, r.max);
  std::printf(
      "  key press to byte on the line:    median %6.3f ms  p99 %6.3f ms  max %6.3f ms"
      "  (goal: within 2 ms)\n",
      k.median, k.p99, k.max);
  // Frames in the busiest second of the flood.
  size_t busiest = 0;
  for (size_t i = 0, j = 0; i < presentTimes.size(); ++i) {
    while (presentTimes[i] - presentTimes[j] >= std::chrono::seconds(1)) ++j;
    busiest = std::max(busiest, i - j + 1);
  }
  std::printf(
      "  frames presented during a 2 s flood: %zu, at most %zu in any second"
      "  (goal: about 60 at most)\n",
      presentTimes.size(), busiest);
  return 0;
}
