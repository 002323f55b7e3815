# The window's close button with a call up (the script's line has carrier): asked there and
# then, over whatever is open; No goes on where it was, Yes hangs up and ends in order.
key F1
click 230 152
key Esc
host "shown\r"
# Over the main menu; pressed twice, it is one question.
key F1
close
close
expect-text 14 29 "Hang up and quit KOTA?"
key "n"
expect-text 9 28 "Shell to DOS            "
# In the shell, a box on its text screen; the shell goes on afterwards.
key Enter
expect-text 1 1 "Type exit and press [Enter] to return to KOTA"
close
expect-text 12 30 "Hang up and quit KOTA?"
key "n"
key "echo still here\r"
expect-text 3 1 "still here"
key "exit\r"
expect-text 9 28 "Shell to DOS            "
# Back at the terminal nothing is asked unasked.
key Esc
expect-text 14 29 "                      "
expect-sent ""
# Yes: the capture written, the line hung up.
close
key "y"
expect-exit
expect-file KOTA.CAP "shown\r\n\r\n"
