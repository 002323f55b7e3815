# The host's login request is answered once per connection, never from inside a packet.
# A "color" packet whose argument is the request byte: packet data, no answer.
host "\x01\x02\xf8\x00\r"
expect-sent ""
host "\xf8"
expect-sent "\xcb\x00"
host "\xf8"
expect-sent ""
# Both requests reached the screen.
expect-text 11 1 "\xc2\xb0\xc2\xb0"
# The carrier drops and the loop notices at the top of its next pass (a drop ends the idle
# polling's pass); the next connection is answered again.
carrier off
key "x"
carrier on
host "\xf8"
expect-sent "x\xcb\x00"
# A drop and return between two looks at the carrier goes unnoticed.
nowait carrier off
carrier on
host "\xf8"
expect-sent ""
