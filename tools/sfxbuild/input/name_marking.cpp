// An unmarked name is read by the stub as UTF-8 when it is valid UTF-8
// beyond ASCII, and in the OEM code page of the machine it runs on when not;
// other readers guess each in their own way. Marked, a UTF-8 name reads the
// same to all of them. A shipper who knows the code page the archive was
// made in (--names-codepage) has every unmarked name read in it here, once,
// instead of in whatever code page each user's machine has.
//
// Only names and what says how to read them change: never an entry's data,
// CRC or times. Both headers are written from one entry, so they agree.
#include "tools/sfxbuild/input/name_marking.h"

#include <algorithm>

#include "tools/sfxbuild/common/build_error.h"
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

// A Unicode Path field carries the CRC-32 of the name it was written for:
// once the name is read in a code page, the stub would pass the field over,
// and a field written for the new name would be no maker's word. So a
// converted entry keeps none, in either header (the stub holds the local
// header's fields to the directory's). Fields are walked as the stub walks
// them: the last one cut short by the end is still one.
Bytes withoutUnicodePath(const Bytes &extra) {
    const uint16_t kUnicodePathTag = 0x7075;
    Bytes kept;
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        size_t end = p + 4 + std::min<size_t>(get16(extra, p + 2), extra.size() - p - 4);
        if (get16(extra, p) != kUnicodePathTag) kept.insert(kept.end(), extra.begin() + p, extra.begin() + end);
        p = end;
    }
    kept.insert(kept.end(), extra.begin() + p, extra.end());
    return kept;
}

// Why a name cannot be stored as the code page reads it, or "".
std::string unreadable(const ZipEntry &e, const WrittenName &written, unsigned codePage, std::string &read) {
    if (!codePageToUtf8(e.name, codePage, read)) return "the code page has no character for some of its bytes";
    if (read.size() > ZIP_MAX_NAME_LENGTH)
        return "it reads as " + std::to_string(read.size()) + " bytes of UTF-8, more than a record holds (" +
               std::to_string(ZIP_MAX_NAME_LENGTH) + ")";
    // A Unicode Path field the stub would take is the maker's own word on the
    // name: where the code page reads another, the two disagree on which
    // code page the archive was made in, and neither may win unseen.
    if (written.marked && written.name != read)
        return "it reads as \"" + shownName(read) + "\", its Unicode Path field names it \"" +
               shownName(written.name) + "\"";
    return "";
}

}  // namespace

void markNames(ZipArchive &archive, unsigned namesCodePage) {
    std::string list;
    size_t count = 0;
    for (ZipEntry &e : archive.entries) {
        if ((e.flags & ZIP_FLAG_UTF8_NAME) || isPlainAscii(e.name)) continue;
        WrittenName written = writtenName(e);   // marked: a Unicode Path field stands in for the name
        if (!namesCodePage) {
            if (!written.marked && isValidUtf8(e.name)) markUtf8(e);
            continue;
        }
        std::string read, why = unreadable(e, written, namesCodePage, read);
        if (!why.empty()) {
            list += "\n  \"" + shownName(e.name) + "\": " + why;
            ++count;
            continue;
        }
        e.storedName = e.name;
        e.name = read;
        e.centralExtra = withoutUnicodePath(e.centralExtra);
        e.localExtra = withoutUnicodePath(e.localExtra);
        markUtf8(e);
    }
    if (count)
        throw BuildError(std::to_string(count) + (count == 1 ? " name" : " names") + " cannot be stored as code page " +
                         std::to_string(namesCodePage) + " reads " + (count == 1 ? "it" : "them") +
                         " (--names-codepage); give the code page the archive was made in, or rename " +
                         (count == 1 ? "it:" : "them:") + list);
}
