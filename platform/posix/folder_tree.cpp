// Installer mode's folder on Linux, so that the create-and-delete logic runs
// under the sanitizers and the native tests.
//
// The walk works on directory descriptors, never on composed path strings:
// a name is only ever a name inside the folder just opened, so one that holds
// a '\' or "..", which the path conversion of this seam would read as
// separators, cannot point the walk anywhere else. Links are removed as links.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

namespace {

std::string unixFolder(const char *path) {
    std::string p(path);
    for (char &c : p)
        if (c == '\\') c = '/';
    return p;
}

const int kDepthLimit = 64;   // as on Windows: deeper trees are left, not risked

// Empties the folder open as fd (which this takes over); false when
// anything was left.
bool emptyFolder(int fd, int depth) {
    DIR *listing = fdopendir(fd);
    if (!listing) {
        close(fd);
        return false;
    }
    bool clean = true;
    while (struct dirent *entry = readdir(listing)) {
        const char *name = entry->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        struct stat info;
        if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            clean = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (child < 0 || depth >= kDepthLimit || !emptyFolder(child, depth + 1)) {
                if (child >= 0 && depth >= kDepthLimit) close(child);
                clean = false;
                continue;
            }
            if (unlinkat(fd, name, AT_REMOVEDIR) != 0) clean = false;
        } else if (unlinkat(fd, name, 0) != 0) {   // files and links alike: the link goes, not its target
            clean = false;
        }
    }
    closedir(listing);
    return clean;
}

}  // namespace

bool platformMakeUniqueFolder(const char *base, char *folder) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t number = 0;
        if (getrandom(&number, sizeof number, 0) != sizeof number) return false;
        int length = snprintf(folder, 261, "%s\\palvix-%08x", base, number);
        if (length < 0 || length >= 261 - 14) return false;
        if (mkdir(unixFolder(folder).c_str(), 0700) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool platformDeleteTree(const char *folder) {
    std::string path = unixFolder(folder);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;
    bool clean = emptyFolder(fd, 0);
    return rmdir(path.c_str()) == 0 && clean;
}

// Natively nothing is started: sfxunzip shows what the stub would run.
int platformStartProgram(const char *, const char *, const char *, const char *, bool, uint32_t *) {
    return SFX_RUN_NOT_STARTED;
}
