#pragma once
// The terminal's own files: every file it reads or writes for itself. A file received from a
// host — in-band, by any transfer protocol, under a name a batch's sender chose — never takes
// one of these names, in any case of letters, nor the name of a temporary made while one of them
// is rewritten: it is stored under another name and the user is told. The settings, the
// directory with its passwords, the capture and the modem's phone book decide what is sent and
// where the user's calls go; none of them is a host's to write.
//
// The icon library (icons.kot) is not among them on purpose. It is the host's to replace: a host
// sends its callers the icons its screens place (ICONS.KOT, in-band), and the worst a wrong one
// does is show wrong pictures; it never changes what is sent or to whom.
#include <array>
#include <cstddef>
#include <string_view>

#include "core/FileAccess.h"
#include "core/Settings.h"
#include "platform/base/Ascii.h"
#include "platform/machine/LineFiles.h"

namespace kota {

// The icon library in the current directory: not among OwnFileNames, as said at the top.
inline constexpr const char* IconLibraryFileName = "icons.kot";

// Our own settings, for what KOTA.CFG has no room for.
inline constexpr std::string_view ExtraSettingsFileName = "kota.ini";

inline constexpr std::array<std::string_view, 6> OwnFileNames = {
    SettingsFileName,      DirectoryFileName,
    CaptureFileName,       platform::PhoneBookFileName,
    ExtraSettingsFileName, platform::KnownHostsFileName};

// True for the name of a temporary that rewriting `own` makes: `own`, the mark and as many
// letters or digits as the pattern has, in any case of letters.
constexpr bool IsTemporaryOf(std::string_view name, std::string_view own) {
  const size_t unique = own.size() + TemporaryMark.size();
  if (name.size() != unique + TemporaryUniquePattern.size()) return false;
  if (!platform::SameLetters(name.substr(0, own.size()), own)) return false;
  if (!platform::SameLetters(name.substr(own.size(), TemporaryMark.size()), TemporaryMark))
    return false;
  for (const char c : name.substr(unique)) {
    if (!platform::IsDigit(c) && !platform::IsLetter(c)) return false;
  }
  return true;
}

// A received file that may not take its name (one of these, or, for a transfer, a name already
// there) is stored as NAME.1, NAME.2, ... up to this.
inline constexpr int StoredCopyLimit = 999;

// True when `name` is the temporary of one of the terminal's own files.
constexpr bool IsOwnTemporary(std::string_view name) {
  for (const std::string_view own : OwnFileNames) {
    if (IsTemporaryOf(name, own)) return true;
  }
  return false;
}

// True when `name` (a plain file name, no directory) is one of the terminal's own files or a
// temporary of one, in any case of letters.
constexpr bool IsOwnFileName(std::string_view name) {
  for (const std::string_view own : OwnFileNames) {
    if (platform::SameLetters(name, own)) return true;
  }
  return IsOwnTemporary(name);
}

// Removes the temporaries a run that was killed while it rewrote one of the files left in the
// current directory: only names of their pattern, only regular files (never through a link).
void RemoveOwnTemporaries();

}  // namespace kota
