# The main menu, opened with F1 while the host's text is shown (the menu clears the screen
# first), the bar moved to "Configuration"; then the configuration dialog it opens.
host "Some text from the host\r"
key F1
key Down Down
mouse 600 440 none
screenshot main-menu.png
key Enter
screenshot configuration.png
