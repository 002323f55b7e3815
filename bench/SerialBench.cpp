// The receive path below the terminal: line -> UART -> interrupt handler -> ring -> ReadByte.
//
// A line that always has the next byte pushes 64 MB through the serial port driver, read the
// way the terminal loop reads (DataWaiting, then ReadByte). The ring stays full most of the
// time, so the full-ring hold and release are part of what is measured.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/devices/Clock.h"
#include "platform/devices/TimeSources.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"
#include "serial/SerialPort.h"
#include "tests/support/SendingLine.h"

namespace {

using namespace kota;

constexpr int64_t Megabytes = 64;
constexpr int64_t Bytes = Megabytes * 1024 * 1024;

// Far end that sends a counting pattern as fast as it is taken.
class FloodLine final : public test::SendingLine {
 public:
  explicit FloodLine(int64_t bytes) : remaining_(bytes) {}
  bool Receive(uint8_t& byte) override {
    if (remaining_ == 0) return false;
    --remaining_;
    byte = next_++;
    return true;
  }
  bool ReceivePending() override { return remaining_ != 0; }

 private:
  int64_t remaining_;
  uint8_t next_ = 0;
};

void ReceivePath(benchmark::State& state) {
  for (auto _ : state) {
    platform::Bus bus;
    platform::Cpu cpu{bus};
    platform::VirtualTimeSource time;
    platform::Clock clock{bus, time};
    FloodLine line{Bytes};
    SerialPort port{cpu, clock};
    cpu.Plug(1, &line);
    port.SetLine(0x3F8, 38400);
    port.OpenPort(0x3F8, 4, 0);
    uint8_t expected = 0;
    int64_t received = 0;
    bool inOrder = true;
    while (received < Bytes) {
      while (port.DataWaiting()) {
        inOrder &= static_cast<uint8_t>(port.ReadByte()) == expected++;
        ++received;
      }
    }
    port.ClosePort();
    if (!inOrder) state.SkipWithError("bytes out of order");
    benchmark::DoNotOptimize(received);
  }
  state.SetBytesProcessed(state.iterations() * Bytes);
  // The same rate in decimal megabytes, the unit the target is stated in.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations() * Bytes) / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(ReceivePath)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
