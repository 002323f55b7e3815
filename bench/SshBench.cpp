// Bytes per second of a download over SSH from a loopback OpenSSH server: through the built-in
// modem (libssh, the session's pty), the UART, the receive interrupt handler and the ring to
// ReadByte; beside OpenSSH's own client, `ssh host cat file > /dev/null`, without a pty and with
// the same raw pty the modem's session has; and beside a pty alone, with no SSH at all (a
// program writing the file to a raw pty here, its master read as fast as it goes), the ceiling
// of any road that has a pty at its far end. All take the same file in the same run; the
// modem's run checks every byte. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ModemStream.h"
#include "platform/base/Bus.h"
#include "platform/devices/Clock.h"
#include "platform/lines/HostLink.h"
#include "platform/lines/LineFactory.h"
#include "platform/lines/PtyChild.h"
#include "platform/machine/Cpu.h"
#include "serial/SerialPort.h"
#include "tests/peer/SshDaemon.h"
#include "tests/support/RunCommand.h"

extern char** environ;

namespace {

using namespace kota;
using namespace kota::platform;

constexpr size_t StreamBytes = 128u << 20;
constexpr double Patience = 60.0;  // real seconds any step may take
constexpr int Iterations = 3;
constexpr size_t PtyReadSize = 64 * 1024;
// The session every peer with a pty runs: the pty passes the bytes as they are once it is raw.
constexpr const char* RawPtyCat = "stty raw -echo 2>/dev/null\nexec cat ";

using bench::StillTime;

// A step that did not work ends the run; thrown, so the server is stopped on the way out.
struct Failure {
  std::string what;
};

[[noreturn]] void Fail(const std::string& what) {
  throw Failure{what};
}

// The server and the file it serves, made once for the run.
struct Server {
  std::unique_ptr<testpeer::SshDaemon> daemon;
  std::vector<uint8_t> stream;
  std::string file;
};

Server MakeServer() {
  Server made;
  std::string why;
  made.daemon = testpeer::SshDaemon::Start(why);
  if (made.daemon == nullptr) Fail("no OpenSSH server: " + why);
  // Every value, the pty's own characters too.
  made.stream = bench::MakeStream(StreamBytes);
  made.file = made.daemon->Directory() + "/stream";
  std::ofstream(made.file, std::ios::binary)
      .write(reinterpret_cast<const char*>(made.stream.data()),
             static_cast<std::streamsize>(made.stream.size()));
  // The daemon runs this for every caller whatever command it asks for, so OpenSSH's client
  // with a pty (-tt) has the same raw pty as the modem's shell, and without one (-T) plain cat.
  made.daemon->SetSession(RawPtyCat + made.file + "\n");
  return made;
}

// Each peer's bytes per second over its iterations, for the ratios at the end.
struct Rates {
  double openSshNoPty = 0;
  double openSshRawPty = 0;
  double ptyAlone = 0;
  double modem = 0;
};

// Ends a benchmark: its figure for Google Benchmark's table and for the ratios.
void Record(benchmark::State& state, const Server& server, double seconds, double& rate) {
  const auto bytes =
      static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(server.stream.size());
  state.SetBytesProcessed(bytes);
  if (seconds > 0) rate = static_cast<double>(bytes) / seconds;
}

void ModemSshToReadByte(benchmark::State& state, const Server& server, double& rate) {
  const std::vector<uint8_t>& stream = server.stream;
  double seconds = 0;
  for (auto _ : state) {
    Bus bus;
    StillTime time;
    Clock clock(bus, time);
    Cpu cpu(bus);
    SerialPort port(cpu, clock);
    ModemOptions options;
    options.knownHostsPath = server.daemon->Directory() + "/modem_known_hosts";
    options.sshKeyDirectory = server.daemon->KeyDirectory();
    unsetenv("SSH_AUTH_SOCK");
    auto modem = MakeModem(clock, options);
    cpu.Plug(1, modem.get());
    port.SetLine(ComBase[0], 115200);
    port.OpenPort(ComBase[0], ComIrq[0], 0);
    const auto receive = [&](uint8_t& byte) {
      cpu.PollLines();
      if (!port.DataWaiting()) return false;
      byte = static_cast<uint8_t>(port.ReadByte());
      return true;
    };

    port.SendString("ATDT" + server.daemon->DialString() + "\r");
    time.now += 3.5;
    std::string said;  // the echo, the host key question, then the CONNECT line
    uint8_t byte = 0;
    const auto setup = std::chrono::steady_clock::now() + std::chrono::duration<double>(Patience);
    while (said.find("CONNECT") == std::string::npos || !said.ends_with("\r\n")) {
      if (receive(byte)) said.push_back(static_cast<char>(byte));
      if (said.ends_with("(Y/N)? ")) port.SendString("Y");
      if (said.find("NO CARRIER") != std::string::npos) Fail("the call failed: " + said);
      if (std::chrono::steady_clock::now() > setup) Fail("no CONNECT: " + said);
    }

    const bench::Received got = bench::ReceiveStream(cpu, port, stream, Patience);
    if (got.stalled) Fail("the stream stalled");
    state.SetIterationTime(got.seconds);
    seconds += got.seconds;
    if (got.wrong != 0) Fail("bytes were lost or reordered");
    port.ClosePort();
    cpu.Plug(1, nullptr);
  }
  Record(state, server, seconds, rate);
}

// OpenSSH's client taking the same file, its output thrown away, from the start of the command
// to its end (the handshake included, as a user running it would see): with no pty (-T), and
// with one (-tt), the road the modem's shell takes, where the server's pty sets the pace.
void OpenSshCat(benchmark::State& state, const Server& server, const char* pty, double& rate) {
  const testpeer::SshDaemon& daemon = *server.daemon;
  const std::string command =
      std::string("ssh ") + pty + " -p " + std::to_string(daemon.Port()) + " -i " +
      daemon.KeyDirectory() + "/id_ed25519 -F /dev/null -o IdentitiesOnly=yes -o BatchMode=yes" +
      " -o StrictHostKeyChecking=no -o UserKnownHostsFile=" + daemon.Directory() +
      "/openssh_known_hosts -o LogLevel=ERROR 127.0.0.1 cat " + server.file +
      " < /dev/null > /dev/null";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const test::CommandOutcome outcome = test::RunCommand(command);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (outcome.status != 0) Fail("ssh did not take the file: " + outcome.err);
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  Record(state, server, seconds, rate);
}

// The same session on a pty of this machine with no SSH in between, its master read into a
// buffer as fast as the pty gives, from the start of the shell to the file's last byte.
void PtyAlone(benchmark::State& state, const Server& server, double& rate) {
  const std::string script = RawPtyCat + server.file;
  std::vector<uint8_t> buffer(PtyReadSize);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(Patience);
    PtyChild child;
    std::vector<std::string> words = {"sh", "-c", script};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
    if (!child.Start("/bin/sh", argv, environ, HostRows, HostColumns)) Fail("no pty");
    size_t received = 0;
    while (received < server.stream.size()) {
      const ssize_t n = read(child.Master(), buffer.data(), buffer.size());
      if (n > 0) {
        received += static_cast<size_t>(n);
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) Fail("the pty's stream stalled");
      pollfd ready{child.Master(), POLLIN, 0};
      poll(&ready, 1, static_cast<int>(Patience * 1000));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    seconds += took.count();
  }
  Record(state, server, seconds, rate);
}

void PrintRatio(const char* what, double rate, double against) {
  if (rate > 0 && against > 0) std::printf("%s %.2f\n", what, rate / against);
}

}  // namespace

int main(int argc, char** argv) try {
  const Server server = MakeServer();
  Rates rates;
  const auto manual = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(Iterations)->Unit(benchmark::kMillisecond);
  };
  manual(benchmark::RegisterBenchmark("OpenSshCat/NoPty", [&](benchmark::State& state) {
    OpenSshCat(state, server, "-T", rates.openSshNoPty);
  }));
  manual(benchmark::RegisterBenchmark("OpenSshCat/RawPty", [&](benchmark::State& state) {
    OpenSshCat(state, server, "-tt", rates.openSshRawPty);
  }));
  manual(benchmark::RegisterBenchmark(
      "PtyAlone", [&](benchmark::State& state) { PtyAlone(state, server, rates.ptyAlone); }));
  manual(benchmark::RegisterBenchmark("ModemSshToReadByte", [&](benchmark::State& state) {
    ModemSshToReadByte(state, server, rates.modem);
  }));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n");
  PrintRatio("ratio modem / OpenSSH without a pty:      ", rates.modem, rates.openSshNoPty);
  PrintRatio("ratio modem / OpenSSH with a raw pty:     ", rates.modem, rates.openSshRawPty);
  PrintRatio("ratio pty alone / OpenSSH without a pty:  ", rates.ptyAlone, rates.openSshNoPty);
  PrintRatio("ratio OpenSSH raw pty / OpenSSH no pty:   ", rates.openSshRawPty, rates.openSshNoPty);
  return 0;
} catch (const Failure& failure) {
  std::fprintf(stderr, "SshBench: %s\n", failure.what.c_str());
  return 1;
}
