// The entry writer: one local record becomes a folder or a file under the
// target folder. Local header body fields used (offsets after the signature):
// flags at 2 (bit 0 encrypted, bit 3 descriptor follows), method at 4, DOS time
// at 6 and date at 8, CRC-32 at 10, compressed size at 14, uncompressed size at
// 18 (only tested for 0 on folders), name length at 22, extra length at 24.
// Of the extra field the Unicode Path field, the ZIP64 field (its sizes take
// the place of saturated size fields) and the two fields of UTC times are
// read.
#include "engine/entry_writer.h"

#include "engine/archive_file.h"
#include "engine/byte_source.h"
#include "engine/crc32.h"
#include "engine/decrypt.h"
#include "engine/directory_check.h"
#include "engine/errors.h"
#include "engine/inflate.h"
#include "engine/name_rules.h"
#include "engine/paths.h"
#include "engine/session.h"
#include "engine/text.h"
#include "engine/user_io.h"
#include "engine/volumes.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"

#define DESCRIPTOR_SIZE 16
#define ZIP64_DESCRIPTOR_SIZE 24   // signature, CRC-32, 8-byte sizes
#define ZIP64_FIELD 0x0001
#define FLAG_UTF8_NAME 0x0800
#define UNICODE_PATH_FIELD 0x7075
#define UNICODE_PATH_HEAD 5   // version 1, then the CRC-32 of the header's name
#define METHOD_STORED 0
#define METHOD_DEFLATE 8

[[noreturn]] static void reportWith(const char *format, const char *argument) {
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, format, argument);
    reportFatal(session.messageBuffer);
}

#define refuse reportRefusal

// What the texts show of a path whose part from utf8From on is UTF-8: that
// part in the ANSI code page, as far as the code page goes, and a long one
// shortened in the middle. Kept in entryLabel; a converted name is never
// longer than its UTF-8 bytes.
static const char *shownPath(const char *path, uint32_t utf8From) {
    char *label = session.entryLabel;
    uint32_t i = 0;
    for (; i < utf8From && path[i]; ++i) label[i] = path[i];
    label[i] = 0;
    if (path[i]) platformUtf8ToAnsi(path + i, label + i, SFX_LONG_PATH_CAPACITY - i);
    shortenInMiddle(label, SFX_SHOWN_PATH_LIMIT);
    return label;
}

// Skips entry bytes that are not extracted. A relative seek takes at most 31
// bits, and both seams answer with the new position's 32 bits; so the skip
// goes in steps that each fit and is judged by the position the file really
// reached. A skip that could only end beyond 4 GiB, or a step that went
// astray, lands at the end of the file instead: the next signature read comes
// up short and the walk never moves backwards.
#define LARGEST_SEEK_STEP 0x7FFFFFFFu

static void skipForward(uint32_t count) {
    if (count == 0) return;
    uint32_t position = (uint32_t)archiveSeek(0, SFX_SEEK_CUR);
    bool fits = position != 0xFFFFFFFFu && count <= 0xFFFFFFFEu - position;
    while (fits && count > 0) {
        uint32_t step = count < LARGEST_SEEK_STEP ? count : LARGEST_SEEK_STEP;
        position += step;
        count -= step;
        fits = (uint32_t)archiveSeek((int32_t)step, SFX_SEEK_CUR) == position;
    }
    if (!fits) archiveSeek(0, SFX_SEEK_END);
}

// On a volume set the data may go on at the start of the next volume, any
// number of times; the bytes are counted across each change, so the walk
// meets the next record exactly where its writer put it and never looks for
// one in the data (where a stored archive would offer a whole set of
// records). The position is set, never moved to, so a volume of up to 4 GiB - 1
// keeps it in range.
void skipData(uint64_t count) {
    while (session.spanned && count > 0) {
        uint32_t position = archivePosition();
        uint32_t end = (uint32_t)archiveSeek(0, SFX_SEEK_END);
        uint32_t left = end > position ? end - position : 0;
        if (count <= left) {
            archiveSeek((int32_t)(position + (uint32_t)count), SFX_SEEK_SET);
            return;
        }
        count -= left;
        promptForDisk((uint16_t)(session.volumeNumber + 1), session.volumesAreExe != 0);
    }
    // Outside a set no skip can pass 4 GiB and end inside the file: such a
    // count goes as one that cannot fit either.
    if (count <= 0xFFFFu) archiveSkip((uint16_t)count);
    else skipForward(count >> 32 ? 0xFFFFFFFFu : (uint32_t)count);
}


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
        refuse(SFX_UNSAFE_NAME_TEXT, shownPath(session.entryPath, session.utf8From));
}

// A name marked UTF-8 is checked before anything else happens to it. Where
// the system can take any name it stays UTF-8 up to the file system;
// elsewhere it must convert exactly into the ANSI code page, or nothing of the
// entry is created. Tools on Unix store UTF-8 names without marking them: an
// unmarked name that is valid UTF-8 beyond ASCII (which names in the DOS and
// Windows code pages almost never are) is read the same way, and any other
// unmarked name, or one the code page cannot hold, keeps its bytes as
// before.
static void takeUtf8Name(bool marked) {
    static char folded[SFX_MAX_NAME_LENGTH + 1];
    int found = foldName(session.entryPath, folded);
    if (found == NAME_INVALID && marked) refuse(SFX_BAD_UTF8_NAME_TEXT, session.entryPath);
    if (found <= 0 && !marked) return;
    session.utf8From = 0;
    refuseUnsafeName(folded, false);
    if (platformUnicodeNames()) return;
    session.utf8From = SFX_ANSI_ONLY;
    static char ansi[SFX_LONG_PATH_CAPACITY];
    if (platformUtf8ToAnsi(session.entryPath, ansi, sizeof ansi)) copyText(session.entryPath, sizeof ansi, ansi);
    else if (marked) refuse(SFX_NAME_NOT_IN_CODE_PAGE_TEXT, ansi);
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
            refuse(SFX_SHORT_ENCRYPTED_TEXT, session.entryLabel);
        composeOutputPath();
        createFolders();
        if (confirmOverwrite()) {
            if (session.passwordRequired && !readEncryptionHeader()) {
                reportWith(messageText(session.password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD),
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

// The longest full path this system takes: past 260 characters only the NT
// family's wide calls reach (platformLongPaths); elsewhere such a path is
// refused before anything of its entry is made.
static uint32_t pathCapacity() {
    // A target folder of the full 260 characters may have been cut from a
    // longer one (the command line, the folder field): nothing goes below it,
    // rather than into a folder the user never named.
    if (textLength(session.targetFolder) >= SFX_PATH_CAPACITY - 1) return 0;
    return platformLongPaths() ? SFX_LONG_PATH_CAPACITY : SFX_PATH_CAPACITY;
}

void composeOutputPath() {
    char *path = session.entryPath;
    static char joined[SFX_PATH_CAPACITY + SFX_LONG_PATH_CAPACITY];   // a folder, a separator, the name
    joined[0] = 0;
    if (session.targetFolder[0]) {
        copyText(joined, sizeof joined, session.targetFolder);
        appendSeparator(joined);
    }
    uint32_t nameStart = textLength(joined);
    appendText(joined, sizeof joined, nameStart && isSeparator(path[0]) ? path + 1 : path);
    if (!copyText(path, pathCapacity(), joined)) refuse(SFX_PATH_TOO_LONG_TEXT, shownPath(path, session.utf8From));
    if (session.utf8From != SFX_ANSI_ONLY) session.utf8From = nameStart;
    for (; *path; ++path) {
        if (*path == '/') *path = '\\';
    }
}

void createFolders() {
    static char path[SFX_LONG_PATH_CAPACITY];
    uint32_t utf8From = session.utf8From;
    if (endsWithSeparator(session.entryPath, utf8From)) {
        // A folder entry: the name goes behind the target folder as it stands.
        path[0] = 0;
        bool fits = copyText(path, sizeof path, session.targetFolder);
        uint32_t folderLength = textLength(path);
        if (fits && folderLength > 0 && !isSeparator(path[folderLength - 1]))
            fits = appendText(path, sizeof path, "\\");
        if (utf8From != SFX_ANSI_ONLY) utf8From = textLength(path);
        if (!fits || !appendText(path, pathCapacity(), session.entryPath))
            refuse(SFX_PATH_TOO_LONG_TEXT, shownPath(session.entryPath, session.utf8From));
    } else {
        copyText(path, sizeof path, session.entryPath);
    }

    // Entries come folder by folder, and each question to the file system
    // costs a trip (a slow one on some systems): what this run has already
    // seen, the drive and the folders of verifiedFolder, is not asked again.
    // The same bytes name other folders when read as UTF-8 than as ANSI.
    bool utf8 = utf8From != SFX_ANSI_ONLY;
    if (utf8 != (session.verifiedUtf8 != 0)) session.verifiedFolder[0] = 0;
    session.verifiedUtf8 = utf8;
    uint32_t known = 0;
    while (path[known] && path[known] == session.verifiedFolder[known]) ++known;

    if (path[0] && path[1] == ':' && known < 2 && !driveIsValid(path)) {
        path[1] = 0;   // the message names the drive letter alone
        reportWith(messageText(MSG_INVALID_DRIVE), path);
    }

    // Server and share of a network path are never created.
    char *start = path;
    if (isSeparator(path[0]) && isSeparator(path[1])) {
        start = path + 2;
        while (*start && !isSeparator(*start)) ++start;
        if (*start) {
            ++start;
            while (*start && !isSeparator(*start)) ++start;
        }
    }
    if (isSeparator(*start)) ++start;

    // The last component of a file path is the file; everything before it is
    // a folder that must exist. A double-byte character is one step.
    char *end = path + namePartAt(path, utf8From);

    char *p = start;
    for (char *q = start; q < end && q < path + known; q = (char *)nextChar(path, q, utf8From))
        if (isSeparator(*q)) p = q + 1;

    for (; p < end; p = (char *)nextChar(path, p, utf8From)) {
        if (!isSeparator(*p)) continue;
        *p = 0;
        bool bareDrive = p - path == 2 && path[1] == ':';
        if (!bareDrive && !pathExists(path, 0, utf8From) && !makeFolder(path, utf8From))
            reportWith(messageText(MSG_CANT_CREATE_FOLDER), shownPath(path, utf8From));
        *p = '\\';
    }
    uint32_t folderLength = (uint32_t)(end - path);
    __builtin_memcpy(session.verifiedFolder, path, folderLength);
    session.verifiedFolder[folderLength] = 0;
}

bool confirmOverwrite() {
    session.replacing = pathExists(session.entryPath, 0, session.utf8From);
    if (session.overwriteAll || !session.replacing) return true;
    if (session.meterVisible) {
        meterSetPosition(meterPosition());
        meterRefresh();
    }
    shownPath(session.entryPath, session.utf8From);
    platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_OVERWRITE_QUESTION),
                   session.entryLabel);
    int answer = userMessageBox(session.messageBuffer, SFX_CAPTION, SFX_MB_YESNOCANCEL);
    if (answer == SFX_IDYES) return true;
    if (answer == SFX_IDNO) return false;
    unwindTo(UNWIND_CANCELLED);
}

// A stored entry is copied through the window, which it does not otherwise
// need, so that it leaves in the same big writes as a deflated one. Each
// refill is taken whole: the first byte through nextByte (which refills and
// decrypts), the rest straight from the input buffer.
static void copyStored() {
    uint8_t *window = session.window;
    uint32_t fill = 0;
    uint16_t byte;
    while (nextByte(&byte)) {
        window[fill++] = (uint8_t)byte;
        uint32_t run = session.inputLeft > 0 ? (uint32_t)session.inputLeft : 0;
        if (run > SFX_WINDOW_SIZE - fill) run = SFX_WINDOW_SIZE - fill;
        __builtin_memcpy(window + fill, session.inputPos, run);
        session.inputPos += run;
        session.inputLeft -= (int32_t)run;
        fill += run;
        if (fill == SFX_WINDOW_SIZE) {
            writeWindow(SFX_WINDOW_SIZE);
            fill = 0;
        }
    }
    writeWindow(fill);
}

void extractEntry() {
    session.crc = 0xFFFFFFFFu;
    session.inputLeft = 0;
    session.outputFill = 0;
    session.outputPos = session.outputBuffer;
    __builtin_memcpy(&session.outputLeft, session.recordSizes.uncompressed, 8);
    createOutput();

    // An entry without data is an empty file whatever its method says.
    if (session.compressedLeft != 0) {
        uint16_t method = fieldWord(session.localHeader + 4);
        if (method == METHOD_STORED) {
            showUnzipping();
            copyStored();
        } else if (method == METHOD_DEFLATE) {
            showUnzipping();
            inflateStream();   // damaged data shows up as a CRC mismatch below
        } else {
            reportFatal(messageText(MSG_UNSUPPORTED_METHOD));
        }
    }
    finishEntry();
}

// A file that replaces an existing one is written under a name of its own
// beside it, made new by the create itself (so never a file or a link that
// another process put there first), and takes the old one's place only once
// its CRC checks out: a failed entry never costs the user the original.
//
// The name has no more characters than the file's own, so that wherever the
// file's path fits, the temporary's fits too: "~pvx0.tmp" beside names of
// nine characters or more, else tildes and one digit or letter ("~~7", or
// "7" beside a one-character name). A name taken already, in any case of its
// letters, is passed over for the next.
#define TEMPORARY_ATTEMPTS 36

static FileHandle createTemporary() {
    char *temp = session.tempPath;
    const char *path = session.entryPath;
    uint32_t folder = namePartAt(path, session.utf8From), characters = 0;
    for (const char *p = path + folder; *p; p = nextChar(path, p, session.utf8From))
        if ((*p & 0xC0) != 0x80 || (uint32_t)(p - path) < session.utf8From) ++characters;
    __builtin_memcpy(temp, path, folder);
    char *name = temp + folder;
    for (uint32_t attempt = 0; characters > 0 && attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        char mark = "0123456789abcdefghijklmnopqrstuvwxyz"[attempt];
        if (characters >= 9) {
            copyText(name, 10, "~pvx0.tmp");
            name[4] = mark;
        } else {
            for (uint32_t i = 0; i + 1 < characters; ++i) name[i] = '~';
            name[characters - 1] = mark;
            name[characters] = 0;
        }
        FileHandle file = platformCreateNewFile(temp, session.utf8From);
        if (file) return file;
        if (!pathExists(temp, 0, session.utf8From)) break;
    }
    temp[0] = 0;
    return 0;
}

void createOutput() {
    shownPath(session.entryPath, session.utf8From);
    session.outputFile = session.replacing ? createTemporary() : platformCreateFile(session.entryPath, session.utf8From);
    if (!session.outputFile) reportWith(messageText(MSG_CANT_CREATE_OUTPUT), session.entryLabel);
}

void discardTemporary() {
    // On the 95 family the old file is deleted before the rename: if that
    // rename failed, the temporary holds the only copy and stays.
    if (session.tempPath[0] && pathExists(session.entryPath, 0, session.utf8From))
        platformDeleteFile(session.tempPath, session.utf8From);
    session.tempPath[0] = 0;
}

void finishEntry() {
    session.filesDone += 1;
    setFileTime();
    platformClose(session.outputFile);
    session.outputFile = 0;
    session.crc = ~session.crc;

    uint32_t stored = fieldLong(session.localHeader + 10);
    if (session.crc != stored) {
        platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_BAD_CRC), session.entryLabel,
                       (unsigned long)session.crc, (unsigned long)stored);
        reportFatal(session.messageBuffer);
    }
    if (session.outputLeft) refuse(SFX_SIZE_DIFFERS_TEXT, session.entryLabel);
    if (session.tempPath[0]) {
        if (!platformReplaceFile(session.tempPath, session.entryPath, session.utf8From))
            reportWith(messageText(MSG_CANT_CREATE_OUTPUT), session.entryLabel);
        session.tempPath[0] = 0;
    }
}

void setFileTime() {
    if (session.utcTimes[0]) {
        platformSetUtcFileTime(session.outputFile, session.utcTimes);
        return;
    }
    // Out-of-range fields are pulled into range so the conversion gets a
    // time it can take; years need no clamp (7 bits reach 2107).
    uint16_t time = fieldWord(session.localHeader + 6);
    uint16_t date = fieldWord(session.localHeader + 8);
    uint16_t halfSeconds = time & 31, minutes = (time >> 5) & 63, hours = time >> 11;
    uint16_t day = date & 31, month = (date >> 5) & 15, years = date >> 9;
    if (halfSeconds > 29) halfSeconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    platformSetFileTime(session.outputFile, (uint16_t)((years << 9) | (month << 5) | day),
                        (uint16_t)((hours << 11) | (minutes << 5) | halfSeconds));
}
