#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/lines/DialString.h"

namespace kota::platform {

class Bus;

// The screen as every far end is told of it (a telnet host that asks, a program's pseudo-
// terminal): the terminal's type and the window a host's cursor sequences address.
inline constexpr std::string_view HostTerminalType = "ANSI";
inline constexpr uint16_t HostColumns = 80;
inline constexpr uint16_t HostRows = 25;

// What a call asks of the user, or tells them, before it can go on: a host key to accept, a
// password. The modem shows it as its own output and hands the typed answer back.
struct LinkQuestion {
  enum class Kind : uint8_t {
    Notice,  // lines to read; nothing to answer
    YesNo,   // the last line asks: Y goes on, any other key is No
    Secret,  // the last line prompts for a line typed with its echo masked
    Text,    // the last line prompts for a line typed and echoed
  };
  Kind kind = Kind::Notice;
  // Lines parted by '\n', in printable ASCII.
  std::string text;
};

// The far end of a call the modem has placed. It works on a thread of its own; the modem calls
// everything here on the program's thread, and nothing here blocks.
class HostLink {
 public:
  enum class State : uint8_t {
    Connecting,
    Connected,
    Closed,       // was connected; the host has gone (what it sent before is still readable)
    Refused,      // the host refused the connection
    NoAnswer,     // nobody answered in time
    Unreachable,  // no route to the host
    UnknownHost,  // the name has no address
    Rejected,     // answered, then turned away: a host key refused, a login not accepted
  };

  virtual ~HostLink() = default;

  virtual State CurrentState() const = 0;
  // Bytes the host has sent, oldest first; returns how many were copied.
  virtual size_t Read(std::span<uint8_t> out) = 0;
  virtual size_t Readable() const = 0;
  // Bytes for the host; returns how many were taken (no more than WriteRoom()).
  virtual size_t Write(std::span<const uint8_t> bytes) = 0;
  virtual size_t WriteRoom() const = 0;
  // Ends the call; the link's thread stops soon after.
  virtual void HangUp() = 0;
  // The link's thread has stopped, so destroying the link does not wait.
  virtual bool Finished() const = 0;

  // While Connecting: the next thing the call has to ask or tell the user, once; false when
  // there is none. A call that asks waits, Connecting, until it has its answer.
  virtual bool TakeQuestion(LinkQuestion& /*question*/) { return false; }
  // The user's answer to the last question taken ("Y" or "N" for YesNo). The link keeps its
  // own copy only until it has used it; the caller wipes its own.
  virtual void Answer(std::string_view /*answer*/) {}
  // Why the call failed, or why it ended before it was answered, in a few words for the
  // modem's informative line before its result (PROGRAM NOT FOUND); empty when the result says
  // it all. Set before the state that it explains.
  virtual std::string Reason() const { return {}; }
};

// Starts a call to target. The link raises attention on bus (and wakes it) when it has news
// for the program: a connection made or failed, bytes received, the host gone.
using HostDialer = std::function<std::unique_ptr<HostLink>(const DialTarget& target, Bus* bus,
                                                           double answerTimeoutSeconds)>;

}  // namespace kota::platform
