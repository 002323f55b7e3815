// kota: the terminal in a window, with the built-in modem (or real serial devices) behind the
// PC's four COM ports.
#include <string>

#include "app/sdl/Program.h"
#include "app/sdl/TerminalWindow.h"

int main(int argc, char** argv) {
  std::string error;
  const auto commandLine = kota::app::ParseWindowOptions(argc - 1, argv + 1, error);
  if (!commandLine) return kota::app::Refuse("kota", error, kota::app::WindowUsage);
  if (commandLine->request != kota::app::Request::Run)
    return kota::app::Answer(commandLine->request, "kota", kota::app::WindowUsage);
  return kota::app::RunTerminalWindow(commandLine->options, kota::app::TerminalProgram);
}
