// Names the stub would refuse are refused here, before anything is written,
// with the stub's own rules (engine/name_rules.cpp) and all of them at once,
// so that every such file can be renamed in one go; nothing is renamed here.
//
// The builder does not know the folder the user will pick: names are judged
// as under a target folder, the stub's usual case. Nor does it know the OEM
// code page of the user's machine, in which the stub reads an unmarked name
// that is not UTF-8: such a name is judged as code page 437 reads it (the
// United States', which zip tools take when nothing else is said) as well as
// byte by byte, as it has always been, and refused if either is unsafe.
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/name_rules.h"
#include "platform/utf8.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/code_page.h"
#include "tools/sfxbuild/input/name_check.h"

// The stub reads the local header's extra field as it comes (readExtraField):
// fields of 4-byte heads, the last one cut short by the end of the extra field
// taken with what it has; only a Unicode Path field of version 1 whose CRC-32
// is that of the header's name (written for this name, not left behind by a
// renaming tool) names the entry, the first such field. Its name is kept whole:
// a 0 byte in it, where the stub would cut it short, has it refused.
WrittenName writtenName(const ZipEntry &e) {
    const uint16_t kUnicodePathTag = 0x7075;
    const size_t kUnicodePathHead = 5;   // version 1, then the CRC-32 of the header's name
    const Bytes &extra = e.localExtra;
    uint32_t nameCrc = (uint32_t)crc32(0, (const Bytef *)e.name.data(), (uInt)e.name.size());
    for (size_t p = 0; p + 4 <= extra.size();) {
        uint16_t tag = get16(extra, p);
        size_t size = std::min<size_t>(get16(extra, p + 2), extra.size() - p - 4);
        size_t field = p + 4;
        p = field + size;
        if (tag == kUnicodePathTag && size >= kUnicodePathHead && extra[field] == 1 && get32(extra, field + 1) == nameCrc)
            return {std::string(extra.begin() + field + kUnicodePathHead, extra.begin() + p), true};
    }
    return {e.name, (e.flags & ZIP_FLAG_UTF8_NAME) != 0};
}

const unsigned kJudgedCodePage = 437;   // the OEM code page of a US system

std::string landedName(const WrittenName &written) {
    if (written.marked || isValidUtf8(written.name)) return written.name;
    std::string read;
    if (!codePageToUtf8(written.name, kJudgedCodePage, read))
        throw BuildError("this system cannot read code page " + std::to_string(kJudgedCodePage) +
                         ", in which names that are not UTF-8 are judged");
    return read;
}

std::string shownName(const std::string &name) {
    std::string out;
    const char *end = name.data() + name.size();
    for (const char *p = name.data(); p < end;) {
        const char *next = p;
        uint32_t c = nextCodePoint(&next);
        if (c != SFX_BAD_UTF8 && c >= 0x20 && c != 0x7F && next <= end) {
            out.append(p, next);
            p = next;
            continue;
        }
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[(uint8_t)*p >> 4];
        out += kHex[*p & 15];
        ++p;
    }
    return out;
}

namespace {

// A UTF-8 name as the stub judges it: as it is and as folded (foldName).
bool utf8NameIsUnsafe(const std::string &name) {
    std::vector<char> folded(name.size() + 1);
    if (foldName(name.c_str(), folded.data()) == NAME_INVALID) return true;
    return nameIsUnsafe(name.c_str(), true, 0) || nameIsUnsafe(folded.data(), true, 0);
}

// A name judged byte by byte, as it always was (the superscripts B9, B2 and
// B3 of the Western code page counting as digits), then as the UTF-8 it lands
// as; a marked name that is not UTF-8 the stub refuses outright.
bool stubRefuses(const WrittenName &written) {
    const std::string &n = written.name;
    if (n.size() != strlen(n.c_str())) return true;   // a 0 byte would cut it short
    if (nameIsUnsafe(n.c_str(), true, 0)) return true;
    if (written.marked && !isValidUtf8(n)) return true;
    return utf8NameIsUnsafe(landedName(written));
}

// An entry as the messages name it: the name it lands under, and where that
// came from a Unicode Path field or a code page (--names-codepage), the name
// its header stores too. A name the stub reads in the user's OEM code page
// is named by its bytes, with the name code page 437 gives it.
std::string label(const ZipEntry &e, bool quoted) {
    WrittenName written = writtenName(e);
    std::string landed = landedName(written);
    std::string text = quoted ? "\"" + shownName(written.name) + "\"" : shownName(written.name);
    if (landed != written.name)
        return text + " (\"" + shownName(landed) + "\" in code page " + std::to_string(kJudgedCodePage) + ")";
    const std::string &stored = e.storedName.empty() ? e.name : e.storedName;
    if (stored != landed) text += " (stored as \"" + shownName(stored) + "\")";
    return text;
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
// alike, leading and doubled ones gone, case folded, and "." components gone
// (Windows takes "a/./b" as "a/b" at any depth). Components that end in a dot
// or a space never get here: they are refused first. A name that is not UTF-8
// is folded in ASCII only.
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
        if (key == "." || (key.size() >= 2 && key.compare(key.size() - 2, 2, "/.") == 0)) key.pop_back();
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

// A component of a landing path (upper case already) in the form Windows
// gives the short name of a long one: up to 8 characters with a '~' and
// digits at the end of them, then perhaps a dot and up to 3 more. base is
// what stands before the '~', the first letters of the long name.
bool hasShortNameForm(const std::string &component, std::string &base) {
    size_t dot = component.find('.');
    std::string stem = component.substr(0, dot), extension = dot == std::string::npos ? "" : component.substr(dot + 1);
    size_t tilde = stem.rfind('~');
    if (stem.size() > 8 || extension.size() > 3 || tilde == std::string::npos || tilde == 0 || tilde + 1 == stem.size())
        return false;
    if (dot != std::string::npos && extension.empty()) return false;
    for (size_t i = tilde + 1; i < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9') return false;
    for (char c : stem.substr(0, tilde) + extension)
        if (c <= ' ' || c >= 0x7F || c == '.') return false;
    base = stem.substr(0, tilde);
    return true;
}

// Whether Windows gives a name a short name of its own: one that is no 8.3
// name already (a base of up to 8 characters, an extension of up to 3, one
// dot at most, no space, nothing beyond ASCII).
bool getsShortName(const std::string &component) {
    size_t dot = component.find('.');
    if (dot == std::string::npos) dot = component.size();
    if (dot > 8 || component.size() - dot > 4 || component.find('.', dot + 1) != std::string::npos) return true;
    for (char c : component)
        if (c <= ' ' || c >= 0x7F || strchr("+,;=[]", c)) return true;
    return false;
}

// The letters Windows builds a short name from: the name without its dots
// and spaces.
std::string shortNameLetters(const std::string &component) {
    std::string letters;
    for (char c : component)
        if (c != '.' && c != ' ') letters += c;
    return letters;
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
        const ZipEntry &a = archive.entries[was.entry], &b = archive.entries[entry];
        if (was.entry == entry || !reported.emplace(key, true).second) return;
        std::string first = label(a, true), second = label(b, true);
        clashes.push_back(first == second ? first + " is listed more than once" : first + " and " + second);
    };
    for (size_t i = 0; i < archive.entries.size(); i++) {
        std::string name = landedName(writtenName(archive.entries[i]));
        std::string key = landingPath(name);
        if (key.empty()) continue;   // "/" alone: the target folder itself
        land(key, i, name.back() == '/' || name.back() == '\\');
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

    // On a volume that keeps short (8.3) names, "PROGRA~1" opens "Program
    // Files" when that was made first. Which long name a short one stands
    // for depends on what the folder held before: a name of that form beside
    // a long name, in one folder, whose letters start with its base is taken
    // to be one. The stub cannot ask a volume for its short names cheaply:
    // this is the only place they are looked at.
    std::map<std::string, std::vector<std::string>> folders;   // a folder's key: the components landed in it
    for (const auto &path : landed) {
        size_t slash = path.first.rfind('/');
        folders[slash == std::string::npos ? "" : path.first.substr(0, slash)].push_back(
            path.first.substr(slash == std::string::npos ? 0 : slash + 1));
    }
    std::vector<std::string> aliases;
    for (auto &folder : folders) {
        std::sort(folder.second.begin(), folder.second.end());   // the same message for the same archive
        std::string prefix = folder.first.empty() ? "" : folder.first + "/", base;
        for (const std::string &alias : folder.second) {
            if (!hasShortNameForm(alias, base)) continue;
            for (const std::string &other : folder.second) {
                if (other == alias || !getsShortName(other) || shortNameLetters(other).compare(0, base.size(), base) != 0)
                    continue;
                aliases.push_back(label(archive.entries[landed[prefix + alias].entry], true) + " and " +
                                  label(archive.entries[landed[prefix + other].entry], true));
                break;
            }
        }
    }
    if (!aliases.empty()) {
        std::string list;
        for (const std::string &a : aliases) list += "\n  " + a;
        throw BuildError(std::to_string(aliases.size()) + (aliases.size() == 1 ? " entry has" : " entries have") +
                         " a name of the form of a short (8.3) name beside a long name it may stand for; on a "
                         "volume that keeps short names the two would land on one path. Rename or remove one "
                         "of each:" + list);
    }
}

void checkEntryNames(const ZipArchive &archive) {
    std::string list;
    size_t count = 0;
    for (const ZipEntry &e : archive.entries) {
        if (!stubRefuses(writtenName(e))) continue;
        list += "\n  " + label(e, false);
        ++count;
    }
    if (count)
        throw BuildError(std::to_string(count) + (count == 1 ? " name" : " names") +
                         " would leave the target folder, name a device or a stream, end a file or folder name "
                         "in a dot or a space, or are not valid UTF-8 though marked so; the stub would refuse "
                         "them. Rename:" + list);
    checkLandingPaths(archive);
}

std::string longPathWarning(const ZipArchive &archive, const std::string &folder) {
    // Without a folder of the builder's, the stub suggests TEMP; on the 95
    // family that is usually C:\WINDOWS\TEMP. "." is wherever the user is.
    std::string base = folder.empty() || folder == "." ? "C:\\WINDOWS\\TEMP" : folder;
    size_t count = 0;
    std::string first;
    for (const ZipEntry &e : archive.entries) {
        std::string name = landedName(writtenName(e));
        size_t characters = 0;
        for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
        if (base.size() + 1 + characters > 260 && count++ == 0) first = name;
    }
    if (!count) return "";
    return std::to_string(count) + (count == 1 ? " name passes" : " names pass") + " 260 characters under " + base +
           " (the first: " + shownName(first) + "); Windows 95, 98 and Me cannot unzip " + (count == 1 ? "it" : "them") +
           ", the NT family can";
}
