# Paste: the desktop's text typed to the line as keys, a key at a time; line ends as CR, a tab
# kept, characters the screen's code page lacks and other control characters left out. A paste
# of more than one line asks first, on the last row, and only Y types it.
paste "hello\r\nworld\nthird\rtab\there \x01caf\xc3\xa9 \xe2\x82\xac!"
expect-text 30 1 "Paste 4 lines? (Y/N)"
key "n"
expect-sent ""
paste "hello\r\nworld\nthird\rtab\there \x01caf\xc3\xa9 \xe2\x82\xac!"
key "y"
expect-sent "hello\rworld\rthird\rtab\there caf\x82 !"
# One line is typed at once.
paste "one line"
expect-sent "one line"
# A paste that is no text at all types nothing.
paste "\x01\x02"
expect-sent ""
