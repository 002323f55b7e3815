// kota-host's users file with arbitrary text, as an operator's editor may leave it: a name's
// hash is found only on a line of that name (in either case of letters; the line may end in CR
// LF), never across lines, and the same text always gives the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/kota-host/Users.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Whether a line of text is name:hash with the name the same but for case.
bool OnALine(std::string_view text, std::string_view name, std::string_view hash) {
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A line may end in CR LF, as an editor on another system leaves it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() == name.size() + 1 + hash.size() && line[name.size()] == ':' &&
        kota::host::UserKey(line.substr(0, name.size())) == kota::host::UserKey(name) &&
        line.substr(name.size() + 1) == hash)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota::host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Names to look for: the first line's own, fixed ones, and one in other letters.
  const std::string first(text.substr(0, std::min(text.find(':'), text.find('\n'))));
  for (const std::string& name : {first, UserKey(first), std::string("ann"), std::string()}) {
    const std::string hash = UserHash(text, name);
    Check(hash == UserHash(text, name));
    if (hash.empty()) continue;
    Check(hash.find('\n') == std::string::npos);
    Check(OnALine(text, name, hash));
  }
  return 0;
}
