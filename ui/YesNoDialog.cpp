#include "ui/YesNoDialog.h"

#include <algorithm>
#include <optional>

#include "platform/base/Ascii.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "ui/DialogPanel.h"
#include "ui/GraphicsCursor.h"
#include "ui/Pointer.h"
#include "ui/UiContext.h"

namespace kota {

namespace {

constexpr int QuestionRow = 14;
constexpr int AnswerRow = 17;
constexpr int YesColumn = 32;
constexpr int NoColumn = 45;
constexpr int BoxColour = 14;
constexpr int DefaultColour = 15;

struct AnswerBox {
  char letter;
  std::string_view caption;
  int column;
  int x1, y1, x2, y2;  // the box, which is also where a click answers
};
constexpr AnswerBox YesBox = {'Y', "Yes", YesColumn, 220, 252, 300, 274};
constexpr AnswerBox NoBox = {'N', "No", NoColumn, 320, 252, 400, 274};
// The default's second outline, inside its box.
constexpr int InnerX = 4, InnerY = 2;

constexpr uint8_t Space = ' ';
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t Escape = 27;

constexpr int TerminalQuestionColour = 15;
constexpr std::string_view TerminalDefaultAnswer = "N";

// The text screen's question box: rows and columns from 0, white on blue, double-line frame
// (code page 437).
constexpr size_t TextBoxRows = 6, TextBoxColumns = 44;
constexpr size_t TextBoxTop = 9, TextBoxLeft = (platform::TextModeColumns - TextBoxColumns) / 2;
constexpr size_t TextQuestionRow = 2, TextAnswerRow = 3;
constexpr uint8_t TextBoxAttribute = 0x1F;
constexpr uint8_t BoxTopLeft = 0xC9, BoxTopRight = 0xBB, BoxBottomLeft = 0xC8,
                  BoxBottomRight = 0xBC, BoxHorizontal = 0xCD, BoxVertical = 0xBA;
constexpr std::string_view TextAnswers = "Y = Yes     N = No (the default)";

bool Inside(const AnswerBox& box, int x, int y) {
  return box.x1 <= x && x <= box.x2 && box.y1 <= y && y <= box.y2;
}

void DrawBox(platform::Display& display, const AnswerBox& box, std::string_view defaultAnswer) {
  display.Locate(AnswerRow, box.column);
  display.Print(box.caption);
  display.Box(box.x1, box.y1, box.x2, box.y2, BoxColour);
  if (defaultAnswer.size() == 1 && defaultAnswer[0] == box.letter) {
    display.Box(box.x1 + InnerX, box.y1 + InnerY, box.x2 - InnerX, box.y2 - InnerY, DefaultColour);
  }
}

// What a question is, and where it is asked.
struct Question {
  std::string_view defaultAnswer;
  std::string_view text;
  std::string_view detail;  // a second line under the text; empty for none
  platform::Block& saved;   // the block under the panel
  bool pump;                // keep an in-band download going while it waits
};

void PrintCentred(platform::Display& display, int row, std::string_view text) {
  const int length = static_cast<int>(text.size());
  display.Locate(row, std::max((platform::TextColumns - length) / 2, 1));
  display.Print(text);
}

// The panel with the question and the two boxes, in the screen's colour; the pointer hidden.
void Draw(UiContext& term, const Question& q) {
  platform::Display& display = term.machine.display;
  DrawDialogPanel(term, PanelKind::Standard);
  PrintCentred(display, QuestionRow, q.text);
  if (!q.detail.empty()) PrintCentred(display, QuestionRow + 1, q.detail);
  DrawBox(display, YesBox, q.defaultAnswer);
  DrawBox(display, NoBox, q.defaultAnswer);
}

void Pump(UiContext& term, const Question& q) {
  if (q.pump) term.BackgroundPump();
}

// What lies under the panel, until a key (taken) or a press of any button (waited out, so that
// it does not answer once the panel is back). The pointer is hidden on entry and on return.
void ShowUnder(UiContext& term, const Question& q) {
  platform::Machine& machine = term.machine;
  CloseDialogPanel(term, PanelKind::Standard, q.saved);
  ShowPointer(term);
  for (;;) {
    if (machine.keyboard.ReadKey()) break;
    if (machine.mouse.Read().buttons != 0) {
      while (machine.mouse.Read().buttons != 0) Pump(term, q);
      break;
    }
    Pump(term, q);
  }
  HidePointer(term);
}

std::string Ask(UiContext& term, const Question& q) {
  platform::Machine& machine = term.machine;
  platform::Display& display = machine.display;
  KeepGraphicsCursor keep(display);
  HidePointer(term);
  std::string answer;
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  const std::string_view defaultAnswer = q.defaultAnswer;
  OpenDialogPanel(term, PanelKind::Standard, q.saved);
  for (bool answered = false; !answered;) {
    Draw(term, q);
    ShowPointer(term);
    for (;;) {
      const std::optional<platform::Key> key = machine.keyboard.ReadKey();
      const uint8_t c = key && !key->Extended() ? key->character : 0;
      const char upper = platform::UpperCase(static_cast<char>(c));
      Pump(term, q);
      if (c == Space) {
        HidePointer(term);
        ShowUnder(term, q);
        break;  // drawn again
      }
      if (c == CarriageReturn) {
        answer = defaultAnswer;
      } else if (upper == YesBox.letter || upper == NoBox.letter) {
        answer.assign(1, upper);
      } else if (term.mousePresent) {
        const platform::MouseState mouse = machine.mouse.Read();
        if (mouse.buttons & platform::MiddleButton) {
          answer = defaultAnswer;
          ClickMarker(term, mouse.x, mouse.y);
        } else if ((mouse.buttons & platform::RightButton) == 0 &&
                   (mouse.buttons & platform::LeftButton)) {
          const AnswerBox* box = Inside(YesBox, mouse.x, mouse.y)  ? &YesBox
                                 : Inside(NoBox, mouse.x, mouse.y) ? &NoBox
                                                                   : nullptr;
          if (box == nullptr) continue;
          answer.assign(1, box->letter);
          ClickMarker(term, mouse.x, mouse.y);
        } else {
          continue;
        }
      } else {
        continue;
      }
      answered = true;
      break;
    }
  }
  HidePointer(term);
  CloseDialogPanel(term, PanelKind::Standard, q.saved);
  display.Locate(row, column);
  ShowPointer(term);
  return answer;
}

// The terminal's own question in white: the host may have left any colour current, black too.
bool AskInWhite(UiContext& term, const Question& q) {
  platform::Display& display = term.machine.display;
  const int colour = display.Colour();
  display.SetColour(TerminalQuestionColour);
  const std::string answer = Ask(term, q);
  display.SetColour(colour);
  return answer == "Y";
}

// The question on the text screen of a program the terminal runs (the shell, a transfer): a
// framed box in the middle, put back with the cursor once answered. Y answers yes; N, Esc and
// Enter no.
bool AskOnTextScreen(UiContext& term, std::string_view question) {
  platform::Machine& machine = term.machine;
  platform::TextScreen& text = machine.display.Text();
  // Kept whole: the program's console goes on copying only what changes, so what the box
  // covers must come back exactly.
  const platform::TextScreen before = text;
  const auto put = [&](size_t r, size_t c, uint8_t character) {
    text.cells[TextBoxTop + r][TextBoxLeft + c] = {character, TextBoxAttribute};
  };
  for (size_t r = 0; r < TextBoxRows; ++r) {
    const bool edge = r == 0 || r == TextBoxRows - 1;
    for (size_t c = 0; c < TextBoxColumns; ++c) {
      const bool side = c == 0 || c == TextBoxColumns - 1;
      uint8_t character = ' ';
      if (edge && side) {
        character = r == 0 ? (c == 0 ? BoxTopLeft : BoxTopRight)
                           : (c == 0 ? BoxBottomLeft : BoxBottomRight);
      } else if (edge) {
        character = BoxHorizontal;
      } else if (side) {
        character = BoxVertical;
      }
      put(r, c, character);
    }
  }
  const auto centre = [&](size_t r, std::string_view line) {
    const size_t room = TextBoxColumns - 2;
    const std::string_view shown = line.substr(0, room);
    const size_t first = 1 + (room - shown.size()) / 2;
    for (size_t i = 0; i < shown.size(); ++i) put(r, first + i, static_cast<uint8_t>(shown[i]));
  };
  centre(TextQuestionRow, question);
  centre(TextAnswerRow, TextAnswers);
  text.cursorVisible = false;
  machine.display.Touch();
  bool yes = false;
  for (;;) {
    const std::optional<platform::Key> key = machine.keyboard.ReadKey();
    if (!key || key->Extended()) continue;
    const char upper = platform::UpperCase(static_cast<char>(key->character));
    if (upper == YesBox.letter) {
      yes = true;
      break;
    }
    if (upper == NoBox.letter || key->character == CarriageReturn || key->character == Escape)
      break;
  }
  for (size_t r = 0; r < TextBoxRows; ++r) {
    for (size_t c = 0; c < TextBoxColumns; ++c) {
      text.cells[TextBoxTop + r][TextBoxLeft + c] = before.cells[TextBoxTop + r][TextBoxLeft + c];
    }
  }
  text.cursorRow = before.cursorRow;
  text.cursorColumn = before.cursorColumn;
  text.cursorVisible = before.cursorVisible;
  machine.display.Touch();
  return yes;
}

}  // namespace

std::string YesNoDialog(UiContext& term, std::string_view defaultAnswer,
                        std::string_view question) {
  return Ask(term, Question{defaultAnswer, question, {}, term.panelBlock, true});
}

bool AskYesNo(UiContext& term, std::string_view question, std::string_view detail) {
  return AskInWhite(term, Question{TerminalDefaultAnswer, question, detail, term.panelBlock, true});
}

bool AskYesNoOverAnything(UiContext& term, std::string_view question) {
  if (term.machine.display.IsTextMode()) return AskOnTextScreen(term, question);
  // The pointer may be hidden where the question comes (the dialer hides it for its whole dial);
  // the question needs it, and leaves it as it found it.
  const bool hidden = term.mousePresent && term.pointerCount == 0;
  if (hidden) ShowPointer(term);
  const bool yes =
      AskInWhite(term, Question{TerminalDefaultAnswer, question, {}, term.questionBlock, false});
  if (hidden) HidePointer(term);
  return yes;
}

}  // namespace kota
