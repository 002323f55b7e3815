#pragma once
#include <vterm.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/devices/Keyboard.h"
#include "platform/display/Display.h"

namespace kota::platform {

class Speaker;

// The child's console is the text mode's screen.
inline constexpr int ConsoleRows = TextModeRows;
inline constexpr int ConsoleColumns = TextModeColumns;

// The child's terminal: libvterm interprets its output; the cells that changed are copied into
// the display's text screen.
class ChildConsole {
 public:
  explicit ChildConsole(Speaker& speaker);
  ChildConsole(const ChildConsole&) = delete;
  ChildConsole& operator=(const ChildConsole&) = delete;
  ~ChildConsole() { vterm_free(vt_); }

  // Starts from what the text screen shows (a caller may have printed a line for the user
  // before the child starts), with the cursor where the text screen has it.
  void Seed(const TextScreen& text);

  void Write(const char* bytes, size_t length);

  // A key from the machine's keyboard, as the terminal sends it.
  void Key(platform::Key key);

  // Copies the cells that changed into text; true when anything did.
  bool CopyInto(TextScreen& text);

  // What the terminal has for the child (answers to its queries, typed keys).
  const char* Pending() const { return pendingBytes_.data(); }
  size_t PendingSize() const { return pending_; }
  void Consume(size_t count);

 private:
  TextCell CellAt(int row, int column) const;
  uint8_t ColourOf(VTermColor colour, bool foreground, bool bold) const;
  void ExtendedKey(uint8_t scan);
  static void OnOutput(const char* bytes, size_t length, void* self);
  static int OnDamage(VTermRect rect, void* self);
  static int OnMoveCursor(VTermPos position, VTermPos, int visible, void* self);
  static int OnTermProp(VTermProp property, VTermValue* value, void* self);
  static int OnBell(void* self);

  Speaker& speaker_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool dirty_ = false;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int cursorRow_ = 0, cursorColumn_ = 0;
  bool cursorVisible_ = true;
  // Bytes for the child (typed keys, terminal answers) that it has not taken yet.
  static constexpr size_t PendingCapacity = 4096;
  std::array<char, PendingCapacity> pendingBytes_{};
  size_t pending_ = 0;
  bool bellSounded_ = false;
  std::chrono::steady_clock::time_point lastBell_{};
};

}  // namespace kota::platform
