// The default Unzip-to folder, for the folder field and for --temp. It only
// finds a folder: it never deletes anything, and the one folder it may make is
// TEMP in the Windows folder.
#include "ui/default_folder.h"

#include <windows.h>

#include "engine/paths.h"
#include "engine/session.h"
#include "image/messages.h"
#include "image/resources.h"

bool hasUnsupportedChars(const char *path) {
    // A double-byte character whose trail byte is a separator byte would be
    // split at that byte by the path code, which walks bytes.
    for (const char *p = path; *p;) {
        const char *next = CharNextA(p);
        if (next - p > 1 && (p[0] == '\\' || p[0] == '/' || p[1] == '\\' || p[1] == '/'))
            return true;
        if (next == p) break;
        p = next;
    }
    return false;
}

static void trimTrailingSeparator(char *path) {
    int length = lstrlenA(path);
    if (length > 2 && path[length - 1] == '\\' && path[length - 2] != '\\' &&
        path[length - 2] != ':')
        path[length - 1] = 0;
}

// path: UI_FOLDER_WORK_SIZE bytes.
static bool ensureTempFolder(char *path) {
    appendSeparator(path);
    const char *name = messageText(MSG_TEMP);
    int length = lstrlenA(path);
    if (length + lstrlenA(name) >= UI_FOLDER_WORK_SIZE) return false;
    lstrcpynA(path + length, name, UI_FOLDER_WORK_SIZE - length);
    uint32_t directory = 0;
    if (!pathExists(path, &directory)) return makeFolder(path);
    return directory != 0;
}

// A value that does not fit in a path is refused rather than cut: a cut path
// names some other folder.
static bool folderFromEnvironment(const char *name, char *buffer) {
    DWORD length = GetEnvironmentVariableA(name, buffer, SFX_PATH_CAPACITY);
    if (length == 0 || length >= SFX_PATH_CAPACITY) return false;
    return buffer[0] && !hasUnsupportedChars(buffer);
}

static bool windowsTempFolder(char *buffer) {
    UINT length = GetWindowsDirectoryA(buffer, 250);
    if (length == 0 || length >= 250) return false;
    return ensureTempFolder(buffer) && !hasUnsupportedChars(buffer);
}

bool defaultTargetFolder(char *folder) {
    char buffer[UI_FOLDER_WORK_SIZE];
    __builtin_memset(buffer, 0, sizeof buffer);
    if (!folderFromEnvironment("TMP", buffer) && !folderFromEnvironment("TEMP", buffer)) {
        __builtin_memset(buffer, 0, sizeof buffer);
        if (!windowsTempFolder(buffer)) return false;
    }
    trimTrailingSeparator(buffer);
    lstrcpynA(folder, buffer, SFX_PATH_CAPACITY);
    return true;
}
