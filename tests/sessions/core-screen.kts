# Screen emulation: cursor sequences and their limits, colours, erasing and the report.
host "\e[J\e[5;10HA\e[40;100HB\e[HC"
expect-text 5 10 "A"
expect-text 25 80 "B"
# ESC [ H without ";" does not move: C follows B, on the next row.
expect-text 26 1 "C"
# Colours by rendition: bright blue, grey, bright red, and a background that changes nothing.
host "\e[10;1H\e[0;1;34m\xdb\e[0m\xdb\e[1;31m\xdb\e[44m\xdb"
expect-pixel 3 152 9
expect-pixel 11 152 7
expect-pixel 19 152 12
expect-pixel 27 152 12
# A question mark ends the sequence and is lost; what follows is text.
host "\e[10;1H\e[?7h"
# (The text cursor now stands on the third cell.)
expect-text 10 1 "7h"
expect-text 10 4 "\xe2\x96\x88"
# Colour codes after byte 3: 1 is light cyan (not a packet), 40 bright blue, 200 nothing.
host "\e[12;1H\x03\x01\xdb\x03\x28\xdb\x03\xc8\xdb"
expect-pixel 3 184 11
expect-pixel 11 184 9
expect-pixel 19 184 9
# Erasing to the end of the row from column 3.
host "\e[10;3H\e[K"
expect-text 10 1 "7h"
expect-text 10 4 "      "
host "\e[6n"
expect-sent "\e[1;1R"
# CR LF is one new line.
host "\e[15;1Hone\r\ntwo"
expect-text 15 1 "one"
expect-text 16 1 "two"
