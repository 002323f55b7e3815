// Open dialogs in the window: the processor time a list dialog costs while it waits for the
// user, and how long a key takes to move its highlight on the screen; the same processor time
// for the yes/no prompt and the statistics panel.
//
// Runs exactly what kota runs, on a direct line driven from a thread of its own. The host opens
// a list box of 30 entries; then the whole process's processor time is measured over SECONDS
// (every thread included), and Down and Up are pressed in turn, each timed from the key event
// to the presented frame that shows the highlight on its new row. Then the host asks a yes/no
// question and shows its statistics, each measured over SECONDS while it waits. Under Xvfb when
// there is no display.
//
//   bench_DialogBench [SECONDS] [SAMPLES]
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/sdl/Program.h"
#include "app/sdl/TerminalWindow.h"
#include "bench/WindowBenchSupport.h"
#include "platform/display/Geometry.h"
#include "tests/peer/HostPacket.h"
#include "ui/ListDialog.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using kota::bench::Signal;
using kota::platform::Machine;

constexpr int Entries = 30;
constexpr int EntryWidth = 12;
constexpr int HighlightColour = 14;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The host's list box: 30 entries, the Quit button.
std::string ListBox() {
  using kota::testpeer::Packet;
  std::string s = Packet(33, kota::testpeer::Words({50, 1}) + "Benchmark");
  for (int i = 1; i <= Entries; ++i) {
    std::string entry = "Entry " + std::to_string(i);
    entry.resize(EntryWidth, ' ');
    s += Packet(34, entry);
  }
  return s + Packet(35);
}

// The whole process's share of one core over the seconds, every thread included.
double CpuPercentOver(double seconds) {
  const double cpu = ProcessCpuSeconds();
  const auto start = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return 100.0 * (ProcessCpuSeconds() - cpu) / wall;
}

// Whether visible row `row` of the open list shows the highlight (yellow in its first cell).
bool Highlighted(const Machine& machine, const kota::ListGeometry& g, int row) {
  const int x0 = g.col * kota::platform::CellWidth;
  const int y0 = (g.tr + row - 1) * kota::platform::CellHeight;
  for (int y = y0; y < y0 + kota::platform::CellHeight; ++y) {
    const uint8_t* pixels = machine.display.Row(y) + x0;
    for (int x = 0; x < kota::platform::CellWidth; ++x) {
      if (pixels[x] == HighlightColour) return true;
    }
  }
  return false;
}

inline void PushKey(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.sym = key;
  event.key.state = SDL_PRESSED;
  SDL_PushEvent(&event);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

}  // namespace

int main(int argc, char** argv) {
  if (!kota::bench::EnsureDisplay(argc, argv)) return 0;
  const kota::test::TemporaryDirectory files("kota-dialog-bench");
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int samples = argc > 2 ? std::max(10, std::atoi(argv[2])) : 200;
  const kota::ListGeometry g = kota::ListGeometryFor(EntryWidth, Entries);

  kota::bench::BenchLine line;
  kota::app::WindowOptions options;
  options.customLines[0] = &line;

  std::atomic<int> expectedRow{0};
  Signal shown;
  std::vector<double> latency;
  double cpuPercent = -1, yesNoPercent = -1, statsPercent = -1;
  uint64_t presents = 0;
  int lost = 0;
  std::thread driver;
  kota::app::RunTerminalWindow(
      options, kota::app::TerminalProgram, [&](Machine&, kota::platform::SdlFrontend& frontend) {
        frontend.SetPresentObserver([&](const Machine& machine) {
          const int row = expectedRow.load();
          if (row > 0 && Highlighted(machine, g, row) && !Highlighted(machine, g, 3 - row)) {
            expectedRow.store(0);
            shown.Set(SteadyClock::now());
          }
        });
        driver = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::seconds(1));  // the banner is drawn
          line.Send(ListBox());
          std::this_thread::sleep_for(std::chrono::seconds(1));
          const uint64_t presentsBefore = frontend.Presents();
          cpuPercent = CpuPercentOver(seconds);
          presents = frontend.Presents() - presentsBefore;

          std::mt19937 random(7);
          std::uniform_int_distribution<int> gap(5, 40);
          for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            const int row = i % 2 == 0 ? 2 : 1;  // Down to row 2, Up to row 1, in turn
            shown.Reset();
            expectedRow.store(row);
            const auto pressed = SteadyClock::now();
            PushKey(row == 2 ? SDLK_DOWN : SDLK_UP);
            if (const auto at = shown.Wait()) {
              latency.push_back(std::chrono::duration<double, std::milli>(*at - pressed).count());
            } else {
              ++lost;
              expectedRow.store(0);
            }
          }
          // Esc closes the list; then the yes/no prompt and the statistics panel wait.
          PushKey(SDLK_ESCAPE);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          line.Send(kota::testpeer::Packet(16, "YAre you there?"));
          std::this_thread::sleep_for(std::chrono::seconds(1));
          yesNoPercent = CpuPercentOver(seconds);
          kota::bench::PushText("y");
          line.Send(kota::testpeer::Packet(32, std::string(80, '\0') + "Figures"));
          std::this_thread::sleep_for(std::chrono::seconds(1));
          statsPercent = CpuPercentOver(seconds);
          kota::bench::PushText("x");
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          kota::bench::PushQuit();
        });
      });
  if (driver.joinable()) driver.join();

  const auto l = kota::bench::SpreadOf(latency);
  std::printf("Open list dialog in the window\n");
  std::printf("  waiting for the user over %.0f s:  %6.3f %% of a core  (%llu frames presented)\n",
              seconds, cpuPercent, static_cast<unsigned long long>(presents));
  std::printf(
      "  key to highlight on the screen (%d samples, %d lost): median %6.2f ms  p99 %6.2f ms"
      "  max %6.2f ms\n",
      samples, lost, l.median, l.p99, l.max);
  std::printf("  yes/no prompt waiting over %.0f s:    %6.3f %% of a core\n", seconds,
              yesNoPercent);
  std::printf("  statistics panel waiting over %.0f s: %6.3f %% of a core\n", seconds,
              statsPercent);
  const bool under = cpuPercent >= 0 && cpuPercent < 1.0 && yesNoPercent >= 0 &&
                     yesNoPercent < 1.0 && statsPercent >= 0 && statsPercent < 1.0;
  std::printf("  %s 1 %% of a core\n", under ? "under" : "NOT under");
  return 0;
}
