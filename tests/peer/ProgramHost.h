#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kota::testpeer {

// A telnet host on loopback that runs one program for its caller, the call in BINARY both ways
// as the program's input and output (IAC escaped on the way), in its own directory; when the
// program has ended it sends `after` and keeps the call up, keeping what the caller types.
// With resetAfter, the call is reset instead once that many of the program's bytes have gone to
// the caller, and the program is stopped. A raw host speaks no telnet: the call's bytes are the
// program's as they are.
class ProgramHost {
 public:
  enum class Coding : uint8_t { Telnet, Raw };

  ProgramHost(std::vector<std::string> argv, std::filesystem::path directory, std::string after,
              uint64_t resetAfter = 0, Coding coding = Coding::Telnet);
  ~ProgramHost();
  ProgramHost(const ProgramHost&) = delete;
  ProgramHost& operator=(const ProgramHost&) = delete;
  std::string DialString() const {
    return (coding_ == Coding::Raw ? "raw://127.0.0.1:" : "127.0.0.1:") + std::to_string(port_);
  }
  // The program's exit status once it has ended (-2 before).
  int Status() const { return status_; }
  // Ends the program by signal, as a host's operator would; `after` follows as usual.
  void StopProgram();
  // What the caller sent once the program had ended (its data, telnet commands left out).
  std::string Typed() const;
  // Whether the call was reset.
  bool WasReset() const { return reset_; }
  // Whether the caller has hung up after the program's end.
  bool CallerGone() const { return callerGone_; }

 private:
  void Serve();
  void Relay(int program);
  void Listen();

  std::vector<std::string> argv_;
  std::filesystem::path directory_;
  std::string after_;
  uint64_t resetAfter_ = 0;
  Coding coding_ = Coding::Telnet;
  mutable std::mutex typedLock_;
  std::string typed_;
  std::atomic<bool> stop_{false}, reset_{false}, callerGone_{false};
  int listen_ = -1, call_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<pid_t> pid_{-1};
  std::atomic<bool> ended_{false};
  std::atomic<int> status_{-2};
};

}  // namespace kota::testpeer
