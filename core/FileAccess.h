#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kota {

// Opens a file for the terminal's own use, only when it is a regular file: `flags` are open()'s
// (O_RDONLY, O_WRONLY | O_CREAT | O_APPEND, ...). The open never waits, so a named pipe or a
// device under the name cannot hold the terminal; anything that is not a regular file is
// closed again at once. An open for writing never follows a symbolic link, not even a dangling
// one, so what the terminal writes lands in this directory and nowhere a link points. The
// descriptor (close-on-exec, blocking from then on), or -1 with errno set: ENOENT for a missing
// file, EISDIR for a directory, ELOOP for a link opened for writing, ENXIO for any other kind of
// file.
int OpenRegularFile(const char* name, int flags, unsigned createMode = 0666);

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

// A file is rewritten through a temporary beside it, named after it with this mark and then as
// many letters or digits as mkstemp puts in place of its pattern: KOTA.PHO.new-a1B2c3. The mark
// keeps the pattern apart from names a user gives copies (KOTA.PHO.backup), so start-up can
// remove what a killed run left without touching anything else.
inline constexpr std::string_view TemporaryMark = ".new-";
inline constexpr std::string_view TemporaryUniquePattern = "XXXXXX";

// Replaces the file with `contents` so that it is either whole and new or whole and old: a
// temporary file beside it is written, flushed to the disk and renamed over it. False, with
// the old file untouched, when any step fails.
bool ReplaceFile(const char* name, std::string_view contents, FileAccess access);

// Puts a new, empty file under the name at once, replacing whatever file the name stood for
// (other names of that file keep it as it was), and opens it for writing: a file is created
// beside it and renamed over it. The descriptor, or -1 with nothing changed.
int CreateReplacingFile(const char* name, FileAccess access);

// A write past the process's file-size limit then fails as a write (EFBIG), as on a full disk,
// instead of ending the program with a signal. Called once by the program at its start.
void RefuseWritesPastFileSizeLimit();

}  // namespace kota
