# The dialer when the modem turns to the user before the call can go on (the modem's part played
# by the script): the host key question and a password prompt take the screen, the user's keys
# go to the modem, and CONNECT ends the dial as always, arming the entry's login; a refusal ends
# the dial with the modem's lines left on the screen, and nothing is dialled again.
carrier off
key F1
key Down Down Down Enter
key Enter
expect-sent "ATDT555-2323\r"
advance 2.5
host "\r\n> The host key of bbs.example is not known yet.\r\n> ssh-ed25519 SHA256:abc\r\n> Trust this key and go on (Y/N)? "
expect-text 1 1 "> The host key of bbs.example is not known yet."
expect-text 2 1 "> ssh-ed25519 SHA256:abc"
expect-text 3 1 "> Trust this key and go on (Y/N)?  "
key "y"
expect-sent "y"
host "Y\r\n> Password for me@bbs.example: "
key "pw"
expect-sent "pw"
host "**"
expect-text 3 1 "> Trust this key and go on (Y/N)? Y"
expect-text 4 1 "> Password for me@bbs.example: **"
key Backspace
expect-sent "\x08"
host "\x08 \x08"
expect-text 4 1 "> Password for me@bbs.example: *  "
key Enter
expect-sent "\r"
carrier on
host "\r\nCONNECT 9600\r\nLogin: \xf8"
expect-text 1 1 "CONNECT 9600"
expect-sent "\xcb\x00"
# The call ends; the next dial is refused by the modem, and the dialer does not dial again.
carrier off
key F1
key Down Down Down Enter
key Enter
expect-sent "ATDT555-2323\r"
advance 2.5
host "\r\n> REFUSED: the host key of bbs.example has changed.\r\n> Stored:  SHA256:old\r\n> Offered: ssh-ed25519 SHA256:new\r\n\r\nNO CARRIER\r\n"
expect-text 1 1 "> REFUSED: the host key of bbs.example has changed."
expect-text 3 1 "> Offered: ssh-ed25519 SHA256:new"
expect-text 4 1 "NO CARRIER"
advance 5
expect-sent ""
# Escape gives up a call the modem is asking about: the modem hears it, and the dial ends at
# once, back at the terminal, whatever the modem says next.
key F1
key Down Down Down Enter
key Enter
expect-sent "ATDT555-2323\r"
advance 2.5
host "\r\n> Password for me@bbs.example: "
key Esc
expect-sent "\x1b"
key F1
key Down Down Down Enter
expect-text 2 10 " 1. KOTA Demo Host line 1"
