#pragma once
// A light caller of the demo host for the tests that load it: one socket, the host's byte
// stream taken apart just enough to see its text and its login request, and the walk through
// the demo's pages that its kind calls for.
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kota::test {

// Argument bytes of the host commands the demo pages use, to step over packets whole.
inline int FixedBytes(uint8_t code) {
  switch (code) {
    case 2:
      return 2;
    case 5:
    case 10:
      return 4;
    case 6:
      return 12;
    case 7:
    case 8:
      return 8;
    case 12:
      return 6;
    case 14:
      return 18;
    case 32:
      return 80;
    case 33:
      return 4;
    case 36:
      return 6;
    default:
      return 0;
  }
}

// What the caller does: the whole walk, hang up after the welcome, or say nothing at all; or,
// for the soak suite, send garbage, negotiate without end, or vanish in the middle of a download.
enum class Kind { Walker, HangsUp, Silent, Garbage, Negotiator, Vanisher };

struct Caller {
  Kind kind = Kind::Walker;
  int fd = -1;
  std::string screen;  // text seen outside packets
  bool loggedIn = false, pressedKey = false, saidGoodbye = false, done = false, hungUpOnUs = false;
  bool askedDownload = false, choseFile = false, vanishing = false;
  // Telnet and packet state of the byte stream.
  enum class In { Data, Iac, Option, Cr, Colour, Code, Fixed, Free } in = In::Data;
  int fixedLeft = 0;

  int out = -1;  // a pipe or pseudo-terminal written to instead of the socket
  void Send(std::string_view s) {
    [[maybe_unused]] ssize_t n =
        out >= 0 ? write(out, s.data(), s.size()) : send(fd, s.data(), s.size(), MSG_NOSIGNAL);
  }

  void Byte(uint8_t b) {
    switch (in) {
      case In::Iac:
        in = b == 255 ? In::Data : In::Option;
        if (b == 255) Data(b);
        return;
      case In::Option:
        in = In::Data;
        return;
      case In::Cr:
        in = In::Data;
        if (b == 0) return;
        break;
      default:
        break;
    }
    if (b == 255) {
      in = In::Iac;
      return;
    }
    if (b == 13) {
      Data(b);
      if (in == In::Data) in = In::Cr;  // the host sends CR NUL outside BINARY
      return;
    }
    Data(b);
  }

  void Data(uint8_t b) {
    switch (in) {
      case In::Colour:
        in = In::Data;
        return;
      case In::Code:
        fixedLeft = FixedBytes(b);
        in = b == 13 ? In::Data : (fixedLeft > 0 ? In::Fixed : In::Free);
        return;
      case In::Fixed:
        if (--fixedLeft == 0) in = In::Free;
        return;
      case In::Free:
        if (b == 13) in = In::Data;
        return;
      default:
        break;
    }
    if (b == 1) {
      in = In::Code;
    } else if (b == 3) {
      in = In::Colour;
    } else if (b == 248 && !loggedIn && (kind == Kind::Walker || kind == Kind::Vanisher)) {
      loggedIn = true;
      Send(std::string("\xcb\x00", 2));  // the login reply of a terminal without an entry
    } else {
      screen += static_cast<char>(b);
      if (kind == Kind::Vanisher) {
        Vanish();
        return;
      }
      if (kind != Kind::Walker) return;
      if (!pressedKey && screen.find("for the main menu.") != std::string::npos) {
        pressedKey = true;
        Send("x");
      }
      if (!saidGoodbye && screen.find("Goodbye: the host hangs up") != std::string::npos) {
        saidGoodbye = true;
        Send("G");
      }
    }
  }

  // To the menu, into the in-band download, the first file chosen, and gone once it is being
  // sent (vanishing: the test closes the connection).
  void Vanish() {
    if (!pressedKey && screen.find("for the main menu.") != std::string::npos) {
      pressedKey = true;
      Send("x");
    } else if (!askedDownload && screen.find("Goodbye: the host hangs up") != std::string::npos) {
      askedDownload = true;
      Send("D");
    } else if (askedDownload && !choseFile && screen.find("Which file") != std::string::npos) {
      choseFile = true;
      Send("1\r");
    } else if (choseFile && screen.find("Sending") != std::string::npos) {
      vanishing = true;
    }
  }
};

}  // namespace kota::test
