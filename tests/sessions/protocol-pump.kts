# The pump keeps an in-band download going under a dialog: the bytes it drops are a reaction
# too, so the next look sees the whole file.
host "\x01\x24\x08\x00\x00\x00\x04\x00pump.bin\r"
host "\x01\x10YSave the file?\x0d"
expect-text 14 33 "Save the file?"
host "\x01\x25abcd\rxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x01\x25efgh\r"
expect-file PUMP.BIN "abcdefgh"
key "n"
expect-sent "N"
