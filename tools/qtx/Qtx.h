#pragma once
// qtx: the terminal's file-transfer program. It reads the command line the terminal builds,
//
//   QTX <port> /S [/F ] [/Z ] <argument>
//
// and does the transfer with lrzsz on the line the terminal hands over, found in the
// environment as KOTA_COM<port> (the path of a terminal device).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qtx/ReceivedFiles.h"

namespace kota::qtx {

inline constexpr int FirstPort = 1;
inline constexpr int LastPort = 4;
// The environment variable that names the line of a port: LinePrefix followed by the number.
inline constexpr std::string_view LinePrefix = "KOTA_COM";
// What the batch receive arguments must be followed by: the current directory.
inline constexpr std::string_view CurrentDirectory = ".\\";

enum class Direction { Receive, Send };

// The protocol as the argument names it.
enum class Protocol { Xmodem, Xmodem1k, Ymodem, YmodemG, Zmodem };

struct Request {
  int port = 0;
  bool flowControl = false;  // "/F": hardware (RTS/CTS) flow control on the line
  bool sound = false;        // "/Z": a beep when the transfer has ended
  Direction direction = Direction::Receive;
  Protocol protocol = Protocol::Zmodem;
  std::string name;  // the file of -XR and of every send; empty for the batch receives
  friend bool operator==(const Request&, const Request&) = default;
};

struct ParseResult {
  std::optional<Request> request;
  std::string error;  // why the words were refused, when request is empty
};

// The words after the program's own name, exactly as the terminal passes them: the port, "/S",
// "/F" and "/Z" (each optional, in this order), the argument's letters ("-ZR") and its file
// name (one word, whatever characters it holds) or ".\".
ParseResult ParseCommandLine(std::span<const std::string> words);

// The lrzsz program and its arguments that do a request. For a receive the name is the one
// the file gets in the staging directory (see ReceivedName).
struct Plan {
  std::vector<std::string> argv;  // argv[0] is the program, looked up on PATH
};
Plan PlanFor(const Request& request, std::string_view file);

// The files a send may mean: in the directory of the name, every regular file whose name
// matches its last part in any letters (the terminal upper-cases what the user types, so the
// letters as they stand tell nothing). One: the file to send; none or more than one: nothing is
// sent, since choosing one would be a guess. A '\' separates directories when no file has the
// name as it stands.
std::vector<std::string> FindSendFiles(std::string_view name);

// Runs the whole transfer as the program does: the exit status.
int Run(std::span<const std::string> words);

}  // namespace kota::qtx
