# Start-up in an empty folder: the settings files are made with their defaults, the banner is
# shown, and the lamp and the text cursor are drawn.
run
expect-text 1 1 "KOTA .30 alpha"
expect-text 2 1 "Tessaline"
expect-text 3 1 "                                        "
expect-text 4 1 "Active Mouse Driver Detected!"
expect-text 6 1 "KOTA Ready."
expect-text 7 1 "Press [F1] or Both Mouse Buttons for Menu."
expect-text 8 1 "Press Left Mouse Button to Make Selections."
expect-text 9 1 "Press Right Mouse Button to simulate [ENTER]."
# How to call a host, on the bottom row that the host's scrolling text never reaches; the host's
# first text goes on below the banner, where the cursor stands.
expect-text 30 1 "To call a host: [F1], then Dialing Directory, then [Enter] on the host's line."
expect-file KOTA.CFG "com=1\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n"
expect-file KOTA.PHO "KOTA Demo Host line 1         555-2323            2400\r\nKOTA Demo Host line 2         555-2324            2400\r\n"
# The text cursor: the two bottom pixel rows of the cursor's cell, inverted.
expect-pixel 0 174 15
expect-pixel 7 175 15
expect-pixel 8 175 0
# The lamp is red while the line has carrier and follows it while the terminal waits: a drop
# ends the pass, and the next one turns it grey.
expect-pixel 638 4 4
carrier off
expect-pixel 638 4 7
# The next pass shows the text cursor once again, not twice.
expect-pixel 0 174 15
key "x"
expect-pixel 638 4 7
carrier on
expect-pixel 638 4 4
key "y"
expect-pixel 638 4 4
expect-sent "xy"
host "first"
expect-text 11 1 "first"
