// Bytes per second of a download over SSH from a loopback OpenSSH server: through the built-in
// modem (libssh, the session's pty), the UART, the receive interrupt handler and the ring to
// ReadByte; and OpenSSH's own client, `ssh host cat file > /dev/null`, for the ratio. Both take
// the same file from the same server in the same run; the modem's run checks every byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/ModemStream.h"
#include "platform/base/Bus.h"
#include "platform/devices/Clock.h"
#include "platform/lines/LineFactory.h"
#include "platform/machine/Cpu.h"
#include "serial/SerialPort.h"
#include "tests/peer/SshDaemon.h"
#include "tests/support/RunCommand.h"

namespace {

using namespace kota;
using namespace kota::platform;

constexpr size_t StreamBytes = 128u << 20;
constexpr double Patience = 60.0;  // real seconds any step may take

using bench::StillTime;

[[noreturn]] void Fail(benchmark::State& state, const std::string& what) {
  state.SkipWithError(what.c_str());
  std::fprintf(stderr, "SshBench: %s\n", what.c_str());
  std::exit(1);
}

// The server and the file it serves, made once for the run.
struct Server {
  std::unique_ptr<testpeer::SshDaemon> daemon;
  std::vector<uint8_t> stream;
  std::string file;
};

Server& TheServer(benchmark::State& state) {
  static Server server = [&] {
    Server made;
    std::string why;
    made.daemon = testpeer::SshDaemon::Start(why);
    if (made.daemon == nullptr) Fail(state, "no OpenSSH server: " + why);
    // Every value, the pty's own characters too.
    made.stream = bench::MakeStream(StreamBytes);
    made.file = made.daemon->Directory() + "/stream";
    std::ofstream(made.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(made.stream.data()),
               static_cast<std::streamsize>(made.stream.size()));
    // The pty passes the bytes as they are once it is raw.
    made.daemon->SetSession("stty raw -echo 2>/dev/null\nexec cat " + made.file + "\n");
    return made;
  }();
  return server;
}

void ModemSshToReadByte(benchmark::State& state) {
  Server& server = TheServer(state);
  const std::vector<uint8_t>& stream = server.stream;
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
      if (said.find("NO CARRIER") != std::string::npos) Fail(state, "the call failed: " + said);
      if (std::chrono::steady_clock::now() > setup) Fail(state, "no CONNECT: " + said);
    }

    const bench::Received got = bench::ReceiveStream(cpu, port, stream, Patience);
    if (got.stalled) Fail(state, "the stream stalled");
    state.SetIterationTime(got.seconds);
    if (got.wrong != 0) Fail(state, "bytes were lost or reordered");
    port.ClosePort();
    cpu.Plug(1, nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// OpenSSH's client taking the same file, its output thrown away, from the start of the command
// to its end (the handshake included, as a user running it would see): `ssh host cat file`
// with no pty (-T), and with one (-tt), the road the modem's shell takes, where the server's
// pty sets the pace.
void OpenSshCat(benchmark::State& state, const char* pty) {
  Server& server = TheServer(state);
  const testpeer::SshDaemon& daemon = *server.daemon;
  const std::string command =
      std::string("ssh ") + pty + " -p " + std::to_string(daemon.Port()) + " -i " +
      daemon.KeyDirectory() + "/id_ed25519 -F /dev/null -o IdentitiesOnly=yes -o BatchMode=yes" +
      " -o StrictHostKeyChecking=no -o UserKnownHostsFile=" + daemon.Directory() +
      "/openssh_known_hosts -o LogLevel=ERROR 127.0.0.1 cat " + server.file +
      " < /dev/null > /dev/null";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const test::CommandOutcome outcome = test::RunCommand(command);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (outcome.status != 0) Fail(state, "ssh did not take the file: " + outcome.err);
    state.SetIterationTime(took.count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * server.stream.size()));
}

BENCHMARK_CAPTURE(OpenSshCat, NoPty, "-T")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSshCat, Pty, "-tt")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ModemSshToReadByte)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
