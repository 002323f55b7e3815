#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/CommandInterpreter.h"
#include "platform/lines/Programs.h"

namespace kota::platform {

class Machine;

// The command interpreter of the emulated PC, run on a pseudo-terminal.
//
// With no command line the user's interactive interpreter runs (UserInterpreter). With one,
// the line is split into words at blanks and tabs and the first word is run directly as the
// program, found on PATH, with the others as its arguments: never through a shell, so a name
// the user typed cannot change what runs.
//
// The child's console is an 80x25 terminal: what it prints is interpreted by libvterm and its
// cells are copied into the display's text screen (characters as their code page 437 codes,
// '?' where there is none, colours brought to the 16 of the palette); keys from the machine's
// keyboard are sent to it. Meanwhile the program keeps polling its inputs, so the frontend
// keeps presenting and serial interrupts keep being delivered. Switching the display to text
// mode and back is the caller's work.
//
// A COM port that the program has closed with its line still up (the way a program hands the
// port to another) is lent to the child for as long as it runs: a LineBridge carries the line
// through a pseudo-terminal, named in the child's environment as KOTA_COM<n>=/dev/pts/<k>.
//
// Program names are matched as the PC's command interpreter matches them, in any letters: a
// name not found as it stands is looked for in lower case. The transfer program "QTX" is the
// one named by the environment variable KOTA_TRANSFER_PROGRAM when that is set, otherwise the
// qtx installed beside the running executable (or its build's tools folder), otherwise qtx
// on PATH.
class PtyInterpreter final : public CommandInterpreter {
 public:
  struct Options {
    // The machine polls its inputs only while the child is settled: it has ended, or every
    // process of it waits for input on its console (ProgramState) with all it printed read and
    // all it was given taken. The headless machine sets it, so that a script's next statement
    // sees the child's whole answer to what it typed, on every run alike, while the child and
    // its lines run at full speed.
    bool pollWhenSettled = false;
    // A child that neither settles nor moves bytes on a lent line for this long (one that
    // prints for ever, or spins) lets the machine look all the same, so a script cannot hang.
    double settleLimitSeconds = 60;
  };

  PtyInterpreter() = default;
  explicit PtyInterpreter(Options options) : options_(options) {}
  PtyInterpreter(PtyInterpreter&& other) noexcept;
  PtyInterpreter& operator=(PtyInterpreter&& other) noexcept;
  ~PtyInterpreter() override;

  // The machine whose display and keyboard the child's console uses (the machine is built on
  // the interpreter, so it is attached afterwards).
  void Attach(Machine& machine) { machine_ = &machine; }

  // Runs the command line (or the shell) and returns when the child has ended: its exit
  // status, 128 + the signal's number when a signal ended it, -1 when it could not be started
  // (no machine attached, an empty line, a program not found or not executable).
  int Run(std::optional<std::string_view> commandLine) override;
  int RunProgram(std::span<const std::string> words) override;

 private:
  int RunWords(std::vector<std::string> words);

  Options options_;
  Machine* machine_ = nullptr;
  // The eventfd the machine's wake-ups write to while a child runs (pollWhenSettled), made at
  // the first run and kept open until the end: a line's thread may still write to it.
  int wakeFd_ = -1;
};

// The interpreter a user gets with no command line: the program COMSPEC names when it is set,
// else the user's login shell ($SHELL, else the account's), else /bin/sh.
std::string UserInterpreter();

// Where "QTX" is found: KOTA_TRANSFER_PROGRAM, or qtx beside the executable at exe (or in
// exe's build at ../tools/qtx); nothing when neither names a program.
inline constexpr const char* TransferProgramName = "QTX";
inline constexpr const char* TransferProgramVariable = "KOTA_TRANSFER_PROGRAM";
std::optional<std::string> TransferProgram(std::string_view exe, std::string_view searchPath);

}  // namespace kota::platform
