#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "menus/MenuContext.h"

namespace kota {

// Items 5 and 6 of the main menu: the user picks a protocol and, where it needs one, a file
// name; the transfer program does the rest. Both end with a cleared screen at the top of the
// terminal loop.
Next DownloadMenu(MenuContext& term);
Next UploadMenu(MenuContext& term);

// The transfer program's command line for an argument ("-ZR .\", "-XS NAME", …), as the words
// it is run with: "QTX", the port, "/S", "/F" with flow control, "/Z" with sound, then the
// argument's letters and its file name as one word whatever it holds. Run without a shell.
std::vector<std::string> TransferCommandLine(const Settings& settings, std::string_view argument);

// Hands the port to the transfer program for the argument and takes it back: pointer hidden,
// text mode, port closed (DTR unchanged, so the call stays up), the program run on the text
// screen until it ends, the port opened again without reprogramming the line, graphics mode,
// pointer shown. A program that cannot be started leaves one line on the text screen saying so.
void TransferLauncher(MenuContext& term, std::string_view argument);

// A Zmodem transfer the host started by itself (its sz's or rz's request seen in the stream),
// when kota.ini lets the terminal start its side: the download runs as Download Files, Zmodem
// does; the upload asks for the file to send as Upload Files, Zmodem does (nothing given: the
// host's receiver is asked to give up). Either way the host's screen comes back afterwards as
// it was, palette, text cursor and colour included.
void ZmodemDownloadStartedByHost(MenuContext& term);
void ZmodemUploadStartedByHost(MenuContext& term);

// The message of a transfer program that could not be started, and how long it stays on the
// text screen (or until a key).
inline constexpr std::string_view TransferNotStarted =
    "The transfer program QTX could not be started.";
inline constexpr double TransferNoticeSeconds = 3.0;

}  // namespace kota
