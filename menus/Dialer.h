#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "menus/MenuContext.h"

namespace kota {

// Where the dialing directory, or a dial from it, hands control on.
enum class DialEnd {
  MainMenu,      // back to the main menu, which shows itself again
  TerminalLoop,  // on at the top of the terminal loop (connected, or stopped by the user)
  Directory,     // back to the directory list (the user kept the call that is up)
};

// What the dialer sends before the number, and the text that reports a connection in the first
// characters of a modem line.
inline constexpr std::string_view DialCommand = "ATDT";
inline constexpr std::string_view ConnectText = "CONNECT";
inline constexpr std::string_view AttemptText = "Attempt";
// A modem line holds at most this many characters: a longer one ends here and is taken like
// any other result line, so a line that never ends cannot grow memory.
inline constexpr size_t ModemLineLimit = 255;
// The dial panel's lines: the name, the number, the attempt, and the modem's line.
inline constexpr int DialNameRow = 14, DialPhoneRow = 15, DialAttemptRow = 16, DialLineRow = 17;
// After the dial command, the modem's echo and what else comes this soon is discarded; after a
// line that is no connection, the dialer waits this long before it dials again.
inline constexpr int DialSettleSeconds = 2;
inline constexpr int RedialSeconds = 1;
// The drain of received bytes gives up after this long, so a line that never falls silent
// cannot hold the dialer.
inline constexpr int DrainLimitSeconds = 5;

// The question before a dial while a call is up, with the entry's name and "?" after it.
inline constexpr std::string_view DialOverCallQuestion = "Hang up and dial";
inline constexpr std::string_view HangingUpText = "Hanging up";
// A hang-up holds DTR low this long; a modem that keeps the carrier through it is given its
// escape, with this much silence either side, and ATH, and then this long to drop the carrier.
inline constexpr int DtrDropSeconds = 1;
inline constexpr int EscapeGuardSeconds = 2;
inline constexpr int HangUpLimitSeconds = 3;
inline constexpr std::string_view EscapeSequence = "+++";
inline constexpr std::string_view HangUpCommand = "ATH\r";

// Dials entry n (1 to 99): "ATDT", its number and CR, again after every modem line that is not
// a connection, until a line begins with CONNECT or the user presses a key or the left or right
// mouse button. An entry without a number is not dialled (back to the main menu). While a call
// is up it first asks "Hang up and dial NAME?" (No the default, back to the directory): a dial
// command typed into a live call would reach the host, not the modem. A connection arms the
// entry's user number and password for the login of that connection alone; a dial the user
// stops arms nothing. When the modem turns to the user (a line that begins with
// ModemTalkMark: a host key to accept, a password), the conversation takes the screen and the
// keys go to the modem, until its next result: CONNECT as above, anything else ends the dial;
// Escape or a mouse button stops it.
DialEnd Dialer(MenuContext& term, int n);

// Whether a call is up: the open port reports carrier, or a transfer program has the line of a
// call.
bool CallUp(MenuContext& term);

// Ends the call on the open port, on any line: DTR dropped for DtrDropSeconds (the built-in
// modem and a modem that follows DTR hang up) and raised again; a carrier that is still there
// gets the modem's escape and ATH. What the line said meanwhile is thrown away, and the call is
// forgotten (ForgetCall).
void HangUp(MenuContext& term);

// What belongs to a call and goes with it: the login, and an unfinished in-band download,
// which keeps what it received.
void ForgetCall(MenuContext& term);

// Waits n whole seconds by the clock. Only the receive interrupt runs meanwhile.
void WaitSeconds(MenuContext& term, int n);

// Throws away the received bytes that are waiting, for at most DrainLimitSeconds.
void DrainReceive(MenuContext& term);

}  // namespace kota
