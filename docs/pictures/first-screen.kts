# The first screen: what the terminal shows when it starts, before any call. The script's line
# starts with carrier on; with it off, the terminal's next pass (after a key, here Esc, which
# only goes to the line) draws the lamp at the top right grey, as it is without a call.
carrier off
key Esc
screenshot first-screen.png
