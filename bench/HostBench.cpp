// The demo host's own work, without sockets: whole calls through the demo pages (welcome, login
// reply, menu, goodbye), and an in-band download as the host produces it for the line (packets
// built, telnet applied).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "tools/kota-host/Session.h"
#include "tools/kota-host/TelnetServer.h"

namespace {

using namespace kota::host;

std::string Drain(Session& session, TelnetServer& telnet, double now) {
  std::string wire;
  for (;;) {
    std::string& out = session.Output();
    if (out.empty()) break;
    telnet.Encode(out, wire);
    out.clear();
    session.Pump(now);
  }
  return wire;
}

// One call on the pages of setup: the caller's inputs one after another, each answered in full.
// The bytes that went on the line.
size_t Call(const HostSetup& setup, FigureBook& figures,
            std::initializer_list<std::string_view> inputs) {
  TelnetServer telnet;
  Session session(setup, figures, [](const std::string&) {});
  session.Start(0);
  size_t bytes = Drain(session, telnet, 0).size();
  for (const std::string_view input : inputs) {
    session.Input(input, 0);
    bytes += Drain(session, telnet, 0).size();
  }
  benchmark::DoNotOptimize(session.HangUpWanted());
  return bytes;
}

void BM_DemoCall(benchmark::State& state) {
  HostSetup setup;
  setup.filesDir = std::string(KOTA_SOURCE_DIR) + "/host/files";
  if (!LoadPages(std::string(KOTA_SOURCE_DIR) + "/host/pages", setup).empty()) {
    state.SkipWithError("cannot load the demo pages");
    return;
  }
  FigureBook figures("", 20000);
  size_t bytes = 0;
  const std::string_view loginReply("\xcb\x00", 2);  // a terminal without a directory entry
  for (auto _ : state) bytes += Call(setup, figures, {loginReply, "x", "G"});
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel("calls");
}
BENCHMARK(BM_DemoCall)->Unit(benchmark::kMicrosecond);

void BM_InbandDownload(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kota-host-bench";
  std::filesystem::create_directories(folder);
  std::string data(8 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 253) & 0xFF);
  std::ofstream(folder / "BIG.BIN", std::ios::binary) << data;
  HostSetup setup;
  setup.filesDir = folder.string();
  Page page;
  PageError error;
  ParsePage("download BIG.BIN\ngoodbye", page, error);
  setup.pages["welcome"] = page;
  FigureBook figures("", 20000);
  size_t bytes = 0;
  for (auto _ : state) bytes += Call(setup, figures, {});
  std::filesystem::remove_all(folder);
  state.SetBytesProcessed(static_cast<int64_t>(data.size()) * state.iterations());
  state.counters["line bytes"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InbandDownload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
