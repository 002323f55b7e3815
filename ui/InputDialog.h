#pragma once
#include <string>
#include <string_view>

namespace kota {

struct UiContext;

// A field prompt: a standard panel with the caption centred on row 13 and a green frame around
// the field on row 16, where the LineEditor runs (text, width, upper and masked as there).
// Puts back the screen under the panel and the text cursor, and leaves the pointer shown. The
// caption and the field are printed in the current colour.
void InputDialog(UiContext& term, std::string& text, std::string_view caption, int width,
                 bool upper, bool masked);

}  // namespace kota
