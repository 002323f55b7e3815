# The first screen: what the terminal shows when it starts, before any call.
run
screenshot first-screen.png
