#pragma once
#include <string>

namespace kota {

struct UiContext;

// Edits one line in place at the text cursor, within `width` cells, in the current colour:
// overwrite and insert modes, upper-casing of what is typed, and masking (the field shows an
// asterisk for every character; the text itself is handed back as typed). Runs until CR, Esc
// or an ending key; nothing else runs meanwhile. On return `text` is padded with spaces to
// `width`, the field shows it without the cursor bar and the text cursor stands just after
// it. The caller hides the pointer.
void LineEditor(UiContext& term, std::string& text, int width, bool upper, bool masked);

}  // namespace kota
