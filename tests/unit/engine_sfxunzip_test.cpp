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
    std::string image(archiveOffset, '\0');
    image[60] = 64;                                 // offset of the executable header
    std::string entryPoint;
    put32(entryPoint, 0x1234);
    image.replace(64 + 40, 4, entryPoint);          // AddressOfEntryPoint

    std::string zip = buildZip({{"in.txt", "inside"}}, archiveOffset);
    std::string record = std::string("QOR\1sfx\2", 8);
    put32(record, 0);                               // no image CRC
    put32(record, archiveOffset);
    put32(record, 0);                               // no text block
    put32(record, archiveOffset + (uint32_t)zip.rfind("PK\5\6") + c.endRecordShift);
    put32(record, 6);
    put32(record, 0);
    record += std::string(10, '\0');
    put16(record, c.completeMarker);
    record += std::string(10, '\0');
    put32(record, c.recordedEntryPoint);
    put16(record, 0);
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
