# File transfers: the main menu's Download Files offers the protocols; Upload Files asks for
# the name of the file to send once its protocol is chosen (Zmodem here, the name typed).
key F1
key Down Down Down Down Enter
mouse 600 440 none
screenshot download-protocols.png
key Esc
key F1
key Down Down Down Down Down Enter
key Down Down Down Down Enter
key "report.txt"
screenshot upload-file-name.png
