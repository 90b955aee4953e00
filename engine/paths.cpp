// The small path operations the engine and the dialog share. Paths are
// Windows paths in the ANSI code page; '\' and '/' both separate. Never
// decides whether a path may be written: the name rules do.
#include "engine/paths.h"

#include "engine/session.h"
#include "engine/text.h"
#include "platform/platform.h"

char *fileNamePart(char *path) {
    // A separator in the first position is never taken: "\x" names x in the
    // root, and its file name part is the whole text.
    uint32_t length = textLength(path);
    for (uint32_t i = length; i > 1; --i) {
        if (isSeparator(path[i - 1])) return path + i;
    }
    return path;
}

const char *fileNamePart(const char *path) { return fileNamePart(const_cast<char *>(path)); }

void appendSeparator(char *path) {
    uint32_t length = textLength(path);
    if (length == 0 || !isSeparator(path[length - 1])) {
        path[length] = '\\';
        path[length + 1] = 0;
    }
}

bool pathExists(const char *path, uint32_t *directoryFlag, uint32_t utf8From) {
    uint32_t attributes = 0;
    if (!platformFindPath(path, &attributes, 0, utf8From)) return false;
    if (directoryFlag && (attributes & SFX_ATTRIBUTE_DIRECTORY)) *directoryFlag = SFX_ATTRIBUTE_DIRECTORY;
    return true;
}

bool makeFolder(const char *path, uint32_t utf8From) { return platformMakeFolder(path, utf8From); }

void cutToFolder(char *path) {
    char *lastSeparator = 0;
    for (char *p = path; *p; ++p)
        if (*p == '\\') lastSeparator = p;
    if (!lastSeparator) return;
    bool bareDrive = lastSeparator == path + 2 && path[1] == ':';
    lastSeparator[bareDrive ? 1 : 0] = 0;
}

bool driveIsValid(const char *path) {
    // Both "no root directory" and the undetermined type 0 mean the drive
    // cannot be written to.
    char root[4] = {path[0], ':', '\\', 0};
    return platformDriveType(root) > SFX_DRIVE_NO_ROOT_DIR;
}

const char *nextChar(const char *path, const char *p, uint32_t utf8From) {
    if ((uint32_t)(p - path) < utf8From) return p + (p[1] && platformIsLeadByte((uint8_t)*p) ? 2 : 1);
    do ++p;
    while ((*p & 0xC0) == 0x80);
    return p;
}

uint32_t namePartAt(const char *path, uint32_t utf8From) {
    uint32_t at = 0;
    for (const char *p = path; *p; p = nextChar(path, p, utf8From))
        if (p > path && isSeparator(*p)) at = (uint32_t)(p + 1 - path);
    return at;
}

bool endsWithSeparator(const char *path, uint32_t utf8From) {
    const char *last = 0;
    for (const char *p = path; *p; p = nextChar(path, p, utf8From)) last = p;
    return last && isSeparator(*last);
}

void shortenInMiddle(char *shown, uint32_t limit, uint32_t utf8From) {
    uint32_t length = textLength(shown);
    uint32_t name = namePartAt(shown, utf8From);
    if (length <= limit || name == 0) return;
    uint32_t nameLength = length - name;
    uint32_t headRoom = limit > nameLength + 4 ? limit - nameLength - 4 : 0;
    const char *head = shown;
    for (;;) {
        const char *next = nextChar(shown, head, utf8From);
        if ((uint32_t)(next - shown) > headRoom) break;
        head = next;
    }
    char *out = shown + (head - shown);
    out[0] = out[1] = out[2] = '.';
    out[3] = '\\';
    // out + 4 never passes shown + name: the copy runs towards the start.
    for (uint32_t i = 0; i <= nameLength; ++i) out[4 + i] = shown[name + i];
}
