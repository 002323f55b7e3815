#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kota::platform {

// A file of the run directory (the current one), named absolutely so a later change of
// directory does not lose it.
std::string RunDirectoryPath(std::string_view name);

// The text of the lines' own file at path, at most limit bytes. Nothing when it is missing, is
// not a regular file (a named pipe is never waited on) or cannot be read.
std::optional<std::string> ReadLineFile(const std::string& path, size_t limit);

// Replaces the file at path with text, readable and writable by the owner only, so that it is
// either whole and new or whole and old: a temporary beside it is written, flushed to the disk
// and renamed over it. False, with the old file untouched, when any step fails.
bool ReplaceLineFile(const std::string& path, std::string_view text);

}  // namespace kota::platform
