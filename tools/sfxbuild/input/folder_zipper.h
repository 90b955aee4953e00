// A folder given as input, zipped here into the archive the builder embeds.
// It reads the folder and never writes into it.
#pragma once
#include <string>

#include "tools/sfxbuild/archive/entry_packing.h"
#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/input/own_output.h"

// own: what this build writes, left out of the archive (with a note on stderr).
ZipArchive zipFolder(const std::string &folder, const PackOptions &pack, const OwnOutput &own);
