// Names the stub would refuse are refused here, before anything is written,
// with the stub's own rules (engine/name_rules.cpp) and all of them at once,
// so that every such file can be renamed in one go. The builder does not know
// the folder the user will pick: names are judged as under a target folder,
// the stub's usual case.
#include <string.h>

#include <vector>

#include "engine/name_rules.h"
#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/zip_archive.h"

namespace {

// A stored name as the stub reads it: a name that is valid UTF-8 beyond ASCII
// (or marked UTF-8) also folded, as the stub folds it.
bool stubRefuses(const ZipEntry &e) {
    const char *name = e.name.c_str();
    if (e.name.size() != strlen(name)) return true;   // a 0 byte would cut it short
    if (nameIsUnsafe(name, true, 0)) return true;
    std::vector<char> folded(e.name.size() + 1);
    int found = foldName(name, folded.data());
    if (found == NAME_INVALID) return (e.flags & ZIP_FLAG_UTF8_NAME) != 0;
    return found > 0 && nameIsUnsafe(folded.data(), true, 0);
}

std::string shown(const std::string &name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c != 0x7F) {
            out += (char)c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

void checkEntryNames(const ZipArchive &archive) {
    std::string list;
    size_t count = 0;
    for (const ZipEntry &e : archive.entries) {
        if (!stubRefuses(e)) continue;
        list += "\n  " + shown(e.name);
        ++count;
    }
    if (count)
        throw BuildError(std::to_string(count) + (count == 1 ? " name" : " names") +
                         " would leave the target folder, name a device or a stream, or are not valid UTF-8 "
                         "though marked so; the stub would refuse them. Rename:" + list);
}
