// The entries' names judged as the stub will judge them, before anything is
// written. These checks only refuse or warn: they never rename an entry.
#pragma once
#include <string>

#include "tools/sfxbuild/archive/zip_archive.h"

// The name the stub writes for an entry: the name of a Unicode Path field in
// its local header where the stub takes one, else the header's name. marked:
// the stub reads it as UTF-8 whatever its bytes (a Unicode Path name, or flag
// bit 11 set).
struct WrittenName {
    std::string name;
    bool marked;
};
WrittenName writtenName(const ZipEntry &entry);
// That name as it lands, in UTF-8: as written where the stub reads it as
// UTF-8; an unmarked name that is not UTF-8, which the stub reads in the OEM
// code page of the user's machine, as code page 437 reads it.
std::string landedName(const WrittenName &written);
// A name for messages: UTF-8 as it is, control characters and bytes that are
// not UTF-8 (a name in a code page) in hex, so that a terminal shows every
// name the same way and never garbled.
std::string shownName(const std::string &name);

// Refuses, naming every one, the entries whose names the stub would refuse
// (each judged by the name the stub writes, and as it lands), then
// (checkLandingPaths) every pair of entries that would land on one path on
// Windows, each by the name it lands as: names equal but for case, a file
// where another entry needs a folder, a name listed twice, a short (8.3)
// name beside a long name it may stand for.
void checkEntryNames(const ZipArchive &archive);
// The 95 family takes paths of 260 characters at most: a warning naming how
// many entries would pass them under the default Unzip-to folder (folder, or
// the stub's suggestion there, its TEMP folder), or "" when none would.
std::string longPathWarning(const ZipArchive &archive, const std::string &folder);
void checkLandingPaths(const ZipArchive &archive);
bool entryIsFolder(const ZipEntry &entry);   // its name ends in a separator
