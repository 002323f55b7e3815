#pragma once

namespace kota::platform {

class Machine;

// A short show of what the machine can do: text in colours, lines, boxes, a circle, a flood
// fill, a graphics macro drawing and a tune. It then waits, polling the keyboard, and ends
// when Esc is pressed.
void RunDemo(Machine& machine);

}  // namespace kota::platform
