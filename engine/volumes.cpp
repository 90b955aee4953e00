// Spanned archives: the disk set is read front to back from the drive the
// stub was started from. A disk is recognised by its volume label
// ("PKBACK#" and then, after a space or '.', its number); the user is asked
// until the wanted disk is in, or gives up.
#include "engine/volumes.h"

#include "engine/archive_file.h"
#include "engine/errors.h"
#include "engine/session.h"
#include "engine/text.h"
#include "engine/user_io.h"
#include "image/messages.h"
#include "image/resources.h"
#include "platform/platform.h"

#define NO_DISK 0xFFFFu
#define LABEL_CAPACITY 32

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
static void formVolumePath(char *path, uint32_t capacity, bool exeExtension) {
    uint32_t length = 0;
    while (session.selfPath[length]) ++length;
    uint32_t dot = length;
    for (uint32_t i = length; i > 0; --i) {
        if (session.selfPath[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    const char *extension = exeExtension ? ".EXE" : ".ZIP";
    // capacity holds selfPath's 260 characters, the extension and the terminator.
    uint32_t n = 0;
    for (; n < dot && n < capacity - 5; ++n) path[n] = session.selfPath[n];
    for (int i = 0; i < 4; ++i) path[n++] = extension[i];
    path[n] = 0;
}

void promptForDisk(uint16_t wanted, bool exeExtension) {
    if (session.archiveFile) {
        platformClose(session.archiveFile);
        session.archiveFile = 0;
    }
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

    char volumePath[SFX_PATH_CAPACITY + 4];
    formVolumePath(volumePath, sizeof volumePath, exeExtension);
    session.archiveFile = platformOpenRead(volumePath, SFX_SHARE_DENY_WRITE);
    if (!session.archiveFile) reportHeaderCorrupt();
    archiveForget();
}

// The certificate table's file offset is the first field of entry 4 of the
// program's data directory (152 bytes into its PE header).
#define PE_OFFSET_FIELD 60
#define PE_CERTIFICATE_ENTRY 152

static uint32_t fieldAt(uint32_t offset) {
    uint8_t field[4];
    if (offset > 0x7FFFFFFFu || archiveSeek((int32_t)offset, SFX_SEEK_SET) != (int32_t)offset ||
        archiveRead(field, 4) != 4)
        return 0;
    return fieldLong(field);
}

bool firstDiskEndsAt(uint32_t position) {
    if (!session.volumesAreExe || session.volumeNumber != 1) return false;
    uint32_t end = fieldAt(fieldAt(PE_OFFSET_FIELD) + PE_CERTIFICATE_ENTRY);
    if (end == 0) end = (uint32_t)archiveSeek(0, SFX_SEEK_END);
    if (position > end || archiveSeek((int32_t)position, SFX_SEEK_SET) != (int32_t)position) return false;
    for (; position < end; ++position) {
        uint8_t byte;
        if (archiveRead(&byte, 1) != 1 || byte != 0) return false;
    }
    return true;
}
