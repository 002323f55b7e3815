#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kota::platform {

// The roads a call can take to its far end.
enum class Road : uint8_t {
  Telnet,  // TCP, speaking telnet with a host that negotiates
  Raw,     // TCP, the bytes as they are
  Ssh,     // a secure shell session
  Exec,    // a local program on a pseudo-terminal
};

inline constexpr uint16_t TelnetPort = 23;
inline constexpr uint16_t SshPort = 22;
// A user name in ssh:// is at most this long.
inline constexpr size_t DialUserLimit = 64;

// Where a dial goes: the road, and on it a host and a port (with the user for ssh://) or the
// words of a program (exec:).
struct DialTarget {
  Road road = Road::Telnet;
  std::string host;
  uint16_t port = TelnetPort;
  // The host is an address literal, so no name lookup is needed.
  bool literal = false;
  // ssh:// only; empty when the dial names none.
  std::string user;
  // exec: only: the program (a path, or a name looked up in PATH) and its arguments.
  std::vector<std::string> program;
  friend bool operator==(const DialTarget&, const DialTarget&) = default;
};

// Why a dial string names no far end.
enum class DialProblem : uint8_t {
  None,
  PhoneNumber,    // a telephone number: the phone book says where it goes
  UnknownScheme,  // something:// that is none of ours
  NoHost,
  BadHost,
  BadPort,         // a port that is no number
  PortOutOfRange,  // a number outside 1 to 65535
  NoPort,          // raw:// has no port of its own
  BadUser,
  NoProgram,  // exec: with nothing after it
};

// The modem's informative line for a problem (a few words in capitals, short enough for the
// dialer's panel); empty for None.
std::string_view DialProblemText(DialProblem problem);

// What follows the dial's modifiers and its tone or pulse letter (T or P): the destination.
// A destination that begins with a scheme keeps its first letter (ATDtelnet://host).
std::string_view Dialled(std::string_view dial);

// The far end a destination names, as typed after ATDT or written in a phone book entry:
//   host[:port], telnet://host[:port]  telnet, port 23 unless given ([address]:port for IPv6)
//   raw://host:port                    TCP without telnet
//   ssh://[user@]host[:port]           port 22 unless given
//   exec:PROGRAM ARGS...               the words after exec:, split at blanks; "a b" is one word
// Schemes are read without regard to case. In the plain form blanks and the dial modifiers
// that cannot be part of a host (, ; ! @ / and parentheses) are ignored, and a text of digits
// and separators is a telephone number, never taken for a numeric IPv4 address.
DialProblem ParseDestination(std::string_view text, DialTarget& target);

// Whether the destination runs a program (exec:), whose words go on past blanks.
bool NamesProgram(std::string_view destination);

// ATD's dial string: Dialled, then ParseDestination.
DialProblem ParseDialString(std::string_view dial, DialTarget& target);

}  // namespace kota::platform
