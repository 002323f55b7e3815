#pragma once
// The soak and fault suite's pieces: its scale (short inside the test run, long under
// `make soak`), the figures it prints, a loopback host that streams what a test generates
// without holding it, and kota-headless run as a whole program with its peak resident size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Settings.h"
#include "protocol/HostEncoder.h"
#include "tools/kota-host/TelnetServer.h"

namespace kota::soak {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// KOTA_SOAK=long (make soak) runs the full loads; otherwise the short form of seconds.
inline bool LongForm() {
  const char* form = std::getenv("KOTA_SOAK");
  return form != nullptr && std::string_view(form) == "long";
}
inline uint64_t Scaled(uint64_t shortForm, uint64_t longForm) {
  return LongForm() ? longForm : shortForm;
}

// Under the address sanitizer a program's resident size is mostly the sanitizer's own: the
// figures are printed, but bounded only in the plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SizesBounded = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SizesBounded = false;
#else
inline constexpr bool SizesBounded = true;
#endif
#else
inline constexpr bool SizesBounded = true;
#endif
// The peak resident size (KiB) within the limit, where sizes are bounded.
inline bool PeakWithin(long peakKb, long limitKb) {
  return !SizesBounded || peakKb < limitKb;
}

inline constexpr uint64_t MiB = 1024 * 1024;
inline constexpr uint64_t GiB = 1024 * MiB;

// One line of the suite's figures, on standard output whatever the test's outcome.
inline void Figure(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string line = "soak: ";
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  line += text;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

inline std::string Executable(const char* relative) {
  return std::string(KOTA_BINARY_DIR) + "/" + relative;
}
inline const std::string& Headless() {
  static const std::string path = Executable("app/kota-headless");
  return path;
}

// The bytes a test file holds: a cheap generator anyone can run again to check a copy.
class Pattern {
 public:
  explicit Pattern(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  void Fill(char* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (left_ == 0) {
        state_ ^= state_ << 13, state_ ^= state_ >> 7, state_ ^= state_ << 17;
        word_ = state_, left_ = 8;
      }
      out[i] = static_cast<char>(word_ & 0xFF);
      word_ >>= 8, --left_;
    }
  }

 private:
  uint64_t state_;
  uint64_t word_ = 0;
  int left_ = 0;
};

// How many leading bytes of the file are the pattern's; the file's size in size.
inline uint64_t MatchingPrefix(const fs::path& path, uint64_t seed, uint64_t& size) {
  std::ifstream in(path, std::ios::binary);
  Pattern pattern(seed);
  std::vector<char> got(1 << 20), want(1 << 20);
  uint64_t same = 0;
  size = 0;
  bool equal = true;
  while (in) {
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    pattern.Fill(want.data(), n);
    for (size_t i = 0; i < n && equal; ++i) {
      if (got[i] != want[i])
        equal = false;
      else
        ++same;
    }
    size += n;
  }
  return same;
}

// The in-band download of a file of the pattern: its header, and its blocks one at a time.
inline std::string DownloadHeader(uint64_t bytes, int blockLength, std::string_view name) {
  return host::Packet(code::Vhdr, host::Long(static_cast<int64_t>(bytes)) +
                                      host::Word(blockLength) + std::string(name));
}
class DownloadBlocks {
 public:
  DownloadBlocks(uint64_t bytes, int blockLength, uint64_t seed)
      : left_(bytes), block_(static_cast<size_t>(blockLength)), pattern_(seed) {}
  bool Done() const { return left_ == 0; }
  // The next block's packet, the last one padded with zeros.
  const std::string& Next() {
    std::string data(block_, '\0');
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, block_));
    pattern_.Fill(data.data(), n);
    left_ -= n;
    packet_ = host::Packet(code::Vdata, data);
    return packet_;
  }

 private:
  uint64_t left_;
  size_t block_;
  Pattern pattern_;
  std::string packet_;
};

// A host on loopback for one caller at a time: the telnet opening (BINARY both ways), then the
// test's own conduct of the call on its thread. What the caller sends is answered as telnet
// wants and otherwise dropped, so a host that streams a gigabyte holds none of it.
class StreamHost {
 public:
  class Call {
   public:
    Call(int fd, std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
    // Data for the caller, escaped for telnet. False once the caller is gone or the test ends.
    bool Send(std::string_view data) {
      out_.clear();
      telnet_.Encode(data, out_);
      return SendRaw(out_);
    }
    bool SendRaw(std::string_view bytes) {
      size_t at = 0;
      while (at < bytes.size()) {
        if (stop_) return false;
        Answer(0);
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
      }
      return true;
    }
    // Reads and answers the caller for a while; what it typed is kept in typed.
    void Listen(double seconds) {
      const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
      while (!stop_ && SteadyClock::now() < until) Answer(50);
    }
    // Waits until both directions are in BINARY, for at most seconds.
    bool WaitForBinary(double seconds) {
      const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
      while (!stop_ && SteadyClock::now() < until) {
        if (telnet_.BinaryToCaller() && telnet_.BinaryFromCaller()) return true;
        Answer(50);
      }
      return false;
    }
    // The connection reset: no orderly end, whatever was still queued is thrown away.
    void Reset() {
      linger hard{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    std::string typed;      // the data the caller sent (its first 64 KiB)
    uint64_t received = 0;  // every byte the caller sent, negotiation included

   private:
    void Answer(int waitMs) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) return;
      uint8_t buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      received += static_cast<uint64_t>(n);
      std::string data, replies;
      telnet_.Decode({buffer, static_cast<size_t>(n)}, data, replies);
      if (typed.size() < 65536) typed += data;
      if (!replies.empty()) [[maybe_unused]]
        ssize_t sent = ::send(fd_, replies.data(), replies.size(), MSG_NOSIGNAL);
    }
    int fd_;
    std::atomic<bool>& stop_;
    host::TelnetServer telnet_{host::TelnetServer::Policy{.offerBinary = true}};
    std::string out_;
    friend class StreamHost;
  };
  using Conduct = std::function<void(Call&, int callNumber)>;

  explicit StreamHost(Conduct conduct) : conduct_(std::move(conduct)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ::close(listen_);
      listen_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~StreamHost() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  StreamHost(const StreamHost&) = delete;
  StreamHost& operator=(const StreamHost&) = delete;

  bool Listening() const { return listen_ >= 0; }
  std::string DialString() const { return "127.0.0.1:" + std::to_string(port_); }
  int Calls() const { return calls_; }
  // Waits until count calls have been conducted to their end, for at most seconds.
  bool WaitForCallsEnded(int count, double seconds) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (ended_ < count) {
      if (SteadyClock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Call call(fd, stop_);
      call.SendRaw(call.telnet_.Opening());
      conduct_(call, ++calls_);
      ::close(fd);
      ++ended_;
    }
  }
  Conduct conduct_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> calls_{0};
  std::atomic<int> ended_{0};
  std::thread thread_;
};

// The dial of a host from the modem's command line, then the run until the line is quiet.
inline std::string DialScript(const std::string& dialString) {
  return "key \"ATDT" + dialString + "\\r\"\nadvance 5\nrun\n";
}

struct RunResult {
  int status = -1;     // the exit status; -1 when it was killed at the time limit
  long peakKb = 0;     // peak resident size
  double seconds = 0;  // real time taken
};

// A program (argv[0] a path) in dir, for at most limitSeconds, with its standard output on
// /dev/null.
struct ProgramOptions {
  std::vector<std::string> environment;  // entries added to the environment
  fs::path errors;                       // where its error output goes, when given
  bool noInput = false;                  // its standard input on /dev/null too
  long fileSizeLimit = -1;               // a limit on the files it writes, when not negative
};
inline RunResult RunProgram(const fs::path& dir, std::vector<std::string> argv, double limitSeconds,
                            const ProgramOptions& options = {}) {
  RunResult r;
  const auto start = SteadyClock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    for (const std::string& e : options.environment) ::putenv(::strdup(e.c_str()));
    const int null = ::open("/dev/null", O_RDWR);
    if (options.noInput) ::dup2(null, 0);
    ::dup2(null, 1);
    if (!options.errors.empty()) {
      const int errors = ::open(options.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(errors, 2);
    }
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    ::execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::duration<double>(SteadyClock::now() - start).count() > limitSeconds) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      r.peakKb = usage.ru_maxrss;
      r.seconds = limitSeconds;
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.peakKb = usage.ru_maxrss;
  r.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return r;
}

// kota-headless with the arguments, in dir, for at most limitSeconds; with a limit on the size of
// the files it writes when fileSizeLimit is not negative.
inline RunResult RunHeadless(const fs::path& dir, const std::vector<std::string>& args,
                             double limitSeconds, long fileSizeLimit = -1) {
  std::vector<std::string> argv = {Headless()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramOptions options;
  options.fileSizeLimit = fileSizeLimit;
  return RunProgram(dir, std::move(argv), limitSeconds, options);
}

inline void WriteText(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
}
inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  // A read that fails half-way (the /proc entry of a process that has just ended) throws from
  // the stream's buffer: what was read by then is the text.
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
  }
  return text;
}

// The screen as a script's text statement wrote it holds the text; when it does not, the screen
// goes to the test's output.
inline bool ScreenShows(const fs::path& textFile, std::string_view text) {
  const std::string screen = ReadText(textFile);
  if (screen.find(text) != std::string::npos) return true;
  std::printf("the screen, without \"%.*s\":\n%s\n", static_cast<int>(text.size()), text.data(),
              screen.c_str());
  return false;
}

// The terminal's own files, written before a run so that a test can see they stay whole.
struct OwnFiles {
  std::string settings, directory;
  static constexpr std::string_view PhoneBook = "5551234  bbs.example.org:2323\n";
  static OwnFiles Plant(const fs::path& dir, const Directory& entries = DefaultDirectory()) {
    OwnFiles f;
    f.settings = FormatSettings(Settings{});
    f.directory = FormatDirectory(entries);
    WriteText(dir / "KOTA.CFG", f.settings);
    WriteText(dir / "KOTA.PHO", f.directory);
    WriteText(dir / "phonebook.txt", std::string(PhoneBook));
    return f;
  }
  void ExpectWhole(const fs::path& dir) const {
    EXPECT_EQ(ReadText(dir / "KOTA.CFG"), settings);
    EXPECT_EQ(ReadText(dir / "KOTA.PHO"), directory);
    EXPECT_EQ(ReadText(dir / "phonebook.txt"), PhoneBook);
  }
};

}  // namespace kota::soak
