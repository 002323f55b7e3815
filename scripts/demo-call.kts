# A call to the demo host, as `make run` makes it on a machine without a display: the built-in
# modem dials kota-host on this machine (the scripts that run this put the port in for PORT),
# and a screenshot is taken of every page on the way.
key "ATDT127.0.0.1:PORT\r"
advance 4
screenshot demo-welcome.png
key "x"
screenshot demo-menu.png
click 56 144
screenshot demo-text.png
key Enter
key "G"
screenshot demo-goodbye.png
