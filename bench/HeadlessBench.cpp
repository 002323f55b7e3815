// The headless machine's own costs: reading the text grid back from the picture (every
// `text` output and `--render --text`), and host bytes from a script's hostfile through the
// line, the UART and a program polling it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console/CommandInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/headless/HeadlessMachine.h"
#include "platform/headless/TextRecognition.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Uart.h"

namespace {

using namespace kota::platform;

class NoFrontend final : public Frontend {
 public:
  void OnPoll(Machine&) override {}
};

void ReadTextGridOfAFullScreen(benchmark::State& state) {
  NoFrontend frontend;
  VirtualTimeSource time;
  RecordingInterpreter interpreter;
  Machine machine(frontend, time, interpreter);
  machine.display.GraphicsMode();
  for (int row = 1; row <= TextRows; ++row) {
    machine.display.Locate(row, 1);
    machine.display.SetColour(1 + row % 15);
    std::string line;
    for (int c = 0; c < TextColumns; ++c) line += static_cast<char>(0x20 + (row * 7 + c) % 0xD0);
    machine.display.Print(line);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ReadTextGrid(machine.display));
  state.SetItemsProcessed(state.iterations() * TextRows * TextColumns);
  state.SetLabel("cells");
}
BENCHMARK(ReadTextGridOfAFullScreen);

void HostFileThroughThePort(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("kota-headless-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  {
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
    std::ofstream out(dir / "stream.bin", std::ios::binary);
    for (size_t n = 0; n < bytes; n += chunk.size())
      out.write(chunk.data(), static_cast<long>(chunk.size()));
  }
  Script script;
  Statement st;
  st.kind = StatementKind::HostFile;
  st.line = 1;
  st.path = (dir / "stream.bin").string();
  script.statements.push_back(st);
  uint64_t received = 0;
  auto reader = [&](Machine& m) {
    const uint16_t base = ComBase[0];
    m.cpu.Out(base + uart::ModemControl, uart::McrDtr | uart::McrRts);
    while (true) {
      m.keyboard.KeyWaiting();
      // Four bytes between polls, as the terminal's loop takes them; taking them is what a
      // program that shows them would count as activity.
      for (int i = 0; i < 4 && (m.cpu.In(base + uart::LineStatus) & uart::LsrDataReady); ++i) {
        m.cpu.In(base + uart::Data);
        ++received;
        m.bus.Activity();
      }
    }
  };
  for (auto _ : state) RunHeadless(script, HeadlessOptions{}, reader);
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(received));
}
BENCHMARK(HostFileThroughThePort)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
