#include "tools/sfxbuild/own_output.h"

#include "tools/sfxbuild/file_io.h"

namespace {

// Windows finds a file under any case of its name; so must the comparison.
std::string comparable(std::string name) {
#ifdef _WIN32
    for (char &c : name)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
#endif
    return name;
}

bool isDiskFolderName(const std::string &name) {
    return name.size() > 4 && comparable(name.substr(0, 4)) == "disk" &&
           name.find_first_not_of("0123456789", 4) == std::string::npos;
}

}  // namespace

OwnOutput ownOutputOf(const std::string &output, bool diskSet) {
    OwnOutput own;
#ifdef _WIN32
    size_t slash = output.find_last_of("/\\");
#else
    size_t slash = output.find_last_of('/');
#endif
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
#ifdef _WIN32
    if (slash == 2 && output[1] == ':') folder = output.substr(0, 3);   // the root of a drive, not its current folder
#endif
    // The walk's paths are in its own encoding (UTF-8 on Windows too).
    own.known = folderId(walkRootPath(folder), own.folder);
    own.name = comparable(walkRootPath(slash == std::string::npos ? output : output.substr(slash + 1)));
    own.diskSet = diskSet;
    return own;
}

bool isOwnOutput(const OwnOutput &own, const FolderId &folder, const std::string &name, ItemKind kind) {
    if (!own.known || !(folder == own.folder)) return false;
    if (kind == ItemKind::Folder) return own.diskSet && isDiskFolderName(name);
    std::string n = comparable(name);
    return (!own.diskSet && n == own.name) || isTemporaryNameOf(n, own.name);
}
