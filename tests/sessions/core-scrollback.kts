# Scrollback: what scrolled off the top is shown again, a page at a time, over the screen,
# with Shift+PgUp and Shift+PgDn or the mouse wheel; any other key or a click goes back to the
# screen as it was. The host and the capture see nothing of it.
host "\x0crow 01 of the history\r\nrow 02 of the history\r\nrow 03 of the history\r\nrow 04 of the history\r\nrow 05 of the history\r\nrow 06 of the history\r\nrow 07 of the history\r\nrow 08 of the history\r\nrow 09 of the history\r\nrow 10 of the history\r\nrow 11 of the history\r\nrow 12 of the history\r\nrow 13 of the history\r\nrow 14 of the history\r\nrow 15 of the history\r\nrow 16 of the history\r\nrow 17 of the history\r\nrow 18 of the history\r\nrow 19 of the history\r\nrow 20 of the history\r\nrow 21 of the history\r\nrow 22 of the history\r\nrow 23 of the history\r\nrow 24 of the history\r\nrow 25 of the history\r\nrow 26 of the history\r\nrow 27 of the history\r\nrow 28 of the history\r\nrow 29 of the history\r\nrow 30 of the history\r\nrow 31 of the history\r\nrow 32 of the history\r\nrow 33 of the history\r\nrow 34 of the history\r\nrow 35 of the history\r\nrow 36 of the history\r\nrow 37 of the history\r\nrow 38 of the history\r\nrow 39 of the history\r\nrow 40 of the history\r\nrow 41 of the history\r\nrow 42 of the history\r\nrow 43 of the history\r\nrow 44 of the history\r\nrow 45 of the history\r\nrow 46 of the history\r\nrow 47 of the history\r\nrow 48 of the history\r\nrow 49 of the history\r\nrow 50 of the history\r\nrow 51 of the history\r\nrow 52 of the history\r\nrow 53 of the history\r\nrow 54 of the history\r\nrow 55 of the history\r\nrow 56 of the history\r\nrow 57 of the history\r\nrow 58 of the history\r\nrow 59 of the history\r\nrow 60 of the history\r\n"
expect-text 28 1 "row 60 of the history"
expect-text 1 1 "row 33 of the history"
# One page back: the 29 rows before the screen's first.
key Shift+PgUp
expect-text 1 1 "row 04 of the history"
expect-text 29 1 "row 32 of the history"
# The position mark at the right edge, white beside the page.
expect-pixel 639 40 15
expect-pixel 639 460 0
# Back to the first row kept, and no further.
key Shift+PgUp Shift+PgUp
expect-text 1 1 "row 01 of the history"
expect-text 29 1 "row 29 of the history"
# What arrives meanwhile goes on the screen beneath, and the view stays on its rows.
host "row 61 while looking back\r\n"
expect-text 1 1 "row 01 of the history"
key Shift+PgDn
expect-text 1 1 "row 30 of the history"
# The wheel does the same; a key closes the view and goes nowhere else.
wheel 1
expect-text 1 1 "row 01 of the history"
key "x"
expect-text 28 1 "row 61 while looking back"
expect-text 1 1 "row 34 of the history"
expect-sent ""
# A click closes it too, and the host gets nothing.
wheel 2
click 320 200
expect-text 28 1 "row 61 while looking back"
expect-sent ""
# Back at the screen the keys are the host's again.
key "y"
expect-sent "y"
