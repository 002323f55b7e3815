// Zmodem download throughput through the whole road — a loopback telnet host running sz, the
// built-in modem, the UART, the port handed over through the pseudo-terminal bridge, qtx and
// rz — against the same transfer by lrzsz alone (sz to rz over a socket pair), in one run.
// Both received files are compared byte for byte with the original. The road is timed from the
// launch of the transfer program to its return (the dial is not counted); lrzsz alone from the
// start of both programs to the end of both; each the best of three turns. Prints each rate and
// the ratio.
//
// Twice: with sz streaming, and with sz sending a window of 4096 bytes at a time (sz -w 4096),
// which waits for the receiver's answer after each window, so every answer's delay on its way
// from rz to the line is paid again and again. The machine's frontend sleeps while the program
// is quiet until something wakes it, for at most a frame, as the window's does.
//
// Then an Xmodem and a Ymodem download of a megabyte (sx, sb) on that road, against the same
// download by kota-headless with a script that picks it in the menus: what the download adds
// to a headless run that only dials, best of three, so the headless machine's wait for the
// transfer program is seen beside the window's.
//
//   bench_TransferBench [MEGABYTES]
//
// KOTA_TRANSFER_PROGRAM, when set, names the transfer program measured in place of this build's
// qtx.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "menus/Transfers.h"
#include "platform/console/PtyInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/lines/LineFactory.h"
#include "platform/machine/Machine.h"
#include "terminal/Terminal.h"
#include "tests/peer/ProgramHost.h"
#include "ui/Pointer.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
constexpr const char* FileName = "big.bin";
constexpr const char* TypedFileName = "BIG.BIN";
constexpr double DialLimitSeconds = 30;
// Each side runs this many times on a shared machine; the best turn counts.
constexpr int Turns = 3;
// The window of the windowed run, and the longest sleep of the frontend while the program is
// quiet (the window's frame).
constexpr const char* WindowBytes = "4096";
constexpr auto FrameWait = std::chrono::microseconds(16667);
constexpr size_t XmodemBlock = 1024;
// The Xmodem and Ymodem downloads: this much data, and a limit on a headless run.
constexpr size_t BlockProtocolBytes = 1024 * 1024;
constexpr double HeadlessLimitSeconds = 300;

std::string MakeData(size_t bytes) {
  std::mt19937_64 rng(2026);
  std::string s(bytes, '\0');
  for (size_t i = 0; i < bytes; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < bytes; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Seconds(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

// The sender's words: sz, the window when there is one, the file.
std::vector<std::string> Sender(bool windowed) {
  std::vector<std::string> words = {"sz"};
  if (windowed) words.insert(words.end(), {"-w", WindowBytes});
  words.push_back(FileName);
  return words;
}

pid_t Start(std::vector<std::string> words, int fd, const fs::path& directory) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// lrzsz alone, best of Turns: seconds, or a negative number when the file did not arrive whole.
double LrzszAloneOnce(const fs::path& host, const fs::path& terminal, const std::string& data,
                      bool windowed) {
  fs::remove(terminal / FileName);
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const auto start = SteadyClock::now();
  const pid_t sz = Start(Sender(windowed), ends[0], host);
  const pid_t rz = Start({"rz"}, ends[1], terminal);
  close(ends[0]);
  close(ends[1]);
  waitpid(rz, nullptr, 0);
  waitpid(sz, nullptr, 0);
  const double seconds = Seconds(start);
  return ReadAll(terminal / FileName) == data ? seconds : -1;
}

double LrzszAlone(const fs::path& host, const fs::path& terminal, const std::string& data,
                  bool windowed) {
  double best = -1;
  for (int turn = 0; turn < Turns; ++turn) {
    const double seconds = LrzszAloneOnce(host, terminal, data, windowed);
    if (seconds < 0) return -1;
    if (best < 0 || seconds < best) best = seconds;
  }
  return best;
}

// A frontend that sleeps while the program is quiet, until woken or for a frame at most.
class RealMachine final : public kota::platform::Frontend {
 public:
  RealMachine() : machine(*this, time, interpreter) { interpreter.Attach(machine); }
  void OnPoll(kota::platform::Machine& m) override {
    if (!m.Quiet()) return;
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, FrameWait, [this] { return wake_; });
    wake_ = false;
    m.ResetQuiet();
  }
  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      wake_ = true;
    }
    woken_.notify_one();
  }
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
  kota::platform::RealTimeSource time;
  kota::platform::PtyInterpreter interpreter;
  kota::platform::Machine machine;
};

// Whether a received file holds the data: whole, or (Xmodem) followed by at most a block of
// padding.
bool Arrived(const fs::path& file, const std::string& data, bool padded) {
  const std::string got = ReadAll(file);
  if (!padded) return got == data;
  return got.size() >= data.size() && got.size() < data.size() + XmodemBlock &&
         got.compare(0, data.size(), data) == 0;
}

// A download of the data: the host's sender, the transfer program's argument for the road, and
// the keys and clicks that start it in the headless terminal.
struct Download {
  std::vector<std::string> sender;
  std::string launch;
  std::string script;
  bool padded = false;
};

// The whole road, best of Turns calls: seconds, or a negative number when a turn failed.
double WholeRoad(const fs::path& host, const fs::path& terminal, const std::string& data,
                 const Download& download) {
  using namespace kota;
  // The qtx of this build, unless the environment names another program to measure.
  setenv(platform::TransferProgramVariable, (std::string(KOTA_BINARY_DIR) + "/tools/qtx").c_str(),
         0);
  fs::current_path(terminal);
  RealMachine m;
  auto modem = platform::MakeModem(m.machine.clock);
  m.machine.cpu.Plug(1, modem.get());
  double best = -1;
  {
    Terminal term(m.machine);
    term.settings.port = 1;
    term.settings.flowControl = 0;
    term.settings.sound = 0;
    const PortAddress port = PortTable(1);
    term.serial.SetLine(port.base, 38400);
    term.serial.OpenPort(port.base, port.irq, 0);
    m.machine.display.GraphicsMode();
    term.mousePresent = m.machine.mouse.Reset() == -1;
    ShowPointer(term);
    auto readUntil = [&](std::string_view text) {
      std::string got;
      const auto start = SteadyClock::now();
      while (got.find(text) == std::string::npos && Seconds(start) < DialLimitSeconds) {
        m.machine.keyboard.ReadKey();
        while (term.serial.DataWaiting()) got += static_cast<char>(term.serial.ReadByte());
      }
      return got.find(text) != std::string::npos;
    };
    for (int turn = 0; turn < Turns; ++turn) {
      fs::remove(terminal / FileName);
      term.serial.SetDtr(1);
      testpeer::ProgramHost sz(download.sender, host, "");
      term.serial.SendString("ATDT" + sz.DialString() + "\r");
      if (!readUntil("CONNECT")) return -1;
      const auto start = SteadyClock::now();
      TransferLauncher(term, download.launch);
      const double seconds = Seconds(start);
      if (!Arrived(terminal / FileName, data, download.padded)) return -1;
      if (best < 0 || seconds < best) best = seconds;
      term.serial.SetDtr(0);  // hangs up
      readUntil("NO CARRIER");
    }
    m.machine.cpu.Plug(1, nullptr);
  }
  return best;
}

// kota-headless in a directory of its own, with a script that dials the host and goes on with
// `script`: the seconds from the start of the run to its end, or a negative number when it did
// not end in time.
double HeadlessRun(const fs::path& host, const fs::path& terminal,
                   const std::vector<std::string>& sender, const std::string& script) {
  fs::remove_all(terminal);
  fs::create_directories(terminal);
  kota::testpeer::ProgramHost program(sender, host, "");
  std::ofstream(terminal / "bench.kts")
      << "key \"ATDT" << program.DialString() << "\\r\"\nadvance 5\nrun\n"
      << script;
  const auto start = SteadyClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(terminal.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string headless = std::string(KOTA_BINARY_DIR) + "/app/kota-headless";
    execl(headless.c_str(), headless.c_str(), "--line", "modem", "--script", "bench.kts", nullptr);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Seconds(start) > HeadlessLimitSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(1000);
  }
  return Seconds(start);
}

// The download by kota-headless, best of Turns: the seconds it adds to a run that only dials,
// or a negative number when the file did not arrive whole.
double Headless(const fs::path& host, const fs::path& terminal, const std::string& data,
                const Download& download) {
  double best = -1;
  for (int turn = 0; turn < Turns; ++turn) {
    const double dial = HeadlessRun(host, terminal, download.sender, "");
    const double run = HeadlessRun(host, terminal, download.sender, download.script);
    // A name typed into the terminal's line editor is in capitals.
    if (dial < 0 || run < 0 ||
        (!Arrived(terminal / FileName, data, download.padded) &&
         !Arrived(terminal / TypedFileName, data, download.padded)))
      return -1;
    if (best < 0 || run - dial < best) best = run - dial;
  }
  return best;
}

}  // namespace

// A block protocol's download, the headless machine against the road a window takes.
bool CompareHeadless(const fs::path& root, const char* name, const Download& download) {
  const std::string data = MakeData(BlockProtocolBytes);
  std::ofstream(root / "host" / FileName, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  const double road = WholeRoad(root / "host", root / "road", data, download);
  const double headless = Headless(root / "host", root / "headless", data, download);
  if (road < 0 || headless < 0) {
    std::printf("%s download failed: road %s, headless %s\n", name, road < 0 ? "failed" : "ok",
                headless < 0 ? "failed" : "ok");
    return false;
  }
  const double kb = static_cast<double>(data.size()) / 1e3;
  std::printf("%s download of %.0f KB, each file compared byte for byte\n", name, kb);
  std::printf("  the window's road (a frontend asleep up to a frame while quiet): %7.1f KB/s\n",
              kb / road);
  std::printf("  kota-headless (what the download adds to a run that dials): %7.1f KB/s\n",
              kb / headless);
  std::printf("  ratio headless / window: %.2f\n", road / headless);
  return true;
}

// Both sides of one way of sending; false when a transfer failed.
bool Compare(const fs::path& root, const std::string& data, bool windowed) {
  const double alone = LrzszAlone(root / "host", root / "alone", data, windowed);
  const double road = WholeRoad(root / "host", root / "road", data,
                                Download{Sender(windowed), "-ZR .\\", "", false});
  if (alone < 0 || road < 0) {
    std::printf("transfer failed: lrzsz alone %s, whole road %s\n", alone < 0 ? "failed" : "ok",
                road < 0 ? "failed" : "ok");
    return false;
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("Zmodem download of %.0f MB%s, best of %d turns, each file compared byte for byte\n",
              mb, windowed ? " with a window of 4096 bytes (sz -w 4096)" : "", Turns);
  std::printf("  lrzsz alone (sz to rz over a socket pair): %7.1f MB/s (%.2f s)\n", mb / alone,
              alone);
  std::printf("  whole road (telnet host, modem, UART, hand-over, qtx, rz): %7.1f MB/s (%.2f s)\n",
              mb / road, road);
  std::printf("  ratio whole road / lrzsz alone: %.2f\n", alone / road);
  return true;
}

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::string data = MakeData(megabytes * 1'000'000);
  std::string pattern = (fs::temp_directory_path() / "kota-transfer-bench-XXXXXX").string();
  const fs::path root = mkdtemp(pattern.data());
  fs::create_directories(root / "host");
  fs::create_directories(root / "alone");
  fs::create_directories(root / "road");
  std::ofstream(root / "host" / FileName, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));

  const std::string pickDownload = "key F1\nclick 230 200\n";
  const Download xmodem{{"sx", FileName},
                        std::string("-XR ") + FileName,
                        pickDownload + "click 230 152\nkey \"" + FileName + "\\r\"\n",
                        true};
  const Download ymodem{{"sb", FileName}, "-YR .\\", pickDownload + "click 230 184\n", false};
  const bool passed = Compare(root, data, false) && Compare(root, data, true) &&
                      CompareHeadless(root, "Xmodem", xmodem) &&
                      CompareHeadless(root, "Ymodem", ymodem);
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  return passed ? 0 : 1;
}
