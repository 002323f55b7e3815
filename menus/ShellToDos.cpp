#include "menus/ShellToDos.h"

#include <optional>

#include "menus/MenuContext.h"
#include "platform/console/CommandInterpreter.h"
#include "ui/Pointer.h"

namespace kota {

namespace {

// The command interpreter's status for a program it could not start.
constexpr int NotStarted = -1;

}  // namespace

void ShellToDos(MenuContext& term) {
  platform::Machine& machine = term.machine;
  platform::Display& display = machine.display;
  display.TextMode();
  HidePointer(term);
  display.ClearScreen();
  display.PrintLine(ShellMessage);
  if (machine.interpreter.Run(std::nullopt) == NotStarted) {
    // Without the line the user would only see the screen flicker.
    display.PrintLine(ShellFailedMessage);
    while (!machine.keyboard.ReadKey()) {
    }
  }
  display.GraphicsMode();
  ShowPointer(term);
}

}  // namespace kota
