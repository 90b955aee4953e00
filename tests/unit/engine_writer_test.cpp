// The entry writer: folders, overwrite questions, refused names and paths,
// the errors of one entry and what each leaves on disk, staging and times.
#include <algorithm>
#include <fcntl.h>
#include <time.h>

#include "engine/entry_output.h"
#include "engine_support.h"
#include "image/messages.h"

using namespace enginetest;

namespace {

ZipEntry entry(const std::string &name, const std::string &content, uint16_t method = 0) {
    ZipEntry e;
    e.name = name;
    e.content = content;
    e.method = method;
    return e;
}

std::string lastBox() { return userScript.boxes.empty() ? "" : userScript.boxes.back().text; }

TEST_F(EngineTest, UnsupportedMethodLeavesTheEmptyFileCreated) {
    ZipEntry odd = entry("odd.bin", "data");
    odd.method = 12;
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({entry("a.txt", "alpha"), odd})));
    EXPECT_EQ("Unsupported compression method", lastBox());
    EXPECT_TRUE(exists(dir + "/out/odd.bin"));
    EXPECT_EQ("", readFile(dir + "/out/odd.bin"));
    EXPECT_EQ("alpha", readFile(dir + "/out/a.txt"));
    EXPECT_EQ(0, session.outputFile);
}

// No data means an empty file whatever the method, dated and counted.
TEST_F(EngineTest, EntryWithoutDataIsAnEmptyFileWhateverItsMethod) {
    ZipEntry odd = entry("odd.bin", "");
    odd.method = 12;
    ZipEntry deflatedEmpty = entry("empty.txt", "", 8);
    deflatedEmpty.useRaw = true;
    EXPECT_EQ(0, extract(buildZip({odd, deflatedEmpty})));
    EXPECT_EQ(2, session.filesDone);
    EXPECT_EQ("", readFile(dir + "/out/odd.bin"));
    EXPECT_EQ(0, userScript.unzippingShown);
}

TEST_F(EngineTest, BadCrcIsReportedAfterTheFileIsCompleteAndDated) {
    closeSession();
    ZipEntry damaged = entry("data.txt", std::string(3000, 'q'), 8);
    damaged.forceCrc = true;
    damaged.crc = 0x0BADC0DE;
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({damaged})));
    char expected[300];
    snprintf(expected, sizeof expected,
             "ZIP damaged: file %s: Bad CRC %08x (should be 0badc0de).  Possible cause: file transfer error.",
             windowsPath(dir + "/out/data.txt").c_str(), crcOf(std::string(3000, 'q')));
    EXPECT_EQ(expected, lastBox());
    EXPECT_EQ(std::string(3000, 'q'), readFile(dir + "/out/data.txt"));
    struct stat st;
    stat((dir + "/out/data.txt").c_str(), &st);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(2020 - 1900, local.tm_year);
    EXPECT_EQ(0, session.outputFile);
    EXPECT_EQ(1, session.filesDone);
}

TEST_F(EngineTest, DamagedDeflateDataShowsAsBadCrc) {
    closeSession();
    ZipEntry damaged = entry("data.txt", std::string(5000, 'z'), 8);
    damaged.useRaw = true;
    damaged.raw = rawDeflate(damaged.content).substr(0, 4);
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({damaged})));
    EXPECT_EQ(0u, lastBox().find("ZIP damaged: file ")) << lastBox();
}

// Each failure names the path it could not make, with the engine's '\'.
TEST_F(EngineTest, OutputThatCannotBeCreatedIsReported) {
    shell("mkdir -p '" + dir + "/out/taken'");
    session.overwriteAll = 1;
    std::string archive = dir + "/archive.zip";
    writeFile(archive, buildZip({entry("taken", "x")}));
    ASSERT_EQ(0, openArchiveFile(archive));
    session.overwriteAll = 1;
    EXPECT_EQ(UNWIND_ABORTED, runInto(dir + "/out"));
    EXPECT_EQ("Can't create output file: " + windowsPath(dir + "/out/taken"), lastBox());
}

TEST_F(EngineTest, FolderThatCannotBeCreatedIsReported) {
    writeFile(dir + "/plain", "a file where a folder should be");
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({entry("a/b.txt", "x")}), dir + "/plain/sub"));
    EXPECT_EQ("Could not create \"" + windowsPath(dir + "/plain/sub") + "\" - unzip operation cancelled.",
              lastBox());
}

// Server and share of a network path are taken as given: the first folder
// the engine tries to make is the one below the share.
TEST_F(EngineTest, NetworkServerAndShareAreNeverCreated) {
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({entry("f.txt", "x")}), "\\\\nosuchserver\\share\\dir"));
    EXPECT_EQ("Could not create \"\\\\nosuchserver\\share\\dir\" - unzip operation cancelled.", lastBox());
}

TEST_F(EngineTest, MissingDriveIsNamedByItsLetter) {
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({entry("f.txt", "x")}), "Q:\\x"));
    EXPECT_EQ("Drive Q is not a valid drive, unzip operation cancelled.", lastBox());
}

TEST_F(EngineTest, FolderEntriesCreateFoldersAndSkipTheirData) {
    ZipEntry folderWithData = entry("d/e/", "");
    folderWithData.useRaw = true;
    folderWithData.raw = "12345";   // compressed size 5, uncompressed 0: skipped
    EXPECT_EQ(0, extract(buildZip({folderWithData, entry("/x.txt", "rooted"), entry("a/b/c.txt", "deep")})));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/out/d/e").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ("rooted", readFile(dir + "/out/x.txt"));   // one leading separator dropped
    EXPECT_EQ("deep", readFile(dir + "/out/a/b/c.txt"));
    EXPECT_EQ(2, session.filesDone);
}

struct OverwriteCase {
    const char *label;
    int answer;
    int code;
    bool replaced;   // second.txt holds the entry's content afterwards, else the old one
    bool thirdWritten;
};

class OverwriteTest : public EngineTest, public ::testing::WithParamInterface<OverwriteCase> {};

// The second entry exists already and has a data descriptor: No must skip
// exactly its data and descriptor so that the third entry is found.
TEST_P(OverwriteTest, AnswerDecidesForThisEntryOnly) {
    const OverwriteCase &c = GetParam();
    shell("mkdir -p '" + dir + "/out'");
    writeFile(dir + "/out/second.txt", "old");
    ZipEntry second = entry("second.txt", std::string(4000, 'n'), 8);
    second.flags = 8;
    userScript.answers.push_back(c.answer);
    sfxConfig.totalSize = 0;   // the meter must not divide by it
    session.meterVisible = 1;
    EXPECT_EQ(c.code, extract(buildZip({entry("first.txt", "1"), second, entry("third.txt", "3")})));
    ASSERT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ("File " + windowsPath(dir + "/out/second.txt") + " already exists.  Overwrite file?",
              userScript.boxes[0].text);
    EXPECT_EQ(SFX_MB_YESNOCANCEL, userScript.boxes[0].style);
    EXPECT_EQ(SFX_CAPTION, userScript.boxes[0].caption);
    EXPECT_EQ(std::vector<uint32_t>{0}, userScript.meterPositions);
    EXPECT_TRUE(readFile(dir + "/out/second.txt") == (c.replaced ? second.content : "old"));
    EXPECT_EQ(c.thirdWritten, exists(dir + "/out/third.txt"));
}

INSTANTIATE_TEST_SUITE_P(Answers, OverwriteTest,
                         ::testing::Values(OverwriteCase{"yes", SFX_IDYES, 0, true, true},
                                           OverwriteCase{"no", SFX_IDNO, 0, false, true},
                                           OverwriteCase{"cancel", SFX_IDCANCEL, UNWIND_CANCELLED, false, false}),
                         [](const ::testing::TestParamInfo<OverwriteCase> &info) { return info.param.label; });

struct UnsafeName {
    const char *name;
    bool withTarget;
};

class UnsafeNameTest : public EngineTest, public ::testing::WithParamInterface<UnsafeName> {};

// Refused before anything of the entry is created, with or without a target
// folder; the walk stops there.
TEST_P(UnsafeNameTest, NameLeavingTheTargetIsRefused) {
    const UnsafeName &c = GetParam();
    shell("mkdir -p '" + dir + "/work/inside'");
    std::string target = c.withTarget ? dir + "/work/inside" : "";
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir((dir + "/work/inside").c_str()));
    int code = extract(buildZip({entry(c.name, "evil"), entry("after.txt", "x")}), target);
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(UNWIND_ABORTED, code);
    EXPECT_EQ("Zip contains an unsafe file name (" + std::string(c.name) + "); unzip operation cancelled.",
              lastBox());
    EXPECT_EQ("", shellOutput("cd '" + dir + "/work' && find . -mindepth 1 -not -path ./inside"));
    EXPECT_EQ("", shellOutput("cd '" + dir + "/work/inside' && find . -mindepth 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNameTest,
    ::testing::Values(UnsafeName{"../evil.txt", true}, UnsafeName{"a/../../evil.txt", true},
                      UnsafeName{"a\\..\\..\\evil.txt", true}, UnsafeName{"..", true}, UnsafeName{"../d/", true},
                      UnsafeName{"C:evil.txt", true}, UnsafeName{"/C:/evil.txt", true},
                      UnsafeName{"//server/share/evil.txt", true}, UnsafeName{"\\\\evil.txt", true},
                      UnsafeName{"a/.. /evil.txt", true}, UnsafeName{".../evil.txt", true},
                      UnsafeName{"../evil.txt", false}, UnsafeName{"/evil.txt", false},
                      UnsafeName{"C:evil.txt", false}, UnsafeName{"//evil/", false},
                      // Windows device names, in any component, case and extension
                      UnsafeName{"docs/con.txt", true}, UnsafeName{"NUL", true}, UnsafeName{"Aux", false},
                      UnsafeName{"prn .log", true}, UnsafeName{"lpt9.tar.gz", true}, UnsafeName{"COM1/x.txt", true},
                      UnsafeName{"d\\cOm5\\", true},
                      // A colon names a drive or another file's stream (the zone mark among them)
                      UnsafeName{"readme.txt:Zone.Identifier", true}, UnsafeName{"aux:x", true},
                      UnsafeName{"NUL:", false}, UnsafeName{"docs/a:b/c.txt", true}, UnsafeName{"x:", true}));

// Where paths past 260 characters cannot be made (the 95 family, whose file
// names go through the code page as with the Latin-1 hook), a target folder
// and a name that together pass them are refused, naming the entry, before
// anything is created; exactly 260 still fits. Elsewhere every case unzips.
struct LongPathCase {
    const char *label;
    int spare;            // characters left to 260 after target, separator and name
    const char *prefix;   // put in front of the name
    const char *suffix;
};

class LongPathTest : public EngineTest, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPathTest, JoinedPathMustFitTheBuffer) {
    const LongPathCase &c = GetParam();
    std::string alias = shortAlias(dir);
    std::string target = alias + "/" + std::string(150 - alias.size(), 't');
    shell("mkdir -p '" + target + "'");
    std::string prefix = c.prefix, suffix = c.suffix;
    std::string name = prefix + std::string(260 - target.size() - 1 - prefix.size() - suffix.size() - c.spare, 'n') + suffix;
    std::string zip = buildZip({entry(name, suffix.empty() ? "body" : "")});
    EXPECT_EQ(0, extract(zip, target)) << lastBox();
    EXPECT_TRUE(exists(target + "/" + name));
    closeSession();
    shell("rm -rf '" + target + "' && mkdir -p '" + target + "'");
    posixLatin1Names(true);
    int code = extract(zip, target);
    if (c.spare >= 0) {
        EXPECT_EQ(0, code) << lastBox();
        EXPECT_TRUE(exists(target + "/" + name));
    } else {
        EXPECT_EQ(UNWIND_ABORTED, code);
        EXPECT_EQ("The path for " + name + " is too long; unzip operation cancelled.", lastBox());
        EXPECT_EQ("", shellOutput("ls '" + target + "'"));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPathTest,
                         ::testing::Values(LongPathCase{"file_of_260", 0, "", ""},
                                           LongPathCase{"file_of_261", -1, "", ""},
                                           LongPathCase{"nested_file_of_261", -1, "sub/", ""},
                                           LongPathCase{"folder_of_260", 0, "", "/"},
                                           LongPathCase{"folder_of_261", -1, "", "/"}),
                         [](const ::testing::TestParamInfo<LongPathCase> &info) { return info.param.label; });

// A name of 3,000 characters in folders of 100 (Linux takes paths up to 4,096
// bytes, the scratch folder among them), and one in UTF-8 marked so,
// land whole; the message that names a long path shows its start and its
// whole file name.
TEST_F(EngineTest, NamesPastTheOldLimitLandWhole) {
    std::string name, utf8;
    for (int i = 0; i < 29; ++i) name += std::string(99, (char)('a' + i % 26)) + "/";
    name += std::string(3000 - name.size() - 4, 'z') + ".txt";
    for (int i = 0; i < 10; ++i) utf8 += std::string(40, 'u') + "\xc3\xa9\xc3\xa9/";   // 42 characters, 44 bytes
    utf8 += "caf\xc3\xa9.txt";
    ZipEntry marked = entry(utf8, "accented");
    marked.flags = 0x0800;
    EXPECT_EQ(0, extract(buildZip({entry(name, "deep"), marked}), dir + "/out")) << lastBox();
    EXPECT_EQ("deep", readFile(dir + "/out/" + name));
    EXPECT_EQ("accented", readFile(dir + "/out/" + utf8));

    closeSession();
    ZipEntry damaged = entry(name.substr(0, name.size() - 5) + "2.txt", "damaged");
    damaged.forceCrc = true;
    damaged.crc = 1;
    EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({damaged}), dir + "/again"));
    std::string box = lastBox();   // the start of the path, then the whole file name
    EXPECT_LT(box.size(), 600u) << box;
    EXPECT_NE(std::string::npos, box.find("\\again\\aaaaaaaaaa")) << box;
    EXPECT_NE(std::string::npos, box.find("...\\" + std::string(95, 'z') + "2.txt: Bad CRC")) << box;
}

// Two full windows go out as they fill and the rest in one more write: three
// writes, three looks at the message queue, and only the whole blocks count as
// progress.
TEST_F(EngineTest, StoredEntryIsWrittenInBlocks) {
    std::string content;
    for (int i = 0; i < 70000; ++i) content += (char)(i * 7);
    EXPECT_EQ(0, extract(buildZip({entry("seventy.bin", content)})));
    EXPECT_EQ(content, readFile(dir + "/out/seventy.bin"));
    EXPECT_EQ(3, userScript.pumpCalls);
    EXPECT_EQ(69632u / 2048, session.bytesDone);   // counted in blocks
    EXPECT_EQ(1, userScript.unzippingShown);
}

// The meter follows every 64 KiB written, but is asked to show a file's name
// once for each file that reaches such a step, not at every step: under Wine
// each request is a paint.
TEST_F(EngineTest, MeterIsToldOfEachFileOnceAndOfEveryStep) {
    std::string big(1 << 20, 'b'), next(200 * 1024, 'n');
    sfxConfig.totalSize = (uint32_t)(big.size() + next.size());
    session.meterVisible = 1;
    EXPECT_EQ(0, extract(buildZip({entry("big.bin", big, 8), entry("tiny.txt", "t"), entry("next.bin", next)})))
        << lastBox();
    EXPECT_EQ(2, userScript.meterRefreshes);
    const std::vector<uint32_t> &positions = userScript.meterPositions;
    ASSERT_EQ((big.size() + next.size()) / 65536, positions.size());   // one per step of 64 KiB
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_EQ(5u, positions.front());    // 64 KiB of 1,224 KiB
    EXPECT_EQ(99u, positions.back());    // 1,216 KiB: the rest is under a step
}

TEST_F(EngineTest, ConfirmedAbortDuringTheCopyStopsTheRun) {
    userScript.abortAtPump = 2;
    int code = extract(buildZip({entry("five.bin", std::string(70000, 'a')), entry("b", "b")}));
    EXPECT_EQ(UNWIND_ABORTED, code);
    EXPECT_EQ(SFX_EXIT_DECLINED, exitStatus(code));   // the user's choice, not an error
    EXPECT_TRUE(userScript.boxes.empty());
    EXPECT_EQ(std::string(65536, 'a'), readFile(dir + "/out/five.bin"));   // what was written stays
    EXPECT_FALSE(exists(dir + "/out/b"));
    EXPECT_EQ(0, session.outputFile);

    // The next run that fails on its own is an error again.
    shell("rm -rf '" + dir + "/out'");
    closeSession();
    closeSession();
    ZipEntry damaged = entry("bad.txt", "data");
    damaged.forceCrc = true;
    code = extract(buildZip({damaged}));
    EXPECT_EQ(SFX_EXIT_FAILED, exitStatus(code));
}

struct DosTimeCase {
    const char *label;
    uint16_t time, date;
    int year, month, day, hour, minute, second;
};

class DosTimeTest : public EngineTest, public ::testing::WithParamInterface<DosTimeCase> {};

TEST_P(DosTimeTest, FieldsAreClampedIntoRange) {
    const DosTimeCase &c = GetParam();
    ZipEntry e = entry("t.txt", "t");
    e.time = c.time;
    e.date = c.date;
    ASSERT_EQ(0, extract(buildZip({e})));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/out/t.txt").c_str(), &st));
    struct tm t;
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(c.year, t.tm_year + 1900);
    EXPECT_EQ(c.month, t.tm_mon + 1);
    EXPECT_EQ(c.day, t.tm_mday);
    EXPECT_EQ(c.hour, t.tm_hour);
    EXPECT_EQ(c.minute, t.tm_min);
    EXPECT_EQ(c.second, t.tm_sec);
}

constexpr uint16_t dosTime(int h, int m, int s2) { return (uint16_t)((h << 11) | (m << 5) | s2); }
constexpr uint16_t dosDate(int y, int mo, int d) { return (uint16_t)(((y - 1980) << 9) | (mo << 5) | d); }

INSTANTIATE_TEST_SUITE_P(
    Clamping, DosTimeTest,
    ::testing::Values(DosTimeCase{"plain", dosTime(13, 14, 15), dosDate(2001, 2, 3), 2001, 2, 3, 13, 14, 30},
                      DosTimeCase{"seconds_31", dosTime(1, 2, 31), dosDate(2001, 2, 3), 2001, 2, 3, 1, 2, 58},
                      DosTimeCase{"seconds_30", dosTime(1, 2, 30), dosDate(2001, 2, 3), 2001, 2, 3, 1, 2, 58},
                      DosTimeCase{"minutes_63", dosTime(1, 63, 0), dosDate(2001, 2, 3), 2001, 2, 3, 1, 59, 0},
                      DosTimeCase{"hours_31", dosTime(31, 0, 0), dosDate(2001, 2, 3), 2001, 2, 3, 23, 0, 0},
                      DosTimeCase{"month_0", dosTime(1, 2, 3), dosDate(2001, 0, 3), 2001, 1, 3, 1, 2, 6},
                      DosTimeCase{"month_15", dosTime(1, 2, 3), dosDate(2001, 15, 3), 2001, 12, 3, 1, 2, 6},
                      DosTimeCase{"day_0", dosTime(1, 2, 3), dosDate(2001, 2, 0), 2001, 2, 1, 1, 2, 6}),
    [](const ::testing::TestParamInfo<DosTimeCase> &info) { return info.param.label; });

// A day the month does not have is no time at all: the file keeps the time
// it was written at, as Windows leaves it when the conversion refuses the
// date, rather than a date rolled into the next month.
TEST_F(EngineTest, ImpossibleDayLeavesTheFileTimeAlone) {
    std::vector<ZipEntry> entries;
    for (uint16_t date : {dosDate(2021, 2, 30), dosDate(2021, 2, 29), dosDate(2001, 4, 31), dosDate(2100, 2, 29),
                          dosDate(2024, 2, 29)}) {
        entries.push_back(entry("t" + std::to_string(entries.size()) + ".txt", "t"));
        entries.back().date = date;
    }
    time_t before = time(nullptr);
    ASSERT_EQ(0, extract(buildZip(entries)));
    for (size_t i = 0; i < entries.size(); ++i) {
        struct stat st;
        ASSERT_EQ(0, stat((dir + "/out/t" + std::to_string(i) + ".txt").c_str(), &st));
        struct tm t;
        localtime_r(&st.st_mtime, &t);
        if (i + 1 < entries.size()) EXPECT_GE(st.st_mtime, before - 1) << "entry " << i;
        else EXPECT_EQ(29, t.tm_mday);   // the last day a month has still counts
    }
}

// Times in UTC from the extra field: the NTFS field to 100 ns, else the
// extended timestamp to the second, else the DOS fields; a field too short
// for what it announces is passed over.
std::string ntfsTimes(uint64_t modified, uint64_t accessed, uint64_t created, uint16_t attributeSize = 24) {
    std::string field;
    put32(field, 0);
    put16(field, 1);
    put16(field, attributeSize);
    for (uint64_t t : {modified, accessed, created}) {
        put32(field, (uint32_t)t);
        put32(field, (uint32_t)(t >> 32));
    }
    std::string out;
    put16(out, 0x000A);
    put16(out, (uint32_t)field.size());
    return out + field;
}
std::string extendedTimestamp(uint8_t flags, int32_t modified, size_t size = 5) {
    std::string field(1, (char)flags);
    put32(field, (uint32_t)modified);
    field.resize(size);
    std::string out;
    put16(out, 0x5455);
    put16(out, (uint32_t)size);
    return out + field;
}

const uint64_t kTicks1970 = 116444736000000000ULL;   // 1970 in 100 ns steps since 1601
constexpr uint64_t ticks(int64_t seconds, int64_t hundredNs) {
    return kTicks1970 + (uint64_t)(seconds * 10000000 + hundredNs);
}

const int64_t kDos = INT64_MIN;

struct UtcTimeCase {
    const char *label;
    std::string extra;
    int64_t seconds;            // expected modification time, Unix seconds; kDos: the DOS time
    long nanoseconds;
    int64_t accessSeconds;      // expected access time
};

class UtcTimeTest : public EngineTest, public ::testing::WithParamInterface<UtcTimeCase> {};

TEST_P(UtcTimeTest, TheMostPreciseTimeWins) {
    const UtcTimeCase &c = GetParam();
    ZipEntry e = entry("t.txt", "t");
    e.extra = c.extra;
    ASSERT_EQ(0, extract(buildZip({e})));
    struct stat st;
    ASSERT_EQ(0, stat((dir + "/out/t.txt").c_str(), &st));
    if (c.seconds == kDos) {
        struct tm t;
        localtime_r(&st.st_mtime, &t);
        EXPECT_EQ(2020, t.tm_year + 1900);   // the DOS fields: 2020-05-17 10:20:30, local
        EXPECT_EQ(30, t.tm_sec);
        return;
    }
    EXPECT_EQ(c.seconds, (int64_t)st.st_mtim.tv_sec);
    EXPECT_EQ(c.nanoseconds, st.st_mtim.tv_nsec);
    EXPECT_EQ(c.accessSeconds, (int64_t)st.st_atim.tv_sec);
}

INSTANTIATE_TEST_SUITE_P(
    Extra, UtcTimeTest,
    ::testing::Values(
        UtcTimeCase{"ntfs", ntfsTimes(ticks(1700000000, 1234567), ticks(1700000100, 0), ticks(1600000000, 0)),
                    1700000000, 123456700, 1700000100},
        UtcTimeCase{"extended_timestamp", extendedTimestamp(1, 1600000000), 1600000000, 0, 1600000000},
        UtcTimeCase{"before_1970", extendedTimestamp(1, -86400), -86400, 0, -86400},
        UtcTimeCase{"ntfs_wins_before", ntfsTimes(ticks(1700000000, 5), 0, 0) + extendedTimestamp(1, 1600000000),
                    1700000000, 500, 1700000000},
        UtcTimeCase{"ntfs_wins_after", extendedTimestamp(1, 1600000000) + ntfsTimes(ticks(1700000000, 5), 0, 0),
                    1700000000, 500, 1700000000},
        UtcTimeCase{"extended_without_modification", extendedTimestamp(2, 1600000000), kDos, 0, 0},
        UtcTimeCase{"extended_cut_short", extendedTimestamp(1, 1600000000, 3), kDos, 0, 0},
        UtcTimeCase{"ntfs_attribute_too_small", ntfsTimes(ticks(1700000000, 0), 0, 0, 16), kDos, 0, 0},
        UtcTimeCase{"ntfs_cut_short",
                    ntfsTimes(ticks(1700000000, 0), 0, 0).substr(0, 2) + "\x10\x00" +
                        ntfsTimes(ticks(1700000000, 0), 0, 0).substr(4, 16),
                    kDos, 0, 0}),
    [](const ::testing::TestParamInfo<UtcTimeCase> &info) { return info.param.label; });

}  // namespace

// Folders seen to exist are not looked up again within a run, but a run never
// trusts what an earlier run saw: a folder removed in between is made again.
TEST_F(EngineTest, FoldersAreRememberedWithinARunOnly) {
    std::string zip = buildZip({{"a/b/1.txt", "one"}, {"a/b/2.txt", "two"}, {"a/c/3.txt", "three"},
                                {"ab/6.txt", "six"}, {"a/5.txt", "five"}, {"a/b/d/4.txt", "four"}});
    std::string out = dir + "/out";
    ASSERT_EQ(0, extract(zip, out));
    EXPECT_EQ(6, session.filesDone);

    shell("rm -rf '" + out + "/a'");
    session.overwriteAll = 1;
    ASSERT_EQ(0, runInto(out));
    EXPECT_EQ(6, session.filesDone);
    for (auto [name, content] : {std::pair<const char *, const char *>{"a/b/1.txt", "one"}, {"a/b/2.txt", "two"},
                                 {"a/c/3.txt", "three"}, {"a/b/d/4.txt", "four"}, {"a/5.txt", "five"},
                                 {"ab/6.txt", "six"}})
        EXPECT_EQ(content, readFile(out + "/" + name)) << name;
}

// Dots inside ordinary names are no climb: only components made of dots (and
// the spaces Windows would strip) are refused.
TEST_F(EngineTest, NamesWithDotsThatStayInsideAreExtracted) {
    std::string out = dir + "/out";
    ASSERT_EQ(0, extract(buildZip({entry("..foo/x.txt", "1"), entry("a..b.txt", "2"), entry(".profile", "3"),
                                   entry("d/. x/y.txt", "4")}),
                         out))
        << lastBox();
    EXPECT_EQ("1", readFile(out + "/..foo/x.txt"));
    EXPECT_EQ("2", readFile(out + "/a..b.txt"));
    EXPECT_EQ("3", readFile(out + "/.profile"));
    EXPECT_EQ("4", readFile(out + "/d/. x/y.txt"));
}

// Only the device names themselves are refused, not names that begin like them.
TEST_F(EngineTest, NamesThatOnlyResembleDevicesAreExtracted) {
    std::string out = dir + "/out";
    std::vector<ZipEntry> entries;
    const char *names[] = {"console.txt", "com10.txt", "lpt0", "nul2/x.txt", "auxiliary", "con_tents", "xcon.txt"};
    for (const char *name : names) entries.push_back(entry(name, name));
    ASSERT_EQ(0, extract(buildZip(entries), out)) << lastBox();
    for (const char *name : names) EXPECT_EQ(name, readFile(out + "/" + name));
}

// Entries answered No are skipped unread even when they reach past 2 GiB,
// where every seek answers with a negative position, and past the 31 bits a
// single relative seek can take; the walk goes on to the small file behind
// them. The archive is sparse: the skipped data is never written.
class HugeSkipTest : public EngineTest, public ::testing::WithParamInterface<std::vector<uint32_t>> {};

TEST_P(HugeSkipTest, SkippedEntriesMayEndPast2GiB) {
    std::string archive = dir + "/huge.zip";
    int fd = open(archive.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    off_t at = 0;
    auto put = [&](const std::string &bytes) {
        ASSERT_EQ((ssize_t)bytes.size(), pwrite(fd, bytes.data(), bytes.size(), at));
        at += (off_t)bytes.size();
    };
    shell("mkdir -p '" + dir + "/out'");
    int n = 0;
    for (uint32_t size : GetParam()) {
        std::string name = "big" + std::to_string(++n) + ".bin", header = "PK\3\4";
        put16(header, 20);
        put16(header, 0);   // flags
        put16(header, 0);   // stored
        put32(header, 0);   // time and date
        put32(header, 0);   // CRC
        put32(header, size);
        put32(header, size);
        put16(header, (uint32_t)name.size());
        put16(header, 0);
        put(header + name);
        at += size;
        writeFile(dir + "/out/" + name, "old");
    }
    put(buildZip({entry("small.txt", "tail")}));
    close(fd);

    ASSERT_EQ(0, openArchiveFile(archive));
    EXPECT_EQ(0, runInto(dir + "/out")) << lastBox();
    EXPECT_EQ(GetParam().size(), userScript.boxes.size());   // one overwrite question each, answered No
    EXPECT_EQ("tail", readFile(dir + "/out/small.txt"));
    EXPECT_EQ(1, session.filesDone);
    closeSession();
    unlink(archive.c_str());   // sparse, but copies of the build tree need not carry it
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeSkipTest,
                         ::testing::Values(std::vector<uint32_t>{0x60000000u, 0x40000000u},
                                           std::vector<uint32_t>{0x90000000u},
                                           std::vector<uint32_t>{0xFFFFFF00u}));

// Windows finds no path that ends in a separator, so an empty component
// makes the folder before it look missing, and creating it again fails. The
// native seam answers the same, so these runs stop here as the stub's do.
TEST_F(EngineTest, EmptyNameComponentStopsTheRunAsOnWindows) {
    for (const char *name : {"a//b.txt", "/d/"}) {
        SCOPED_TRACE(name);
        shell("rm -rf '" + dir + "/out'");
        resetUserScript();
        closeSession();
        EXPECT_EQ(UNWIND_ABORTED, extract(buildZip({entry(name, ""), entry("after.txt", "x")})));
        bool folderEntry = name[0] == '/';
        std::string cut = windowsPath(dir + "/out/" + (folderEntry ? "" : "a/"));
        // A folder entry's path is not composed: its first separator, stepped
        // over by the creation, stays as it was.
        if (folderEntry) cut[0] = '/';
        EXPECT_EQ("Could not create \"" + cut + "\" - unzip operation cancelled.", lastBox());
        EXPECT_FALSE(exists(dir + "/out/after.txt"));
    }
}
