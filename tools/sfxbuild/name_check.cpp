// Names the stub would refuse are refused here, before anything is written,
// with the stub's own rules (engine/name_rules.cpp) and all of them at once,
// so that every such file can be renamed in one go. The builder does not know
// the folder the user will pick: names are judged as under a target folder,
// the stub's usual case.
#include <string.h>

#include <unordered_map>
#include <vector>

#include "engine/name_rules.h"
#include "platform/utf8.h"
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

// Windows compares names without case with one fixed table of simple
// upper-case letters, whatever the code page. This holds the alphabets that
// table folds (Latin, Greek, Cyrillic, Armenian, fullwidth Latin, Roman
// numerals and circled letters); a letter outside them is compared as it is,
// which at worst lets through a pair that Windows would take for one.
uint32_t windowsUpper(uint32_t c) {
    auto pair = [](uint32_t c, uint32_t first, uint32_t last, bool evenUpper) {
        return c >= first && c <= last && ((c & 1) != 0) == evenUpper ? c - 1 : c;
    };
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A))
        return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0x561 && c <= 0x586) return c - 0x30;
    if (c >= 0x2170 && c <= 0x217F) return c - 0x10;
    if (c >= 0x24D0 && c <= 0x24E9) return c - 0x1A;
    c = pair(c, 0x100, 0x137, true);
    c = pair(c, 0x139, 0x148, false);
    c = pair(c, 0x14A, 0x177, true);
    c = pair(c, 0x179, 0x17E, false);
    c = pair(c, 0x460, 0x481, true);
    c = pair(c, 0x48A, 0x4BF, true);
    c = pair(c, 0x4C1, 0x4CE, false);
    c = pair(c, 0x4D0, 0x52F, true);
    c = pair(c, 0x1E00, 0x1E95, true);
    c = pair(c, 0x1EA0, 0x1EFF, true);
    return c;
}

// The path an entry lands on, as Windows compares paths: both separators
// alike, leading and doubled ones gone, case folded, and trailing dots and
// spaces dropped from each component (Windows drops them when it makes the
// file, and "." comes to nothing). A name that is not UTF-8 is folded in
// ASCII only.
std::string landingPath(const std::string &name) {
    std::string key;
    const char *p = name.c_str();
    bool utf8 = true;
    for (const char *q = p; *q;)
        if (nextCodePoint(&q) == SFX_BAD_UTF8) {
            utf8 = false;
            break;
        }
    auto endComponent = [&] {
        while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
    };
    while (*p) {
        uint32_t c = utf8 ? nextCodePoint(&p) : (uint8_t)*p++;
        if (c == '/' || c == '\\') {
            // A component that comes to nothing ("a//b", "./b") adds none.
            endComponent();
            if (!key.empty() && key.back() != '/') key += '/';
            continue;
        }
        c = utf8 ? windowsUpper(c) : c < 0x80 ? windowsUpper(c) : c;
        // Code points as fixed-width text: unique and cheap to compare.
        if (c < 0x80) key += (char)c;
        else key += "\x01" + std::to_string(c) + ";";
    }
    endComponent();
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

bool entryIsFolder(const ZipEntry &e) {
    return !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
}

void checkLandingPaths(const ZipArchive &archive) {
    // What lands on each path: the entry itself, and as a folder every path
    // above it. Two folders on one path are one folder; anything else on one
    // path is a file that the next one overwrites or cannot be made.
    struct Landing {
        size_t entry;
        bool folder;
    };
    std::unordered_map<std::string, Landing> landed;
    std::vector<std::string> clashes;
    std::unordered_map<std::string, bool> reported;   // one line for each path
    auto land = [&](const std::string &key, size_t entry, bool folder) {
        auto found = landed.emplace(key, Landing{entry, folder});
        if (found.second) return;
        Landing &was = found.first->second;
        if (was.folder && folder) return;
        const std::string &a = archive.entries[was.entry].name, &b = archive.entries[entry].name;
        if (was.entry == entry || !reported.emplace(key, true).second) return;
        if (a == b) clashes.push_back("\"" + shown(a) + "\" is listed more than once");
        else clashes.push_back("\"" + shown(a) + "\" and \"" + shown(b) + "\"");
    };
    for (size_t i = 0; i < archive.entries.size(); i++) {
        const ZipEntry &e = archive.entries[i];
        std::string key = landingPath(e.name);
        if (key.empty()) continue;   // "/" alone: the target folder itself
        land(key, i, entryIsFolder(e));
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            land(key.substr(0, slash), i, true);
    }
    if (!clashes.empty()) {
        std::string list;
        for (const std::string &c : clashes) list += "\n  " + c;
        throw BuildError(std::to_string(clashes.size()) +
                         (clashes.size() == 1 ? " pair of entries" : " pairs of entries") +
                         " would land on one path on Windows, which ignores case; the stub would overwrite "
                         "one with the other or stop halfway. Rename or remove one of each:" + list);
    }
}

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
    checkLandingPaths(archive);
}

std::string longPathWarning(const ZipArchive &archive, const std::string &folder) {
    // Without a folder of the builder's, the stub suggests TEMP; on the 95
    // family that is usually C:\WINDOWS\TEMP. "." is wherever the user is.
    std::string base = folder.empty() || folder == "." ? "C:\\WINDOWS\\TEMP" : folder;
    size_t count = 0;
    std::string first;
    for (const ZipEntry &e : archive.entries) {
        size_t characters = 0;
        for (unsigned char c : e.name) characters += (c & 0xC0) != 0x80;
        if (base.size() + 1 + characters > 260 && count++ == 0) first = e.name;
    }
    if (!count) return "";
    return std::to_string(count) + (count == 1 ? " name passes" : " names pass") + " 260 characters under " + base +
           " (the first: " + shown(first) + "); Windows 95, 98 and Me cannot unzip " + (count == 1 ? "it" : "them") +
           ", the NT family can";
}
