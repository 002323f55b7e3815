#pragma once
// A preview of a host screen: the terminal takes a whole stream from the remote end and the
// screen it leaves is written out. It leaves nothing else behind.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/HeadlessMachine.h"

namespace kota::platform {

struct PreviewRequest {
  std::string stream;  // what the remote end sends: a regular file that can be read
  std::optional<std::string> png, dump, text;  // the outputs asked for
  // Files of the current directory the preview uses as they are (the icon library); the rest
  // of the terminal's files start from their defaults.
  std::vector<std::string> carried;
  // Files written into the scratch directory before the program starts, name and contents:
  // the default settings, which the terminal would otherwise make itself, safely to disk, only
  // to have them removed again.
  std::vector<std::pair<std::string, std::string>> written;
  HeadlessOptions options;  // its scriptName prefixes every message
};

// Runs `program` on the headless machine in a scratch directory of its own, holding copies of
// the carried files, lets the remote end send the stream, and writes the outputs (no pointer
// in them). Everything the program writes there (settings, downloads in the stream) goes with
// the directory afterwards. Relative paths are taken from the current directory. Returns the
// session's exit status: ExitBadScript when the stream is not a readable regular file, the
// scratch directory cannot be made, or an output cannot be written.
int RunPreview(const PreviewRequest& request, const Program& program);

}  // namespace kota::platform
