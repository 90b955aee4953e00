// The names of ZIP input made to say how they are read, before the checks
// (name_check.h) judge them: what the stub would read as UTF-8 is marked so
// for every reader.
#pragma once

#include "tools/sfxbuild/archive/zip_archive.h"

// An unmarked name beyond ASCII that is valid UTF-8, with no Unicode Path
// field the stub takes in its place, gains the UTF-8 mark (flag bit 11, in
// both headers).
void markNames(ZipArchive &archive);
