// One finished file: the stub with the whole archive behind it, the common
// case. It never writes volumes; a payload too large for one file is a
// set's (tooLargeForOneFile tells main so).
#pragma once
#include <stdint.h>

#include <string>

#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/output/options.h"

// Writes the finished file to path (o.output, or a temporary name while it
// is signed). room: bytes reserved for a code signature behind the file (see
// signature_room.h).
void buildOneFile(const Options &o, const ZipArchive &archive, uint32_t room, const std::string &path);
// A single program file that would pass 2 GiB becomes a set of volumes.
bool tooLargeForOneFile(const Options &o, const ZipArchive &archive, uint32_t room);
