// Bytes per second from a loopback telnet host through the built-in modem, the UART, the
// receive interrupt handler and the ring to ReadByte; and through the modem alone, for the
// ratio. Each run checks that every byte arrived, in order. With the line's own speed, the
// same road at 2400, 9600 and 38400 on the real clock: the bytes per second measured against
// the rate's (rate / 10), as counter measured/rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/ModemStream.h"
#include "platform/base/Bus.h"
#include "platform/devices/Clock.h"
#include "platform/devices/TimeSources.h"
#include "platform/lines/LineFactory.h"
#include "platform/lines/LinePace.h"
#include "platform/machine/Cpu.h"
#include "serial/SerialPort.h"
#include "tests/peer/TelnetHost.h"

namespace {

using namespace kota;
using namespace kota::platform;

// 64u << 20 is 67,108,864 bytes, so the three iterations of a benchmark move 201,326,592 in all.
constexpr size_t StreamBytes = 64u << 20;
constexpr double Patience = 30.0;  // real seconds any step may take

using bench::StillTime;

const std::vector<uint8_t>& Stream() {
  // Every value, IAC and CR included.
  static const std::vector<uint8_t> stream = bench::MakeStream(StreamBytes);
  return stream;
}

// SkipWithError only marks the state and returns, so the exit is what lets callers carry on
// without checking for failure.
[[noreturn]] void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
  std::fprintf(stderr, "ModemBench: %s\n", what);
  std::exit(1);
}

// Dials host through send and waits until receive has given the CONNECT line; the dial's delay
// passes at once by moving the clock's time on.
template <typename Send, typename Receive>
void GoOnline(benchmark::State& state, double& clockTime, testpeer::TelnetHost& host, Send send,
              Receive receive) {
  send("ATDT" + host.DialString() + "\r");
  if (!host.WaitForCaller(Patience) || !host.WaitForBinary(Patience)) {
    Fail(state, "the host was not called");
  }
  clockTime += 3.5;
  std::string said;  // the echo, then the CONNECT line
  uint8_t byte = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (said.find("CONNECT") == std::string::npos || !said.ends_with("\r\n")) {
    if (receive(byte)) said.push_back(static_cast<char>(byte));
    if (std::chrono::steady_clock::now() > deadline) Fail(state, "no CONNECT");
  }
}

// One download of the stream through the modem at rate, the UART, the handler and the ring to
// ReadByte, on a machine whose clock reads time (clockTime moves it on); it fails the benchmark
// when a byte is lost or the stream stalls, and gives the seconds it took.
double DownloadThroughPort(benchmark::State& state, TimeSource& time, double& clockTime,
                           const ModemOptions& options, int32_t rate,
                           const std::vector<uint8_t>& stream) {
  Bus bus;
  Clock clock(bus, time);
  Cpu cpu(bus);
  SerialPort port(cpu, clock);
  testpeer::TelnetHost host;
  auto modem = MakeModem(clock, options);
  cpu.Plug(1, modem.get());
  port.SetLine(ComBase[0], rate);
  port.OpenPort(ComBase[0], ComIrq[0], 0);
  GoOnline(
      state, clockTime, host, [&](const std::string& text) { port.SendString(text); },
      [&](uint8_t& byte) {
        cpu.PollLines();
        if (!port.DataWaiting()) return false;
        byte = static_cast<uint8_t>(port.ReadByte());
        return true;
      });

  host.Send(stream);
  const bench::Received got = bench::ReceiveStream(cpu, port, stream, Patience);
  if (got.stalled) Fail(state, "the stream stalled");
  if (got.wrong != 0) Fail(state, "bytes were lost or reordered");
  port.ClosePort();
  cpu.Plug(1, nullptr);
  return got.seconds;
}

void ModemToReadByte(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  for (auto _ : state) {
    StillTime time;
    state.SetIterationTime(DownloadThroughPort(state, time, time.now, {}, 115200, stream));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void ModemReceiveOnly(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  for (auto _ : state) {
    Bus bus;
    StillTime time;
    Clock clock(bus, time);
    testpeer::TelnetHost host;
    auto modem = MakeModem(clock);
    Line& line = *modem;
    line.Attach(bus);
    line.SetModemControl(true, true);
    GoOnline(
        state, time.now, host,
        [&](const std::string& text) {
          for (char c : text) line.Transmit(static_cast<uint8_t>(c));
        },
        [&](uint8_t& byte) { return line.Receive(byte); });

    host.Send(stream);
    const auto start = std::chrono::steady_clock::now();
    size_t received = 0;
    size_t wrong = 0;
    uint8_t byte = 0;
    const auto deadline = start + std::chrono::duration<double>(Patience);
    while (received < stream.size()) {
      if (line.Receive(byte)) {
        wrong += byte != stream[received];
        ++received;
      } else if (std::chrono::steady_clock::now() > deadline) {
        Fail(state, "the stream stalled");
      }
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    if (wrong != 0) Fail(state, "bytes were lost or reordered");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The real time of day, moved on when the benchmark lets the modem's dial delay pass at once.
class ShiftedTime final : public TimeSource {
 public:
  double SecondsSinceMidnight() override {
    return WrapTimeOfDay(real_.SecondsSinceMidnight() + shift);
  }
  double shift = 0;

 private:
  RealTimeSource real_;
};

// How long a paced stream runs at each rate, in the line's time.
constexpr double PacedSeconds = 4.0;

void PacedModemToReadByte(benchmark::State& state) {
  const auto rate = static_cast<int32_t>(state.range(0));
  const double bytesPerSecond = static_cast<double>(rate) / LinePace::BitsPerByte;
  const std::vector<uint8_t> stream =
      bench::MakeStream(static_cast<size_t>(bytesPerSecond * PacedSeconds));
  ModemOptions options;
  options.lineSpeed = true;
  double ratio = 0;
  for (auto _ : state) {
    ShiftedTime time;
    const double seconds = DownloadThroughPort(state, time, time.shift, options, rate, stream);
    state.SetIterationTime(seconds);
    ratio = static_cast<double>(stream.size()) / seconds / bytesPerSecond;
  }
  state.counters["measured/rate"] = ratio;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(ModemToReadByte)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ModemReceiveOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PacedModemToReadByte)
    ->Arg(2400)
    ->Arg(9600)
    ->Arg(38400)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
