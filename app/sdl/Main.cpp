// kota: the terminal in a window, with the built-in modem (or real serial devices) behind the
// PC's four COM ports.
#include <cstdio>
#include <string>

#include "app/sdl/Program.h"
#include "app/sdl/TerminalWindow.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options = kota::app::ParseWindowOptions(argc - 1, argv + 1, error);
  if (!options) {
    std::fprintf(stderr, "kota: %s\n%s\n", error.c_str(), kota::app::WindowUsage);
    return 2;
  }
  return kota::app::RunTerminalWindow(*options, kota::app::TerminalProgram);
}
