// Entries in methods the stub cannot unzip, converted to Deflate. Stored and
// Deflate entries are never touched here.
#pragma once
#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/archive/zip_archive.h"

// The same as checkEntrySupported for ZIP input, which may also hold methods
// sfxbuild converts: refuses what it cannot convert, saying how to repack.
void checkEntryReadable(const ZipEntry &entry);
// Decodes the entries in methods other than stored and Deflate, checks their
// CRC and packs them again at pack.level, on pack.threads threads.
void convertArchive(ZipArchive &archive, const PackOptions &pack);
