# Upload Files, Xmodem CRC, a file that is not there: the transfer program runs on the text
# screen and says so (for a few seconds, or until a key), a key ends it, and the terminal comes
# back to a cleared graphics screen with its port open.
key F1
click 230 216
expect-text 10 28 "Xmodem CRC              "
key Enter
key "nofile"
expect-text 16 24 "NOFILE"
key Enter
key " "
commands commands.txt
expect-file commands.txt "QTX 1 /S /Z -XS NOFILE\n"
expect-text 10 28 "                        "
host "back at the host\r"
expect-text 1 1 "back at the host"
