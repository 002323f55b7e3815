# Keys go to the host as typed, cursor keys as ESC [ sequences; nothing is echoed.
key "hi\r"
key Up Down Right Left Backspace Esc Home F2
expect-sent "hi\r\e[A\e[B\e[C\e[D\x08\e"
expect-text 11 2 "                    "
# The right button is Enter; the middle button, alone or with another, does nothing.
click 300 300 right
click 300 300 middle+left
click 300 300 middle+right
expect-sent "\r"
# Hot text: a letter and a number become yellow boxes that send their text on a left click.
host "\e[J\e[3;5HPress \x05q to quit or \x05123) for more\r"
expect-text 3 5 "Press "
expect-text 3 12 " to quit or "
expect-text 3 27 ") for more"
expect-pixel 80 32 14
expect-pixel 87 47 14
expect-pixel 184 32 14
expect-pixel 207 47 14
click 84 40
expect-sent "Q"
click 200 40
expect-sent "123"
# Outside every spot: nothing.
click 400 40
expect-sent ""
# Both buttons open the main menu, which sends nothing; Esc leaves it for an empty screen,
# and the spots are still there.
click 300 300 left+right
expect-text 9 28 "Shell to DOS"
expect-sent ""
key Esc
expect-text 3 5 "      "
click 84 40
expect-sent "Q"
# The clear removes the spots.
host "\e[2J"
click 84 40
expect-sent ""
