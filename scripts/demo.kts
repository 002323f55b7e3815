# The demo program's picture, as files in the current directory.
screenshot demo.png
dump demo.dmp
text demo.txt
