// The default Unzip-to folder: TMP, else TEMP, else the Windows folder's TEMP.
// It never hands back a cut path or one the path code would split wrongly.
#pragma once

// Work buffers of the default-folder search hold this much.
#define UI_FOLDER_WORK_SIZE 264

// folder: SFX_PATH_CAPACITY bytes. False when no folder was found; folder is
// then left as it was.
bool defaultTargetFolder(char *folder);
// True for a path holding a double-byte character that the byte-walking path
// code would split at a separator byte.
bool hasUnsupportedChars(const char *path);
