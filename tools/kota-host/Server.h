#pragma once
// The demo host's telnet server: one thread, poll(2), any number of listening addresses and
// callers, each caller a Session of its own. Every buffer of a caller is bounded; a caller that
// goes silent is dropped after the idle time, and a caller that hangs up leaves nothing behind
// (its transfer program is ended and reaped).
#include <sys/socket.h>
#include <cstdint>

#include <memory>
#include <string>
#include <vector>

#include "tools/kota-host/Figures.h"
#include "tools/kota-host/HashWorker.h"
#include "tools/kota-host/LoginThrottle.h"
#include "tools/kota-host/Session.h"
#include "tools/kota-host/Uploads.h"

namespace kota::host {

inline constexpr size_t SendLowWater = 64 * 1024;  // a session produces more only below this
// A caller that does not take what is sent is not read from either (its negotiation requests
// and keys would only pile up answers), until it takes some or the idle time ends the call.
inline constexpr size_t SendHighWater = 256 * 1024;
inline constexpr size_t ReceiveChunk = 4096;
inline constexpr size_t ChildInputLimit = 64 * 1024;
inline constexpr double DefaultIdleSeconds = 600.0;
// A caller that has not answered the host yet (the login reply, or any key a page waits for)
// holds a line only this long: a socket that says nothing is not a caller.
inline constexpr double DefaultLoginSeconds = 60.0;
inline constexpr size_t DefaultCallerLimit = 256;
inline constexpr size_t DefaultLinesPerAddress = 4;  // lines one address may hold at once
inline constexpr double ChildKillSeconds = 2.0;      // after SIGTERM, SIGKILL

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
  double loginSeconds = DefaultLoginSeconds;
  size_t callerLimit = DefaultCallerLimit;
  size_t linesPerAddress = DefaultLinesPerAddress;
  UploadLimits uploads;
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
  // Logins: booked with the throttle, held until their turn, checked by the hash worker.
  void AskLogin(Caller& c, LoginCheck check, double now);
  void RunDueLogins(double now);
  void TakeLoginAnswers(double now);
  int PollMilliseconds(bool children, double now) const;
  // Lines: whether a caller from address may have one more; whether c has had its time.
  bool RoomFor(const std::string& address) const;
  bool Overstayed(const Caller& c, double now) const;
  // Uploads: each in a folder of its own, watched against its room, taken in when it ends.
  bool PrepareUpload(Caller& c, ChildRequest& request, double now);
  void WatchUpload(Caller& c, double now);
  void LimitUpload(Caller& c);
  void CancelUpload(Caller& c);
  bool FinishUpload(Caller& c);

  const HostSetup& setup_;
  FigureBook& figures_;
  ServerOptions options_;
  std::vector<int> listeners_;
  std::vector<std::unique_ptr<Caller>> callers_;
  struct Orphan {
    int pid;
    double since;
    bool killed;
    std::string staging, user;  // an upload's, taken in once the program is gone
  };
  std::vector<Orphan> orphans_;
  unsigned nextId_ = 1;
  bool single_ = false;  // serving one caller: done when it is gone
  int spare_ = -1;       // a descriptor kept free to turn a caller away when none is left
  double acceptPausedUntil_ = 0;
  Uploads uploads_;
  LoginThrottle throttle_;
  HashWorker hasher_;
  struct HeldLogin {
    double due;
    unsigned caller;
    LoginCheck check;
  };
  std::vector<HeldLogin> heldLogins_;  // at most one per caller
};

// What the host counts callers by: an IPv4 address as it is, an IPv6 one by its /64 network
// (one machine is commonly given a whole /64).
std::string AddressKey(const sockaddr_storage& address);

// Parses ADDR:PORT or [ADDR]:PORT (numeric addresses only).
bool ParseListenAddress(const std::string& text, std::string& address, int& port);

}  // namespace kota::host
