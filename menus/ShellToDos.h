#pragma once
#include <string_view>

namespace kota {

struct MenuContext;

// The line at the top of the text screen while the user's command interpreter runs. The
// interpreters here leave with "exit" in lower case.
inline constexpr std::string_view ShellMessage = "Type exit and press [Enter] to return to KOTA";
// Said instead when there was no interpreter to start.
inline constexpr std::string_view ShellFailedMessage =
    "The command interpreter could not be started. Press any key to return to KOTA.";

// Item 1 of the main menu: the user's command interpreter on the text screen, then the
// graphics screen again (blank). The port stays open meanwhile: what arrives waits in the
// receive buffer, and behind it on the line, for the terminal loop.
void ShellToDos(MenuContext& term);

}  // namespace kota
