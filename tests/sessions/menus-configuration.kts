# The configuration dialog: its four lines, each change written to KOTA.CFG at once, the Baud
# list, and leaving it for the banner with the line still up.
key F1
click 230 168
expect-text 11 25 "COM Port = 1                  "
expect-text 12 25 "Flow Control = No             "
expect-text 13 25 "Initial Baud Rate =   2400    "
expect-text 14 25 "Sound = Internal Speaker      "
# The port cycles 1, 2, 3, 4, 1.
key Enter
expect-file KOTA.CFG "com=2\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n"
key Enter Enter Enter
expect-text 11 25 "COM Port = 1 "
expect-file KOTA.CFG "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n"
key Down Enter
expect-text 12 25 "Flow Control = Yes"
key Down Down Enter
expect-text 14 25 "Sound = No Sound"
expect-file KOTA.CFG "com=1\r\nflo=1\r\nbau=2400\r\nsnd=0\r\n"
# The Baud list: five rates, no buttons, deaf to Esc and Q.
key Up Enter
expect-text 10 36 "  1200 "
expect-text 11 36 "  2400 "
expect-text 12 36 "  9600 "
expect-text 13 36 " 19200 "
expect-text 14 36 " 38400 "
key Esc "q"
expect-text 14 36 " 38400 "
key Down Down Enter
expect-text 13 25 "Initial Baud Rate =  19200    "
expect-file KOTA.CFG "com=1\r\nflo=1\r\nbau=19200\r\nsnd=0\r\n"
# Leaving: the port opens again and the banner is shown; the line is still there.
key Esc
expect-text 1 1 "KOTA .30 alpha"
expect-text 6 1 "KOTA Ready."
expect-pixel 638 4 4
key "hi"
expect-sent "hi"
