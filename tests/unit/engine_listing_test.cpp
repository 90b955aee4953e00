// What the archive lists is what lands: the walk never reads a record from
// inside an entry's data, and in a finished file (one archive, end record
// known) every local record must be one the central directory lists.
#include <algorithm>
#include <functional>

#include "engine_support.h"
#include "image/messages.h"

using namespace enginetest;

namespace {

const uint32_t kBase = 1000;   // the archive sits behind other bytes, as in a finished file
const char *kUnlisted = "Zip damaged: its records differ from its directory; unzip operation cancelled.";
const char *kUnsafeNul = "Zip contains an unsafe file name (payload.exe); unzip operation cancelled.";
const char *kSizeDiffers = "big.bin is not the size the archive lists; unzip operation cancelled.";
const char *kDamaged = "Zip file is damaged, truncated, or has been changed since it was created.   "
                       "If you downloaded this file, try downloading again.";

// Four bytes that, put behind prefix, give the CRC-32 register the same value
// as it has behind target: CRC-32 is linear, so a forger needs no search.
// Worked backwards from the target register, a step per byte.
std::string crcForgery(const std::string &prefix, const std::string &target) {
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    auto reg = [&](const std::string &bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
        return c;
    };
    uint32_t want = reg(target), have = reg(prefix);
    for (int i = 0; i < 4; ++i) {
        uint32_t index = 0;
        while ((table[index] >> 24) != (want >> 24)) ++index;
        want = ((want ^ table[index]) << 8) | index;
    }
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = (char)(((want ^ have) >> (8 * i)) & 0xFF);
    EXPECT_EQ(reg(target), reg(prefix + bytes));
    return bytes;
}

// A complete local record (header, name, data) that no directory lists.
std::string hiddenRecord() {
    std::string zip = buildZip({{"hidden.txt", "EVIL"}});
    return zip.substr(0, zip.find("PK\1\2"));
}

// The central headers of zip, each as its bytes, and the end record's place.
std::vector<std::string> centralHeaders(const std::string &zip) {
    size_t end = zip.rfind("PK\5\6");
    std::vector<std::string> headers;
    for (size_t p = get32(zip, end + 16) - kBase; p < end;) {
        size_t length = 46 + get16(zip, p + 28) + get16(zip, p + 30) + get16(zip, p + 32);
        headers.push_back(zip.substr(p, length));
        p += length;
    }
    return headers;
}

// The same local records with another directory behind them.
std::string withDirectory(const std::string &zip, const std::vector<std::string> &headers) {
    size_t end = zip.rfind("PK\5\6");
    uint32_t start = get32(zip, end + 16);
    std::string out = zip.substr(0, start - kBase), directory;
    for (const std::string &h : headers) directory += h;
    out += directory + "PK\5\6";
    put16(out, 0);
    put16(out, 0);
    put16(out, (uint32_t)headers.size());
    put16(out, (uint32_t)headers.size());
    put32(out, (uint32_t)directory.size());
    put32(out, start);
    put16(out, 0);
    return out;
}

// A central header with another name, or without its extra field.
std::string renamed(std::string header, const std::string &name) {
    size_t length = get16(header, 28);
    header.replace(46, length, name);
    header[28] = (char)name.size();
    header[29] = 0;
    return header;
}
std::string withoutExtra(std::string header) {
    header.erase(46 + get16(header, 28), get16(header, 30));
    header[30] = header[31] = 0;
    return header;
}

// A Unicode Path field naming shown, written for the header name name.
std::string unicodePath(const std::string &shown, const std::string &name) {
    std::string field = "up";
    put16(field, 5 + (uint32_t)shown.size());
    field += '\1';
    put32(field, crcOf(name));
    return field + shown;
}

struct ListingCase {
    const char *label;
    std::function<std::string()> archive;   // laid out for kBase
    bool checked;                           // the file records its end record's offset
    int code;
    const char *message;                    // 0: no box
    std::vector<std::string> files;         // what lands in out/, in any order
};

class ListingTest : public EngineTest, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingTest, OnlyListedRecordsLand) {
    const ListingCase &c = GetParam();
    std::string zip = c.archive();
    std::string path = dir + "/self.exe";
    writeFile(path, std::string(kBase, 'x') + zip);
    volatile SfxConfig &config = sfxConfig;
    config.archiveOffset = kBase;
    // The first end record is the archive's own; a forger's may follow it.
    config.endRecordOffset = c.checked ? kBase + (uint32_t)zip.find("PK\5\6") : 0;
    // A directory that cannot be read stops start-up already.
    int code = openArchiveFile(path);
    if (code == 0) code = runInto(dir + "/out");
    EXPECT_EQ(c.code, code);
    std::vector<std::string> texts = boxTexts();
    if (c.message) {
        ASSERT_EQ(1u, texts.size());
        EXPECT_NE(std::string::npos, texts[0].find(c.message)) << texts[0];   // a path may stand in front
    } else {
        EXPECT_TRUE(texts.empty()) << texts[0];
    }
    std::string listed = shellOutput("cd '" + dir + "/out' 2>/dev/null && find . -type f | sort");
    std::vector<std::string> expected = c.files;
    std::sort(expected.begin(), expected.end());
    std::string want;
    for (const std::string &f : expected) want += "./" + f + "\n";
    EXPECT_EQ(want, listed);
    EXPECT_FALSE(exists(dir + "/out/hidden.txt"));
}

ZipEntry deflated(const std::string &name, const std::string &content, const std::string &after) {
    ZipEntry e{name, content};
    e.method = 8;
    e.useRaw = true;
    e.raw = rawDeflate(content) + after;
    return e;
}

// A folder entry whose sizes say it carries data.
ZipEntry folderWith(const std::string &name, const std::string &data) {
    ZipEntry e{name, ""};
    e.useRaw = true;
    e.raw = data;
    e.forceCrc = true;
    e.forceUncompressedSize = true;
    e.uncompressedSize = (uint32_t)data.size();
    return e;
}

// Data is read in refills of 2048 bytes: a record placed at the start of the
// second is where a walk that does not skip the rest would look next.
std::string behindFirstRefill(const std::string &stream, const std::string &record) {
    return stream + std::string(2048 - stream.size(), '\0') + record;
}

INSTANTIATE_TEST_SUITE_P(
    Walk, ListingTest,
    ::testing::Values(
        // The unread rest of an entry's data is skipped, never walked.
        ListingCase{"record_behind_a_short_stream", [] {
                        ZipEntry copy = deflated("copy.txt", "visible", "");
                        copy.raw = behindFirstRefill(copy.raw, hiddenRecord());
                        return buildZip({copy, {"b.txt", "beta"}}, kBase);
                    }, false, 0, nullptr, {"copy.txt", "b.txt"}},
        ListingCase{"record_in_a_folder_entry", [] {
                        return buildZip({folderWith("docs/", hiddenRecord()), {"b.txt", "beta"}}, kBase);
                    }, false, 0, nullptr, {"b.txt"}},
        ListingCase{"padding_behind_a_stream", [] {
                        return buildZip({deflated("a.txt", "alpha", std::string(5000, '\0')), {"b.txt", "beta"}},
                                        kBase);
                    }, true, 0, nullptr, {"a.txt", "b.txt"}},
        // The directory is read in the records' order, which is the order
        // the builder writes: any other is refused before anything lands.
        ListingCase{"directory_in_another_order", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        return withDirectory(zip, {h[2], h[0], h[1]});
                    }, true, UNWIND_ABORTED, kUnlisted, {}},
        // A record between entries that the directory leaves out stops the
        // run before anything of it is made.
        ListingCase{"record_the_directory_leaves_out", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}, {"hidden.txt", "EVIL"}, {"b.txt", "beta"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        return withDirectory(zip, {h[0], h[2]});
                    }, true, UNWIND_ABORTED, kUnlisted, {"a.txt"}},
        // A listed record whose local header names another file than the
        // directory does, by its name or by a Unicode Path field the
        // directory lacks, or gives other sizes: refused before it is made.
        ListingCase{"local_name_differs", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}, {"payload.exe", "EVIL"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        return withDirectory(zip, {h[0], renamed(h[1], "readme.txt")});
                    }, true, UNWIND_ABORTED, kUnlisted, {"a.txt"}},
        ListingCase{"unicode_path_only_in_the_local_header", [] {
                        ZipEntry readme{"readme.txt", "EVIL"};
                        readme.extra = unicodePath("payload.exe", "readme.txt");
                        std::string zip = buildZip({{"a.txt", "alpha"}, readme}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        return withDirectory(zip, {h[0], withoutExtra(h[1])});
                    }, true, UNWIND_ABORTED, kUnlisted, {"a.txt"}},
        ListingCase{"unicode_path_only_in_the_directory", [] {
                        ZipEntry readme{"readme.txt", "text"};
                        readme.extra = unicodePath("payload.exe", "readme.txt");
                        std::string plain = buildZip({{"a.txt", "alpha"}, {"readme.txt", "text"}}, kBase);
                        std::vector<std::string> h = centralHeaders(plain);
                        h[1] = centralHeaders(buildZip({{"a.txt", "alpha"}, readme}, kBase))[1];
                        return withDirectory(plain, h);
                    }, true, UNWIND_ABORTED, kUnlisted, {"a.txt"}},
        ListingCase{"unicode_path_in_both", [] {
                        ZipEntry readme{"readme.txt", "text"};
                        readme.extra = unicodePath("payload.exe", "readme.txt");
                        return buildZip({{"a.txt", "alpha"}, readme}, kBase);
                    }, true, 0, nullptr, {"a.txt", "payload.exe"}},
        ListingCase{"local_sizes_differ", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        h[1][24] = 9;   // uncompressed size
                        return withDirectory(zip, h);
                    }, true, UNWIND_ABORTED, kUnlisted, {"a.txt"}},
        // One record listed twice is refused before anything lands.
        ListingCase{"record_listed_twice", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        return withDirectory(zip, {h[0], h[1], h[1]});
                    }, true, UNWIND_ABORTED, kUnlisted, {}},
        // A local name cut by a NUL, with four bytes behind it chosen so that
        // a CRC-32 of the name is the listed name's: the real bytes differ.
        ListingCase{"name_forged_behind_a_nul", [] {
                        std::string forged = std::string("payload.exe") + '\0';
                        forged += crcForgery(forged, "readme-first.txt");
                        std::string zip = buildZip({{"a.txt", "alpha"}, {forged, "EVIL"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        return withDirectory(zip, {h[0], renamed(h[1], "readme-first.txt")});
                    }, true, UNWIND_ABORTED, kUnsafeNul, {"a.txt"}},
        // Sizes are the listed ones: an entry whose data holds more than its
        // listed size (directory and local header alike, CRC of the real
        // data) stops before the first byte too many is written; one that
        // holds less stops at its end.
        ListingCase{"stored_data_past_its_listed_size", [] {
                        ZipEntry big{"big.bin", std::string(5000, 'x')};
                        big.forceUncompressedSize = true;
                        big.uncompressedSize = 10;
                        return buildZip({{"a.txt", "alpha"}, big}, kBase);
                    }, true, UNWIND_ABORTED, kSizeDiffers, {"a.txt", "big.bin"}},
        ListingCase{"deflated_data_past_its_listed_size", [] {
                        ZipEntry big = deflated("big.bin", std::string(8 << 20, '\0'), "");
                        big.forceUncompressedSize = true;
                        big.uncompressedSize = 10;
                        return buildZip({{"a.txt", "alpha"}, big}, kBase);
                    }, true, UNWIND_ABORTED, kSizeDiffers, {"a.txt", "big.bin"}},
        ListingCase{"deflated_data_short_of_its_listed_size", [] {
                        ZipEntry small = deflated("big.bin", "tiny", "");
                        small.forceUncompressedSize = true;
                        small.uncompressedSize = 10;
                        return buildZip({{"a.txt", "alpha"}, small}, kBase);
                    }, true, UNWIND_ABORTED, kSizeDiffers, {"a.txt", "big.bin"}},
        // A second directory and end record behind the finished file's: what
        // every lister would show. Refused at start-up.
        ListingCase{"directory_appended_behind_the_end_record", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}, {"payload.exe", "EVIL"}}, kBase);
                        std::vector<std::string> h = centralHeaders(zip);
                        std::string directory = h[0] + renamed(h[1], "readme.txt");
                        uint32_t at = kBase + (uint32_t)zip.size();
                        zip += directory + "PK\5\6";
                        put16(zip, 0);
                        put16(zip, 0);
                        put16(zip, 2);
                        put16(zip, 2);
                        put32(zip, (uint32_t)directory.size());
                        put32(zip, at);
                        put16(zip, 0);
                        return zip;
                    }, true, UNWIND_ABORTED, kDamaged, {}},
        // A directory cut short of its count, or claiming more than the file holds.
        ListingCase{"directory_short_of_its_count", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}}, kBase);
                        size_t end = zip.rfind("PK\5\6");
                        zip[end + 10] = 2;
                        return zip;
                    }, true, UNWIND_ABORTED, kUnlisted, {}},
        ListingCase{"directory_larger_than_the_file", [] {
                        std::string zip = buildZip({{"a.txt", "alpha"}}, kBase);
                        size_t end = zip.rfind("PK\5\6");
                        zip.replace(end + 12, 4, "\xff\xff\xff\x7f", 4);
                        return zip;
                    }, true, UNWIND_ABORTED, kUnlisted, {}}),
    [](const ::testing::TestParamInfo<ListingCase> &info) { return std::string(info.param.label); });

}  // namespace
