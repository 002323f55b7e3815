# How packets are told from text, and how long a packet may pause.
host "\x01\x05\x01\x00\x0c\x00\r"
# A byte 1 right after byte 3 is a colour code: what follows is text, not a packet.
host "\x03\x01AB\r"
expect-text 12 1 "AB"
# A pause of a second inside a packet keeps it.
host "\x01\x05\x01\x00\x0e\x00\r"
host "\x01\x03Hel"
advance 1
host "lo\r"
expect-text 14 1 "Hello"
# Four seconds of silence abandon it; the rest reaches the screen as text.
host "\x01\x05\x01\x00\x10\x00\r"
host "\x01\x03Lost"
advance 4
host "Seen\r"
expect-text 16 1 "Seen"
# An unknown code is read to its end byte and does nothing.
host "\x01\x05\x01\x00\x12\x00\r\x01\xc8abc\rok"
expect-text 18 1 "ok"
