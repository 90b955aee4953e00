// Reads of the archive file (session.archiveFile), through a read-ahead block.
#pragma once
#include <stdint.h>
int32_t archiveRead(void *buffer, uint32_t count);   // as platformRead
int32_t archiveSeek(int32_t offset, int origin);      // as platformSeek
// Forward over a field or record part; beside the program, into the next
// volume where the bytes go on there.
void archiveSkip(uint16_t count);

uint32_t archivePosition();                           // where the next read starts
void archiveForget();   // the file was opened, or is about to be closed
