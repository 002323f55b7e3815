# The statistics panel waits for a key while a download goes on beneath it.
host "\x01$,\x01\x00\x00\x00\x01stats.bin\x0d"
host "\x01 \xd2\x04\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00*\x00\x00\x00\x07\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00   Welcome back                         Have a nice day\x0d"
expect-text 11 24 "Welcome back"
expect-text 12 24 "Have a nice day"
expect-text 14 24 "             Total   Today"
expect-text 15 24 "Calls:        1234       5"
expect-text 19 24 "Downloads:       7       1"
expect-text 21 24 "Days Online:    42"
expect-pixel 160 140 7
expect-pixel 480 350 7
expect-sent ""
# The blocks arrive while the panel waits and are written; other bytes are lost meanwhile.
host "\x01%0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\x0d"
host "lost"
host "\x01%ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUV\x0d"
expect-file STATS.BIN "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQR"
expect-text 1 56 "STATS.BIN 300 "
# The middle button does not close the panel; a key does, and the host gets CR.
click 300 300 middle
expect-sent ""
key "x"
expect-sent "\r"
expect-pixel 160 140 0
# The screen is left cleared, the text cursor on row 22.
host "next"
expect-text 22 1 "next"
