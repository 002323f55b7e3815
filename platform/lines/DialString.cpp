/*
 * Turns what a user dials into a DialTarget: a network host with its road and port, or a program
 * to run. ParseDialString first has Dialled strip the dialling prefix, then ParseDestination picks
 * one of three ways: a known scheme, an unknown scheme, or a bare host. The helpers fill a local
 * DialTarget and pass back a DialProblem, which DialProblemText words for display. The road and
 * its preset port have to be in place before the host is parsed, because the host parser replaces
 * the port only when the text gives one.
 */
#include "platform/lines/DialString.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "platform/base/Ascii.h"
#include "platform/lines/PhoneBook.h"
#include "platform/lines/Programs.h"

namespace kota::platform {

namespace {

constexpr size_t MaxHostLength = 253;
constexpr size_t MaxLabelLength = 63;
constexpr size_t MaxPortDigits = 5;
constexpr unsigned MaxPort = 65535;
constexpr std::string_view SchemeMark = "://";

struct Scheme {
  std::string_view prefix;
  Road road;
};
// The prefix is cut off whole, so exec: without slashes leaves its command line intact.
constexpr std::array<Scheme, 4> Schemes = {{
    {"telnet://", Road::Telnet},
    {"raw://", Road::Raw},
    {"ssh://", Road::Ssh},
    {"exec:", Road::Exec},
}};

bool IsDialModifier(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '!' || c == '@' || c == '/' ||
         c == '(' || c == ')';
}

// The scheme text begins with, if it is one of ours.
std::optional<Scheme> SchemeOf(std::string_view text) {
  for (const Scheme& scheme : Schemes) {
    if (text.size() >= scheme.prefix.size() &&
        SameLetters(text.substr(0, scheme.prefix.size()), scheme.prefix)) {
      return scheme;
    }
  }
  return std::nullopt;
}

// Whether text begins with a scheme of any name (letters, then letters, digits, + - .).
bool HasAnyScheme(std::string_view text) {
  const size_t mark = text.find(SchemeMark);
  if (mark == std::string_view::npos || mark == 0 || !IsLetter(text[0])) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<long>(mark), [](char c) {
    return IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

DialProblem ParsePort(std::string_view text, uint16_t& port) {
  // all_of holds for empty text, so the empty case is tested apart: "host:" is a bad port.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return DialProblem::BadPort;
  // Five digits keep the value at 99999 or less, so the conversion cannot overflow. Leading zeros
  // count: 00080 is port 80, but 000080 is out of range.
  if (text.size() > MaxPortDigits) return DialProblem::PortOutOfRange;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value == 0 || value > MaxPort) return DialProblem::PortOutOfRange;
  port = static_cast<uint16_t>(value);
  return DialProblem::None;
}

bool IsAddress(int family, const std::string& text) {
  // Sixteen bytes hold an IPv6 address, the larger of the two families asked for.
  unsigned char buffer[16];
  return inet_pton(family, text.c_str(), buffer) == 1;
}

// A host name as the resolver takes it: labels of letters, digits, '-' and '_', with at least
// one letter. Without one it is a phone number (5551234, 555-1234), which the resolver would
// read as an IPv4 address or look up in vain.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > MaxHostLength) return false;
  bool letter = false;
  size_t label = 0;
  for (const char c : name) {
    if (c == '.') {
      // Refuses a leading dot and two dots in a row. A single trailing dot passes, since the last
      // label is not checked after the loop.
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '_') return false;
    letter = letter || IsLetter(c);
    if (++label > MaxLabelLength) return false;
  }
  return letter;
}

// host[:port] ([address]:port for IPv6; an IPv6 address without brackets has no port) into
// parsed, whose port is the road's own until one is given.
DialProblem ParseHostPort(std::string_view text, DialTarget& parsed, bool portNeeded) {
  if (text.empty()) return DialProblem::NoHost;
  std::string_view portText;
  bool hasPort = false;
  if (text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return DialProblem::BadHost;
    parsed.host = std::string(text.substr(1, close - 1));
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return DialProblem::BadHost;
    hasPort = !rest.empty();
    if (hasPort) portText = rest.substr(1);
    if (!IsAddress(AF_INET6, parsed.host)) return DialProblem::BadHost;
    parsed.literal = true;
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    // With two or more colons the text cannot be host:port, so all of it must be the address and
    // the preset port stays.
    parsed.host = std::string(text);
    if (!IsAddress(AF_INET6, parsed.host)) return DialProblem::BadHost;
    parsed.literal = true;
  } else {
    const size_t colon = text.find(':');
    if (colon == 0) return DialProblem::NoHost;
    parsed.host = std::string(text.substr(0, colon));
    hasPort = colon != std::string_view::npos;
    if (hasPort) portText = text.substr(colon + 1);
    parsed.literal = IsAddress(AF_INET, parsed.host);
    if (!parsed.literal && !IsHostName(parsed.host)) {
      return PhoneNumberKey(text).empty() ? DialProblem::BadHost : DialProblem::PhoneNumber;
    }
  }
  if (hasPort) return ParsePort(portText, parsed.port);
  return portNeeded ? DialProblem::NoPort : DialProblem::None;
}

// What follows a scheme that names a host: [user@]host[:port], one trailing slash allowed.
DialProblem ParseAuthority(std::string_view text, DialTarget& parsed) {
  // Only one slash goes: "host//" keeps a slash and fails as a bad host name.
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (parsed.road == Road::Ssh) {
    // Only ssh splits off a user. On the other roads an '@' stays in the host and makes it a bad
    // name, as does a second '@' here.
    const size_t at = text.find('@');
    if (at != std::string_view::npos) {
      const std::string_view user = text.substr(0, at);
      const bool fine = !user.empty() && user.size() <= DialUserLimit &&
                        std::all_of(user.begin(), user.end(), [](char c) {
                          return IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-';
                        });
      if (!fine) return DialProblem::BadUser;
      parsed.user = std::string(user);
      text.remove_prefix(at + 1);
    }
  }
  // Only the raw road insists on a port in the text.
  const DialProblem problem = ParseHostPort(text, parsed, parsed.road == Road::Raw);
  // A scheme names a host: digits alone are no telephone number there.
  return problem == DialProblem::PhoneNumber ? DialProblem::BadHost : problem;
}

DialProblem ParseProgram(std::string_view text, DialTarget& parsed) {
  // A program under a folder with a blank in its name is named in double quotes.
  parsed.program = SplitCommandLine(text, Quotes::Group);
  return parsed.program.empty() ? DialProblem::NoProgram : DialProblem::None;
}

}  // namespace

std::string_view DialProblemText(DialProblem problem) {
  switch (problem) {
    case DialProblem::None:
      return {};
    case DialProblem::PhoneNumber:
      return "NOT IN PHONE BOOK";
    case DialProblem::UnknownScheme:
      return "UNKNOWN SCHEME";
    case DialProblem::NoHost:
      return "NO HOST";
    case DialProblem::BadHost:
      return "BAD HOST NAME";
    case DialProblem::BadPort:
      return "BAD PORT";
    case DialProblem::PortOutOfRange:
      return "PORT OUT OF RANGE";
    case DialProblem::NoPort:
      return "NO PORT";
    case DialProblem::BadUser:
      return "BAD USER NAME";
    case DialProblem::NoProgram:
      return "NO PROGRAM";
  }
  return {};
}

std::string_view Dialled(std::string_view dial) {
  size_t at = 0;
  while (at < dial.size() && IsDialModifier(dial[at])) ++at;
  const std::string_view rest = dial.substr(at);
  if (SchemeOf(rest)) return rest;
  if (!rest.empty() && (UpperCase(rest[0]) == 'T' || UpperCase(rest[0]) == 'P')) {
    return rest.substr(1);
  }
  return rest;
}

// On any problem target is left as it was.
DialProblem ParseDestination(std::string_view text, DialTarget& target) {
  text = TrimBlanks(text);
  DialTarget parsed;
  DialProblem problem = DialProblem::None;
  if (const std::optional<Scheme> scheme = SchemeOf(text)) {
    parsed.road = scheme->road;
    if (parsed.road == Road::Ssh) parsed.port = SshPort;
    // What follows a scheme skips the modifier stripping below, so a program's arguments keep
    // their blanks, commas and slashes.
    const std::string_view rest = text.substr(scheme->prefix.size());
    problem = parsed.road == Road::Exec ? ParseProgram(rest, parsed) : ParseAuthority(rest, parsed);
  } else if (HasAnyScheme(text)) {
    problem = DialProblem::UnknownScheme;
  } else {
    std::string kept;
    // Modifiers go wherever they stand: (555) 123-4567 becomes 555123-4567, which has no letter
    // and so is no host name.
    for (const char c : text) {
      if (!IsDialModifier(c)) kept.push_back(c);
    }
    problem = ParseHostPort(kept, parsed, false);
  }
  if (problem == DialProblem::None) target = std::move(parsed);
  return problem;
}

// Looks at the prefix alone, so a bare "exec:" counts although ParseDestination refuses it with
// NoProgram.
bool NamesProgram(std::string_view destination) {
  const std::optional<Scheme> scheme = SchemeOf(TrimBlanks(destination));
  return scheme && scheme->road == Road::Exec;
}

DialProblem ParseDialString(std::string_view dial, DialTarget& target) {
  return ParseDestination(Dialled(dial), target);
}

}  // namespace kota::platform
