/*
 * Asks a yes/no question on a panel and waits, by polling, for one answer. YesNoDialog opens the
 * panel, then runs two loops: the outer one draws the question and both boxes, the inner one reads
 * keys and mouse until something answers. Space leaves the inner loop without an answer, so
 * ShowUnder can uncover the screen and the outer loop draws afresh. Each drawing or closing of the
 * panel comes with the pointer hidden.
 */
#include "protocol/YesNoDialog.h"

#include <algorithm>
#include <optional>

#include "core/Terminal.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"
#include "protocol/PacketFields.h"
#include "ui/DialogPanel.h"
#include "ui/GraphicsCursor.h"
#include "ui/Pointer.h"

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

// The edges count as inside: for Yes, x = 220 and x = 300 both hit.
bool Inside(const AnswerBox& box, int x, int y) {
  return box.x1 <= x && x <= box.x2 && box.y1 <= y && y <= box.y2;
}

// Only a default of exactly one character equal to the capital letter gets the second outline, so
// an empty one or "y" marks neither box. For Yes the inner outline runs from 224, 254 to 296, 272.
void DrawBox(platform::Display& display, const AnswerBox& box, std::string_view defaultAnswer) {
  display.Locate(AnswerRow, box.column);
  display.Print(box.caption);
  display.Box(box.x1, box.y1, box.x2, box.y2, BoxColour);
  if (defaultAnswer.size() == 1 && defaultAnswer[0] == box.letter) {
    display.Box(box.x1 + InnerX, box.y1 + InnerY, box.x2 - InnerX, box.y2 - InnerY, DefaultColour);
  }
}

// The panel with the question and the two boxes, in the screen's colour; the pointer hidden.
void Draw(Terminal& term, std::string_view defaultAnswer, std::string_view question) {
  platform::Display& display = term.machine.display;
  DrawDialogPanel(term, PanelKind::Standard);
  const int length = static_cast<int>(question.size());
  // Centred; a question too long for that would give column 0 or less, so it starts at column 1.
  display.Locate(QuestionRow, std::max((platform::TextColumns - length) / 2, 1));
  display.Print(question);
  DrawBox(display, YesBox, defaultAnswer);
  DrawBox(display, NoBox, defaultAnswer);
}

// What lies under the panel, until a key (taken) or a press of any button (waited out, so that
// it does not answer once the panel is back). The pointer is hidden on entry and on return.
void ShowUnder(Terminal& term) {
  platform::Machine& machine = term.machine;
  CloseDialogPanel(term, PanelKind::Standard);
  ShowPointer(term);
  for (;;) {
    if (machine.keyboard.ReadKey()) break;
    if (machine.mouse.Read().buttons != 0) {
      while (machine.mouse.Read().buttons != 0) term.BackgroundPump();
      break;
    }
    term.BackgroundPump();
  }
  HidePointer(term);
}

}  // namespace

std::string YesNoDialog(Terminal& term, std::string_view defaultAnswer, std::string_view question) {
  platform::Machine& machine = term.machine;
  platform::Display& display = machine.display;
  KeepGraphicsCursor keep(display);
  HidePointer(term);
  std::string answer;
  // Read before anything is drawn, since each Locate moves the text cursor.
  const int row = display.CursorRow();
  const int column = display.CursorColumn();
  OpenDialogPanel(term, PanelKind::Standard);
  for (bool answered = false; !answered;) {
    Draw(term, defaultAnswer, question);
    ShowPointer(term);
    for (;;) {
      const std::optional<platform::Key> key = machine.keyboard.ReadKey();
      // No key and an extended key both become 0, which matches no answer, so the round goes on to
      // the mouse.
      const uint8_t c = key && !key->Extended() ? key->character : 0;
      const char upper = UpperCase(static_cast<char>(c));
      // Run before the input is judged, so that the rounds ending in continue pump too.
      term.BackgroundPump();
      if (c == Space) {
        HidePointer(term);
        ShowUnder(term);
        break;  // drawn again
      }
      if (c == CarriageReturn) {
        // Returned just as the caller gave it, so it may be empty.
        answer = defaultAnswer;
      } else if (upper == YesBox.letter || upper == NoBox.letter) {
        answer.assign(1, upper);
      } else if (term.MousePresent) {
        const platform::MouseState mouse = machine.mouse.Read();
        if (mouse.buttons & platform::MiddleButton) {
          answer = defaultAnswer;
          ClickMarker(term, mouse.x, mouse.y);
        } else if ((mouse.buttons & platform::RightButton) == 0 &&
                   (mouse.buttons & platform::LeftButton)) {
          const AnswerBox* box = Inside(YesBox, mouse.x, mouse.y)  ? &YesBox
                                 : Inside(NoBox, mouse.x, mouse.y) ? &NoBox
                                                                   : nullptr;
          // A left click outside both boxes answers nothing and the wait goes on.
          if (box == nullptr) continue;
          answer.assign(1, box->letter);
          ClickMarker(term, mouse.x, mouse.y);
        } else {
          // No button, or the right one, even together with the left, is no answer.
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
  CloseDialogPanel(term, PanelKind::Standard);
  display.Locate(row, column);
  ShowPointer(term);
  return answer;
}

}  // namespace kota
