# The dialing directory with the modem's part played by the script: entry 1 edited to carry a
# user number and password, then dialled; a busy line, the redial a second later, CONNECT, and
# the login the host asks for, sent once to this call and forgotten when the carrier is lost.
carrier off
key F1
key Down Down Down Enter
expect-text 2 10 " 1. KOTA Demo Host line 1"
# Name, phone and rate kept; user number and password typed (the password shown masked).
key "e"
key Enter Enter Enter
key "4711"
key Enter
key "pw"
expect-text 16 36 "**"
key Enter
expect-file KOTA.PHO "KOTA Demo Host line 1         555-2323            2400      4711 PW      \r\nKOTA Demo Host line 2         555-2324            2400\r\n"
key Enter
expect-sent "ATDT555-2323\r"
expect-text 14 29 "KOTA Demo Host line 1"
expect-text 16 29 "Attempt 1   "
advance 2.5
host "\r\nBUSY\r\n"
expect-text 17 29 "BUSY"
advance 1.5
expect-text 16 29 "Attempt 2   "
expect-sent "ATDT555-2323\r"
advance 2.5
carrier on
host "\r\nCONNECT 2400\r\nLogin: \xf8"
expect-text 1 1 "CONNECT 2400"
expect-sent "\xcb4711 PW      T"
host "\xf8"
expect-sent ""
# The call ends; a host reached afterwards gets the empty login.
carrier off
key "x"
carrier on
host "\xf8"
expect-sent "x\xcb\x00"
