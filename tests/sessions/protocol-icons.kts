# Icons from the library: the picture, its label and its hot key; a name the library lacks
# leaves a blue box that cannot be clicked; "iconify" forgets the spots and leaves the picture.
host "\x01\x0ehome        \x64\x00\x64\x00\x00\x00hHome\r"
expect-pixel 124 120 12
expect-text 10 14 "Home"
click 110 110
expect-sent "H"
host "\x01\x0eNOSUCH      \xc8\x00\x64\x00\x00\x00nNope\r"
expect-pixel 200 100 1
expect-pixel 247 147 1
expect-pixel 224 124 0
click 210 110
expect-sent ""
host "\x01\x0f\r"
click 110 110
expect-sent ""
expect-pixel 124 120 12
# "cls" clears the screen and forgets every spot, but the cached icon is drawn again at once.
host "\x01\x0eHOME        \x00\x00\x00\x00\x00\x00x\r\x01\x01\r"
expect-pixel 24 20 0
click 10 10
expect-sent ""
host "\x01\x0eHOME        \x00\x00\x00\x00\x00\x00x\r"
expect-pixel 24 20 12
click 10 10
expect-sent "X"
