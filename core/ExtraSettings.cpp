/*
 * Turns a small text of named switches into a settings struct and back. Reading fetches the whole
 * file and hands its text to the parser, which starts from the struct's defaults and changes a
 * field only for a line whose name and value it knows. The formatter writes the same names the
 * parser compares with, so its output parses back to the settings it was given. A command line's
 * choices are laid over the result as a separate step, and nothing here writes to the file.
 */
#include "core/ExtraSettings.h"

#include <array>
#include <optional>

#include "core/FileAccess.h"
#include "core/OwnFiles.h"
#include "platform/base/Ascii.h"

namespace kota {

namespace {

constexpr std::string_view ZmodemAutostartName = "zmodem-autostart";
constexpr std::string_view LineSpeedName = "line-speed";

// Each text line here starts with #, which matters for the one quoting "name = value": the parser
// would otherwise see its equals sign.
constexpr std::string_view Header =
    "# KOTA's own settings, beside KOTA.CFG (which keeps those of the Configuration).\n"
    "# A line is \"name = value\"; a # begins a comment. KOTA reads this file at every start and\n"
    "# never writes it again: a line it does not understand is passed over, and a setting that\n"
    "# is missing keeps its default.\n";
constexpr std::string_view ZmodemAutostartComment =
    "\n# Zmodem that starts itself: when a host starts sending a file by Zmodem, the download\n"
    "# runs as Download Files, Zmodem would; when a host waits for a file by Zmodem, the upload\n"
    "# asks for the file to send. yes or no.\n";
constexpr std::string_view LineSpeedComment =
    "\n# The line's own speed: a call through the built-in modem passes its bytes at the\n"
    "# connection's rate, as a real line would, so that a host's animations and music drawn\n"
    "# for a modem play as meant: the Baud Rate of the directory entry that was dialled, else\n"
    "# the Configuration's Initial Baud Rate, ten bits a byte (2400 is 240 bytes a second).\n"
    "# CONNECT names the rate; transfers run at it too. kota --line-speed yes or no sets it\n"
    "# for one run. yes or no.\n";

}  // namespace

std::optional<bool> ParseSwitch(std::string_view value) {
  constexpr std::array<std::string_view, 4> yes = {"yes", "on", "true", "1"};
  constexpr std::array<std::string_view, 4> no = {"no", "off", "false", "0"};
  for (const std::string_view v : yes) {
    if (platform::SameLetters(value, v)) return true;
  }
  for (const std::string_view v : no) {
    if (platform::SameLetters(value, v)) return false;
  }
  // Distinct from false, so a caller can tell a misspelt value from a real "no".
  return std::nullopt;
}

ExtraSettings Overridden(ExtraSettings settings, const ExtraSettingsOverride& override) {
  // Tests whether a value is present, not whether it is true: an override of false still turns off
  // a yes from the file.
  if (override.lineSpeed) settings.lineSpeed = *override.lineSpeed;
  return settings;
}

ExtraSettings ReadExtraSettings() {
  std::string text;
  if (ReadWholeFile(ExtraSettingsFileName.data(), text) != FileRead::Read) return ExtraSettings{};
  return ParseExtraSettings(text);
}

std::string FormatExtraSettings(const ExtraSettings& settings) {
  std::string text(Header);
  text += ZmodemAutostartComment;
  text += std::string(ZmodemAutostartName) + " = " + (settings.zmodemAutostart ? "yes" : "no");
  text += '\n';
  text += LineSpeedComment;
  text += std::string(LineSpeedName) + " = " + (settings.lineSpeed ? "yes" : "no");
  text += '\n';
  return text;
}

ExtraSettings ParseExtraSettings(std::string_view text) {
  ExtraSettings settings;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Steps over one terminator only, so CR LF yields an extra empty line, which is passed over
    // for want of an equals sign.
    at = end + 1;
    // Cut before the equals sign is sought, so "line-speed = yes # slow" still gives yes.
    if (const size_t comment = line.find('#'); comment != std::string_view::npos)
      line = line.substr(0, comment);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = platform::TrimBlanks(line.substr(0, equals));
    const std::optional<bool> value = ParseSwitch(platform::TrimBlanks(line.substr(equals + 1)));
    // Keeps the default or what an earlier line set; among valid duplicates the last wins.
    if (!value) continue;
    if (platform::SameLetters(name, ZmodemAutostartName)) settings.zmodemAutostart = *value;
    if (platform::SameLetters(name, LineSpeedName)) settings.lineSpeed = *value;
  }
  return settings;
}

}  // namespace kota
