#pragma once
// The byte values the terminal looks for in the host's stream, or sends in band, besides the
// screen's text and controls: the login request and its answer, the colour code and hot text,
// the packet's start and end, and the transfer protocols' bytes — a Zmodem sender's or
// receiver's request header, which starts the terminal's side by itself, and the cancel that
// asks a far end to give a transfer up (the terminal's, when the user sends nothing; qtx's,
// when it is stopped).
#include <array>
#include <cstdint>
#include <string_view>

namespace kota {

// The host's login request, and the first byte of the answer.
inline constexpr uint8_t LoginRequestByte = 0xF8;
inline constexpr uint8_t LoginReplyByte = 0xCB;
// The byte before a colour code's digit, and the byte that begins hot text.
inline constexpr uint8_t ColourCodeByte = 3;
inline constexpr uint8_t HotTextByte = 5;
// The byte that starts a command packet, and the one that ends it after its fixed part.
inline constexpr uint8_t PacketStartByte = 1;
inline constexpr uint8_t PacketEndByte = 13;

// A Zmodem request header as a host's sz or rz sends it first, in hex form: ZPAD ZPAD ZDLE
// 'B' '0', then the frame type's second digit.
inline constexpr uint8_t ZmodemEscapeByte = 0x18;
inline constexpr std::string_view ZmodemHeaderStart =
    "**\x18"
    "B0";
inline constexpr char ZmodemSenderRequest = '0';    // ZRQINIT: a file is on its way
inline constexpr char ZmodemReceiverRequest = '1';  // ZRINIT: a file is awaited
// After the type: the flags and the check in hex, then CR, a line feed with its high bit set
// and XON.
inline constexpr int ZmodemHeaderDigits = 12;
inline constexpr std::array<uint8_t, 3> ZmodemHeaderEnd = {'\r', 0x8A, 0x11};

// What asks the far end to give up a transfer: eight cancels, which stop each of the protocols,
// then as many backspaces, which take them off a screen if a person reads it.
inline constexpr std::string_view CancelTransfer =
    "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

}  // namespace kota
