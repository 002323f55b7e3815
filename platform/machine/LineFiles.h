#pragma once
// The files the lines behind the UARTs keep in the run directory, beside the terminal's own:
// the built-in modem's phone book and the SSH host keys the user has accepted; and the numbers
// the phone book and the terminal's default directory share. They are named
// here, below both, so the lines that read them and the terminal that keeps hosts' files away
// from them name each one once.
#include <string_view>

namespace kota::platform {

inline constexpr std::string_view PhoneBookFileName = "phonebook.txt";
inline constexpr std::string_view KnownHostsFileName = "known_hosts";

// The telephone numbers of the demo host's two lines: a new dialing directory dials them, and
// the phone book the modem starts sends them to the demo host running beside the terminal.
inline constexpr std::string_view DemoHostNumbers[] = {"555-2323", "555-2324"};

}  // namespace kota::platform
