// The entry's output: one local record, already read and held to its
// listing, becomes a folder or a file under the target folder. Composes the
// path, makes the folders, asks before a file is replaced, decodes into a
// temporary where one is replaced, sets the time and checks the CRC and the
// size at the end. Reads the archive only through the byte source and the
// decoder; never reads a record's fields from the file.
#include "engine/entry_output.h"

#include "engine/byte_source.h"
#include "engine/crc32.h"
#include "engine/errors.h"
#include "engine/inflate.h"
#include "engine/output_stage.h"
#include "engine/paths.h"
#include "engine/session.h"
#include "engine/text.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"

#define METHOD_STORED 0
#define METHOD_DEFLATE 8

// What the texts show of a path whose part from utf8From on is UTF-8: the
// part before it (the target folder, in the ANSI code page) and that part
// (the name) each converted as texts are shown, and a long one shortened in
// the middle. Kept in entryLabel, which holds it converted: a converted
// folder is at most three times its 260 bytes, a name shown in UTF-8 is its
// own bytes and one in the ANSI code page no more than them.
const char *shownPath(const char *path, uint32_t utf8From) {
    char *label = session.entryLabel;
    uint32_t i = 0;
    for (; i < utf8From && path[i]; ++i) label[i] = path[i];
    label[i] = 0;
    platformAnsiToShown(label, label, SFX_LONG_PATH_CAPACITY);
    uint32_t at = textLength(label);
    platformUtf8ToShown(path + i, label + at, SFX_LONG_PATH_CAPACITY - at);
    shortenInMiddle(label, SFX_SHOWN_PATH_LIMIT, platformShowsUtf8() ? 0 : SFX_ANSI_ONLY);
    return label;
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
    if (!copyText(path, pathCapacity(), joined)) reportRefusal(MSG_PATH_TOO_LONG, shownPath(path, session.utf8From));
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
            reportRefusal(MSG_PATH_TOO_LONG, shownPath(session.entryPath, session.utf8From));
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
        reportFormatted(messageText(MSG_INVALID_DRIVE), shownPath(path, SFX_ANSI_ONLY));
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
            reportFormatted(messageText(MSG_CANT_CREATE_FOLDER), shownPath(path, utf8From));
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
    session.meterNameDue = 1;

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
    for (const char *p = path + folder; *p; p = nextChar(path, p, session.utf8From)) ++characters;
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
    if (!session.outputFile) reportFormatted(messageText(MSG_CANT_CREATE_OUTPUT), session.entryLabel);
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
    if (session.outputLeft) reportRefusal(MSG_SIZE_DIFFERS, session.entryLabel);
    if (session.tempPath[0]) {
        if (!platformReplaceFile(session.tempPath, session.entryPath, session.utf8From))
            reportFormatted(messageText(MSG_CANT_CREATE_OUTPUT), session.entryLabel);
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
