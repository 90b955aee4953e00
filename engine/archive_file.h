// The archive input: reads, seeks and skips of the archive file
// (session.archiveFile) through a read-ahead block, and the change of volume.
// Calls nothing above it.
#pragma once
#include <stdint.h>
int32_t archiveRead(void *buffer, uint32_t count);   // as platformRead
int32_t archiveSeek(int32_t offset, int origin);      // as platformSeek
// Forward over a field or record part; beside the program, into the next
// volume where the bytes go on there.
void archiveSkip(uint16_t count);
// Forward over an entry's data or descriptor: on a volume set across any
// number of volume changes.
void skipData(uint64_t count);

uint32_t archivePosition();                           // where the next read starts
void archiveForget();   // the file was opened, or is about to be closed
// Closes the archive file and opens volume diskNumber (1 = the first) in its
// place: asks for the disk of a disk set, or finds the volume file beside the
// program.
void promptForDisk(uint16_t diskNumber, bool exeExtension);
// Whether disk 1 of a set whose volumes are programs (or the program that
// starts a set of volumes beside it) ends at position, where
// the walk found no record: the builder pads that program with zeros to its
// file alignment, and a code signature appends its certificate table behind
// them; nothing else may follow the last record there.
bool firstDiskEndsAt(uint32_t position);
