// The stub's resource section read, edited and written anew whole, as its
// last section; any resource the edits do not name is kept as it was.
//
// Formats read and written here:
// - The resource directory (PE/COFF): three levels of directories (type,
//   name, language), each a 16-byte header whose last two 16-bit fields count
//   the named and the numbered entries, followed by 8-byte entries (an ID and
//   an offset from the directory's start; the high bit marks a subdirectory),
//   ending in 16-byte data entries (RVA, size, code page, reserved). Only
//   numbered entries are read: the stub has no others.
// - An .ico file: a 6-byte header (0, 1, count) and 16-byte entries (width,
//   height, colours, reserved, planes, bit count, size, file offset). In a
//   resource, each image becomes an RT_ICON and the entries become an
//   RT_GROUP_ICON whose 14-byte entries end in the image's ID instead of its
//   offset.
// - VS_VERSIONINFO: nodes of length, value length, type (1: text, whose value
//   length counts UTF-16 units), a UTF-16 key, the value and the children,
//   each part aligned to 4 bytes. The root's value is the 52-byte fixed
//   information; "StringFileInfo" holds one table of strings,
//   "VarFileInfo" the translation.
#include "tools/sfxbuild/image/stub_resources.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <map>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"

namespace {

// Resource type ids of the directory's first level; only these three are ever replaced, and every
// other type is written back with its bytes as they were.
const uint32_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16;
// The first field of the 52-byte fixed information; an old version resource whose root value lacks
// it is refused as unreadable.
const uint32_t kFixedSignature = 0xFEEF04BD;
const size_t kFixedSize = 52;
// Caps the images taken from an .ico file; since images get the ids 1..count, it also bounds the
// RT_ICON ids written.
const size_t kMaxIconImages = 64;

// One leaf of the type/name/language tree, named by the three ids on its path; data holds its own
// copy of the bytes, taken from the stub when read.
struct Resource {
    uint32_t type, name, language;
    Bytes data;
};

// Where the resource section sits, so that it can be rebuilt in the same place: header is the file
// offset of its section header, and address/rawOffset translate an RVA into a file offset.
struct ResourceSection {
    size_t header;        // file offset of the section's header
    uint32_t address, rawOffset, rawSize;
    std::vector<Resource> resources;
};

const char *kVersionNames[] = {"FileDescription", "ProductName", "CompanyName", "FileVersion",
                               "LegalCopyright", "ProductVersion"};

BuildError unreadable() { return BuildError("the stub's resources cannot be read"); }

// Throws unless size bytes from at lie inside b; taking a 64-bit at keeps sums of 32-bit offsets
// from wrapping past the check.
void need(const Bytes &b, uint64_t at, uint64_t size) {
    if (at + size > b.size()) throw unreadable();
}

// --- reading the stub's resources ------------------------------------------

void walk(const Bytes &stub, const ResourceSection &s, uint32_t root, uint32_t directory, int level,
          uint32_t ids[3], std::vector<Resource> &out) {
    if (level > 2) throw unreadable();
    uint64_t at = (uint64_t)root + directory;
    need(stub, at, 16);
    // The directory header's last two 16-bit fields: the count of named entries, then of numbered
    // ones.
    uint16_t named = get16(stub, at + 12), numbered = get16(stub, at + 14);
    if (named) throw BuildError("the stub's resources have names; sfxbuild rewrites only numbered ones");
    need(stub, at + 16, 8ull * numbered);
    for (uint16_t i = 0; i < numbered; i++) {
        // ids keeps the path from the root: each level writes only its own slot, so at a data
        // entry ids[0..2] hold type, name and language.
        uint32_t id = get32(stub, at + 16 + 8 * i), target = get32(stub, at + 20 + 8 * i);
        ids[level] = id;
        if (target & 0x80000000u) {
            // Only levels 0 and 1 may lead to a subdirectory, which caps recursion at three levels
            // even if an offset points back at its own directory.
            if (level == 2) throw unreadable();
            walk(stub, s, root, target & 0x7FFFFFFF, level + 1, ids, out);
            continue;
        }
        // A data entry must sit at the language level; one found at the type or name level is
        // refused.
        if (level != 2) throw unreadable();
        need(stub, (uint64_t)root + target, 16);
        uint32_t rva = get32(stub, root + target), size = get32(stub, root + target + 4);
        // The data must lie inside the section's raw bytes. For a section at address 0x5000 with
        // raw offset 0x3000, an RVA of 0x5120 gives file offset 0x3120.
        if (rva < s.address || (uint64_t)rva - s.address + size > s.rawSize) throw unreadable();
        uint32_t from = s.rawOffset + (rva - s.address);
        need(stub, from, size);
        out.push_back({ids[0], ids[1], ids[2], Bytes(stub.begin() + from, stub.begin() + from + size)});
    }
}

// Locates the section holding data directory entry 2 (the resource table), insists it is the last
// section both in memory and in the file, and collects every leaf.
ResourceSection readResources(const Bytes &stub) {
    uint32_t pe = get32(stub, 60), optional = pe + 24;
    // Data directories start 96 bytes into the PE32 optional header, 8 bytes each; entry 2 is the
    // resource table, whose RVA is read here.
    uint32_t rootRva = get32(stub, optional + 96 + 8 * 2);
    if (!rootRva) throw BuildError("the stub has no resources to replace (it predates them)");
    uint16_t count = get16(stub, pe + 6);
    // The section table is taken to follow the fixed 248 bytes of signature, file header and
    // 224-byte optional header, without reading SizeOfOptionalHeader.
    uint32_t table = pe + 248;
    ResourceSection s = {};
    uint32_t lastRawEnd = 0, highestAddress = 0;
    bool found = false;
    for (uint16_t i = 0; i < count; i++) {
        size_t h = table + 40 * i;
        uint32_t address = get32(stub, h + 12), rawSize = get32(stub, h + 16), rawOffset = get32(stub, h + 20);
        lastRawEnd = std::max(lastRawEnd, rawOffset + rawSize);
        highestAddress = std::max(highestAddress, address);
        // After the >= test the unsigned subtraction cannot wrap; if more than one section
        // matched, the last one in the table would win.
        if (rootRva >= address && rootRva - address < rawSize) {
            s.header = h;
            s.address = address;
            s.rawOffset = rawOffset;
            s.rawSize = rawSize;
            found = true;
        }
    }
    if (!found) throw unreadable();
    // Only the last section can grow without moving anything behind it.
    if (s.address != highestAddress || s.rawOffset + s.rawSize != lastRawEnd || lastRawEnd != stub.size())
        throw BuildError("the stub's resources are not its last section; sfxbuild cannot replace them");
    uint32_t ids[3] = {};
    // The root directory's file offset; every directory and data-entry offset inside the tree is
    // relative to it.
    uint32_t root = s.rawOffset + (rootRva - s.address);
    walk(stub, s, root, 0, 0, ids, s.resources);
    return s;
}

// --- the icon --------------------------------------------------------------

std::vector<Resource> iconResources(const std::string &path, uint32_t language) {
    // Returns one RT_ICON per image, named 1..count, plus one RT_GROUP_ICON named 1, all in the
    // given language.
    Bytes ico = readFile(path, "icon");
    auto bad = [&](const std::string &why) { return BuildError(path + " is not a usable icon file: " + why); };
    if (ico.size() < 6 || get16(ico, 0) != 0 || get16(ico, 2) != 1) throw bad("no .ico header");
    uint16_t count = get16(ico, 4);
    if (count == 0) throw bad("it holds no image");
    if (count > kMaxIconImages) throw bad("more than " + std::to_string(kMaxIconImages) + " images");
    if (6 + 16ull * count > ico.size()) throw bad("it is cut short");
    std::vector<Resource> out;
    Bytes group;
    put16(group, 0);
    put16(group, 1);
    put16(group, count);
    for (uint16_t i = 0; i < count; i++) {
        size_t e = 6 + 16 * i;
        uint32_t size = get32(ico, e + 8), offset = get32(ico, e + 12);
        // 40 bytes is the smallest image accepted (a BITMAPINFOHEADER), which also keeps the
        // 8-byte PNG test and the 4-byte read inside the file.
        if (size < 40 || (uint64_t)offset + size > ico.size()) throw bad("image " + std::to_string(i + 1) + " lies outside the file");
        static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        bool isPng = memcmp(&ico[offset], png, 8) == 0;
        // A bitmap image starts with its header size, 40; anything that is neither that nor a PNG
        // signature is refused.
        if (!isPng && get32(ico, offset) != 40) throw bad("image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG");
        out.push_back({RT_ICON, (uint32_t)i + 1, language, Bytes(ico.begin() + offset, ico.begin() + offset + size)});
        // The .ico entry's first 12 bytes (width through size) are kept; its 4-byte offset is
        // replaced by the 16-bit RT_ICON id, giving the 14-byte group entry, so image 2 is named
        // 2.
        group.insert(group.end(), ico.begin() + e, ico.begin() + e + 12);
        put16(group, (uint16_t)(i + 1));
    }
    out.push_back({RT_GROUP_ICON, 1, language, group});
    return out;
}

// --- version information ---------------------------------------------------

std::u16string utf16(const std::string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        uint8_t c = (uint8_t)text[i];
        // Counts continuation bytes from the lead byte: 110xxxxx gives 1, 1110xxxx 2, 11110xxx 3,
        // and a stray continuation byte or longer lead gives -1. For example 0xC3 >> 5 is 6, so
        // extra is 1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // i + extra at or past the end means the sequence is cut short.
        if (extra < 0 || i + extra >= text.size()) throw BuildError("--version-info: the text is not UTF-8");
        // Keeps the lead byte's payload bits: 0x1F for two-byte forms, 0x0F for three, 0x07 for
        // four.
        uint32_t code = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra; k++) {
            uint8_t more = (uint8_t)text[i + k];
            if ((more >> 6) != 2) throw BuildError("--version-info: the text is not UTF-8");
            code = code << 6 | (more & 0x3F);
        }
        i += extra + 1;
        // Overlong forms, surrogates and values past the last plane are not text.
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by the continuation count; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        if (code < kLeast[extra] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
            throw BuildError("--version-info: the text is not UTF-8");
        // Above the BMP a pair is written: U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D
        // and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back((char16_t)(0xD800 + (code >> 10)));
            out.push_back((char16_t)(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back((char16_t)code);
        }
    }
    return out;
}

// Widens each byte unchanged with no decoding, so it is meant for ASCII keys.
std::u16string utf16Ascii(const char *text) {
    std::u16string out;
    while (*text) out.push_back((char16_t)*text++);
    return out;
}

// Aligns by the size of the buffer being built; since each node starts on a 4-byte boundary of its
// parent, this keeps parts aligned in the whole resource.
void pad4(Bytes &b) {
    while (b.size() % 4) b.push_back(0);
}

// One node: the key, a value (text counts UTF-16 units with the terminator),
// and the children, already serialised.
Bytes versionNode(const std::u16string &key, const Bytes &value, uint16_t valueLength, bool text,
                  const std::vector<Bytes> &children) {
    // The 6-byte header (length, value length, type) stays zero until the node's full size is
    // known, then is filled in at the end.
    Bytes n(6, 0);
    for (char16_t c : key) put16(n, c);
    put16(n, 0);
    pad4(n);
    putBytes(n, value);
    for (const Bytes &child : children) {
        pad4(n);
        putBytes(n, child);
    }
    // The node length is a 16-bit field, so a tree grown past 65535 bytes by long texts is
    // refused.
    if (n.size() > 0xFFFF) throw BuildError("--version-info: the texts are too long");
    set16(n, 0, (uint16_t)n.size());
    set16(n, 2, valueLength);
    set16(n, 4, text ? 1 : 0);
    return n;
}

struct VersionNode {
    std::u16string key;
    Bytes value;
    std::vector<VersionNode> children;
};

// Reads the node at at, never past limit (the parent's end); depth above 4 is refused, which also
// bounds the recursion.
VersionNode parseNode(const Bytes &b, size_t at, size_t limit, int depth) {
    if (depth > 4 || at + 6 > limit) throw unreadable();
    uint16_t length = get16(b, at), valueLength = get16(b, at + 2), type = get16(b, at + 4);
    size_t end = at + length;
    if (length < 6 || end > limit) throw unreadable();
    VersionNode node;
    size_t p = at + 6;
    for (;; p += 2) {
        if (p + 2 > end) throw unreadable();
        char16_t c = get16(b, p);
        if (!c) break;
        node.key.push_back(c);
    }
    // The value begins at the first 4-byte boundary behind the key's terminator.
    size_t value = (p + 2 + 3) & ~(size_t)3;
    // A text value's length counts UTF-16 units, so it is doubled to get bytes.
    size_t valueSize = type == 1 ? 2ull * valueLength : valueLength;
    // A value running past the node's end is refused, unless it is empty: then the padding alone
    // overshot and the value is placed at the end.
    if (value + valueSize > end) {
        if (valueSize) throw unreadable();
        value = end;
    }
    node.value.assign(b.begin() + value, b.begin() + value + valueSize);
    // Children start on the boundary after the value; the recursive parse has already checked each
    // child's length is at least 6, so every step moves forward.
    for (size_t child = (value + valueSize + 3) & ~(size_t)3; child < end;) {
        node.children.push_back(parseNode(b, child, end, depth + 1));
        child = (child + get16(b, child) + 3) & ~(size_t)3;
    }
    return node;
}

// a.b.c.d with each part below 65536, as the fixed information holds it.
bool versionNumbers(const std::string &text, uint32_t &high, uint32_t &low) {
    uint32_t parts[4] = {};
    int count = 0;
    size_t i = 0;
    while (count < 4) {
        size_t start = i;
        uint32_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 5) value = value * 10 + (text[i++] - '0');
        // An empty part or one above 65535 fails; the 5-digit cap keeps value from overflowing,
        // and a sixth digit then fails the '.' test.
        if (i == start || value > 0xFFFF) return false;
        parts[count++] = value;
        if (i == text.size()) break;
        if (text[i++] != '.') return false;
    }
    if (i != text.size()) return false;
    // Missing parts stay 0: "1.2.3" gives high 0x00010002 and low 0x00030000.
    high = parts[0] << 16 | parts[1];
    low = parts[2] << 16 | parts[3];
    return true;
}

// Starts from the old resource's fixed information and the first table of each StringFileInfo
// block, or from fresh defaults, applies the edits, and serialises the whole tree anew; the old
// VarFileInfo is rebuilt from the table key.
Bytes editedVersion(const Resource *old, const ResourceEdits &edits) {
    Bytes fixed(kFixedSize, 0);
    // Default table key: language 0 and code page 0x04B0 (UTF-16), used when no old table supplies
    // one.
    std::u16string table = utf16Ascii("000004b0");
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    if (old) {
        VersionNode root = parseNode(old->data, 0, old->data.size(), 0);
        if (root.value.size() != kFixedSize || get32(root.value, 0) != kFixedSignature) throw unreadable();
        fixed = root.value;
        for (const VersionNode &block : root.children) {
            if (block.key != utf16Ascii("StringFileInfo") || block.children.empty()) continue;
            table = block.children[0].key;
            for (const VersionNode &s : block.children[0].children) {
                std::u16string text;
                // The value is read as UTF-16 units, and trailing terminators are dropped so that
                // serialising adds exactly one back.
                for (size_t i = 0; i + 1 < s.value.size(); i += 2) text.push_back(get16(s.value, i));
                while (!text.empty() && text.back() == 0) text.pop_back();
                strings.push_back({s.key, text});
            }
        }
    } else {
        set32(fixed, 0, kFixedSignature);
        set32(fixed, 4, 0x10000);
        set32(fixed, 32, 4);   // VOS__WINDOWS32
        set32(fixed, 36, 1);   // VFT_APP
    }
    for (const auto &edit : edits.versionStrings) {
        std::u16string key = utf16Ascii(edit.first.c_str()), text = utf16(edit.second);
        bool replaced = false;
        for (auto &s : strings)
            if (s.first == key) s.second = text, replaced = true;
        if (!replaced) strings.push_back({key, text});
        uint32_t high, low;
        // "2.5" sets fixed+8 to 0x00020005 and fixed+12 to 0; text that does not parse, such as
        // "2.5 beta", changes only the string.
        if (edit.first == "FileVersion" && versionNumbers(edit.second, high, low)) {
            set32(fixed, 8, high);
            set32(fixed, 12, low);
        }
        if (edit.first == "ProductVersion" && versionNumbers(edit.second, high, low)) {
            set32(fixed, 16, high);
            set32(fixed, 20, low);
        }
    }
    std::vector<Bytes> values;
    for (const auto &s : strings) {
        Bytes text;
        for (char16_t c : s.second) put16(text, c);
        put16(text, 0);
        // The text value's length counts UTF-16 units including the terminator.
        values.push_back(versionNode(s.first, text, (uint16_t)(s.second.size() + 1), true, {}));
    }
    Bytes stringTable = versionNode(table, {}, 0, true, values);
    Bytes stringInfo = versionNode(utf16Ascii("StringFileInfo"), {}, 0, true, {stringTable});
    // The translation names the table: its key is the language and the code
    // page in hexadecimal.
    unsigned long languageAndCodePage = 0x000004B0;
    // A key such as "040904b0" gives 0x040904B0, written as the words 0x0409 and 0x04B0; a key of
    // another length keeps the default.
    if (table.size() == 8) languageAndCodePage = strtoul(std::string(table.begin(), table.end()).c_str(), nullptr, 16);
    Bytes translation;
    put16(translation, (uint16_t)(languageAndCodePage >> 16));
    put16(translation, (uint16_t)languageAndCodePage);
    Bytes var = versionNode(utf16Ascii("Translation"), translation, (uint16_t)translation.size(), false, {});
    Bytes varInfo = versionNode(utf16Ascii("VarFileInfo"), {}, 0, true, {var});
    return versionNode(utf16Ascii("VS_VERSION_INFO"), fixed, (uint16_t)kFixedSize, false, {stringInfo, varInfo});
}

// --- writing the section ---------------------------------------------------

Bytes buildSection(std::vector<Resource> resources, uint32_t address) {
    // Nested std::map puts entries in ascending id order at each level, as the directory lists
    // numbered entries; resources with the same three ids keep only the last one's data.
    std::map<uint32_t, std::map<uint32_t, std::map<uint32_t, const Bytes *>>> tree;
    for (const Resource &r : resources) tree[r.type][r.name][r.language] = &r.data;
    size_t types = tree.size(), names = 0, leaves = 0;
    for (auto &t : tree) {
        names += t.second.size();
        for (auto &n : t.second) leaves += n.second.size();
    }
    // Directories first, level by level, then the data entries, then the data.
    size_t typeDirs = 16 + 8 * types, nameDirs = typeDirs + 16 * types + 8 * names;
    size_t entries = nameDirs + 16 * names + 8 * leaves, data = entries + 16 * leaves;
    Bytes out(data, 0);
    // Only the numbered count at +14 is set; the named count and the header's other fields stay
    // zero.
    auto directory = [&](size_t at, size_t count) { set16(out, at + 14, (uint16_t)count); };
    directory(0, types);
    size_t nextType = typeDirs, nextName = nameDirs, nextEntry = entries, i = 0;
    for (auto &t : tree) {
        set32(out, 16 + 8 * i, t.first);
        set32(out, 20 + 8 * i, 0x80000000u | (uint32_t)nextType);
        directory(nextType, t.second.size());
        size_t j = 0;
        for (auto &n : t.second) {
            set32(out, nextType + 16 + 8 * j, n.first);
            set32(out, nextType + 20 + 8 * j, 0x80000000u | (uint32_t)nextName);
            directory(nextName, n.second.size());
            size_t k = 0;
            for (auto &l : n.second) {
                set32(out, nextName + 16 + 8 * k, l.first);
                // A leaf entry points at its data entry without the high bit, relative to the
                // section's start.
                set32(out, nextName + 20 + 8 * k, (uint32_t)nextEntry);
                while (out.size() % 8) out.push_back(0);
                set32(out, nextEntry, address + (uint32_t)out.size());
                set32(out, nextEntry + 4, (uint32_t)l.second->size());
                putBytes(out, *l.second);
                nextEntry += 16;
                k++;
            }
            // The next name directory follows this one's header and its entries.
            nextName += 16 + 8 * n.second.size();
            j++;
        }
        nextType += 16 + 8 * t.second.size();
        i++;
    }
    return out;
}

}  // namespace

// Exact, case-sensitive match against the six names in kVersionNames.
bool isVersionStringName(const std::string &name) {
    for (const char *known : kVersionNames)
        if (name == known) return true;
    return false;
}

// With no edits the stub is left untouched; otherwise the resources are read, the replaced kinds
// dropped, new ones added, and the section rebuilt at its old place, with the headers updated to
// its new size.
void editStubResources(Bytes &stub, const ResourceEdits &edits) {
    if (edits.empty()) return;
    ResourceSection s = readResources(stub);
    std::vector<Resource> kept;
    const Resource *oldVersion = nullptr;
    uint32_t iconLanguage = 0;
    for (const Resource &r : s.resources) {
        // A new icon takes the language of the last group icon seen, or 0 when the stub has none.
        if (r.type == RT_GROUP_ICON) iconLanguage = r.language;
        // The first version resource found is the base for the edit; it points into s.resources,
        // which lives until the end of this call.
        if (r.type == RT_VERSION && !oldVersion) oldVersion = &r;
    }
    std::vector<Resource> resources;
    for (const Resource &r : s.resources) {
        bool icon = r.type == RT_ICON || r.type == RT_GROUP_ICON;
        // Replacing the icon drops every RT_ICON and RT_GROUP_ICON, so the new ids 1..count cannot
        // meet old images.
        if (icon && !edits.iconPath.empty()) continue;
        // All version resources are dropped; exactly one is written back, under the old one's name
        // and language or name 1, language 0.
        if (r.type == RT_VERSION && !edits.versionStrings.empty()) continue;
        resources.push_back(r);
    }
    if (!edits.iconPath.empty())
        for (Resource &r : iconResources(edits.iconPath, iconLanguage)) resources.push_back(r);
    if (!edits.versionStrings.empty())
        resources.push_back({RT_VERSION, oldVersion ? oldVersion->name : 1, oldVersion ? oldVersion->language : 0,
                             editedVersion(oldVersion, edits)});
    // The section keeps its virtual address, so data RVAs are computed against it.
    Bytes section = buildSection(resources, s.address);

    uint32_t pe = get32(stub, 60), optional = pe + 24;
    uint32_t fileAlignment = get32(stub, optional + 36), sectionAlignment = get32(stub, optional + 32);
    // The raw size is rounded up to FileAlignment; the virtual size stays the exact byte count.
    uint32_t rawSize = alignUp((uint32_t)section.size(), fileAlignment);
    // Everything in front of the section is kept; readResources ensured the section ends the file,
    // so nothing behind it is lost.
    Bytes edited(stub.begin(), stub.begin() + s.rawOffset);
    putBytes(edited, section);
    edited.resize((size_t)s.rawOffset + rawSize, 0);
    set32(edited, s.header + 8, (uint32_t)section.size());
    set32(edited, s.header + 16, rawSize);
    // Adjusted by the change in raw size: an old 0x400 and a new 0x600 add 0x200.
    set32(edited, optional + 8, get32(edited, optional + 8) - s.rawSize + rawSize);   // SizeOfInitializedData
    // SizeOfImage reaches past the larger of the section's two sizes, rounded up to
    // SectionAlignment; this holds because the section has the highest address.
    set32(edited, optional + 56, alignUp(s.address + std::max((uint32_t)section.size(), rawSize), sectionAlignment));
    // Data directory entry 2 points at the new tree's root, the first byte of the section.
    set32(edited, optional + 96 + 8 * 2, s.address);
    set32(edited, optional + 100 + 8 * 2, (uint32_t)section.size());
    // The stub is only read until this swap, so any error thrown earlier leaves it as it was.
    stub.swap(edited);
}
