# headless: --no-mouse
# Without a mouse driver the banner has no mouse line, and clicks are never read.
run
expect-text 1 1 "KOTA .30 alpha"
expect-text 4 1 "                                        "
expect-text 5 1 "KOTA Ready."
expect-text 8 1 "Press Right Mouse Button to simulate [ENTER]."
click 100 100 right
click 100 100 left+right
key "a"
expect-sent "a"
