// The entry's output: folders, the file or its temporary, the time, and the
// CRC and size checks at the entry's end. Never reads a record's fields from
// the archive: the local record (local_record.h) has read them.
#pragma once
#include <stdint.h>
void composeOutputPath();
void createFolders();
bool confirmOverwrite();
void extractEntry();
void createOutput();
void finishEntry();
// After an unwind: removes the temporary of an entry that was to replace a
// file, leaving the file as it was.
void discardTemporary();
void setFileTime();
// What the texts show of a path whose part from utf8From on is UTF-8: kept in
// session.entryLabel, a long one shortened in the middle.
const char *shownPath(const char *path, uint32_t utf8From);
