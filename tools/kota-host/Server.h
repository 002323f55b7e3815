#pragma once
// The demo host's telnet server: one thread, poll(2), any number of listening addresses and
// callers, each caller a Session of its own. Every buffer of a caller is bounded; a caller that
// goes silent is dropped after the idle time, and a caller that hangs up leaves nothing behind
// (its transfer program is ended and reaped).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/kota-host/Figures.h"
#include "tools/kota-host/Session.h"

namespace kota::host {

inline constexpr size_t SendLowWater = 64 * 1024;  // a session produces more only below this
// A caller that does not take what is sent is not read from either (its negotiation requests
// and keys would only pile up answers), until it takes some or the idle time ends the call.
inline constexpr size_t SendHighWater = 256 * 1024;
inline constexpr size_t ReceiveChunk = 4096;
inline constexpr size_t ChildInputLimit = 64 * 1024;
inline constexpr double DefaultIdleSeconds = 600.0;
inline constexpr size_t DefaultCallerLimit = 256;
inline constexpr double ChildKillSeconds = 2.0;  // after SIGTERM, SIGKILL

// Descriptors a caller may hold at once: its socket and its transfer program's two pipes (or the
// socket and the file it downloads).
inline constexpr size_t DescriptorsPerCaller = 3;
// Descriptors the host keeps for itself besides its listeners: standard input, output and error,
// the spare one that turns a caller away, the pipes' other ends while a program starts, the
// folder and the file opened to check a login or to offer files, the figures file.
inline constexpr size_t DescriptorReserve = 16;

// The callers that limit descriptors (RLIMIT_NOFILE) allow beside listeners.
size_t CallersForDescriptors(uint64_t limit, size_t listeners);

struct ServerOptions {
  std::vector<std::string> listen;  // ADDR:PORT or [ADDR]:PORT
  bool defaultListen = true;        // the loopback addresses; IPv6 only where the machine has it
  double idleSeconds = DefaultIdleSeconds;
  size_t callerLimit = DefaultCallerLimit;
  bool quiet = false;  // no line for each caller
  // Addresses another program already listens on (or this machine lacks) are left out; with
  // none left the host has nothing to do.
  bool ifFree = false;
};

// Opens the listening sockets. Empty on success, else what failed.
class Server {
 public:
  Server(const HostSetup& setup, FigureBook& figures, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::string Listen();
  bool Listening() const { return !listeners_.empty(); }
  // Serves until stop becomes non-zero (set from a signal handler).
  void Run(const volatile int& stop);
  // Serves one caller on in and out (non-blocking; standard input and output) without telnet
  // and without listening, until the caller is gone or stop becomes non-zero.
  void ServeOne(int in, int out, const volatile int& stop);

  struct Caller;

 private:
  void Accept(int listener, double now);
  void TurnAwayWithoutDescriptor(int listener, double now);
  void SizeCallerLimit();
  void Serve(Caller& c, short events, short childOutEvents, short childInEvents, double now);
  void Flow(Caller& c, double now);
  void StartChild(Caller& c, const ChildRequest& request, double now);
  void EndChild(Caller& c, bool kill);
  void Close(size_t index);
  void Reap(double now);
  void Log(unsigned id, const std::string& what) const;

  const HostSetup& setup_;
  FigureBook& figures_;
  ServerOptions options_;
  std::vector<int> listeners_;
  std::vector<std::unique_ptr<Caller>> callers_;
  struct Orphan {
    int pid;
    double since;
    bool killed;
  };
  std::vector<Orphan> orphans_;
  unsigned nextId_ = 1;
  bool single_ = false;  // serving one caller: done when it is gone
  int spare_ = -1;       // a descriptor kept free to turn a caller away when none is left
  double acceptPausedUntil_ = 0;
};

// Parses ADDR:PORT or [ADDR]:PORT (numeric addresses only).
bool ParseListenAddress(const std::string& text, std::string& address, int& port);

}  // namespace kota::host
