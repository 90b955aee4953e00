// Process start-up: the command-line tail and the stub's own path.
#pragma once

// Reads the first option of the tail (upper-casing its word in place) and
// sets session.autoMode, and session.targetFolder for AUTO with a folder.
void parseOptions(char *commandTail);
// Replaces the last component of path (capacity 261) by its long form.
void fixLongName(char *path);
// The dialog font of the far-eastern code pages (ui.dialogFont, 0 for the
// others) at the scale dpi.
void prepareDialogFont(int dpi);
