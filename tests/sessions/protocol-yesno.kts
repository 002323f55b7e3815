# The host's yes/no question: answered by key, by a click on a box, by the middle button.
host "\e[2J\e[5;1Hunder the panel"
host "\x01\x10YSave the file?\x0d"
expect-text 14 33 "Save the file?"
expect-text 17 32 "Yes"
expect-text 17 45 "No"
# The default Y has a white inner outline; N has none.
expect-pixel 220 252 14
expect-pixel 224 254 15
expect-pixel 320 252 14
expect-pixel 324 254 0
expect-pixel 165 165 7
# Esc and other keys do nothing; n answers.
key Esc "q"
expect-sent ""
key "n"
expect-sent "N"
# The screen under the panel is back.
expect-pixel 165 165 0
expect-text 5 1 "under the panel"
# Space shows what lies under the panel; the next key brings it back and does not answer.
host "\x01\x10NDelete it?\x0d"
key " "
expect-pixel 165 165 0
key "y"
expect-sent ""
expect-pixel 165 165 7
# A click on Yes; the right button does nothing; the middle button answers the default.
click 250 260
expect-sent "Y"
host "\x01\x10NAgain?\x0d"
click 250 260 right
expect-sent ""
click 10 10 middle
expect-sent "N"
# Enter answers the default as it stands, lower case included.
host "\x01\x10yFine?\x0d"
key Enter
expect-sent "y"
