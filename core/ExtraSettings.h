#pragma once
// Our own settings, for what KOTA.CFG and the Configuration dialog have no room for: kota.ini
// beside KOTA.CFG. Made with its defaults and a comment for each on the first start, read
// leniently (a line that is not understood is passed over, a setting that is missing keeps its
// default), and never rewritten by the terminal: it is the user's to edit.
#include <optional>
#include <string>
#include <string_view>

namespace kota {

struct ExtraSettings {
  // Starts a Zmodem download when the host's sender asks for a receiver, and asks for the file
  // to send when the host's receiver asks for a sender, as the menus' Zmodem items would.
  bool zmodemAutostart = true;
  // The line's own speed: the built-in modem passes a call's bytes at the connection's rate (the
  // dialled entry's, else the Configuration's initial rate), and the dialer sets the port to the
  // entry's rate for the dial.
  bool lineSpeed = false;
  friend bool operator==(const ExtraSettings&, const ExtraSettings&) = default;
};

// What a command line sets for one run over kota.ini; a setting it leaves unset is kota.ini's.
struct ExtraSettingsOverride {
  std::optional<bool> lineSpeed;
};

// The settings with what the command line set put over them.
ExtraSettings Overridden(ExtraSettings settings, const ExtraSettingsOverride& override);

// A switch's value (yes/no, on/off, true/false or 1/0, in any case of letters), or nothing for
// a text that is none.
std::optional<bool> ParseSwitch(std::string_view value);

// kota.ini of the current directory as it is, for the machine's set-up before the terminal
// starts: the defaults when it is missing or cannot be read (the terminal makes it).
ExtraSettings ReadExtraSettings();

// The text of a new kota.ini: each setting with its comment and its default.
std::string FormatExtraSettings(const ExtraSettings& settings);

// The settings kota.ini's text gives: lines "name = value" (blanks around both are ignored,
// names in any case of letters; yes/no, on/off, true/false or 1/0 for a switch); a # begins a
// comment; anything else is passed over.
ExtraSettings ParseExtraSettings(std::string_view text);

}  // namespace kota
