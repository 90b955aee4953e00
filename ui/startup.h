// Process start-up: the command-line tail and the stub's own path. Start-up
// is the top of the front end: nothing in ui/ calls into it.
#pragma once

// Reads the first option of the tail (upper-casing its word in place) and
// sets session.autoMode, and session.targetFolder for AUTO with a folder.
void parseOptions(char *commandTail);
// Replaces the last component of path (capacity 261) by its long form.
void fixLongName(char *path);
