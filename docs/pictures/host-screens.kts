# A host's graphics screen and its menu of icons and hot text: the demo host's pages, as the
# host sends them, received over the line.
hostfile welcome.bin
mouse 600 440 none
screenshot host-welcome.png
hostfile menu.bin
mouse 320 300 none
screenshot host-menu.png
