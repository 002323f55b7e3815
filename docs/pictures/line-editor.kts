# The line editor: a field that already holds a text starts in overwrite mode with the cursor
# on its first letter. The directory editor's phone field of the first line holds 555-2323;
# "5551234" typed over it replaces its first seven characters and leaves the rest, until Alt+E
# cuts it.
key F1
key Down Down Down Enter
key "e"
key Enter
key "5551234"
mouse 600 440 none
screenshot line-editor.png
