// Names in any language: entries marked UTF-8 (flag bit 11) or carrying a
// Unicode Path extra field, unmarked names in the OEM code page, what is
// refused before anything is created, and a system whose file names go
// through an 8-bit code page.
#include "engine/entry_output.h"
#include "engine/name_rules.h"
#include "engine/text.h"
#include "engine_support.h"

using namespace enginetest;

namespace {

#define UTF8_FLAG 0x0800

// A Unicode Path extra field for the name the header holds.
std::string unicodePath(const std::string &headerName, const std::string &utf8, uint8_t version = 1) {
    std::string field;
    put16(field, 0x7075);
    put16(field, (uint32_t)(5 + utf8.size()));
    field += (char)version;
    put32(field, crcOf(headerName));
    return field + utf8;
}

ZipEntry named(const std::string &name, uint16_t flags = UTF8_FLAG, const std::string &extra = "") {
    ZipEntry e;
    e.name = name;
    e.content = name.back() == '/' ? "" : "content of " + name;
    e.flags = flags;
    e.extra = extra;
    return e;
}

std::string lastBox() { return userScript.boxes.empty() ? "" : userScript.boxes.back().text; }

// Every file below root, as "path" lines in sorted order.
std::string treeOf(const std::string &root) { return shellOutput("cd '" + root + "' && find . -mindepth 1 | LC_ALL=C sort"); }

struct NameCase {
    const char *label;
    ZipEntry entry;
    const char *created;   // the path that must hold the entry's content
};

class Utf8NameTest : public EngineTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Utf8NameTest, EntryIsCreatedUnderItsTrueName) {
    const NameCase &c = GetParam();
    ASSERT_EQ(0, extract(buildZip({c.entry}))) << lastBox();
    EXPECT_EQ(c.entry.content, readFile(dir + "/out/" + c.created));
    EXPECT_EQ(1, session.filesDone);
}

// An extended-timestamp field ahead of the Unicode Path one.
const std::string kTimeField = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
const std::string kCp437Name = "r\x82sum\x82.txt";   // résumé.txt as a DOS tool stores it

INSTANTIATE_TEST_SUITE_P(
    Names, Utf8NameTest,
    ::testing::Values(
        NameCase{"latin", named("résumé.txt"), "résumé.txt"},
        NameCase{"japanese_in_folders", named("日本/データ.txt"), "日本/データ.txt"},
        NameCase{"greek_and_cyrillic", named("Ελληνικά/файл.txt"), "Ελληνικά/файл.txt"},
        NameCase{"beyond_the_basic_plane", named("emoji/\xF0\x9F\x98\x80.txt"), "emoji/\xF0\x9F\x98\x80.txt"},
        NameCase{"flag_on_plain_ascii", named("plain/a.txt"), "plain/a.txt"},
        NameCase{"unicode_path_field", named(kCp437Name, 0, unicodePath(kCp437Name, "résumé.txt")), "résumé.txt"},
        NameCase{"unicode_path_after_another_field",
                 named("x.txt", 0, kTimeField + unicodePath("x.txt", "日本/x.txt")), "日本/x.txt"},
        // A field written for another name (the entry was renamed since) or
        // of an unknown version is not this name's: the header's name is
        // read in the OEM code page (437 here).
        NameCase{"unicode_path_of_another_name", named(kCp437Name, 0, unicodePath("old.txt", "other.txt")),
                 "résumé.txt"},
        NameCase{"unicode_path_of_unknown_version", named(kCp437Name, 0, unicodePath(kCp437Name, "other.txt", 2)),
                 "résumé.txt"},
        // Bytes that would be an overlong '.' in UTF-8 are two letters of the
        // OEM code page.
        NameCase{"unmarked_bytes_like_an_overlong_form", named("\xC0\xAE.txt", 0), "└«.txt"},
        NameCase{"unmarked_utf8", named("日本/x.txt", 0), "日本/x.txt"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return info.param.label; });

// Folders of UTF-8 names are created once, and a file in a folder the
// previous entry made goes into that folder.
TEST_F(EngineTest, Utf8FoldersAndFilesShareTheirFolders) {
    ASSERT_EQ(0, extract(buildZip({named("日本/"), named("日本/a.txt"), named("日本/b/c.txt"),
                                   named("r\xC3\xA9/x.txt", 0), named("ré/y.txt")})))
        << lastBox();
    // The unmarked and the marked "ré" are the same UTF-8: one folder.
    EXPECT_EQ("./ré\n./ré/x.txt\n./ré/y.txt\n./日本\n./日本/a.txt\n./日本/b\n./日本/b/c.txt\n", treeOf(dir + "/out"));
}

// Texts show an entry's path in UTF-8 here, as the NT family shows them: the
// target folder and the name whole, and a path past the limit shortened in
// its folders, between two characters (a cut inside one would show a stray
// byte). Three paddings put the limit at each byte of a three-byte character.
TEST_F(EngineTest, QuestionShowsTheUtf8PathWholeOrShortenedBetweenCharacters) {
    const std::string question = " already exists.  Overwrite file?";
    const std::string shortTarget = dir + "/out";
    shell("mkdir -p '" + shortTarget + "/日本' && echo old > '" + shortTarget + "/日本/файл.txt'");
    ASSERT_EQ(0, extract(buildZip({named("日本/файл.txt")}), shortTarget)) << lastBox();
    EXPECT_EQ("File " + windowsPath(shortTarget) + "\\日本\\файл.txt" + question, lastBox());

    for (int padding = 0; padding < 3; ++padding) {
        std::string target = dir + "/" + std::string(padding, 'p');
        while (target.size() < SFX_PATH_CAPACITY - 6) target += "語";   // the limit falls inside it
        shell("mkdir -p '" + target + "/日本' && echo old > '" + target + "/日本/файл.txt'");
        closeSession();
        resetUserScript();
        ASSERT_EQ(0, extract(buildZip({named("日本/файл.txt")}), target)) << lastBox();
        std::string text = lastBox();
        ASSERT_GT(text.size(), 5 + question.size());
        std::string label = text.substr(5, text.size() - 5 - question.size());
        const std::string tail = "...\\файл.txt";
        EXPECT_LE(label.size(), SFX_SHOWN_PATH_LIMIT);
        ASSERT_EQ(tail, label.substr(label.size() - tail.size())) << label;
        std::string head = label.substr(0, label.size() - tail.size());
        EXPECT_LT(head.size(), target.size());
        EXPECT_EQ(0, windowsPath(target).compare(0, head.size(), head)) << label;
        const char *p = head.c_str();
        while (*p && nextCodePoint(&p) != SFX_BAD_UTF8) {
        }
        EXPECT_EQ(0, *p) << "cut inside a character: " << label;
    }
}

struct RefusedName {
    const char *label;
    ZipEntry entry;
    const char *text;   // the refusal, with %s for the name as shown
};

class RefusedUtf8NameTest : public EngineTest, public ::testing::WithParamInterface<RefusedName> {};

// Refused before anything of the entry is created; the walk stops there.
TEST_P(RefusedUtf8NameTest, NameIsRefusedAndNothingIsWritten) {
    const RefusedName &c = GetParam();
    shell("mkdir -p '" + dir + "/out'");
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({c.entry, named("after.txt")})));
    char expected[600];
    snprintf(expected, sizeof expected, c.text, c.entry.extra.empty() ? c.entry.name.c_str() : "");
    EXPECT_EQ(expected, lastBox());
    EXPECT_EQ("", treeOf(dir + "/out"));
}

#define UNSAFE "Zip contains an unsafe file name (%s); unzip operation cancelled."
#define NOT_UTF8 "Zip damaged: the file name %s is not valid UTF-8; unzip operation cancelled."

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedUtf8NameTest,
    ::testing::Values(
        // Fullwidth forms are read as the ASCII they stand for, superscript
        // digits as digits.
        RefusedName{"fullwidth_dots", named("\xEF\xBC\x8E\xEF\xBC\x8E/evil.txt"), UNSAFE},
        RefusedName{"fullwidth_solidus", named("..\xEF\xBC\x8F" "evil.txt"), UNSAFE},
        RefusedName{"fullwidth_reverse_solidus", named("a/..\xEF\xBC\xBC..\xEF\xBC\xBC" "evil.txt"), UNSAFE},
        RefusedName{"fullwidth_drive", named("C\xEF\xBC\x9A" "evil.txt"), UNSAFE},
        RefusedName{"fullwidth_device", named("docs/\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE.txt"), UNSAFE},
        RefusedName{"superscript_device", named("COM\xC2\xB9.txt"), UNSAFE},
        RefusedName{"plain_climb_marked_utf8", named("日本/../../evil.txt"), UNSAFE},
        // Overlong forms, surrogates, code points past U+10FFFF, cut or stray
        // sequences: invalid, never guessed at.
        RefusedName{"overlong_dots", named("\xC0\xAE\xC0\xAE/evil.txt"), NOT_UTF8},
        RefusedName{"overlong_solidus_three_bytes", named("..\xE0\x80\xAF" "evil.txt"), NOT_UTF8},
        RefusedName{"overlong_four_bytes", named("a\xF0\x80\x80\xAF" "b"), NOT_UTF8},
        RefusedName{"encoded_surrogate", named("a\xED\xA0\x80.txt"), NOT_UTF8},
        RefusedName{"past_the_last_code_point", named("a\xF4\x90\x80\x80.txt"), NOT_UTF8},
        RefusedName{"cut_sequence", named("abc\xE3\x81"), NOT_UTF8},
        RefusedName{"stray_continuation", named("\x80" "abc.txt"), NOT_UTF8},
        RefusedName{"latin1_marked_utf8", named("r\xE9sum\xE9.txt"), NOT_UTF8}),
    [](const ::testing::TestParamInfo<RefusedName> &info) { return info.param.label; });

bool shiftJisLeadByte(uint8_t byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// The rule itself, as the stub applies it: a UTF-8 name as folded, a name in
// the code page a character at a time.
bool refusedAs(const char *name, LeadBytePredicate leadByte) {
    if (nameIsUnsafe(name, true, leadByte)) return true;
    char folded[256];
    return !leadByte && foldName(name, folded) > 0 && nameIsUnsafe(folded, true, 0);
}

TEST(NameRules, RefusedAtEveryDepthWhatWindowsWouldTidyOrOpenAsADevice) {
    struct Case {
        const char *name;
        bool refused;
        LeadBytePredicate leadByte;
    } cases[] = {
        // Trailing dots and spaces: Windows trims them from a plain path and
        // keeps them in the \\?\ form of a long one.
        {"c.", true}, {"f.txt.", true}, {"g /x.txt", true}, {"a/b./", true}, {"x ", true}, {"a\\b .\\c", true},
        {"..", true}, {"...", true}, {".. /x", true}, {". .", true}, {"a/.", true}, {".", true},
        {"d/\xEF\xBC\x8E", true},   // a fullwidth full stop reads as '.'
        // "." on the way to a name is the folder it stands in.
        {"./a.txt", false}, {"a/./b.txt", false}, {"./", false}, {"a/./", false}, {"/./a", false},
        {".hidden", false}, {"a..b", false}, {" lead", false}, {"a/ b/c", false}, {"a/.b/c", false},
        // Devices, CONIN$ and CONOUT$ and the superscript digits among them.
        {"CONIN$", true}, {"a/conout$.txt", true}, {"ConIn$ .log", true}, {"COM\xC2\xB9.txt", true},
        {"COM\xB9.txt", true}, {"lpt\xB2", true}, {"LPT\xB3/x", true}, {"nul .txt", true}, {"com9", true},
        {"CONIN", false}, {"CONOUT$$", false}, {"conin$x", false}, {"COM0", false}, {"COMA", false},
        {"LPT10", false}, {"COM\xB4", false}, {"CONS", false}, {"NU", false},
        // A double-byte character is one step: 95 5C is no separator.
        {"\x95\x5C..", true, shiftJisLeadByte}, {"\x95\x5C.txt", false, shiftJisLeadByte},
        {"a/\x95\x5C", false, shiftJisLeadByte},
    };
    for (const Case &c : cases) EXPECT_EQ(c.refused, refusedAs(c.name, c.leadByte)) << c.name;
}

// Under a deep folder as under a short one: the name is refused before
// anything of its entry is made, whichever way it came. An unmarked name is
// judged as what its OEM code page makes of it: a superscript digit makes a
// device, a fullwidth form its ASCII twin.
TEST_F(EngineTest, UnsafeNamesAreRefusedBeforeAnythingIsMade) {
    struct Case {
        ZipEntry entry;
        const char *shown;
        unsigned codePage = 437;
    } cases[] = {
        {named("c.", 0), "c."},
        {named("f.txt.", UTF8_FLAG), "f.txt."},
        {named("g /x.txt", 0), "g /x.txt"},
        {named("\xC3\xA9t\xC3\xA9 /x.txt", UTF8_FLAG), "\xC3\xA9t\xC3\xA9 /x.txt"},
        {named("safe/x.txt", 0, unicodePath("safe/x.txt", "h./x.txt")), "h./x.txt"},
        {named("COM\xFD.txt", 0), "COM².txt"},
        {named("docs/LPT\xFB", 0), "docs/LPT¹", 850},
        {named("\x81\x44\x81\x44\x81\x5E" "evil.txt", 0), "．．／evil.txt", 932},
        {named("a\x81\x46" "b.txt", 0), "a：b.txt", 932},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(posixOemCodePage(c.codePage));
        shell("rm -rf '" + dir + "/out' && mkdir -p '" + dir + "/out'");
        EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({named("before.txt"), c.entry, named("after.txt")})));
        EXPECT_EQ(std::string("Zip contains an unsafe file name (") + c.shown + "); unzip operation cancelled.",
                  lastBox());
        EXPECT_EQ("./before.txt\n", treeOf(dir + "/out")) << c.shown;
        closeSession();
    }
}

// The name a Unicode Path field brings is checked as any other.
TEST_F(EngineTest, UnicodePathNameIsCheckedAsTheName) {
    shell("mkdir -p '" + dir + "/out'");
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({named("safe.txt", 0, unicodePath("safe.txt", "../evil.txt"))})));
    EXPECT_EQ("Zip contains an unsafe file name (../evil.txt); unzip operation cancelled.", lastBox());
    closeSession();
    EXPECT_EQ(0, extract(buildZip({named("safe.txt", 0, unicodePath("safe.txt", std::string(201, 'u')))})));
    EXPECT_EQ("./" + std::string(201, 'u') + "\n", treeOf(dir + "/out"));   // long names are the paths' concern
}

// Where file names go through an 8-bit code page, a name it holds is
// converted and one it cannot hold is refused before anything is created.
TEST_F(EngineTest, EightBitCodePageTakesWhatItHoldsAndRefusesTheRest) {
    posixLatin1Names(true);
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({named("café/résumé.txt"), named("日本/データ.txt"), named("z.txt")})));
    EXPECT_EQ("This version of Windows cannot use the file name ?" "?/???.txt; unzip operation cancelled.", lastBox());
    EXPECT_EQ("./caf\xE9\n./caf\xE9/r\xE9sum\xE9.txt\n", treeOf(dir + "/out"));
    // Unmarked UTF-8 is converted where it can be and keeps its bytes where
    // it cannot; the run goes on.
    closeSession();
    shell("rm -rf '" + dir + "/out'");
    ASSERT_EQ(0, extract(buildZip({named("na\xC3\xAFve.txt", 0), named("日本.txt", 0)}))) << lastBox();
    EXPECT_EQ("./na\xEFve.txt\n./日本.txt\n", treeOf(dir + "/out"));
    // A look-alike ('/' for a fullwidth solidus) is not a conversion.
    closeSession();
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({named("a\xEF\xBC\x8F" "b.txt")})));
    EXPECT_EQ("This version of Windows cannot use the file name a?b.txt; unzip operation cancelled.", lastBox());
}

// An unmarked name that is not UTF-8 is read in the OEM code page of the
// system, one character (a double-byte one whole) at a time; an unmarked
// name that is UTF-8, or plain ASCII, is never converted.
struct OemNameCase {
    const char *label;
    unsigned codePage;
    const char *name;
    const char *created;
};

class OemNameTest : public EngineTest, public ::testing::WithParamInterface<OemNameCase> {};

TEST_P(OemNameTest, UnmarkedNameLandsAsItsCodePageReadsIt) {
    const OemNameCase &c = GetParam();
    ASSERT_TRUE(posixOemCodePage(c.codePage));
    ZipEntry entry = named(c.name, 0);
    ASSERT_EQ(0, extract(buildZip({entry}))) << lastBox();
    EXPECT_EQ(entry.content, readFile(dir + "/out/" + c.created));
    // Every folder on the way, and nothing else: no byte became a separator.
    std::string created = c.created, tree;
    for (size_t slash = created.find('/'); slash != std::string::npos; slash = created.find('/', slash + 1))
        tree += "./" + created.substr(0, slash) + "\n";
    EXPECT_EQ(tree + "./" + created + "\n", treeOf(dir + "/out"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OemNameTest,
    ::testing::Values(
        OemNameCase{"cp437", 437, "File 2 - \x94.txt", "File 2 - ö.txt"},
        OemNameCase{"cp437_box_drawing", 437, "\xB5rea.txt", "╡rea.txt"},
        OemNameCase{"cp850", 850, "\x9A" "bersicht/\xB5rea.txt", "Übersicht/Área.txt"},
        OemNameCase{"cp866", 866, "\x8F\xE0\xA8\xA2\xA5\xE2/\xE4\xA0\xA9\xAB.txt", "Привет/файл.txt"},
        // 表 is 95 5C: its trail byte is the separator byte.
        OemNameCase{"cp932_trail_byte", 932, "\x93\xFA\x96\x7B/\x95\x5C.txt", "日本/表.txt"},
        OemNameCase{"cp932_undefined_character", 932, "\x85\x5C" "x.txt", "\xEF\xBF\xBD" "x.txt"},
        // Half-width ﾃｽ (C3 BD) is also UTF-8 for ý, and read as UTF-8.
        OemNameCase{"cp932_valid_utf8_by_accident", 932, "\xC3\xBD.txt", "ý.txt"},
        OemNameCase{"utf8_under_another_code_page", 850, "日本/x.txt", "日本/x.txt"},
        OemNameCase{"ascii_under_a_double_byte_code_page", 932, "dir\\x~1.txt", "dir/x~1.txt"}),
    [](const ::testing::TestParamInfo<OemNameCase> &info) { return info.param.label; });

// A name whose UTF-8 outgrows what a record can hold (box drawing takes
// three bytes for one: 65,700 here) is refused, not cut.
TEST_F(EngineTest, OemNameTooLongOnceConvertedIsRefused) {
    shell("mkdir -p '" + dir + "/out'");
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({named(std::string(21900, '\xC9'), 0)})));
    EXPECT_EQ(0u, lastBox().find("The path for \xC9\xC9")) << lastBox().substr(0, 40);
    EXPECT_EQ("", treeOf(dir + "/out"));
}

// On a system of the 95 family the converted name must go into the ANSI
// code page as a marked one must.
TEST_F(EngineTest, OemNameOnAnEightBitCodePageIsConvertedOrRefused) {
    posixLatin1Names(true);
    EXPECT_EQ(UNWIND_ABORTED,
              extract(buildZip({named("File 2 - \x94.txt", 0), named("\xC9\xCD.txt", 0), named("z.txt", 0)})));
    EXPECT_EQ("This version of Windows cannot use the file name ??.txt; unzip operation cancelled.", lastBox());
    EXPECT_EQ("./File 2 - \xF6.txt\n", treeOf(dir + "/out"));
}

TEST(Utf8Decoding, StrictDecodingToUtf16) {
    uint16_t out[8];
    EXPECT_EQ(4, decodeUtf8("a\xC3\xA9\xF0\x9F\x98\x80", out, 8));
    EXPECT_EQ((std::vector<uint16_t>{'a', 0xE9, 0xD83D, 0xDE00, 0}), std::vector<uint16_t>(out, out + 5));
    EXPECT_EQ(-1, decodeUtf8("abcdefgh", out, 8));   // no room for the terminator
    EXPECT_EQ(7, decodeUtf8("abcdefg", out, 8));
    EXPECT_EQ(-1, decodeUtf8("\xF0\x9F\x98\x80", out, 2));
    EXPECT_EQ(-1, decodeUtf8("", out, 0));
    // A failure leaves an empty text, not the part decoded before it.
    for (const char *cut : {"C:\\\xFC", "abcdefgh", "abcdef\xF0\x9F\x98\x80"}) {
        out[0] = 'x';
        EXPECT_EQ(-1, decodeUtf8(cut, out, 8)) << cut;
        EXPECT_EQ(0, out[0]) << cut;
    }
}

TEST(Utf8Encoding, BasicPlaneFromUtf16) {
    const uint16_t text[] = {'a', 0x80, 0x7FF, 0x800, 0xFFFF, 0};
    char out[13];
    ASSERT_TRUE(encodeUtf8(text, out, 12));   // 1 + 2 + 2 + 3 + 3 bytes and the terminator
    EXPECT_STREQ("a\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", out);
    EXPECT_FALSE(encodeUtf8(text, out, 11));
    for (std::vector<uint16_t> surrogate : {std::vector<uint16_t>{0xD83D, 0xDE00, 0}, {'a', 0xDFFF, 0}})
        EXPECT_FALSE(encodeUtf8(surrogate.data(), out, sizeof out)) << surrogate[0];
}

}   // namespace

namespace {

// A name made on Japanese Windows, unmarked, in Shift-JIS: 表 is 95 5C, and
// its trail byte is the separator byte. Read a character at a time, as the
// system's double-byte code page (its OEM one as well as its ANSI one) reads
// it, the name is one file (or one folder with a file in it), not a folder
// "\x95" and a file ".txt".
class ShiftJisNameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        posixShiftJisNames(true);
    }
    void TearDown() override {
        posixShiftJisNames(false);
        EngineTest::TearDown();
    }
};

TEST_F(ShiftJisNameTest, TrailByteIsNoSeparator) {
    const std::string table = "\x95\x5C";   // 表
    ASSERT_EQ(0, extract(buildZip({named(table + ".txt", 0), named(table + "/", 0), named(table + "/" + table, 0),
                                   named(table + "con.txt", 0)})))
        << lastBox();
    EXPECT_EQ("./表\n./表.txt\n./表/表\n./表con.txt\n", treeOf(dir + "/out"));
}

}  // namespace
