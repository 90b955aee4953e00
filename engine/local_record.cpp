// The local record: what follows a local header's fixed part, read in the
// order the writer laid it out (the name, the extra field with its Unicode
// Path, ZIP64 sizes and UTC times, then after the data the descriptor), held
// to the listed header as it is read, and the name judged by the name rules
// before anything of the entry is made. Local header body fields used
// (offsets after the signature): flags at 2 (bit 0 encrypted, bit 3
// descriptor follows), method at 4, DOS time at 6 and date at 8, CRC-32 at 10,
// compressed size at 14, uncompressed size at 18, name length at 22, extra
// length at 24. Never writes to the disk itself: the entry's output does.
#include "engine/local_record.h"

#include "engine/archive_file.h"
#include "engine/byte_source.h"
#include "engine/crc32.h"
#include "engine/decrypt.h"
#include "engine/directory_check.h"
#include "engine/entry_output.h"
#include "engine/errors.h"
#include "engine/name_rules.h"
#include "engine/paths.h"
#include "engine/session.h"
#include "engine/text.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"

#define DESCRIPTOR_SIZE 16
#define ZIP64_DESCRIPTOR_SIZE 24   // signature, CRC-32, 8-byte sizes
#define ZIP64_FIELD 0x0001
#define FLAG_UTF8_NAME 0x0800
#define UNICODE_PATH_FIELD 0x7075
#define UNICODE_PATH_HEAD 5   // version 1, then the CRC-32 of the header's name

// The times an entry's extra field gives in UTC, which stay right in any time
// zone where the DOS fields (local times of the zone the archive was made in)
// do not. The NTFS field (application note 4.5.5: four reserved bytes, then
// attribute 1 with the modification, access and creation times in 100 ns
// steps since 1601; every writer puts that attribute first) wins over the
// extended timestamp (a flags byte, then with bit 0 the modification time in
// seconds since 1970, signed), wherever each stands. A field too short for
// what it announces gives nothing.
#define NTFS_FIELD 0x000A
#define EXTENDED_TIMESTAMP_FIELD 0x5455
#define SECONDS_1601_TO_1970 11644473600LL

static void takeUtcTimes(uint32_t tag, const uint8_t *field, uint32_t size) {
    if (tag == NTFS_FIELD) {
        if (size < 32 || fieldWord(field + 4) != 1 || fieldWord(field + 6) < 24) return;
        for (int i = 0; i < 3; ++i)   // stored as modified, accessed, created: the order of utcTimes
            session.utcTimes[i] = (uint64_t)fieldLong(field + 12 + 8 * i) << 32 | fieldLong(field + 8 + 8 * i);
    } else if (!session.utcTimes[0] && size >= 5 && (field[0] & 1)) {
        session.utcTimes[0] = (uint64_t)(((int64_t)(int32_t)fieldLong(field + 1) + SECONDS_1601_TO_1970) * 10000000);
    }
}

// Reads the extra field. A Unicode Path field whose CRC matches the name just
// read (so that it was written for this name and not left behind by a tool
// that renamed the entry) replaces the name with its UTF-8 one. Every Unicode
// Path field, taken or not, must be one the directory carries. Times in UTC
// are taken on the way.
#define FIELD_CAPACITY (UNICODE_PATH_HEAD + SFX_MAX_NAME_LENGTH)

static bool readExtraField(uint32_t extraLength, uint32_t nameLength) {
    bool taken = false;
    session.utcTimes[0] = session.utcTimes[1] = session.utcTimes[2] = 0;
    while (extraLength >= 4) {
        uint8_t head[5];
        readExact(4, head);
        extraLength -= 4;
        uint32_t tag = fieldWord(head), size = fieldWord(head + 2);
        if (size > extraLength) size = extraLength;
        extraLength -= size;
        bool time = tag == NTFS_FIELD || tag == EXTENDED_TIMESTAMP_FIELD;
        bool zip64 = tag == ZIP64_FIELD;
        if (tag != UNICODE_PATH_FIELD && !time && !zip64) {
            archiveSkip((uint16_t)size);
            continue;
        }
        static uint8_t field[FIELD_CAPACITY + 1];   // a Unicode Path may hold the longest name
        readExact(size, field);
        if (time) {
            takeUtcTimes(tag, field, size);
            continue;
        }
        if (zip64) {
            session.zip64Record = 1;
            uint32_t noOffset[2] = {0, 0};
            if (!takeZip64Field(&session.recordSizes, noOffset, field, size)) reportDamaged();
            continue;
        }
        checkListedUnicodePath(head, field, size);
        if (taken) continue;
        session.crc = 0xFFFFFFFFu;
        crc32Update((const uint8_t *)session.entryPath, nameLength);
        if (size >= UNICODE_PATH_HEAD && field[0] == 1 && fieldLong(field + 1) == ~session.crc) {
            copyText(session.entryPath, SFX_LONG_PATH_CAPACITY, (const char *)field + UNICODE_PATH_HEAD);
            taken = true;
        }
    }
    archiveSkip((uint16_t)extraLength);
    return taken;
}

// The rules look at a UTF-8 name as folded (foldName) and at a name in the
// ANSI code page a character at a time.
static void refuseUnsafeName(const char *name, bool ansi) {
    if (nameIsUnsafe(name, session.targetFolder[0] != 0, ansi ? platformIsLeadByte : 0))
        reportRefusal(MSG_UNSAFE_NAME, shownPath(session.entryPath, session.utf8From));
}

// A name marked UTF-8 is checked before anything else happens to it. Where
// the system can take any name it stays UTF-8 up to the file system;
// elsewhere it must convert exactly into the ANSI code page, or nothing of the
// entry is created. Tools on Unix store UTF-8 names without marking them: an
// unmarked name that is valid UTF-8 beyond ASCII (which names in the DOS and
// Windows code pages almost never are) is read the same way, and keeps its
// bytes where the code page cannot hold it, as before. Any other unmarked
// name beyond ASCII was written in the OEM code page of the system that
// zipped it, as every zip tool on DOS and Windows writes and reads names:
// converted to UTF-8, it is then held to all that a marked one is.
static void takeUtf8Name(bool marked) {
    static char folded[SFX_MAX_NAME_LENGTH + 1], converted[SFX_LONG_PATH_CAPACITY];
    int found = foldName(session.entryPath, folded);
    if (found == NAME_INVALID && !marked) {
        // folded holds no more than a record's name.
        if (!platformOemToUtf8(session.entryPath, converted, SFX_MAX_NAME_LENGTH + 1))
            reportRefusal(MSG_PATH_TOO_LONG, session.entryPath);
        copyText(session.entryPath, sizeof converted, converted);
        return takeUtf8Name(true);
    }
    if (found == NAME_INVALID) reportRefusal(MSG_BAD_UTF8_NAME, session.entryPath);
    if (found == 0 && !marked) return;
    session.utf8From = 0;
    refuseUnsafeName(folded, false);
    if (platformUnicodeNames()) return;
    session.utf8From = SFX_ANSI_ONLY;
    if (platformUtf8ToAnsi(session.entryPath, converted, sizeof converted))
        copyText(session.entryPath, sizeof converted, converted);
    else if (marked) reportRefusal(MSG_NAME_NOT_IN_CODE_PAGE, converted);
}

// A record in ZIP64 form has a descriptor with 8-byte sizes, which must
// repeat the header's CRC and sizes: a reader that trusts the descriptor
// would otherwise see another entry than the walk did. A disk set keeps a
// descriptor on the disk of its data's last byte; volumes beside the program
// are read on across their ends.
static void checkZip64Descriptor() {
    uint8_t descriptor[ZIP64_DESCRIPTOR_SIZE + 1];
    readExact(ZIP64_DESCRIPTOR_SIZE, descriptor);
    if (__builtin_memcmp(descriptor + 4, &session.recordSizes, sizeof(RecordSizes)) != 0) reportDamaged();
}

void processEntry() {
    const uint8_t *header = session.localHeader;
    uint16_t flags = fieldWord(header + 2);
    session.passwordRequired = flags & 1;
    session.hasDescriptor = (flags >> 3) & 1;

    uint16_t nameLength = fieldWord(header + 22);
    readExact(nameLength, session.entryPath);
    checkListedName(nameLength);
    session.utf8From = SFX_ANSI_ONLY;
    RecordSizes *sizes = &session.recordSizes;
    sizes->crc = fieldLong(header + 10);
    sizes->compressed[0] = fieldLong(header + 14);
    sizes->compressed[1] = 0;
    sizes->uncompressed[0] = fieldLong(header + 18);
    sizes->uncompressed[1] = 0;
    session.zip64Record = 0;
    bool unicodePath = readExtraField(fieldWord(header + 24), nameLength);
    __builtin_memcpy(&session.compressedLeft, sizes->compressed, 8);
    checkListedSizes();
    takeUtf8Name(unicodePath || (flags & FLAG_UTF8_NAME));
    refuseUnsafeName(session.entryPath, session.utf8From == SFX_ANSI_ONLY);

    shownPath(session.entryPath, session.utf8From);
    if (endsWithSeparator(session.entryPath, session.utf8From)) {
        createFolders();
    } else {
        // Reading the 12-byte header of a shorter entry would run into the
        // next record and wrap the count of bytes left.
        if (session.passwordRequired && session.compressedLeft < SFX_ENCRYPTION_HEADER_SIZE)
            reportRefusal(MSG_SHORT_ENCRYPTED, session.entryLabel);
        composeOutputPath();
        createFolders();
        if (confirmOverwrite()) {
            if (session.passwordRequired && !readEncryptionHeader()) {
                reportFormatted(messageText(session.password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD),
                           shownPath(session.entryPath, session.utf8From));
            }
            extractEntry();
        }
    }
    // Whatever became of the entry, the walk goes on exactly where its data
    // ends: a stream that ends early, a folder that carries data, or a skipped
    // file leave bytes that are data, never records.
    skipData(session.compressedLeft);
    if (session.hasDescriptor) {
        if (session.zip64Record) checkZip64Descriptor();
        else skipData(DESCRIPTOR_SIZE);
    }
}
