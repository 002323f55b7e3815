#pragma once
// The host's files folder: the only place a caller can take files from. A caller names files
// only by picking from the list of what is there, and names are checked again when a file is
// opened, so no path leaves the folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kota::host {

inline constexpr size_t FileNameLimit = 64;
inline constexpr size_t FileListLimit = 100;  // what one list box offers
// In-band sizes travel as a signed 32-bit long.
inline constexpr long long InbandFileLimit = 0x7FFFFFFF;

// A name of one file right in the folder: no '/', no leading '.', printable ASCII only.
bool PlainFileName(std::string_view name);

// The plain-named regular files in folder, sorted, at most FileListLimit.
std::vector<std::string> ListFiles(const std::string& folder);

// Opens folder/name for reading if name is plain and the file a regular file (a symbolic link
// is not followed). Returns the descriptor and its size, or -1.
int OpenFileIn(const std::string& folder, std::string_view name, long long& size);

// The demo's pages and files, in the source tree and in the shared files of an installed host.
inline constexpr const char* PagesFolder = "host/pages";
inline constexpr const char* FilesFolder = "host/files";
// Where the host finds folder (PagesFolder or FilesFolder) unless told: in the shared files of
// an installed host (share non-empty), else in the source tree it was built from (tree) while
// that tree has it, else relative to where it is started.
std::string DefaultHostFolder(const std::filesystem::path& share, const std::filesystem::path& tree,
                              const char* folder);

// The host's own files (the users file, the figures) follow the terminal's rules: read only when
// they are regular files, opened without blocking and without following a link, and written
// whole through a fresh temporary beside them (made with O_EXCL, never through a link or onto a
// FIFO), renamed over them.
inline constexpr const char* OwnFileMissing = "does not exist";
// Reads the file at path, at most limit bytes, into text. Empty on success, else what is wrong
// with it (OwnFileMissing when there is none).
std::string ReadOwnFile(const std::string& path, size_t limit, std::string& text);
// Writes text as the whole file at path, owner-only (0600). Empty on success, else why not.
std::string ReplaceOwnFile(const std::string& path, std::string_view text);

// The host's data folder (users, figures, uploads) is made when it is missing, owner-only, since
// it holds the password hashes; its missing parents are made too (as the umask makes them), up
// to this many folders in all: a longer missing path is more likely a mistyped one.
inline constexpr int DataFolderNewLevels = 4;
// Empty when folder is a folder now, else why not.
std::string MakeDataFolder(const std::string& folder);

}  // namespace kota::host
