// The native harness as a program: what it prints and the status it exits
// with, for plain archives and for files laid out like finished
// self-extractors.
#include <sys/wait.h>

#include "engine_support.h"

using namespace enginetest;

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome runHarness(const std::string &dir, const std::string &arguments) {
    std::string command = std::string(SFX_BINARY_DIR) + "/sfxunzip " + arguments + " >'" + dir + "/stdout' 2>'" +
                          dir + "/stderr'";
    int raw = system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir + "/stdout"), readFile(dir + "/stderr")};
}

// The first bytes of a Windows program: "MZ", the executable header at 64
// with the given entry point, and one section over the file's bytes 384 to
// 895, where a configuration record at 400 lies.
std::string programImage(uint32_t size, uint32_t entryPoint) {
    std::string image(size, '\0');
    image.replace(0, 2, "MZ");
    image[60] = 64;
    image.replace(64, 4, std::string("PE\0\0", 4));
    std::string field;
    put16(field, 1);
    image.replace(64 + 6, 2, field);                // one section
    field.clear();
    put16(field, 224);
    image.replace(64 + 20, 2, field);               // optional header of a 32-bit program
    field.clear();
    put32(field, entryPoint);
    image.replace(64 + 40, 4, field);               // AddressOfEntryPoint
    std::string section = ".data";
    section.resize(16, '\0');
    put32(section, 512);                            // size of the raw data
    put32(section, 384);                            // its file offset
    section.resize(40, '\0');
    image.replace(64 + 248, 40, section);
    return image;
}

// A configuration record as the builder leaves it in a finished file.
std::string configRecord(uint32_t archiveOffset, uint32_t endRecordOffset, uint16_t completeMarker,
                         uint32_t entryPoint, uint32_t options = 0) {
    std::string record = std::string("QOR\1sfx\2", 8);
    put32(record, 0);                               // no image CRC
    put32(record, archiveOffset);
    put32(record, 0);                               // no text block
    put32(record, endRecordOffset);
    put32(record, 6);
    put32(record, options);
    record += std::string(10, '\0');
    put16(record, completeMarker);
    record += std::string(10, '\0');
    put32(record, entryPoint);
    put16(record, 0);
    return record;
}

class HarnessTest : public ::testing::Test {
protected:
    std::string dir = scratchFolder();
};

TEST_F(HarnessTest, PlainArchiveIsExtracted) {
    writeFile(dir + "/a.zip", buildZip({{"x/one.txt", "1"}, {"two.txt", "2"}}));
    Outcome o = runHarness(dir, "'" + dir + "/a.zip' '" + dir + "/out'");
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_EQ("2 file(s) unzipped successfully\n", o.out);
    EXPECT_EQ("1", readFile(dir + "/out/x/one.txt"));
}

// Unmarked names that are not UTF-8 are read in code page 437 unless told
// another; B5 is a box-drawing piece there and Á in code page 850.
TEST_F(HarnessTest, NamesCodePageChoosesHowUnmarkedNamesAreRead) {
    writeFile(dir + "/a.zip", buildZip({{"\xB5rea.txt", "1"}}));
    struct Case {
        const char *option, *folder, *created;
    } cases[] = {{"", "/437", "╡rea.txt"}, {"--names-codepage 850", "/850", "Área.txt"}};
    for (const Case &c : cases) {
        Outcome o = runHarness(dir, std::string(c.option) + " '" + dir + "/a.zip' '" + dir + c.folder + "'");
        EXPECT_EQ(0, o.status) << o.err;
        EXPECT_EQ("1", readFile(dir + c.folder + "/" + c.created)) << c.option;
    }
    for (const char *page : {"99999", "850x", ""}) {
        Outcome o = runHarness(dir, std::string("--names-codepage '") + page + "' '" + dir + "/a.zip' '" + dir + "/out'");
        EXPECT_EQ(2, o.status) << page;
        EXPECT_NE(std::string::npos, o.err.find("usage: sfxunzip")) << o.err;
    }
}

TEST_F(HarnessTest, StatusIsTheRunsCode) {
    writeFile(dir + "/a.zip", buildZip({{"two.txt", "new"}}));
    shell("mkdir -p '" + dir + "/out' && printf old > '" + dir + "/out/two.txt'");

    Outcome cancelled = runHarness(dir, "--cancel '" + dir + "/a.zip' '" + dir + "/out'");
    EXPECT_EQ(1, cancelled.status);
    EXPECT_EQ("[Palvix Self-Extractor] File " + windowsPath(dir + "/out/two.txt") +
                  " already exists.  Overwrite file?\nUnzip Aborted\n",
              cancelled.err);
    EXPECT_EQ("old", readFile(dir + "/out/two.txt"));

    Outcome kept = runHarness(dir, "'" + dir + "/a.zip' '" + dir + "/out'");
    EXPECT_EQ(0, kept.status);
    EXPECT_EQ("0 file(s) unzipped successfully\n", kept.out);

    Outcome replaced = runHarness(dir, "--overwrite '" + dir + "/a.zip' '" + dir + "/out'");
    EXPECT_EQ(0, replaced.status);
    EXPECT_EQ("new", readFile(dir + "/out/two.txt"));

    ZipEntry damaged{"bad.txt", "data"};
    damaged.forceCrc = true;
    writeFile(dir + "/bad.zip", buildZip({damaged}));
    Outcome aborted = runHarness(dir, "'" + dir + "/bad.zip' '" + dir + "/out'");
    EXPECT_EQ(2, aborted.status);
    EXPECT_NE(std::string::npos, aborted.err.find("[Palvix Self-Extractor] ZIP damaged: file "));

    Outcome missing = runHarness(dir, "'" + dir + "/none.zip' '" + dir + "/out'");
    EXPECT_EQ(2, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find(SFX_HEADER_CORRUPT_TEXT));
}

// A ZIP archive that stores a self-extractor (or any file with the record's
// signature in it) is no self-extractor itself: the record inside the stored
// file is not taken, and the archive unzips as any other.
TEST_F(HarnessTest, RecordOfAStoredProgramIsNotTaken) {
    std::string stub = programImage(1024, 0x1234);
    stub.replace(400, 60, configRecord(1024, 5000, 0, 0x1234));
    writeFile(dir + "/plain.zip", buildZip({{"sfxstub.exe", stub}, {"readme.txt", "r"}}));
    Outcome o = runHarness(dir, "'" + dir + "/plain.zip' '" + dir + "/out'");
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_EQ("", o.err);
    EXPECT_TRUE(readFile(dir + "/out/sfxstub.exe") == stub);

    // The same record in a file that is no Windows program, or outside the
    // sections of one, is not taken either.
    std::string loose = std::string(400, 'x') + configRecord(1024, 5000, 0, 0x1234);
    std::string header = programImage(1024, 0x1234);
    header.replace(200, 60, configRecord(1024, 5000, 0, 0x1234));
    for (const std::string &prefix : {loose, header}) {
        writeFile(dir + "/behind.zip", prefix + buildZip({{"in.txt", "in"}}, (uint32_t)prefix.size()));
        Outcome behind = runHarness(dir, "'" + dir + "/behind.zip' '" + dir + "/out2'");
        EXPECT_NE(std::string::npos, behind.err.find("Invalid")) << behind.err;
    }
}

// A disk set needs its disks; natively no drive has a label, so the disk
// prompt comes at start-up and is given up: the user declined, no error.
TEST_F(HarnessTest, GivingUpADiskIsDeclined) {
    std::string image = programImage(1024, 0x1234);
    image.replace(400, 60, configRecord(1024, 0, 0xFFFF, 0x1234, SFXOPT_SPANNED));
    writeFile(dir + "/setup.exe", image + buildZip({{"in.txt", "in"}}, 1024));
    Outcome o = runHarness(dir, "'" + dir + "/setup.exe' '" + dir + "/out'");
    EXPECT_EQ(1, o.status) << o.err;
    EXPECT_NE(std::string::npos, o.err.find("Insert disk number 1.")) << o.err;
}

// A file laid out like a finished self-extractor: a header whose entry-point
// field the record names, the configuration record, then the archive.
struct FinishedCase {
    const char *label;
    uint32_t recordedEntryPoint;
    uint16_t completeMarker;
    int endRecordShift;
    int status;
    const char *message;
};

class FinishedFileTest : public HarnessTest, public ::testing::WithParamInterface<FinishedCase> {};

TEST_P(FinishedFileTest, StartUpChecksRunAsTheStubRunsThem) {
    const FinishedCase &c = GetParam();
    const uint32_t archiveOffset = 1024;
    std::string image = programImage(archiveOffset, 0x1234);

    std::string zip = buildZip({{"in.txt", "inside"}}, archiveOffset);
    std::string record = configRecord(archiveOffset, archiveOffset + (uint32_t)zip.rfind("PK\5\6") + c.endRecordShift,
                                      c.completeMarker, c.recordedEntryPoint);
    ASSERT_EQ(60u, record.size());
    image.replace(400, 60, record);
    writeFile(dir + "/setup.exe", image + zip);

    Outcome o = runHarness(dir, "'" + dir + "/setup.exe' '" + dir + "/out'");
    EXPECT_EQ(c.status, o.status) << o.err;
    if (c.message)
        EXPECT_EQ(std::string("[Palvix Self-Extractor] ") + c.message + "\n", o.err);
    else
        EXPECT_EQ("inside", readFile(dir + "/out/in.txt"));
}

const char *kDamaged =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, "
    "try downloading again.";

INSTANTIATE_TEST_SUITE_P(
    StartUp, FinishedFileTest,
    ::testing::Values(
        FinishedCase{"complete", 0x1234, 0xFFFF, 0, 0, nullptr},
        FinishedCase{"incomplete", 0x1234, 0, 0, 2,
                     "This is an incomplete self-extractor;\nplease re-create the file and try again."},
        FinishedCase{"entry_point_changed", 0x1235, 0xFFFF, 0, 2, kDamaged},
        FinishedCase{"end_record_elsewhere", 0x1234, 0xFFFF, 1, 2, kDamaged}),
    [](const ::testing::TestParamInfo<FinishedCase> &info) { return info.param.label; });

}  // namespace

namespace {

// Volumes beside the program, as the builder writes them: the last one holds
// the directory, and a record in a middle volume renamed in place (same
// length, same CRC) is refused before anything of it is made.
TEST(HarnessVolumes, ARecordRenamedInAVolumeIsRefused) {
    std::string dir = scratchFolder();
    ASSERT_EQ(0, system(("mkdir -p '" + dir + "/src' '" + dir + "/dist' && head -c 1228800 /dev/urandom >'" + dir +
                         "/src/a.bin' && printf 'read me' >'" + dir + "/src/readme.txt' && head -c 1228800 /dev/urandom >'" +
                         dir + "/src/z.bin' && " + SFX_BINARY_DIR + "/sfxbuild -q -o '" + dir + "/dist/setup.exe' --volumes 1m '" +
                         dir + "/src' >/dev/null")
                            .c_str()));
    Outcome whole = runHarness(dir, "'" + dir + "/dist/setup.exe' '" + dir + "/whole'");
    EXPECT_EQ(0, whole.status) << whole.err;
    EXPECT_EQ("read me", readFile(dir + "/whole/readme.txt"));

    std::string volume = readFile(dir + "/dist/setup.z03");
    size_t at = volume.find("readme.txt");
    ASSERT_NE(std::string::npos, at);
    volume.replace(at, 10, "evilme.exe");
    writeFile(dir + "/dist/setup.z03", volume);
    Outcome renamed = runHarness(dir, "'" + dir + "/dist/setup.exe' '" + dir + "/renamed'");
    EXPECT_EQ(2, renamed.status);
    EXPECT_NE(std::string::npos, renamed.err.find("its records differ from its directory")) << renamed.err;
    EXPECT_FALSE(exists(dir + "/renamed/evilme.exe"));
}

}  // namespace
