// The read-ahead block under the walk's reads: whatever mix of small reads,
// skips and seeks the walk makes, it sees the bytes and positions the file
// itself would give, and a file's end still shows as a short read.
#include <stdint.h>

#include <vector>

#include "engine/archive_file.h"
#include "engine/session.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

void posixServeFromMemory(const char *path, const uint8_t *data, uint32_t size);

namespace {

class ArchiveFileTest : public ::testing::Test {
protected:
    std::vector<uint8_t> bytes;
    void SetUp() override {
        // Larger than two blocks, and no byte equal to its neighbour's.
        for (uint32_t i = 0; i < 70000; i++) bytes.push_back((uint8_t)(i * 7 + (i >> 8)));
        posixServeFromMemory("read-ahead", bytes.data(), (uint32_t)bytes.size());
        session.archiveFile = platformOpenRead("read-ahead", SFX_SHARE_DENY_WRITE);
        archiveForget();
    }
    void TearDown() override {
        archiveForget();
        platformClose(session.archiveFile);
        session.archiveFile = 0;
        posixServeFromMemory(nullptr, nullptr, 0);
    }
    // Reads count bytes and checks them against the file at `at`.
    void expectRead(uint32_t at, uint32_t count, uint32_t expectedCount) {
        std::vector<uint8_t> got(count + 1);
        ASSERT_EQ((int32_t)expectedCount, archiveRead(got.data(), count)) << "at " << at;
        for (uint32_t i = 0; i < expectedCount; i++) ASSERT_EQ(bytes[at + i], got[i]) << "at " << at + i;
    }
};

TEST_F(ArchiveFileTest, ReadsSkipsAndSeeksSeeWhatTheFileHolds) {
    uint32_t at = 0;
    // Small pieces across a block's end, skips inside and beyond the block.
    struct Step {
        char kind;   // r: read, s: skip, c: relative seek
        uint32_t count;
    } steps[] = {{'r', 4},     {'r', 26},    {'s', 10},   {'r', 30000}, {'r', 5000}, {'s', 60000 - 35070},
                 {'r', 100},   {'c', 0},     {'r', 3000}, {'c', 2000},
                 {'r', 1},     {'s', 65535}};
    for (const Step &step : steps) {
        if (step.kind == 'r') {
            expectRead(at, step.count, step.count);
            at += step.count;
        } else if (step.kind == 's') {
            archiveSkip((uint16_t)step.count);
            at += step.count;
        } else {
            at += step.count;
            EXPECT_EQ((int32_t)at, archiveSeek((int32_t)step.count, SFX_SEEK_CUR));
        }
        if (at <= bytes.size()) EXPECT_EQ(at, archivePosition());
    }
}

TEST_F(ArchiveFileTest, TheFilesEndIsAShortReadWhereItIs) {
    ASSERT_EQ(69990, archiveSeek(69990, SFX_SEEK_SET));
    expectRead(69990, 4, 4);
    expectRead(69994, 26, 6);   // six bytes left, whatever the block read ahead
    expectRead(70000, 4, 0);
    // A read as big as the block goes to the file directly.
    ASSERT_EQ(100, archiveSeek(100, SFX_SEEK_SET));
    expectRead(100, 65536, 65536);
    expectRead(65636, 2, 2);
}

}  // namespace
