// Paths past 260 characters: the canonical \\?\ form handed to the wide calls,
// and how a long path is shortened where the user sees it.
#include <gtest/gtest.h>

#include <string>

#include "engine/paths.h"
#include "platform/long_path.h"
#include "platform/utf8.h"
#include "platform/posix/posix_hooks.h"

namespace {

std::u16string extended(const std::u16string &path, uint32_t capacity = SFX_LONG_PATH_UNITS) {
    std::u16string out(capacity, u'#');
    uint32_t n = extendedPathForm((const uint16_t *)path.c_str(), (uint16_t *)&out[0], capacity);
    if (n == 0) return u"(refused)";
    EXPECT_EQ(out[n], 0);
    return out.substr(0, n);
}

TEST(ExtendedPathForm, CanonicalForms) {
    struct Case {
        std::u16string path, expected;
    } cases[] = {
        {u"C:\\a\\b.txt", u"\\\\?\\C:\\a\\b.txt"},
        {u"c:/a/b.txt", u"\\\\?\\c:\\a\\b.txt"},
        {u"C:\\a\\\\b//c\\", u"\\\\?\\C:\\a\\b\\c"},
        {u"C:\\", u"\\\\?\\C:\\"},
        {u"C:\\\\", u"\\\\?\\C:\\"},
        {u"\\\\server\\share\\dir\\f", u"\\\\?\\UNC\\server\\share\\dir\\f"},
        {u"//server/share/", u"\\\\?\\UNC\\server\\share"},
        {u"C:\\a\\.x\\..y\\b", u"\\\\?\\C:\\a\\.x\\..y\\b"},   // dots inside names are names
        {u"C:\\a\\.\\b\\.", u"\\\\?\\C:\\a\\b"},                 // "." is the folder it stands in
        {u"C:\\.", u"\\\\?\\C:\\"},
    };
    for (const Case &c : cases) EXPECT_EQ(extended(c.path), c.expected) << std::string(c.path.begin(), c.path.end());
}

TEST(ExtendedPathForm, RefusesWhatTheSystemWouldHaveTidied) {
    const std::u16string refused[] = {
        u"relative\\path", u"\\rooted\\no\\drive", u"C:no-separator", u"C:\\a\\..\\b", u"C:\\a\\..",
        u"\\\\.\\C:\\device", u"//./C:/device", u"\\\\?\\D:\\already", u"",
    };
    for (const std::u16string &path : refused)
        EXPECT_EQ(extended(path), u"(refused)") << std::string(path.begin(), path.end());
}

TEST(ExtendedPathForm, HoldsToItsCapacity) {
    std::u16string path = u"C:\\" + std::u16string(40, u'x');   // 43 units, 47 with the prefix
    EXPECT_EQ(extended(path, 48).size(), 47u);
    EXPECT_EQ(extended(path, 47), u"(refused)");
    std::u16string deep = u"C:";
    while (deep.size() < 32800) deep += u"\\" + std::u16string(200, u'd');
    EXPECT_EQ(extended(deep), u"(refused)");
}

std::string shortened(std::string text, uint32_t limit, uint32_t utf8From = SFX_ANSI_ONLY) {
    text.resize(text.size() + 1);
    shortenInMiddle(&text[0], limit, utf8From);
    return text.c_str();
}

TEST(ShortenInMiddle, KeepsTheFolderStartAndTheWholeName) {
    const std::string folder = "C:\\Program Files\\Palvix\\" + std::string(300, 'f') + "\\";
    EXPECT_EQ(shortened(folder + "report.txt", 60), "C:\\Program Files\\Palvix\\" + std::string(22, 'f') + "...\\report.txt");
    EXPECT_EQ(shortened(folder + "report.txt", 1000), folder + "report.txt");   // fits: as it was
    const std::string longName(100, 'n');
    EXPECT_EQ(shortened(folder + longName, 60), "...\\" + longName);   // the name alone passes the limit
    EXPECT_EQ(shortened(std::string(500, 'x'), 60), std::string(500, 'x'));   // one component: nothing to cut
    for (uint32_t limit : {5u, 20u, 59u, 61u, 200u}) {
        std::string got = shortened(folder + "report.txt", limit);
        EXPECT_EQ(got.substr(got.size() - 14), "...\\report.txt") << limit;
        EXPECT_LE(got.size(), std::max<size_t>(limit, 14)) << limit;
    }
}

TEST(ShortenInMiddle, NeverSplitsADoubleByteCharacter) {
    posixShiftJisNames(true);
    // 0x83 0x5C is one character whose trail byte is '\': cut after 3 bytes
    // would split the second one, so the head stops after the first.
    std::string folder = "\x83\x41\x83\x5C" + std::string(100, 'a') + "\\";
    std::string got = shortened(folder + "n.txt", 12);
    posixShiftJisNames(false);
    EXPECT_EQ(got, "\x83\x41...\\n.txt");
}

// A text shown in UTF-8 is cut between characters, wherever the limit falls:
// a cut inside one would show a stray byte, or swallow the '\\' behind it.
TEST(ShortenInMiddle, NeverSplitsAUtf8Character) {
    const std::string folder = "C:\\Папка\\日本語のフォルダ\\" + std::string(300, 'f') + "\\";
    const std::string tail = "...\\файл.txt";
    for (uint32_t limit = 20; limit <= 40; ++limit) {
        std::string got = shortened(folder + "файл.txt", limit, 0);
        ASSERT_GE(got.size(), tail.size());
        ASSERT_EQ(got.substr(got.size() - tail.size()), tail) << limit;
        std::string head = got.substr(0, got.size() - tail.size());
        const char *p = head.c_str();
        while (*p && nextCodePoint(&p) != SFX_BAD_UTF8) {
        }
        EXPECT_EQ(*p, 0) << "cut inside a character at limit " << limit << ": " << got;
        EXPECT_EQ(folder.compare(0, head.size(), head), 0) << limit;
        EXPECT_LE(got.size(), limit) << limit;
    }
}

}  // namespace
