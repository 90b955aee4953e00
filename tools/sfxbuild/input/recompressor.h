// --recompress: a ZIP input's entries encoded again by the builder's encoder.
// An entry is never made larger, and an encrypted one never touched.
#pragma once
#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/archive/zip_archive.h"

// Re-encodes the stored and Deflate entries that are not encrypted at
// pack.level and keeps each result that is smaller than what the entry had.
void recompressArchive(ZipArchive &archive, const PackOptions &pack);
