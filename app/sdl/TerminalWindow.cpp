/*
 * Turns the command line into a window setup and runs a program on an emulated machine with that
 * setup. Parsing and running are separate steps that share only WindowOptions, so a caller may
 * also fill the options by hand, as with customLines. The run opens the window first, then hands
 * RunMachine a wiring callback that attaches the frontend and interpreter, backs each COM port
 * with a line and calls the caller's ready hook. How the machine ended becomes the exit status.
 */
#include "app/sdl/TerminalWindow.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/console/PtyInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/lines/KnownHosts.h"
#include "platform/lines/LineFactory.h"
#include "platform/lines/PhoneBook.h"
#include "platform/lines/RunMachine.h"

namespace kota::app {

namespace {

// The COM port (1 to 4) an option such as --com2 names, or 0.
int ComOption(std::string_view option) {
  constexpr std::string_view Prefix = "--com";
  // Exactly one character may follow the prefix, so "--com" and "--com12" both give 0 and end up
  // as unknown options.
  if (option.size() != Prefix.size() + 1 || !option.starts_with(Prefix)) return 0;
  const char digit = option.back();
  // "--com3" gives 3; "--com0" and "--com5" fall outside the range and give 0.
  return digit >= '1' && digit <= '0' + platform::ComPorts ? digit - '0' : 0;
}

}  // namespace

// Writes error only on the paths that return nothing.
std::optional<WindowCommandLine> ParseWindowOptions(int argc, const char* const* argv,
                                                    std::string& error) {
  WindowCommandLine commandLine;
  WindowOptions& options = commandLine.options;
  // Duplicates need their own flags because options.lines starts out filled with "modem", so its
  // value cannot tell whether the port was named.
  std::array<bool, platform::ComPorts> lineGiven{};
  bool scaleGiven = false;
  // An engaged optional means the option was given, which also serves to catch a second one.
  std::optional<bool>& lineSpeed = commandLine.extraOverride.lineSpeed;
  for (int i = 0; i < argc; ++i) {
    const std::string_view option = argv[i];
    // An option's value is the next argument, unless that is missing or another option.
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    // A value starting with "-" counts as missing, so a path of that kind has to be written as
    // "./-name".
    const bool hasValue = !value.empty() && !value.starts_with("-");
    // Mistakes earlier on the line still win: "--scale 99 --help" fails on the scale before the
    // help is reached.
    if (const Request request = StandardOption(option); request != Request::Run) {
      commandLine.request = request;
      return commandLine;
    }
    if (const int com = ComOption(option); com != 0) {
      const size_t port = static_cast<size_t>(com - 1);
      if (!hasValue) {
        error = std::string(option) + " needs a line: modem or the path of a serial device";
        return std::nullopt;
      }
      if (lineGiven[port]) {
        error = std::string(option) + " given twice";
        return std::nullopt;
      }
      lineGiven[port] = true;
      options.lines[port] = value;
      // Steps over the value, which the loop would otherwise read as an unknown option.
      ++i;
    } else if (option == "--dir") {
      if (!hasValue) {
        error = "--dir needs the directory for KOTA's files";
        return std::nullopt;
      }
      if (!commandLine.directory.empty()) {
        error = "--dir given twice";
        return std::nullopt;
      }
      commandLine.directory = value;
      ++i;
    } else if (option == "--import") {
      if (!hasValue) {
        error = "--import needs the file of boards to add";
        return std::nullopt;
      }
      if (!commandLine.importFile.empty()) {
        error = "--import given twice";
        return std::nullopt;
      }
      commandLine.importFile = value;
      ++i;
    } else if (option == "--line-speed") {
      const std::optional<bool> on = hasValue ? ParseSwitch(value) : std::nullopt;
      // Tests whether there is a value, not what it is: a switch that is off passes.
      if (!on) {
        error = "--line-speed needs yes or no";
        return std::nullopt;
      }
      if (lineSpeed) {
        error = "--line-speed given twice";
        return std::nullopt;
      }
      lineSpeed = on;
      ++i;
    } else if (option == "--no-mouse") {
      options.mouse = false;
    } else if (option == "--scale") {
      int scale = 0;
      const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), scale);
      // The end check refuses trailing text: "2x" parses as 2 but stops before the x. "17" is a
      // whole number but exceeds ScaleLimit.
      if (!hasValue || failure != std::errc{} || end != value.data() + value.size() || scale < 1 ||
          scale > ScaleLimit) {
        error = "--scale needs a whole number from 1 to " + std::to_string(ScaleLimit);
        return std::nullopt;
      }
      if (scaleGiven) {
        error = "--scale given twice";
        return std::nullopt;
      }
      scaleGiven = true;
      options.scale = scale;
      ++i;
    } else {
      error = "unknown option " + std::string(option);
      return std::nullopt;
    }
  }
  return commandLine;
}

int RunTerminalWindow(
    const WindowOptions& options, const platform::Program& program,
    const std::function<void(platform::Machine&, platform::SdlFrontend&)>& ready) {
  platform::SdlOptions window;
  window.scale = options.scale;
  window.audio = options.audio;
  window.softwareRenderer = options.softwareRenderer;
  window.sayNoSound = [](const std::string& why) {
    std::fprintf(stderr, "kota: %s\n", why.c_str());
  };
  platform::SdlFrontend frontend(window);
  std::string error;
  if (!frontend.Open(error)) {
    std::fprintf(stderr, "kota: cannot open the window: %s\n", error.c_str());
    return 1;
  }
  platform::RealTimeSource time;
  platform::PtyInterpreter interpreter;
  // The built-in modem's phone book lies in the run directory; a commented example with the
  // demo host's numbers is put there the first time a port is backed by the modem.
  platform::ModemOptions modem;
  modem.phoneBookPath = platform::PhoneBookPath();
  modem.knownHostsPath = platform::KnownHostsPath();
  // ParseWindowOptions puts --line-speed in extraOverride and leaves this field at its default, so
  // the value must be settled in the options before the call.
  modem.lineSpeed = options.lineSpeed;
  const auto wiring = [&](platform::Machine& machine, platform::MachineLines& lines,
                          std::string& why) {
    frontend.Attach(machine);
    interpreter.Attach(machine);
    machine.mouse.SetInstalled(options.mouse);
    for (int com = 1; com <= platform::ComPorts; ++com) {
      const size_t i = static_cast<size_t>(com - 1);
      // A caller's line takes precedence over options.lines and is not owned here, so it must
      // outlive the run.
      platform::Line* line = options.customLines[i];
      if (line == nullptr) {
        if (options.lines[i] == platform::ModemLineName) {
          platform::CreatePhoneBook(modem.phoneBookPath, options.demoHost);
        }
        std::unique_ptr<platform::Line> made =
            platform::MakeLine(options.lines[i], machine.clock, why, modem);
        if (made == nullptr) {
          // Puts the port before the reason MakeLine left in why, as in "COM2: ...".
          why = "COM" + std::to_string(com) + ": " + why;
          return false;
        }
        // Ownership moves into lines; the raw pointer stays good if the container grows, since
        // only the unique_ptr moves.
        line = lines.emplace_back(std::move(made)).get();
      }
      machine.cpu.Plug(com, line);
    }
    // The default is an empty function, and calling that would throw.
    if (ready) ready(machine, frontend);
    return true;
  };
  const platform::MachineEnd end =
      platform::RunMachine(frontend, time, interpreter, wiring, program);
  switch (end.how) {
    case platform::MachineEnd::How::NotWired:
      std::fprintf(stderr, "kota: %s\n", end.error.c_str());
      return 1;
    case platform::MachineEnd::How::Halted:
      return end.status;
    case platform::MachineEnd::How::Returned:
      break;
  }
  return 0;
}

}  // namespace kota::app
