// Finding the volumes of a spanned archive: the disk set is read front to back
// from the drive the stub was started from. A disk is recognised by its volume label
// ("PKBACK#" and then, after a space or '.', its number); the user is asked
// until the wanted disk is in, or gives up.
#include "engine/volumes.h"

#include "engine/errors.h"
#include "engine/session.h"
#include "engine/text.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/platform.h"

#define NO_DISK 0xFFFFu
#define LABEL_CAPACITY 32
#define VOLUME_EXTENSION_CAPACITY 8

uint16_t diskNumberFromLabel(const char *label) {
    const char prefix[] = "PKBACK#";
    for (int i = 0; i < 7; ++i) {
        if (label[i] != prefix[i]) return NO_DISK;
    }
    const char *p = label;
    while (*p && *p != ' ' && *p != '.') ++p;
    if (!*p) return NO_DISK;
    while (*p && (*p < '0' || *p > '9')) ++p;
    uint32_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) number = (number * 10 + (uint32_t)(*p - '0')) & 0xFFFFu;
    return (uint16_t)number;
}

uint16_t readDiskNumber(const char *driveText) {
    char root[4] = {driveText[0], ':', '\\', 0};
    char label[LABEL_CAPACITY];
    __builtin_memset(label, 0, sizeof label);
    if (!platformVolumeLabel(root, label, LABEL_CAPACITY)) return NO_DISK;
    label[LABEL_CAPACITY - 1] = 0;
    return diskNumberFromLabel(label);
}

// The volume file sits beside the stub under the same base name; everything
// from the last '.' on becomes the wanted extension. A path without any '.'
// gets the extension appended.
static void formVolumePath(char *path, const char *extension) {
    uint32_t length = 0;
    while (session.selfPath[length]) ++length;
    uint32_t dot = length;
    for (uint32_t i = length; i > 0; --i) {
        if (session.selfPath[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    // path holds selfPath's 260 characters and the longest extension (".z65535").
    __builtin_memcpy(path, session.selfPath, dot);
    copyText(path + dot, VOLUME_EXTENSION_CAPACITY, extension);
}

// Volumes beside the program are opened from its own folder without a
// question: part 1 is the program itself, then NAME.z02, NAME.z03, ... and
// last NAME.zip, as a split archive numbers its parts. Each volume between the
// program and the last must hold exactly the set's volume size, the last at
// most that: a volume missing, cut short, grown, or of another size (from
// another set) is asked for by its path until it is there, and Cancel gives
// up as giving up on a disk does. The bytes themselves are held to the
// directory in the last volume, record by record.
FileHandle openBesideVolume(uint16_t wanted) {
    uint16_t count = sfxConfig.volumeCount;
    if (wanted > count) readError(10);
    char extension[VOLUME_EXTENSION_CAPACITY];
    platformFormat(extension, sizeof extension, wanted == count ? ".zip" : ".z%02u", (unsigned)wanted);
    char path[SFX_PATH_CAPACITY + VOLUME_EXTENSION_CAPACITY];
    if (wanted == 1) copyText(path, sizeof path, session.selfPath);
    else formVolumePath(path, extension);
    for (;;) {
        FileHandle file = platformOpenRead(path, SFX_SHARE_DENY_WRITE);
        if (file) {
            uint32_t size = (uint32_t)platformSeek(file, 0, SFX_SEEK_END), expected = sfxConfig.volumeSize;
            if (wanted == 1 || size == expected || (wanted == count && size - 1 < expected)) {
                platformSeek(file, 0, SFX_SEEK_SET);
                return file;
            }
            platformClose(file);
        }
        char shown[SFX_SHOWN_ANSI_CAPACITY];
        platformAnsiToShown(path, shown, sizeof shown);
        platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_VOLUME_MISSING), shown);
        if (userMessageBox(session.messageBuffer, SFX_CAPTION, SFX_MB_RETRYCANCEL | SFX_MB_ICONERROR) !=
            SFX_IDRETRY)
            abortRun();
    }
}

// Asks until the wanted disk is in the drive (Ignore takes whatever is in),
// then opens its volume file.
FileHandle openDiskVolume(uint16_t wanted, bool exeExtension) {
    char drive[3] = {session.selfPath[0], ':', 0};

    for (;;) {
        uint16_t found = readDiskNumber(drive);
        while (found == NO_DISK) {
            platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_WRONG_DISK),
                           (int)wanted);
            int answer = userMessageBox(session.messageBuffer, SFX_CAPTION,
                                        SFX_MB_ABORTRETRYIGNORE | SFX_MB_ICONQUESTION);
            if (answer == SFX_IDIGNORE) {
                found = wanted;
            } else if (answer == SFX_IDRETRY) {
                found = readDiskNumber(drive);
            } else {
                abortRun();
            }
        }
        session.volumeNumber = found;
        if (found == wanted) break;

        if (wanted == 0) {
            platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_INSERT_LAST_DISK),
                           drive);
        } else {
            platformFormat(session.messageBuffer, SFX_MESSAGE_BUFFER_SIZE, messageText(MSG_INSERT_DISK),
                           (int)wanted, drive);
        }
        if (userMessageBox(session.messageBuffer, SFX_CAPTION, SFX_MB_OKCANCEL) != SFX_IDOK) abortRun();
    }

    char volumePath[SFX_PATH_CAPACITY + VOLUME_EXTENSION_CAPACITY];
    formVolumePath(volumePath, exeExtension ? ".EXE" : ".ZIP");
    FileHandle file = platformOpenRead(volumePath, SFX_SHARE_DENY_WRITE);
    if (!file) reportHeaderCorrupt();
    return file;
}
