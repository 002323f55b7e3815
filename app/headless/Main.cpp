// kota-headless: the terminal on the headless machine, driven by a script or rendering a stream.
//
//   kota-headless --script FILE [--no-mouse] [--clock SECONDS] [--line modem|DEVICE]
//                 [--line-speed yes|no] [--demo]
//   kota-headless --render STREAM [--png FILE] [--dump FILE] [--text FILE] [--demo]
//   kota-headless --help | --version
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "app/StandardOptions.h"
#include "core/ExtraSettings.h"
#include "core/Settings.h"
#include "platform/devices/Clock.h"
#include "platform/headless/Demo.h"
#include "platform/headless/HeadlessMachine.h"
#include "platform/headless/Preview.h"
#include "platform/headless/Script.h"
#include "platform/machine/EndSignals.h"
#include "protocol/Icons.h"
#include "terminal/StartUp.h"

namespace {

using namespace kota::platform;

constexpr char Usage[] =
    "usage: kota-headless --script FILE [--no-mouse] [--clock SECONDS] [--line modem|DEVICE] "
    "[--line-speed yes|no] [--demo]\n"
    "       kota-headless --render STREAM [--png FILE] [--dump FILE] [--text FILE] [--demo]\n"
    "       kota-headless --help | --version\n";

struct CommandLine {
  kota::app::Request request = kota::app::Request::Run;
  std::optional<std::string> script;
  std::optional<std::string> render;
  std::optional<std::string> png, dump, text;
  std::optional<std::string> line;
  kota::ExtraSettingsOverride extraOverride;
  bool noMouse = false;
  bool demo = false;
  double clock = VirtualTimeSource::Noon;
};

// The static_assert keeps a refused command line and an unreadable script on one exit status,
// which main returns for both.
int BadUsage(const std::string& why) {
  static_assert(kota::app::ExitBadUsage == ExitBadScript);
  return kota::app::Refuse("kota-headless", why, Usage);
}

// The whole text has to be the number: "12x" stops at the x and is refused, and so is "1e3", since
// fixed notation takes no exponent. from_chars does accept "inf" and "nan", hence the isfinite
// test. 86400 itself is out of range. A number out of range has already been stored in value when
// this returns false, so value counts only on true.
bool ParseClock(std::string_view text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  return ec == std::errc() && ptr == end && std::isfinite(value) && value >= 0 &&
         value < SecondsPerDay;
}

// Parses the options; an empty string means they are sound, else it says what is wrong.
// --help or --version ends the parsing: the rest is not looked at.
std::string Parse(int argc, char** argv, CommandLine& cl) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    cl.request = kota::app::StandardOption(arg);
    if (cl.request != kota::app::Request::Run) return {};
    auto value = [&](std::optional<std::string>& into) -> std::string {
      if (i + 1 >= argc) return std::string(arg) + " needs a value";
      if (into) return std::string(arg) + " given twice";
      into = argv[++i];
      return {};
    };
    std::string error;
    if (arg == "--script") {
      error = value(cl.script);
    } else if (arg == "--render") {
      error = value(cl.render);
    } else if (arg == "--png") {
      error = value(cl.png);
    } else if (arg == "--dump") {
      error = value(cl.dump);
    } else if (arg == "--text") {
      error = value(cl.text);
    } else if (arg == "--line") {
      error = value(cl.line);
      if (error.empty() && cl.line->empty()) error = "--line needs modem or a device path";
    } else if (arg == "--line-speed") {
      std::optional<std::string> given;
      error = value(given);
      std::optional<bool>& lineSpeed = cl.extraOverride.lineSpeed;
      if (error.empty() && lineSpeed) error = "--line-speed given twice";
      if (error.empty()) lineSpeed = kota::ParseSwitch(*given);
      if (error.empty() && !lineSpeed) error = "--line-speed needs yes or no";
    } else if (arg == "--clock") {
      std::optional<std::string> clock;
      error = value(clock);
      if (error.empty() && !ParseClock(*clock, cl.clock))
        error = "--clock needs seconds since midnight, 0 to below 86400";
    } else if (arg == "--no-mouse") {
      cl.noMouse = true;
    } else if (arg == "--demo") {
      cl.demo = true;
    } else {
      error = "unknown option " + std::string(arg);
    }
    if (!error.empty()) return error;
  }
  if (cl.script.has_value() == cl.render.has_value()) return "give one of --script and --render";
  if (cl.script && (cl.png || cl.dump || cl.text))
    return "--png, --dump and --text go with --render";
  if (cl.render && cl.line) return "--render needs the script's remote end, not --line";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl;
  if (const std::string error = Parse(argc, argv, cl); !error.empty()) return BadUsage(error);
  if (cl.request != kota::app::Request::Run)
    return kota::app::Answer(cl.request, "kota-headless", Usage);

  HeadlessOptions options;
  options.clock = cl.clock;
  options.mouse = !cl.noMouse;
  if (cl.line) options.line = *cl.line;
  // The modem is part of the machine, made before the terminal reads kota.ini: it is told here.
  options.lineSpeed = kota::Overridden(kota::ReadExtraSettings(), cl.extraOverride).lineSpeed;

  // The program the machine runs unless --demo is given: the terminal.
  const Program terminal = [&cl](Machine& machine) {
    kota::RunProgramWith(machine, cl.extraOverride);
  };
  const Program chosen = cl.demo ? Program(RunDemo) : terminal;
  // SIGTERM, SIGINT and SIGHUP end the program in order as Quit to DOS does; the run ends there,
  // before the script does.
  const Program program = [&chosen](Machine& machine) {
    const EndSignals signals(machine, ExitProgramEnded);
    chosen(machine);
  };
  if (cl.render) {
    // A preview: the icon library of the current directory, everything else from defaults.
    PreviewRequest request;
    request.stream = *cl.render;
    request.png = cl.png;
    request.dump = cl.dump;
    request.text = cl.text;
    request.carried = {kota::IconLibraryFileName};
    request.written = {{kota::SettingsFileName, kota::FormatSettings(kota::Settings{})},
                       {kota::DirectoryFileName, kota::FormatDirectory(kota::DefaultDirectory())}};
    request.options = options;
    request.options.scriptName = "kota-headless";
    return RunPreview(request, program);
  }

  Script script;
  if (cl.script) {
    options.scriptName = *cl.script;
    std::ifstream in(*cl.script, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "kota-headless: cannot read %s\n", cl.script->c_str());
      return ExitBadScript;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ScriptError error;
    if (!ParseScript(text, script, error)) {
      std::fprintf(stderr, "%s:%d: %s\n", cl.script->c_str(), error.line, error.message.c_str());
      return ExitBadScript;
    }
  }
  return RunHeadless(script, options, program);
}
