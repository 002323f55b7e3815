# Zmodem that starts itself. A host's sz announces itself with a request header: the terminal
# starts the Zmodem download as Download Files, Zmodem would, shows none of the header, and
# comes back to the host's screen as it was. A host's rz opens the upload's file name prompt
# over the host's screen; Esc there asks the host's receiver to give up.
host "\x0c\x03\x06The host's screen before the transfer\r"
host "rz\r**\x18B00000000000000\r\x8a\x11"
# The transfer program runs on the text screen until the call drops.
expect-text 1 1 "                                        "
carrier off
# The transfer program says the call dropped, until a key.
key " "
commands commands.txt
expect-file commands.txt "QTX 1 /S /Z -ZR .\\\n"
expect-text 1 1 "The host's screen before the transfer"
expect-text 2 1 "rz                                      "
carrier on
host "**\x18B0100000023be50\r\x8a\x11"
expect-text 13 32 "Zmodem Send File"
expect-sent ""
key Esc
expect-sent "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08"
expect-text 1 1 "The host's screen before the transfer"
# A header's first bytes alone are text, as any other.
host "\r**\x18B9\r"
expect-text 4 1 "**\xe2\x86\x91B9"
