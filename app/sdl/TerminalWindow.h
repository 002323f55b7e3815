#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/StandardOptions.h"
#include "core/ExtraSettings.h"
#include "platform/lines/RunMachine.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Line.h"
#include "platform/machine/Machine.h"
#include "platform/sdl/SdlFrontend.h"

namespace kota::app {

// The emulated PC's setup, as the kota command line gives it.
struct WindowOptions {
  // What backs each COM port: "modem" (the built-in modem) or a serial device's path.
  std::array<std::string, platform::ComPorts> lines{"modem", "modem", "modem", "modem"};
  bool mouse = true;
  // The built-in modem passes a call's bytes at the connection's rate (kota.ini's line-speed).
  bool lineSpeed = false;
  int scale = 0;  // 0: the largest that fits the desktop
  bool audio = true;
  bool softwareRenderer = false;
  // A line given by the caller instead (benchmarks), for any port.
  std::array<platform::Line*, platform::ComPorts> customLines{};
  // The demo host's program, which a new phone book sends the demo numbers to; empty for none.
  std::string demoHost;
};

inline constexpr int ScaleLimit = 16;
inline constexpr const char* WindowUsage =
    "usage: kota [--com1 LINE] [--com2 LINE] [--com3 LINE] [--com4 LINE] [--no-mouse] "
    "[--scale N] [--dir DIR]\n"
    "            [--line-speed yes|no]\n"
    "       kota [--dir DIR] --import FILE\n"
    "       kota --help | --version\n"
    "  LINE is 'modem' (the built-in modem, the default) or the path of a serial device\n"
    "  N is the picture's whole scale factor (default: the largest that fits the screen)\n"
    "  DIR keeps KOTA's files (default: $XDG_DATA_HOME/kota, that is ~/.local/share/kota,\n"
    "      when installed; the current directory when run from the build tree)\n"
    "  --import FILE adds the boards of another terminal's list (sections of Address=, Port=,\n"
    "      ConnectionType=, Username=, Password=) to the dialing directory, and ends\n"
    "  --line-speed yes|no passes a call's bytes at the connection's rate, or as fast as they\n"
    "      come, for this run (default: line-speed in kota.ini, else no)\n";

// A kota command line as read: what it asks for, and the machine's setup for a run.
struct WindowCommandLine {
  Request request = Request::Run;
  WindowOptions options;
  std::string directory;   // --dir: where the terminal's files are; empty when not given
  std::string importFile;  // --import: the list of boards to add; empty when not given
  // --line-speed, and whatever else is set over kota.ini for this run.
  ExtraSettingsOverride extraOverride;
};

// Reads the command line (without the program's name). Nothing, with the reason, when it is
// not understood. --help or --version ends the reading: the rest is not looked at.
std::optional<WindowCommandLine> ParseWindowOptions(int argc, const char* const* argv,
                                                    std::string& error);

// Builds the machine in a window and runs program on it until it returns or the machine halts.
// ready, when given, is called once the machine is set up and before program starts. The exit
// status: 0 when the program ended, the halt's status, 1 when the window or a line could not
// be opened (the reason on stderr).
int RunTerminalWindow(
    const WindowOptions& options, const platform::Program& program,
    const std::function<void(platform::Machine&, platform::SdlFrontend&)>& ready = {});

}  // namespace kota::app
