// Knowing this build's own output in the folder it packs, by the folder's
// identity and the names a build writes. It only recognises: nothing here
// writes or removes a file.
#include "tools/sfxbuild/input/own_output.h"

#include "tools/sfxbuild/common/file_io.h"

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

// NAME.z02, NAME.z03, ... and NAME.zip beside NAME.exe: the volumes this
// build writes when the payload goes beside the program (asked for, or
// because it outgrows one file), and those of an earlier build.
bool isVolumeNameOf(const std::string &name, const std::string &outputName) {
    size_t dot = outputName.rfind('.');
    if (dot == std::string::npos || comparable(outputName.substr(dot)) != comparable(".exe")) return false;
    std::string base = outputName.substr(0, dot + 1);
    if (name.compare(0, base.size(), base) != 0) return false;
    std::string rest = name.substr(base.size());
    size_t tmp = rest.find(".tmp");
    if (tmp != std::string::npos && rest.find_first_not_of("0123456789", tmp + 4) == std::string::npos)
        rest.erase(tmp);
    if (comparable(rest) == comparable("zip")) return true;
    return rest.size() >= 3 && (rest[0] == 'z' || rest[0] == 'Z') &&
           rest.find_first_not_of("0123456789", 1) == std::string::npos;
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
    return (!own.diskSet && n == own.name) || isTemporaryNameOf(n, own.name) ||
           (!own.diskSet && isVolumeNameOf(n, own.name));
}
