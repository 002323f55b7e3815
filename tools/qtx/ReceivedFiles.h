#pragma once
// Where received files land. lrzsz receives into a staging directory of qtx's own, made in the
// current directory beside the files it joins, so that nothing a sender names can reach
// anything outside it; the files then move in under names a received file may have. A staging
// directory is held (a lock on it) for as long as the qtx that made it, or the lrzsz that qtx
// runs, is alive: one that nobody holds was left by a transfer killed outright, and what it
// holds is moved in by the next qtx that starts there.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kota::qtx {

// The entries of a directory, sorted, without "." and "..".
std::vector<std::string> DirectoryEntries(const std::string& directory);

// The name a received file is given, or nothing: the last part of the sender's name (after its
// last '/' or '\'), refused when empty, "." or "..", starting with a dot or holding a control
// character. A name of one of the terminal's own files (core/OwnFiles.h) passes here: the file is
// stored under another name when it is moved in.
std::optional<std::string> ReceivedName(std::string_view senderName);

// What the message of a file stored under another name because its own is one of the
// terminal's ends with: "received NAME as NAME.1" and this.
inline constexpr std::string_view OwnNameNote = ": the name is one of KOTA's own";

// Moves the regular files received into staging to the current directory (cwd): each under its
// ReceivedName; a name taken already (in any letters, whatever kind of entry holds it) keeps
// the file that is there, and the new one is stored as NAME.1, NAME.2, …, as is a file that
// came under the name of one of the terminal's own files (in any letters, a temporary of one
// included). Never writes through a symbolic link. Each gets the mode of a file the user
// creates (0666 less the file-creation mask), whatever the protocol and the sender's mode.
// Refused files are deleted. One line per file goes to messages. The number of files not
// stored under the name they came with (renamed or refused).
int MoveReceivedFiles(const std::string& staging, const std::string& cwd,
                      std::vector<std::string>& messages);

// True for a name of qtx's staging directories: ".qtx-" and six letters or digits.
bool IsStagingName(std::string_view name);

// A staging directory in the current directory, held while this object (and any program
// started from this one meanwhile, which inherits the hold) lives.
class Staging {
 public:
  Staging() = default;
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging();

  // Makes and holds a new staging directory; false, with the reason in error, when it cannot.
  bool Make(std::string& error);
  const std::string& Path() const { return path_; }
  // Moves what arrived into the current directory (MoveReceivedFiles), removes the directory
  // and lets go of it. The number of files not stored under the name they came with.
  int Finish(std::vector<std::string>& messages);

 private:
  std::string path_;
  int hold_ = -1;
};

// Moves in what the staging directories in cwd that nobody holds were left with (only
// directories of the staging pattern owned by this user, never through a symbolic link, only
// the regular files inside), as MoveReceivedFiles does, and removes those directories. The
// number of files found in them.
int RecoverStaleStaging(const std::string& cwd, std::vector<std::string>& messages);

}  // namespace kota::qtx
