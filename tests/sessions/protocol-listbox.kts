# The host builds a list box item by item and opens it; the user's choice goes back to it.
# Capacity 50, the Quit button, the title; colour pairs are taken out of the items.
host "\x01!2\x00\x01\x00Pick a file\x0d"
host "\x01\x22alpha\x0d"
host "\x01\x22\x034beta\x0d"
host "\x01\x22gamma\x03\x0d"
host "\x01#\x0d"
# Width 5, three entries: frame (280,158)-(336,208), entries on rows 11 to 13 from column 37,
# the first highlighted; the scroll bar light blue inside its white outline.
expect-text 11 37 "alpha"
expect-text 12 37 "beta "
expect-text 13 37 "gamma"
expect-pixel 280 158 15
expect-pixel 336 208 15
expect-pixel 344 180 9
expect-pixel 280 230 15
expect-text 15 38 "Quit"
expect-sent ""
# A click on the second row: its number and CR.
click 300 184
expect-sent "2\r"
# The next list, chosen with the keys; other keys and extended keys mean nothing.
host "\x01!2\x00\x00\x00Again\x0d\x01\x22one\x0d\x01\x22two\x0d\x01\x22three\x0d\x01#\x0d"
key Down Down PgDn "x"
key Up Enter
expect-sent "2\r"
# The Quit button by Esc; the middle slot by a click (Quit and Edit: 0x4001).
host "\x01!\x0a\x00\x01\x00Q\x0d\x01\x22one\x0d\x01#\x0d"
key Esc
expect-sent "Q"
host "\x01!\x0a\x00\x01@E\x0d\x01\x22one\x0d\x01\x22two\x0d\x01#\x0d"
click 360 240
expect-sent "E"
# An empty list shows nothing and sends nothing.
host "\x01!2\x00\x01\x00Empty\x0d"
host "\x01#\x0d"
expect-sent ""
