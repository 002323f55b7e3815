#pragma once
// Text pasted from the desktop, typed to the program as keys. The next key is typed only once
// the program has taken the one before and every line behind a COM port has room for a byte,
// so however slowly a host reads, the serial driver's own waits pace the paste and nothing is
// lost; the program never knows the keys were not typed.
#include <cstddef>
#include <string>
#include <string_view>

namespace kota::platform {

class Machine;

class Paste {
 public:
  // The most one paste types; the rest of a larger text is left out.
  static constexpr size_t KeyLimit = 64 * 1024;

  // The keys a text (UTF-8) types: each character as its code page 437 code, every line end
  // (CR LF, LF or CR) as one CR; a character that the screen's code page has no code for, or a
  // control character other than a line end or a tab, is left out.
  static std::string KeysOf(std::string_view utf8);
  // The lines the keys make: one more than the line ends they hold, unless they end with one.
  static int LinesOf(std::string_view keys);

  // A paste of the keys: typed at once when they are one line, else held for the user's
  // answer to Question(); true when the question is to be asked. A paste still typing, or
  // one waiting for its answer, is dropped.
  bool Offer(std::string keys);
  // "Paste 12 lines? (Y/N)"
  std::string Question() const;
  bool Asking() const { return asking_; }
  // The user's answer: yes types the keys held, no drops them.
  void Answer(bool yes);
  void Stop() {
    keys_.clear();
    next_ = 0;
    asking_ = false;
  }
  bool Typing() const { return !asking_ && next_ < keys_.size(); }
  // Types the next key when its time has come; true when it typed one.
  bool Feed(Machine& machine);

 private:
  std::string keys_;
  size_t next_ = 0;
  bool asking_ = false;
};

}  // namespace kota::platform
