#pragma once
// Where kota keeps its files. The system reads and writes KOTA.CFG, KOTA.PHO, KOTA.CAP, icons.kot
// and its downloads in the current directory; the executable chooses that directory before the
// system starts. Installed, it is a directory of the user's own that follows the XDG base
// directories; run from the build tree, it is the directory kota was started in; --dir names
// another in either case.
#include <filesystem>
#include <string>

namespace kota::app {

// The folder of the user's data directory that is KOTA's.
inline constexpr const char* DataFolderName = "kota";
// Where an installed executable's shared files are, from the folder the executable is in.
inline constexpr const char* InstalledShareFolder = "../share/kota";
// Where the build tree makes the default icon library a new directory starts with, from the
// folder the executable is built in; the library has the name the terminal reads.
inline constexpr const char* BuildTreeIconFolder = "..";
// The demo host's program: installed beside kota, and in the build tree in the tools' folder.
inline constexpr const char* DemoHostName = "kota-host";
inline constexpr const char* BuildTreeDemoHost = "../tools/kota-host";

// $XDG_DATA_HOME/kota when XDG_DATA_HOME is an absolute path (a relative one is to be ignored),
// else HOME/.local/share/kota. Empty when home is empty too.
std::filesystem::path XdgDataDirectory(const char* xdgDataHome, const std::string& home);

// The folder that must be there already for the data directory to be made in it: the parent of
// the one given (non-empty), else XDG_DATA_HOME's parent when it is used, else home. Nothing
// above it is ever made, so a HOME that does not exist is reported, not created.
std::filesystem::path DataDirectoryBase(const std::string& given, const char* xdgDataHome,
                                        const std::string& home);

// The shared files of an installed executable: the share folder beside its bin folder, when
// there is one. Empty for an executable that is not installed.
std::filesystem::path InstalledShareDirectory(const std::filesystem::path& executable);

// The directory kota keeps its files in: the one given (non-empty), else the XDG directory for
// an installed kota (share non-empty), else empty, meaning the current directory.
std::filesystem::path ChooseDataDirectory(const std::string& given,
                                          const std::filesystem::path& share,
                                          const std::filesystem::path& xdg);

// The default icon library for the executable: the installed one, else the build tree's.
std::filesystem::path DefaultIconLibrary(const std::filesystem::path& executable,
                                         const std::filesystem::path& share);

// The demo host's program for the executable: the one beside it when installed, else the build
// tree's; an absolute path, since the phone book that names it outlives the directory kota was
// started from.
std::filesystem::path DemoHostProgram(const std::filesystem::path& executable,
                                      const std::filesystem::path& share);

// Creates the directory when it is missing, with the folders between it and `base` (each
// owner-only; `base` itself must be a folder already), copies the default icon library from
// defaultLibrary when the directory has none (defaultLibrary may be empty or missing: then it
// starts without), and makes it the current directory. The directory keeps the passwords of
// the dialing directory, so one that others may write is made the owner's alone (said in
// `notice`), and one that belongs to another user is refused. False, with the reason, when the
// directory cannot be made, trusted or entered.
bool EnterDataDirectory(const std::filesystem::path& directory, const std::filesystem::path& base,
                        const std::filesystem::path& defaultLibrary, std::string& error,
                        std::string& notice);

}  // namespace kota::app
