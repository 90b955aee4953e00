// An unmarked name is read by the stub as UTF-8 when it is valid UTF-8
// beyond ASCII, and in the OEM code page of the machine it runs on when not;
// other readers guess each in their own way. Marked, a UTF-8 name reads the
// same to all of them.
//
// Only names and what says how to read them change: never an entry's data,
// CRC or times. Both headers are written from one entry, so they agree.
#include "tools/sfxbuild/input/name_marking.h"

#include "tools/sfxbuild/common/code_page.h"
#include "tools/sfxbuild/input/name_check.h"

namespace {

// unzip reads a name from a FAT or HPFS host, or from NTFS as version 5.0
// wrote it, in the DOS code page even when it is marked UTF-8. The
// attributes of those hosts are the DOS ones, as NTFS's are.
void markUtf8(ZipEntry &e) {
    const unsigned kFat = 0, kHpfs = 6, kNtfs = 11, kNtfsVersion = 50;
    unsigned host = e.versionMadeBy >> 8;
    if (host == kFat || host == kHpfs || (host == kNtfs && (e.versionMadeBy & 0xFF) == kNtfsVersion))
        e.versionMadeBy = ZIP_MADE_ON_NTFS;
    e.flags |= ZIP_FLAG_UTF8_NAME;
}

}  // namespace

void markNames(ZipArchive &archive) {
    for (ZipEntry &e : archive.entries) {
        if ((e.flags & ZIP_FLAG_UTF8_NAME) || isPlainAscii(e.name)) continue;
        // marked: a Unicode Path field stands in for the name
        if (!writtenName(e).marked && isValidUtf8(e.name)) markUtf8(e);
    }
}
