# Zmodem that starts itself (the download, with a real sender, is in the demo host's call test).
# A host's rz announces itself with a request header: the terminal opens the Zmodem upload's
# file name prompt over the host's screen and shows none of the header; Esc there asks the
# host's receiver to give up, and the host's screen is as it was.
host "\x0c\x03\x06The host's screen before the transfer\r"
host "rz\r**\x18B0100000023be50\r\x8a\x11"
expect-text 13 32 "Zmodem Send File"
expect-sent ""
key Esc
expect-sent "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08"
expect-text 1 1 "The host's screen before the transfer"
expect-text 2 1 "rz                                      "
# A header's first bytes alone are text, as any other.
host "**\x18B9\r"
expect-text 3 1 "**\xe2\x86\x91B9"
