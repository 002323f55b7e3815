/*
 * Interprets a drawing string letter by letter and turns it into lines, cursor moves and flood
 * fills on the display. RunText reads commands through a Reader and either changes the stored
 * settings and prefixes or moves: unit moves pass through MoveBy, which scales and turns them,
 * then MoveTo, while an unsigned M goes straight to MoveTo. The current point lives in the
 * display, so each move starts from what the display last recorded. Sub-strings run through
 * RunText on the same fields, so what they set stays in force afterwards.
 */
#include "platform/display/GraphicsMacro.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "platform/base/Ascii.h"
#include "platform/display/Display.h"

namespace kota::platform {

namespace {

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the commands of one string; every step moves forward, so a string is read once.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  // Checks no bounds: callers must have seen a character with Peek or AtEnd first.
  char Take() { return text_[pos_++]; }

  void SkipBlanks() {
    while (!AtEnd() && IsWhiteSpace(text_[pos_])) ++pos_;
  }

  // A number comes next (after blanks): a digit, or a sign.
  bool NumberAhead() {
    SkipBlanks();
    const char c = Peek();
    return IsDigit(c) || c == '+' || c == '-';
  }

  // An optionally signed decimal number, limited to +-MaxMacroNumber. False when there is none.
  bool Number(int& value, bool* signed_ = nullptr) {
    SkipBlanks();
    bool negative = false;
    bool sign = false;
    if (Peek() == '+' || Peek() == '-') {
      negative = Take() == '-';
      sign = true;
    }
    // A lone sign fails here, with the sign already consumed and value left untouched.
    if (!IsDigit(Peek())) return false;
    int magnitude = 0;
    while (IsDigit(Peek())) {
      // Capping after each digit keeps the sum well inside an int: at worst 32767 * 10 + 9 =
      // 327679 before it is cut back.
      magnitude = std::min(magnitude * 10 + (Take() - '0'), MaxMacroNumber);
    }
    value = negative ? -magnitude : magnitude;
    if (signed_ != nullptr) *signed_ = sign;
    return true;
  }

  // Two numbers separated by a comma.
  bool Pair(int& first, int& second, bool* firstSigned = nullptr) {
    if (!Number(first, firstSigned)) return false;
    SkipBlanks();
    if (Peek() != ',') return false;
    Take();
    return Number(second);
  }

  // After a malformed command: on to the next letter.
  void SkipToLetter() {
    while (!AtEnd() && !IsLetter(text_[pos_])) ++pos_;
  }

  // The text up to the next ";" (or the end); the reader goes on after the ";".
  std::string_view UpToSemicolon() {
    const size_t end = std::min(text_.find(';', pos_), text_.size());
    const std::string_view part = text_.substr(pos_, end - pos_);
    pos_ = end < text_.size() ? end + 1 : end;
    return part;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

long long ClampToInt(long long v) {
  return std::clamp<long long>(v, INT_MIN, INT_MAX);
}

}  // namespace

void GraphicsMacro::Reset() {
  scale_ = DefaultMacroScale;
  angle_ = 0;
  colour_ = DefaultMacroColour;
  noDraw_ = false;
  returnAfter_ = false;
}

// A prefix left pending by the previous string is dropped here, while scale, angle and colour
// carry over.
void GraphicsMacro::Run(std::string_view commands) {
  depth_ = 0;
  noDraw_ = false;
  returnAfter_ = false;
  RunText(commands);
}

void GraphicsMacro::MoveTo(long long x, long long y) {
  const int fromX = display_.LastX();
  const int fromY = display_.LastY();
  const int toX = static_cast<int>(ClampToInt(x));
  const int toY = static_cast<int>(ClampToInt(y));
  if (noDraw_) {
    display_.SetLastPoint(toX, toY);
  } else {
    display_.Line(fromX, fromY, toX, toY, colour_);
  }
  // The start was read before drawing, so N can restore it whatever point the line left as the
  // last one. Both prefixes then end, having served one move.
  if (returnAfter_) display_.SetLastPoint(fromX, fromY);
  noDraw_ = false;
  returnAfter_ = false;
}

void GraphicsMacro::MoveBy(double dx, double dy) {
  const double unit = scale_ / static_cast<double>(DefaultMacroScale);
  dx *= unit;
  dy *= unit;
  // Counterclockwise on the screen, whose y grows downwards. Quarter turns are exact.
  double c = 1;
  double s = 0;
  // Folds the angle into 0..359, so -90 takes the 270 case and 360 the 0 case; the listed cases
  // avoid sine and cosine rounding.
  switch (((angle_ % 360) + 360) % 360) {
    case 0:
      break;
    case 90:
      c = 0;
      s = 1;
      break;
    case 180:
      c = -1;
      break;
    case 270:
      c = 0;
      s = -1;
      break;
    default: {
      const double radians = angle_ * std::numbers::pi / 180.0;
      c = std::cos(radians);
      s = std::sin(radians);
      break;
    }
  }
  // With angle 90, U10 arrives as (0, -10) and becomes rx = -10, ry = 0: up turns into left.
  const double rx = dx * c + dy * s;
  const double ry = -dx * s + dy * c;
  MoveTo(display_.LastX() + std::llround(rx), display_.LastY() + std::llround(ry));
}

void GraphicsMacro::RunText(std::string_view text) {
  Reader in(text);
  while (!in.AtEnd()) {
    const char raw = in.Peek();
    if (IsWhiteSpace(raw) || raw == ';') {
      in.Take();
      continue;
    }
    if (!IsLetter(raw)) {
      in.SkipToLetter();
      continue;
    }
    const char command = UpperCase(in.Take());
    bool ok = true;
    switch (command) {
      case 'B':
        noDraw_ = true;
        break;
      case 'N':
        returnAfter_ = true;
        break;
      case 'U':
      case 'D':
      case 'L':
      case 'R':
      case 'E':
      case 'F':
      case 'G':
      case 'H': {
        int count = 1;
        if (in.NumberAhead()) ok = in.Number(count);
        if (!ok) break;
        const int ux = command == 'L' || command == 'G' || command == 'H'   ? -1
                       : command == 'R' || command == 'E' || command == 'F' ? 1
                                                                            : 0;
        const int uy = command == 'U' || command == 'E' || command == 'H'   ? -1
                       : command == 'D' || command == 'F' || command == 'G' ? 1
                                                                            : 0;
        MoveBy(static_cast<double>(ux) * count, static_cast<double>(uy) * count);
        break;
      }
      case 'M': {
        int x = 0;
        int y = 0;
        bool relative = false;
        // Only the sign of x decides: M+10,5 is relative, M10,+5 absolute.
        ok = in.Pair(x, y, &relative);
        if (!ok) break;
        if (relative) {
          MoveBy(x, y);
        } else {
          MoveTo(x, y);
        }
        break;
      }
      case 'A': {
        int n = 0;
        ok = in.Number(n) && n >= 0 && n <= 3;
        if (ok) angle_ = n * 90;
        break;
      }
      case 'T': {
        in.SkipBlanks();
        int n = 0;
        // Another letter after T is left unread, so in TU5 the T is skipped and U5 still runs.
        ok = UpperCase(in.Peek()) == 'A';
        if (!ok) break;
        in.Take();
        ok = in.Number(n) && n >= -MaxMacroDegrees && n <= MaxMacroDegrees;
        if (ok) angle_ = n;
        break;
      }
      case 'C': {
        int n = 0;
        ok = in.Number(n);
        if (ok) colour_ = n & (Colours - 1);
        break;
      }
      case 'S': {
        int n = 0;
        ok = in.Number(n) && n >= 0 && n <= MaxMacroScale;
        if (ok) scale_ = n == 0 ? DefaultMacroScale : n;
        break;
      }
      case 'P': {
        int fill = 0;
        int border = 0;
        ok = in.Pair(fill, border);
        if (ok) display_.FloodFill(display_.LastX(), display_.LastY(), fill, border);
        break;
      }
      case 'X': {
        // The nested text ends at the first semicolon, so an inner X has none left to find and
        // runs to the end of that same piece. The reader is past the text even when the depth
        // limit skips it.
        const std::string_view sub = in.UpToSemicolon();
        if (depth_ < MaxMacroNesting) {
          ++depth_;
          RunText(sub);
          --depth_;
        }
        break;
      }
      default:
        ok = false;
        break;
    }
    // The breaks above leave only the switch, so a failed command ends up here; a letter the
    // reader already stands on is kept as the next command.
    if (!ok) in.SkipToLetter();
  }
}

}  // namespace kota::platform
