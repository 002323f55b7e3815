#pragma once
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/kota-host/TelnetServer.h"

namespace kota::testpeer {

// The far end of the modem's line in tests: a host on loopback that accepts one caller at a
// time and speaks telnet as a server (or plain TCP). Its own thread answers negotiation,
// decodes what the caller sends and sends what the test gives it, so the test only waits on
// results, each wait with a time limit.
class TelnetHost {
 public:
  struct Options {
    bool telnet = true;            // false: a plain TCP host that never negotiates
    bool ipv6 = false;             // listen on ::1 instead of 127.0.0.1
    bool offerBinary = true;       // ask for BINARY both ways when a caller connects
    bool agreeBinary = true;       // agree when the caller asks for BINARY
    bool willEcho = true;          // offer to echo, as a login host does
    std::vector<uint8_t> opening;  // raw bytes sent after the negotiation opening
    // The port is the host's from the start, but callers are refused until Listen().
    bool refuseUntilListen = false;
  };

  TelnetHost();
  explicit TelnetHost(Options options);
  ~TelnetHost();
  TelnetHost(const TelnetHost&) = delete;
  TelnetHost& operator=(const TelnetHost&) = delete;

  // The port is bound (callers may be refused, see Options::refuseUntilListen).
  bool Listening() const { return listenFd_ >= 0; }
  // From now on callers are accepted.
  void Listen();
  uint16_t Port() const { return port_; }
  // The dial string for the host: "127.0.0.1:port" or "[::1]:port".
  std::string DialString() const;

  bool WaitForCaller(double timeoutSeconds);
  // Both directions in BINARY (the caller agreed to ours and we to its).
  bool WaitForBinary(double timeoutSeconds);
  // All negotiation settled: nothing asked is still unanswered.
  bool WaitForQuiet(double timeoutSeconds);

  // Data for the caller, escaped as the telnet state wants at the moment of the call.
  void Send(std::span<const uint8_t> data);
  void Send(std::string_view text);
  // Bytes sent exactly as given.
  void SendRaw(std::span<const uint8_t> bytes);

  // Waits until at least count data bytes have come from the caller; returns all so far.
  std::vector<uint8_t> WaitForData(size_t count, double timeoutSeconds);
  std::vector<uint8_t> Data() const;
  void ClearData();
  // Every IAC command option triple the caller sent, in order.
  std::vector<std::array<uint8_t, 3>> Negotiations() const;
  // Every byte the caller sent, before decoding.
  std::vector<uint8_t> RawReceived() const;

  // The host hangs up on the caller (after sending what is queued).
  void HangUp();
  // The caller has closed the connection.
  bool WaitForCallerGone(double timeoutSeconds);

  bool BinaryToCaller() const;
  bool BinaryFromCaller() const;

 private:
  void Run();
  void OnConnect();
  void Decode(std::span<const uint8_t> bytes);
  void Queue(std::span<const uint8_t> bytes);  // with mutex_ held
  void Notify();

  Options options_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wakeRead_ = -1, wakeWrite_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool accepting_ = false;
  bool connected_ = false;
  bool callerGone_ = false;
  bool hangUp_ = false;
  std::vector<uint8_t> outgoing_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> raw_;
  std::vector<std::array<uint8_t, 3>> negotiations_;
  // The server side of telnet, as the demo host speaks it, with this host's options.
  host::TelnetServer telnet_;

  std::thread thread_;
};

// A host that never answers: it listens but never accepts, and its backlog is already taken
// by a caller of its own, so a further connection attempt waits until it gives up.
class SilentHost {
 public:
  SilentHost();
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;
  // The port is bound (callers may be refused, see Options::refuseUntilListen).
  bool Listening() const { return listenFd_ >= 0; }
  // From now on callers are accepted.
  void Listen();
  std::string DialString() const;

 private:
  int listenFd_ = -1;
  int fillerFd_ = -1;
  uint16_t port_ = 0;
};

// A loopback port that nothing listens on, so a connection to it is refused.
uint16_t UnusedPort();

// Whether something listens on 127.0.0.1:port, from the kernel's socket table (a probe
// connection would start a session).
bool Listening(uint16_t port);

}  // namespace kota::testpeer
