#pragma once
// How the built-in modem talks to the user while a dial is under way (a host key to accept, a
// password to type): as its own output, in lines that begin with a mark. It is named here,
// below both, so the modem that writes the lines and the dialer that reads the modem's result
// lines name it once.
#include <string_view>

namespace kota::platform {

// Every line the modem shows the user during a dial begins with this; no result line does.
inline constexpr std::string_view ModemTalkMark = "> ";

}  // namespace kota::platform
