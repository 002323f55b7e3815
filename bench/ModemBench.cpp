// Bytes per second from a loopback telnet host through the built-in modem, the UART, the
// receive interrupt handler and the ring to ReadByte; and through the modem alone, for the
// ratio. Each run checks that every byte arrived, in order.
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
#include "platform/lines/LineFactory.h"
#include "platform/machine/Cpu.h"
#include "serial/SerialPort.h"
#include "tests/peer/TelnetHost.h"

namespace {

using namespace kota;
using namespace kota::platform;

constexpr size_t StreamBytes = 64u << 20;
constexpr double Patience = 30.0;  // real seconds any step may take

using bench::StillTime;

const std::vector<uint8_t>& Stream() {
  // Every value, IAC and CR included.
  static const std::vector<uint8_t> stream = bench::MakeStream(StreamBytes);
  return stream;
}

[[noreturn]] void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
  std::fprintf(stderr, "ModemBench: %s\n", what);
  std::exit(1);
}

// Dials host through send and waits until receive has given the CONNECT line.
template <typename Send, typename Receive>
void GoOnline(benchmark::State& state, StillTime& time, testpeer::TelnetHost& host, Send send,
              Receive receive) {
  send("ATDT" + host.DialString() + "\r");
  if (!host.WaitForCaller(Patience) || !host.WaitForBinary(Patience)) {
    Fail(state, "the host was not called");
  }
  time.now += 3.5;
  std::string said;  // the echo, then the CONNECT line
  uint8_t byte = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (said.find("CONNECT") == std::string::npos || !said.ends_with("\r\n")) {
    if (receive(byte)) said.push_back(static_cast<char>(byte));
    if (std::chrono::steady_clock::now() > deadline) Fail(state, "no CONNECT");
  }
}

void ModemToReadByte(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  for (auto _ : state) {
    Bus bus;
    StillTime time;
    Clock clock(bus, time);
    Cpu cpu(bus);
    SerialPort port(cpu, clock);
    testpeer::TelnetHost host;
    auto modem = MakeModem(clock);
    cpu.Plug(1, modem.get());
    port.SetLine(ComBase[0], 115200);
    port.OpenPort(ComBase[0], ComIrq[0], 0);
    GoOnline(
        state, time, host, [&](const std::string& text) { port.SendString(text); },
        [&](uint8_t& byte) {
          cpu.PollLines();
          if (!port.DataWaiting()) return false;
          byte = static_cast<uint8_t>(port.ReadByte());
          return true;
        });

    host.Send(stream);
    const bench::Received got = bench::ReceiveStream(cpu, port, stream, Patience);
    if (got.stalled) Fail(state, "the stream stalled");
    state.SetIterationTime(got.seconds);
    if (got.wrong != 0) Fail(state, "bytes were lost or reordered");
    port.ClosePort();
    cpu.Plug(1, nullptr);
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
        state, time, host,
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

BENCHMARK(ModemToReadByte)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ModemReceiveOnly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
