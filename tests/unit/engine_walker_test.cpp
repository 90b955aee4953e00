// The record walker: which records it accepts, skips and refuses, and the
// read-error code each truncation gives.
#include <functional>

#include "engine_support.h"
#include "image/messages.h"

using namespace enginetest;

namespace {

// The box text for bytes where the walker expects a record but finds none, as with junk inserted
// between records or a split marker in an archive not flagged as spanned.
const char *kInvalidHeader = "Invalid ZIP header.  Possible cause: file transfer error.";
// Builds the expected read-error box. selfPath is the archive path exactly as opened, and the
// number in angle brackets tells which read came up short; the cases below expect 9 for a
// signature, 4 for a local header, 1 for a name, 2 for data, 6 for a central header and 7 for the
// end record.
std::string readErrorText(const std::string &selfPath, int code) {
    return "Error reading " + selfPath + ".  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
}

std::string twoEntries() { return buildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}}); }
// The search starts at 4 so the first local header's own signature at offset 0 is passed over.
size_t secondLocalHeader(const std::string &zip) { return zip.find("PK\3\4", 4); }
size_t centralHeader(const std::string &zip) { return zip.find("PK\1\2"); }
size_t endRecord(const std::string &zip) { return zip.rfind("PK\5\6"); }

// code is what the run returns; readError, message and firstEntryWritten describe the boxes and
// disk state it must leave.
struct WalkCase {
    const char *label;
    std::function<std::string()> archive;
    int code;
    int readError;             // 0: not a read error
    const char *message;       // expected text when not a read error (0: no box)
    bool firstEntryWritten;
};

class WalkTest : public EngineTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(WalkTest, RecordsAreWalkedOrRefused) {
    const WalkCase &c = GetParam();
    // On failure, the last box text is printed to show why the walk stopped.
    EXPECT_EQ(c.code, extract(c.archive())) << (userScript.boxes.empty() ? "" : userScript.boxes.back().text);
    std::vector<std::string> texts = boxTexts();
    if (c.readError) {
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(readErrorText(dir + "/archive.zip", c.readError), texts[0]);
    } else if (c.message) {
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(c.message, texts[0]);
    } else {
        EXPECT_TRUE(texts.empty());
    }
    // Every error box from the walk, of either kind, shares the caption and the OK-plus-error-icon
    // style.
    if (!texts.empty()) {
        EXPECT_EQ(SFX_CAPTION, userScript.boxes[0].caption);
        EXPECT_EQ(SFX_MB_OK | SFX_MB_ICONERROR, userScript.boxes[0].style);
    }
    // a.txt exists only when the walk finished the first entry before stopping.
    EXPECT_EQ(c.firstEntryWritten, exists(dir + "/out/a.txt"));
    if (c.firstEntryWritten) EXPECT_EQ("alpha", readFile(dir + "/out/a.txt"));
}

// zip is taken by value, so the caller's string is untouched and the modified copy is returned.
std::string insertAt(std::string zip, size_t at, const std::string &bytes) { return zip.insert(at, bytes); }

// A local header is 30 bytes (signature plus 26), so for the second entry, with its 5-byte name
// "b.txt" and 4-byte data "beta", cutting at +14 ends inside the header, at +32 two bytes into the
// name, and at +37 two bytes into the data.
INSTANTIATE_TEST_SUITE_P(
    Walker, WalkTest,
    ::testing::Values(
        WalkCase{"complete", twoEntries, 0, 0, nullptr, true},
        WalkCase{"only_end_record", [] { return buildZip({}); }, 0, 0, nullptr, false},
        WalkCase{"spanning_marker_first", [] { return "PK00" + twoEntries(); }, 0, 0, nullptr, true},
        // Nothing behind the end record and its comment is read.
        WalkCase{"trailing_bytes_after_end",
                 [] {
                     std::string z = twoEntries();
                     // The last two bytes of the end record are the comment length; setting it to
                     // 3 makes "abc" the comment, and the zeros and JUNK behind it must never be
                     // read.
                     z[z.size() - 2] = 3;
                     return z + "abc" + std::string(300, '\0') + "JUNK";
                 },
                 0, 0, nullptr, true},
        WalkCase{"garbage_between_records",
                 [] { std::string z = twoEntries(); return insertAt(z, secondLocalHeader(z), "JUNK"); }, 2, 0,
                 kInvalidHeader, true},
        WalkCase{"split_marker_without_flag",
                 [] {
                     std::string z = twoEntries();
                     // A descriptor-shaped block of 16 bytes with no entry flagged for one (flag
                     // bit 3 clear) is refused like any other junk.
                     return insertAt(z, secondLocalHeader(z), std::string("PK\7\10") + std::string(12, '\0'));
                 },
                 2, 0, kInvalidHeader, true},
        WalkCase{"ends_before_a_signature",
                 [] { std::string z = twoEntries(); return z.substr(0, centralHeader(z)); }, 2, 9, nullptr, true},
        WalkCase{"ends_inside_a_signature",
                 [] { std::string z = twoEntries(); return z.substr(0, centralHeader(z) + 2); }, 2, 9, nullptr,
                 true},
        WalkCase{"ends_inside_local_header",
                 [] { std::string z = twoEntries(); return z.substr(0, secondLocalHeader(z) + 4 + 10); }, 2, 4,
                 nullptr, true},
        WalkCase{"ends_inside_name",
                 [] { std::string z = twoEntries(); return z.substr(0, secondLocalHeader(z) + 30 + 2); }, 2, 1,
                 nullptr, true},
        WalkCase{"ends_inside_data",
                 [] { std::string z = twoEntries(); return z.substr(0, secondLocalHeader(z) + 30 + 5 + 2); }, 2,
                 2, nullptr, true},
        WalkCase{"ends_inside_central_header",
                 [] { std::string z = twoEntries(); return z.substr(0, centralHeader(z) + 20); }, 2, 6, nullptr,
                 true},
        WalkCase{"ends_inside_end_record",
                 [] { std::string z = twoEntries(); return z.substr(0, endRecord(z) + 10); }, 2, 7, nullptr, true},
        // Any name a record can hold is walked: long ones are the paths' concern.
        WalkCase{"local_name_of_3000",
                 [] {
                     std::string name;
                     while (name.size() < 2990) name += std::string(99, 'n') + "/";
                     // The loop stops at 30 components of 100 characters, so the name is 3,000
                     // characters plus "x.txt", 3,005 in all.
                     return buildZip({{"a.txt", "alpha"}, {name + "x.txt", "x"}});
                 },
                 0, 0, nullptr, true}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return info.param.label; });

// 200 bytes in both the local and the central header is still fine.
TEST_F(EngineTest, NameOf200BytesIsExtracted) {
    // 196 plus ".txt" gives 200 characters; the short alias keeps the joined target path well
    // below the length limits.
    std::string name = std::string(196, 'n') + ".txt";
    EXPECT_EQ(0, extract(buildZip({{name, "long"}}), shortAlias(dir)));
    EXPECT_EQ("long", readFile(dir + "/" + name));
}

TEST_F(EngineTest, MissingOwnFileIsHeaderCorruptAtStartUp) {
    // The archive path leads to no file, so opening fails at start-up with one header-corrupt box
    // rather than a read error.
    EXPECT_EQ(UNWIND_ABORTED, openArchiveFile(dir + "/nowhere.zip"));
    ASSERT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, userScript.boxes[0].text);
}

// The run seeks to the archive's offset itself. Every position up to 4 GiB - 1
// can be set, past the file's end too, where the first read comes up short.
TEST_F(EngineTest, ArchiveOffsetPastTheFileIsAReadError) {
    std::string archive = dir + "/archive.zip";
    writeFile(archive, twoEntries());
    ASSERT_EQ(0, openArchiveFile(archive));
    // Set after opening, since the run seeks to this offset itself; 2 GiB lies far past this small
    // file.
    sfxConfig.archiveOffset = 0x80000000u;
    EXPECT_EQ(UNWIND_ABORTED, runInto(dir + "/out"));
    ASSERT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ(0u, userScript.boxes[0].text.find("Error reading ")) << userScript.boxes[0].text;

    // The unwind must leave the session no longer marked as running.
    EXPECT_EQ(0, session.running);
}

}  // namespace
