// Path operations shared by the engine and the dialog: separators, the name
// part, folders that exist or are made. Never decides what is extracted.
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

// Paths walked a character at a time: in the part before utf8From (ANSI), a
// double-byte character of the code page is one step, so that a trail byte
// 0x5C is never taken for a separator; in the UTF-8 part, a character's bytes
// are one step. nextChar steps over the character at p.
const char *nextChar(const char *path, const char *p, uint32_t utf8From);
// Where the last component of path begins; a separator in the first position
// is never taken (as fileNamePart, which walks bytes).
uint32_t namePartAt(const char *path, uint32_t utf8From);
bool endsWithSeparator(const char *path, uint32_t utf8From);

// Shortens a shown path longer than limit bytes in the middle: the start of
// its folders, "...\", then its last component whole, so that what goes is
// never the name the user looks for and nothing is cut off at the end. A
// character stays whole: a double-byte one of the code page for a text in
// it (utf8From SFX_ANSI_ONLY), a UTF-8 one for a text in UTF-8 (0). A path
// of one component is left as it is.
void shortenInMiddle(char *shown, uint32_t limit, uint32_t utf8From);
