// Reading a ZIP input made by any tool into the archive the builder embeds,
// from its central directory. It refuses what it cannot make sense of and
// never writes anything.
#pragma once
#include <string>

#include "tools/sfxbuild/archive/zip_archive.h"
#include "tools/sfxbuild/common/bytes.h"

// label names the input in error messages. Names beyond ASCII come out
// marked UTF-8 where the stub would read them so anyway, and with
// namesCodePage (--names-codepage) all unmarked ones do (markNames).
ZipArchive readZipArchive(const Bytes &file, const std::string &label, unsigned namesCodePage = 0);
// The same from a file, read where the records are: entry data stays there.
ZipArchive readZipArchiveFile(const std::string &path, const std::string &label, unsigned namesCodePage = 0);

// Refuses, with a BuildError naming the entry, what the stub cannot extract.
void checkEntrySupported(const ZipEntry &entry);
