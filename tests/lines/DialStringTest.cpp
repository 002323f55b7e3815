/*
 * Checks how a dial string is parsed into a target, and the short text given for each way that
 * parsing can fail. Small builders make the expected targets, so a table row reads as the dial
 * string, the problem and the far end it should name. The first test runs each row through
 * ParseDialString and compares the whole target, on failure as well as on success. The second
 * walks the problem values and holds their texts to the limits of the display.
 */
#include "platform/lines/DialString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kota::platform {
namespace {

using Words = std::vector<std::string>;

// The caller states literal instead of having it worked out from host, so a row says for itself
// whether the parser must see a numeric address. Fields not set here keep their defaults, and a
// stray user or program in the parsed result fails the comparison.
DialTarget Tcp(Road road, std::string host, uint16_t port, bool literal) {
  DialTarget t;
  t.road = road;
  t.host = std::move(host);
  t.port = port;
  t.literal = literal;
  return t;
}
// A row with a literal address has to spell out the port, since literal comes last.
DialTarget Telnet(std::string host, uint16_t port = TelnetPort, bool literal = false) {
  return Tcp(Road::Telnet, std::move(host), port, literal);
}
// Passes false for literal, so it can only describe a host given by name; an empty user stands for
// a dial string that names none.
DialTarget Ssh(std::string user, std::string host, uint16_t port = SshPort) {
  DialTarget t = Tcp(Road::Ssh, std::move(host), port, false);
  t.user = std::move(user);
  return t;
}
DialTarget Exec(Words words) {
  DialTarget t;
  t.road = Road::Exec;
  t.program = std::move(words);
  return t;
}

TEST(DialString, NamesTheRoadAndTheFarEndOrWhatIsWrong) {
  struct Case {
    const char* dial;  // as after ATD
    DialProblem problem;
    // Read only when problem is None; failing rows leave it empty.
    DialTarget target;
  };
  using P = DialProblem;
  const Case cases[] = {
      // The plain form: a telnet host, blanks and dial modifiers ignored.
      {"127.0.0.1", P::None, Telnet("127.0.0.1", 23, true)},
      {"T127.0.0.1:2323", P::None, Telnet("127.0.0.1", 2323, true)},
      {"Tbbs.example.com", P::None, Telnet("bbs.example.com")},
      {" t bbs . example . com : 2 3 ", P::None, Telnet("bbs.example.com")},
      {"P host-1_a,,;", P::None, Telnet("host-1_a")},
      {"BBS.EXAMPLE.COM:65535", P::None, Telnet("BBS.EXAMPLE.COM", 65535)},
      {"T[::1]:2323", P::None, Telnet("::1", 2323, true)},
      {"[::1]", P::None, Telnet("::1", 23, true)},
      {"::1", P::None, Telnet("::1", 23, true)},
      {"T", P::NoHost, {}},
      {"", P::NoHost, {}},
      {"T:23", P::NoHost, {}},
      {"T5551234", P::PhoneNumber, {}},  // a phone number, not an address to call
      {"555-1234", P::PhoneNumber, {}},
      {"1.2.3", P::PhoneNumber, {}},
      {"host:0", P::PortOutOfRange, {}},
      {"host:65536", P::PortOutOfRange, {}},
      {"host:99999999999999999999", P::PortOutOfRange, {}},
      {"host:", P::BadPort, {}},
      {"host:2x", P::BadPort, {}},
      {"[::1", P::BadHost, {}},
      {"[zz]:23", P::BadHost, {}},
      {"[::1]x", P::BadHost, {}},
      {"1:2:3", P::BadHost, {}},
      {"a..b", P::BadHost, {}},
      {"bad*name", P::BadHost, {}},
      // telnet://, with or without the tone letter before it, in any case.
      {"Ttelnet://bbs.example:2323", P::None, Telnet("bbs.example", 2323)},
      {"telnet://bbs.example/", P::None, Telnet("bbs.example")},
      {"TELNET://[::1]:2323", P::None, Telnet("::1", 2323, true)},
      {"T telnet://127.0.0.1 ", P::None, Telnet("127.0.0.1", 23, true)},
      {"telnet://", P::NoHost, {}},
      {"telnet://5551234", P::BadHost, {}},  // a scheme names a host, never a number
      {"telnet://bbs example", P::BadHost, {}},
      {"telnet://host:65536", P::PortOutOfRange, {}},
      // raw:// needs its port.
      {"Traw://127.0.0.1:6000", P::None, Tcp(Road::Raw, "127.0.0.1", 6000, true)},
      {"raw://bbs.example", P::NoPort, {}},
      {"raw://:6000", P::NoHost, {}},
      {"raw://bbs.example:70000", P::PortOutOfRange, {}},
      {"raw://bbs.example:x", P::BadPort, {}},
      // ssh://, port 22 unless given, the user if named.
      {"Tssh://bbs.example", P::None, Ssh("", "bbs.example")},
      {"ssh://ann.b_c-d@bbs.example:2222", P::None, Ssh("ann.b_c-d", "bbs.example", 2222)},
      {"ssh://@bbs.example", P::BadUser, {}},
      {"ssh://a*b@bbs.example", P::BadUser, {}},
      {"ssh://ann@", P::NoHost, {}},
      {"ssh://", P::NoHost, {}},
      // exec: the words after it.
      {"Texec:/bin/sh", P::None, Exec({"/bin/sh"})},
      {"EXEC:  kota-host   --stdio ", P::None, Exec({"kota-host", "--stdio"})},
      {"exec:sh -c 'a b'", P::None, Exec({"sh", "-c", "'a", "b'"})},  // double quotes only
      {"exec:\"/opt/my kota/kota-host\" --stdio", P::None,
       Exec({"/opt/my kota/kota-host", "--stdio"})},
      {"exec:a\"b c\"d \"\" e", P::None, Exec({"ab cd", "", "e"})},
      {"exec:x \"open to the end", P::None, Exec({"x", "open to the end"})},
      {"exec:", P::NoProgram, {}},
      {"exec: \t ", P::NoProgram, {}},
      // Any other scheme.
      {"ftp://bbs.example", P::UnknownScheme, {}},
      {"Tgopher://bbs.example:70", P::UnknownScheme, {}},
      {"rlogin+x.y-z://bbs.example", P::UnknownScheme, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dial);
    // A recognisable starting value shows two things: a failed parse leaves the caller's target
    // alone, and a good one overwrites every field, so an exec: row must also clear this host and
    // port.
    DialTarget target = Telnet("untouched");
    EXPECT_EQ(ParseDialString(c.dial, target), c.problem);
    EXPECT_EQ(target, c.problem == P::None ? c.target : Telnet("untouched"));
  }
}

TEST(DialString, EveryProblemHasAShortLineOfItsOwn) {
  std::vector<std::string_view> seen;
  // Relies on PhoneNumber being the first problem and NoProgram the last, with no gaps between; a
  // problem added outside that range would go unchecked.
  for (int p = static_cast<int>(DialProblem::PhoneNumber);
       p <= static_cast<int>(DialProblem::NoProgram); ++p) {
    const std::string_view text = DialProblemText(static_cast<DialProblem>(p));
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 20u);  // fits beside the name in the dialer's panel
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0);
    // Added after the count, so a text is compared only with earlier ones. The views are kept
    // across rounds, so the texts must outlive the call that returns them.
    seen.push_back(text);
  }
  EXPECT_TRUE(DialProblemText(DialProblem::None).empty());
}

}  // namespace
}  // namespace kota::platform
