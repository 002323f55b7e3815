# An in-band download: the file keeps what arrived when the carrier goes.
host "\x01\x24\x08\x00\x00\x00\x04\x00c:\\in\\got.txt\r"
host "\x01\x25ab\rd\r"
expect-file GOT.TXT "ab\rd"
expect-text 1 56 "GOT.TXT 4 "
# The loop looks at the carrier at the top of its next pass, after the burst in hand.
carrier off
host "."
host "\x01\x25efgh\r"
expect-file GOT.TXT "ab\rd"
carrier on
# A new header opens the next file; names that reach outside the directory lose their path.
host "\x01\x24\x03\x00\x00\x00\x04\x00../up.bin\r\x01\x25xyzw\r"
expect-file UP.BIN "xyz"
expect-no-file ../UP.BIN
