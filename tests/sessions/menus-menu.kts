# The main menu: F1 or both buttons open it, its seven items, Esc, Q and its Quit button go
# back to an empty screen, and the position starts on the first item at each opening.
host "Some text from the host\r"
key F1
expect-text 1 1 "                         "
expect-text 9 28 "Shell to DOS            "
expect-text 10 28 "Capture File (OFF)      "
expect-text 11 28 "Configuration           "
expect-text 12 28 "Dialing Directory       "
expect-text 13 28 "Download Files          "
expect-text 14 28 "Upload Files            "
expect-text 15 28 "Quit to DOS             "
expect-text 17 29 "Quit"
# The highlight is yellow text (a pixel of the first letter).
expect-pixel 217 133 14
key Down Down
expect-pixel 217 133 7
expect-pixel 217 165 14
key Esc
expect-text 9 28 "                        "
expect-text 1 2 "                         "
expect-sent ""
# Both buttons: the position is back on the first item.
click 300 300 left+right
expect-pixel 217 133 14
key "q"
expect-text 9 28 "                        "
# The Quit button.
key F1
click 230 260
expect-text 9 28 "                        "
# Leaving the dialing directory comes back to the menu with the highlight kept; Download Files
# opens its protocol list, and Esc there goes back to the terminal.
key F1
click 230 184
expect-text 2 10 " 1. KOTA Demo Host line 1"
key "q"
expect-text 12 28 "Dialing Directory       "
expect-pixel 217 181 14
click 230 200
expect-text 10 28 "Xmodem                  "
expect-text 14 28 "Zmodem                  "
key Esc
expect-text 9 28 "                        "
# What the host sends goes on in its own colour.
host "after the menu\r"
expect-text 1 1 "after the menu"
expect-pixel 1 5 15
expect-sent ""
# Quit to DOS ends the program; the line's carrier is up, so it asks first, and Yes hangs up.
key F1
click 230 236
expect-text 14 29 "Hang up and quit KOTA?"
key "y"
expect-exit
