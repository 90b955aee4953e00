#pragma once
#include <stdint.h>

#include "platform/platform.h"
char *fileNamePart(char *path);
const char *fileNamePart(const char *path);
void appendSeparator(char *path);   // path must have room for one more character
bool pathExists(const char *path, uint32_t *directoryFlag, uint32_t utf8From = SFX_ANSI_ONLY);
bool makeFolder(const char *path, uint32_t utf8From = SFX_ANSI_ONLY);
bool driveIsValid(const char *path);
// Cuts a file's full path down to its folder. The last '\' goes, except
// where that would leave a bare drive ("C:"), which Windows reads as the
// drive's current folder rather than its root: then the '\' stays.
void cutToFolder(char *path);
