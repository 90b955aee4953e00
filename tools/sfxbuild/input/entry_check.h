// The content of a ZIP input's entries tested as an unzip tests it, before
// any of it is copied. It only refuses: it never mends an entry.
#pragma once
#include <string>

#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/archive/zip_archive.h"

// Decodes every stored and Deflate entry of a ZIP input as unzip -t does and
// refuses the input, naming the first entry whose content, stream length or
// CRC-32 disagrees with what the directory lists (label names the input);
// encrypted entries are copied unchecked, each named in a note on stderr.
void checkArchiveData(const ZipArchive &archive, const std::string &label, const PackOptions &pack);
