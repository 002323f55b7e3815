#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kota {

// What a settings file gave when it was read whole.
enum class FileRead { Read, Missing, Unreadable };

// A settings file larger than this is read only this far: its lines that matter come long
// before, and a huge file must not take the memory of the terminal.
inline constexpr size_t SettingsFileReadLimit = 1 << 20;

// Reads a file of the current directory into `contents` (at most `limit` bytes). Missing when
// there is no such file; Unreadable when it exists but cannot be read (no permission, not a
// regular file, a read error).
FileRead ReadWholeFile(const char* name, std::string& contents,
                       size_t limit = SettingsFileReadLimit);

enum class FileAccess {
  Shared,     // readable as the user's file-creation mask allows
  OwnerOnly,  // read and write for the owner only
};

// Replaces the file with `contents` so that it is either whole and new or whole and old: a
// temporary file beside it is written, flushed to the disk and renamed over it. False, with
// the old file untouched, when any step fails.
bool ReplaceFile(const char* name, std::string_view contents, FileAccess access);

}  // namespace kota
