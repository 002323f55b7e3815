# The first screen: what the terminal shows when it starts, before any call. The script's line
# starts with carrier on; with it off, the lamp at the top right turns grey, as it is without a
# call (the Esc only goes to the line).
carrier off
key Esc
screenshot first-screen.png
