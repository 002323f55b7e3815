# Capture to KOTA.CAP across the menu and the shell, and quitting with capture on.
host "before capture\r"
key F1
click 230 152
expect-text 10 28 "Capture File (ON)       "
expect-file KOTA.CAP ""
key Esc
host "first line\r"
# Off: the buffer is written with a line end; on again appends.
key F1
click 230 152
expect-text 10 28 "Capture File (OFF)      "
expect-file KOTA.CAP "first line\r\n\r\n"
click 230 152
key Esc
host "second\r"
# The shell: the message at the top of the text screen, the user's interpreter below it.
key F1
key Enter
expect-text 1 1 "Type exit and press [Enter] to return to KOTA"
# (The interpreter's answer is put at a place of its own, whenever its prompt came.)
key "printf '\\033[12;5Hhello from the shell'\r"
expect-text 12 5 "hello from the shell"
# The host goes on sending while the shell runs; the line stays up.
host "while the shell ran\r"
key "exit\r"
# The menu again, on its first item.
expect-text 9 28 "Shell to DOS            "
expect-pixel 217 133 14
expect-text 10 28 "Capture File (ON)       "
commands shell-commands.txt
expect-file shell-commands.txt "\n"
key Esc
expect-text 1 1 "while the shell ran"
# Quit to DOS with capture on: what is left is written with a line end. The call is up, so it
# asks first.
key F1
click 230 236
key "y"
expect-exit
expect-file KOTA.CAP "first line\r\n\r\nsecond\r\nwhile the shell ran\r\n\r\n"
