// The names of ZIP input made to say how they are read, before the checks
// (name_check.h) judge them: what the stub would read as UTF-8 is marked so
// for every reader, and with --names-codepage every unmarked name is read in
// the code page the shipper names. A name changes here or nowhere.
#pragma once

#include "tools/sfxbuild/archive/zip_archive.h"

// An unmarked name beyond ASCII that is valid UTF-8, with no Unicode Path
// field the stub takes in its place, gains the UTF-8 mark (flag bit 11, in
// both headers). With namesCodePage (not 0), every unmarked name beyond
// ASCII is read in that code page instead, stored as the UTF-8 it reads as
// and marked, and loses its Unicode Path fields. Refuses, naming every one,
// the names that code page cannot read, that grow past what a record holds,
// or whose Unicode Path field names them otherwise than the code page reads
// them.
void markNames(ZipArchive &archive, unsigned namesCodePage);
