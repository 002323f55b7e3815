// In-band download throughput: one file sent by the host as "vhdr" and "vdata" packets and
// written by the terminal, over the headless machine's script line, over a loopback telnet
// host (the bench host) and from the demo host kota-host, both dialled through the built-in
// modem; in the same run the same file sent by lrzsz (sz to rz over a socket pair, its fastest
// road). Every received file is compared byte for byte with the
// original. Prints each rate and the ratios.
//
// The rate of a download is measured on the file itself: from the moment it appears (the
// "vhdr" has been taken) to the moment it holds the whole size, which every block written
// through makes visible at once. Start-up, dialling and the final idle wait are not counted;
// nor, for lrzsz, are the programs' start and their handshakes, since its file is watched the
// same way.
//
//   bench_DownloadBench [KOTA_HEADLESS] [MEGABYTES] [BLOCK_LENGTH] [LEGS]
//
// LEGS names the downloads to run, any of script, modem, kota-host and lrzsz separated by commas
// (all of them by default), so that one of them can be run alone under a profiler. "modem" is
// the bench host (a loopback telnet host that sends the stream at once), "kota-host" the demo
// host serving the file from a page.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol/CommandDispatcher.h"
#include "tests/peer/HostPacket.h"
#include "tests/peer/TelnetHost.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using kota::testpeer::Long;
using kota::testpeer::Packet;
using kota::testpeer::Word;

constexpr const char* ReceivedName = "RECEIVED.BIN";
constexpr double TimeLimitSeconds = 600;

std::string MakeData(size_t bytes) {
  std::mt19937_64 rng(2024);
  std::string s(bytes, '\0');
  for (size_t i = 0; i < bytes; i += 8) {
    const uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < bytes; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// The host's side: the header, then the file in blocks, the last one padded.
std::string MakeStream(const std::string& data, int blockLength) {
  std::string s;
  s.reserve(data.size() + data.size() / static_cast<size_t>(blockLength) * 3 + 64);
  s += Packet(kota::code::Vhdr,
              Long(static_cast<int64_t>(data.size())) + Word(blockLength) + ReceivedName);
  for (size_t at = 0; at < data.size(); at += static_cast<size_t>(blockLength)) {
    std::string block = data.substr(at, static_cast<size_t>(blockLength));
    block.resize(static_cast<size_t>(blockLength), '\0');
    s += Packet(kota::code::Vdata, block);
  }
  return s;
}

bool SameContents(const fs::path& path, const std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string got(data.size() + 1, '\0');
  in.read(got.data(), static_cast<std::streamsize>(got.size()));
  return static_cast<size_t>(in.gcount()) == data.size() &&
         std::equal(data.begin(), data.end(), got.begin());
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& dir, int in = -1, int out = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    if (out < 0) dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool Exited(pid_t pid, int& status) {
  int s = 0;
  if (waitpid(pid, &s, WNOHANG) != pid) return false;
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return true;
}

// Watches the received file while the terminal runs: the seconds from its creation to its
// full size. Nothing when the process ends first or the time limit passes.
std::optional<double> WatchDownload(pid_t pid, const fs::path& file, uintmax_t size, int& status) {
  std::optional<SteadyClock::time_point> appeared;
  const auto limit = SteadyClock::now() + std::chrono::seconds(static_cast<int>(TimeLimitSeconds));
  std::optional<double> seconds;
  bool done = false;
  while (!done) {
    std::error_code ec;
    const uintmax_t now = fs::file_size(file, ec);
    if (!ec && !appeared) appeared = SteadyClock::now();
    if (!ec && now >= size && !seconds) {
      seconds = std::chrono::duration<double>(SteadyClock::now() - *appeared).count();
    }
    if (Exited(pid, status)) {
      // A download that ends between two looks is complete when the process has ended.
      if (appeared && !seconds && fs::file_size(file, ec) >= size && !ec) {
        seconds = std::chrono::duration<double>(SteadyClock::now() - *appeared).count();
      }
      done = true;
    } else if (SteadyClock::now() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      status = -1;
      done = true;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return seconds;
}

struct Result {
  std::optional<double> seconds;
  bool identical = false;
  std::string note;
};

Result OverScriptLine(const std::string& headless, const fs::path& dir, const std::string& data,
                      const std::string& stream) {
  const fs::path run = dir / "script";
  fs::create_directories(run);
  std::ofstream(run / "stream.bin", std::ios::binary)
      .write(stream.data(), static_cast<std::streamsize>(stream.size()));
  // A render previews in a scratch directory of its own, so the download would land there: the
  // script sends the stream instead, and the file lands here.
  std::ofstream(run / "send.kts") << "hostfile stream.bin\n";
  int status = -1;
  const pid_t pid = Spawn({headless, "--script", "send.kts"}, run);
  Result r;
  r.seconds = WatchDownload(pid, run / ReceivedName, data.size(), status);
  r.identical = SameContents(run / ReceivedName, data);
  if (status != 0) r.note = "kota-headless ended with status " + std::to_string(status);
  return r;
}

Result OverModem(const std::string& headless, const fs::path& dir, const std::string& data,
                 const std::string& stream) {
  const fs::path run = dir / "modem";
  fs::create_directories(run);
  Result r;
  // The host sends the stream as soon as the caller is connected, right behind its offer of
  // binary transmission, escaped as binary transmission wants; the modem holds it back until
  // it has reported the connection. So the line never falls quiet before the download ends.
  kota::testpeer::TelnetHost::Options options;
  options.opening.reserve(stream.size() + stream.size() / 128);
  for (const char c : stream) {
    options.opening.push_back(static_cast<uint8_t>(c));
    if (static_cast<uint8_t>(c) == 0xFF) options.opening.push_back(0xFF);
  }
  kota::testpeer::TelnetHost host(std::move(options));
  if (!host.Listening()) {
    r.note = "no loopback host";
    return r;
  }
  // Dial, let the modem's dial result come, then run until the line has been quiet.
  std::ofstream(run / "dial.kts") << "key \"ATDT" << host.DialString() << "\\r\"\n"
                                  << "advance 5\nrun\n";
  const pid_t pid = Spawn({headless, "--line", "modem", "--script", "dial.kts"}, run);
  if (!host.WaitForCaller(30)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    r.note = "the terminal did not call";
    return r;
  }
  int status = -1;
  r.seconds = WatchDownload(pid, run / ReceivedName, data.size(), status);
  r.identical = SameContents(run / ReceivedName, data);
  if (status != 0) r.note = "kota-headless ended with status " + std::to_string(status);
  return r;
}

// The demo host kota-host sending the same file from its files folder with a page of one
// "download" statement (its own block length), dialled through the built-in modem as above.
Result FromKotaHost(const std::string& headless, const fs::path& dir, const std::string& data) {
  const fs::path run = dir / "kota-host";
  fs::create_directories(run / "pages");
  fs::create_directories(run / "files");
  fs::create_directories(run / "terminal");
  std::ofstream(run / "files" / ReceivedName, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  std::ofstream(run / "pages" / "welcome.page") << "download " << ReceivedName << "\n";
  Result r;
  const std::string port = std::to_string(kota::testpeer::UnusedPort());
  const pid_t host = Spawn({KOTA_BINARY_DIR "/tools/kota-host", "--listen", "127.0.0.1:" + port,
                            "--pages", "pages", "--files", "files", "--data", "data", "--quiet"},
                           run);
  // Listening once the port answers.
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    up = connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(probe);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!up) {
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    r.note = "kota-host did not listen";
    return r;
  }
  std::ofstream(run / "terminal" / "dial.kts") << "key \"ATDT127.0.0.1:" << port << "\\r\"\n"
                                               << "advance 5\nrun\n";
  const pid_t pid = Spawn({headless, "--line", "modem", "--script", "dial.kts"}, run / "terminal");
  int status = -1;
  r.seconds = WatchDownload(pid, run / "terminal" / ReceivedName, data.size(), status);
  r.identical = SameContents(run / "terminal" / ReceivedName, data);
  if (status != 0) r.note = "kota-headless ended with status " + std::to_string(status);
  kill(host, SIGTERM);
  waitpid(host, nullptr, 0);
  return r;
}

Result ThroughLrzsz(const fs::path& dir, const std::string& data) {
  const fs::path send = dir / "lrzsz-send";
  const fs::path receive = dir / "lrzsz-receive";
  fs::create_directories(send);
  fs::create_directories(receive);
  std::ofstream(send / ReceivedName, std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
  Result r;
  // A socket pair is lrzsz's fastest road: through a pseudo-terminal pair it runs at a few
  // MB/s here, which would flatter the terminal's figure.
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    r.note = "no socket pair";
    return r;
  }
  const int master = ends[0], slave = ends[1];
  const auto start = SteadyClock::now();
  const pid_t rz = Spawn({"rz", "-b", "-y", "-q"}, receive, slave, slave);
  const pid_t sz = Spawn({"sz", "-b", "-q", ReceivedName}, send, master, master);
  close(master);
  close(slave);
  int rzStatus = -1, szStatus = -1;
  bool rzDone = false, szDone = false;
  const auto limit = start + std::chrono::seconds(static_cast<int>(TimeLimitSeconds));
  // Timed as the terminal is: on the received file, from its appearance to its full size, so
  // that neither the programs' start nor their handshakes count against lrzsz.
  const fs::path file = receive / ReceivedName;
  std::optional<SteadyClock::time_point> appeared, full;
  const auto look = [&] {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) return;
    if (!appeared) appeared = SteadyClock::now();
    if (!full && size >= data.size()) full = SteadyClock::now();
  };
  while (!(rzDone && szDone)) {
    look();
    if (!rzDone) rzDone = Exited(rz, rzStatus);
    if (!szDone) szDone = Exited(sz, szStatus);
    if (SteadyClock::now() > limit) {
      kill(rz, SIGKILL);
      kill(sz, SIGKILL);
      waitpid(rz, nullptr, 0);
      waitpid(sz, nullptr, 0);
      r.note = "lrzsz did not finish";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto end = SteadyClock::now();
  look();
  // A transfer that ends between two looks is complete when both programs have ended.
  if (appeared && !full && fs::exists(file) && fs::file_size(file) >= data.size()) full = end;
  if (appeared && full) {
    r.seconds = std::chrono::duration<double>(*full - *appeared).count();
  }
  r.identical = SameContents(file, data);
  char whole[64];
  std::snprintf(whole, sizeof whole, "whole run %.2f s",
                std::chrono::duration<double>(end - start).count());
  r.note = whole;
  if (rzStatus != 0 || szStatus != 0) {
    r.note += "; rz status " + std::to_string(rzStatus) + ", sz status " + std::to_string(szStatus);
  }
  return r;
}

void Report(const char* what, const Result& r, double megabytes) {
  if (r.seconds) {
    std::printf("%-44s %8.1f MB/s  (%.2f s)  %s%s%s\n", what, megabytes / *r.seconds, *r.seconds,
                r.identical ? "identical" : "DIFFERENT", r.note.empty() ? "" : "; ",
                r.note.c_str());
  } else {
    std::printf("%-44s      n/a  %s\n", what, r.note.empty() ? "did not complete" : r.note.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string headless =
      argc > 1 && *argv[1] != '\0' ? argv[1] : KOTA_BINARY_DIR "/app/kota-headless";
  const size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  const int blockLength = argc > 3 ? std::atoi(argv[3]) : 4096;
  const std::string legs = argc > 4 ? argv[4] : "script,modem,kota-host,lrzsz";
  const auto runs = [&legs](std::string_view leg) {
    return ("," + legs + ",").find("," + std::string(leg) + ",") != std::string::npos;
  };
  if (blockLength < 2 || blockLength > 32766 || blockLength % 2 != 0) {
    std::fprintf(stderr, "the block length is an even number from 2 to 32766\n");
    return 2;
  }
  const fs::path dir =
      fs::temp_directory_path() / ("kota-download-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);

  const std::string data = MakeData(megabytes * 1000 * 1000);
  const std::string stream = MakeStream(data, blockLength);
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::printf("file: %.1f MB of random bytes, host blocks of %d bytes\n", mb, blockLength);

  Result script, modem, demo, lrzsz;
  if (runs("script")) {
    script = OverScriptLine(headless, dir, data, stream);
    Report("in-band over the script line", script, mb);
  }
  if (runs("modem")) {
    modem = OverModem(headless, dir, data, stream);
    Report("in-band over the modem to a loopback telnet host", modem, mb);
  }
  if (runs("kota-host")) {
    demo = FromKotaHost(headless, dir, data);
    Report("in-band over the modem from kota-host", demo, mb);
  }
  if (runs("lrzsz")) {
    lrzsz = ThroughLrzsz(dir, data);
    Report("lrzsz (sz to rz, ZMODEM over a socket pair)", lrzsz, mb);
  }

  if (modem.seconds && demo.seconds)
    std::printf("ratio kota-host / bench host: %.2f\n", *modem.seconds / *demo.seconds);
  if (lrzsz.seconds) {
    if (script.seconds)
      std::printf("ratio script line / lrzsz: %.2f\n", *lrzsz.seconds / *script.seconds);
    if (modem.seconds)
      std::printf("ratio modem / lrzsz:       %.2f\n", *lrzsz.seconds / *modem.seconds);
  }
  fs::remove_all(dir);
  const bool ok = (!runs("script") || script.identical) && (!runs("modem") || modem.identical) &&
                  (!runs("kota-host") || demo.identical) && (!runs("lrzsz") || lrzsz.identical);
  return ok ? 0 : 1;
}
