# A host's list box: the demo host's list page; Down moves the bar to the second item.
hostfile list.bin
key Down
screenshot list-box.png
