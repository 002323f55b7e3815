# Dialling from the directory: the main menu's Dialing Directory, then Enter on the first
# line. The script plays the modem: the host is busy at first, the dialer tries again a second
# later, and this time the host answers.
carrier off
key F1
key Down Down Down Enter
mouse 600 440 none
screenshot directory.png
key Enter
advance 2.5
host "\r\nBUSY\r\n"
advance 1.5
screenshot dialing.png
