// The start-up checks on crafted images served from memory: the image CRC
// under both region rules, the end record, the entry point.
#include "image/integrity.h"
#include "image/messages.h"
#include "image_support.h"

namespace imagetest {
namespace {

// A small image: e_lfanew 0x80, so the executable header runs to 0x178; the
// configuration signature at 0x200 with its CRC field behind it; the region
// ends at 0x300 and an "archive" follows.
const uint32_t kPeOffset = 0x80;
const uint32_t kHeadersEnd = kPeOffset + 248;
const uint32_t kConfigAt = 0x200;
const uint32_t kRegionEnd = 0x300;
const uint8_t kSignature[8] = {'Q', 'O', 'R', 1, 's', 'f', 'x', 2};

class ImageCrcTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        file.assign(0x380, 0);
        for (size_t i = 0; i < file.size(); i++) file[i] = (uint8_t)(i * 7 + 3);
        set32(file, 60, kPeOffset);
        plantSignature(kConfigAt);
    }

    void plantSignature(uint32_t at) { memcpy(&file[at], kSignature, 8); }

    // The CRC the builder would record: the 4 bytes behind the signature at
    // crcFieldOf taken as zero, from start to kRegionEnd.
    uint32_t expectedCrc(uint32_t start, uint32_t crcFieldOf = kConfigAt) {
        Bytes copy = file;
        set32(copy, crcFieldOf + 8, 0);
        return crcOf(copy, start, kRegionEnd);
    }

    int check(uint32_t length, uint32_t expected) {
        serve();
        resetUserScript();
        return guarded([&] { checkImageCrc(length, expected, (const char *)kSignature); });
    }
};

TEST_F(ImageCrcTest, IntactImagePassesAndTheCrcFieldItselfIsNotCovered) {
    uint32_t crc = expectedCrc(0);
    EXPECT_EQ(0, check(kRegionEnd, crc));
    set32(file, kConfigAt + 8, 0xA5A5A5A5);   // the builder writes the CRC here
    EXPECT_EQ(0, check(kRegionEnd, crc));
    file[kRegionEnd] ^= 0xFF;                 // the archive is not covered
    file.push_back(0x55);                     // nor anything appended
    EXPECT_EQ(0, check(kRegionEnd, crc));
    EXPECT_TRUE(userScript.boxes.empty());
}

TEST_F(ImageCrcTest, ChangedBytesFailByRegionRule) {
    struct Case {
        const char *what;
        uint32_t changedByte;
        bool skipHeaders;
        bool passes;
    };
    const Case cases[] = {
        {"first byte, whole image", 0, false, false},
        {"DOS program, whole image", 0x70, false, false},
        {"last byte of the executable header, whole image", kHeadersEnd - 1, false, false},
        {"last byte of the region, whole image", kRegionEnd - 1, false, false},
        {"signature byte, whole image", kConfigAt + 3, false, false},
        {"DOS program, headers skipped", 0x70, true, true},
        {"last byte of the executable header, headers skipped", kHeadersEnd - 1, true, true},
        {"first byte of the section table, headers skipped", kHeadersEnd, true, false},
        {"last byte of the region, headers skipped", kRegionEnd - 1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SET_CONFIG(options, c.skipHeaders ? SFXOPT_CRC_SKIP_HEADERS : 0);
        uint32_t crc = expectedCrc(c.skipHeaders ? kHeadersEnd : 0);
        file[c.changedByte] ^= 0x01;
        int code = check(kRegionEnd, crc);
        file[c.changedByte] ^= 0x01;
        if (c.passes) {
            EXPECT_EQ(0, code);
        } else {
            EXPECT_EQ(UNWIND_ABORTED, code);
            EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, lastBoxText());
        }
    }
}

// The first occurrence of the signature is the record whose CRC field counts
// as zero, even when it is not the real one.
TEST_F(ImageCrcTest, AnEarlierSignatureIsTheOneWhoseCrcFieldIsZeroed) {
    plantSignature(0x190);
    EXPECT_EQ(UNWIND_ABORTED, check(kRegionEnd, expectedCrc(0, kConfigAt)));
    EXPECT_EQ(0, check(kRegionEnd, expectedCrc(0, 0x190)));
}

// Signature at the very end: its CRC field lies beyond the region and must be
// neither covered nor written (ASan watches the buffer).
TEST_F(ImageCrcTest, SignatureEndingTheRegionIsFound) {
    plantSignature(kRegionEnd - 8);
    memset(&file[kConfigAt], 0, 8);
    EXPECT_EQ(0, check(kRegionEnd, crcOf(file, 0, kRegionEnd)));
}

TEST_F(ImageCrcTest, MalformedRegionsFailAsHeaderCorrupt) {
    struct Case {
        const char *what;
        uint32_t length;
        uint32_t peOffset;
        bool skipHeaders;
    };
    const Case cases[] = {
        {"empty region", 0, kPeOffset, false},
        {"region shorter than the signature", 7, kPeOffset, false},
        {"no signature in the region", kConfigAt + 7, kPeOffset, false},
        {"region longer than the file", 0x400, kPeOffset, false},
        {"skipped headers reach the region's end", kRegionEnd, kRegionEnd - 248, true},
        {"header offset that would wrap around", kRegionEnd, 0xFFFFFF10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set32(file, 60, c.peOffset);
        SET_CONFIG(options, c.skipHeaders ? SFXOPT_CRC_SKIP_HEADERS : 0);
        // The CRC the check would compute if it took the wrapped start.
        uint32_t crc = expectedCrc((c.peOffset + 248u) % kRegionEnd);
        EXPECT_EQ(UNWIND_ABORTED, check(c.length, crc));
        EXPECT_EQ(SFX_HEADER_CORRUPT_TEXT, lastBoxText());
    }
}

// The signable rule: what a code signature rewrites (the checksum at +88 and
// the certificate-table entry at +152 from the PE header) counts as zero; the
// bytes around them stay covered.
TEST_F(ImageCrcTest, SignableRuleLeavesOutTheChecksumAndCertificateEntry) {
    struct Case {
        uint32_t offset;
        bool passes;
    };
    const Case cases[] = {
        {kPeOffset + 87, false}, {kPeOffset + 88, true},   {kPeOffset + 91, true},  {kPeOffset + 92, false},
        {kPeOffset + 151, false}, {kPeOffset + 152, true}, {kPeOffset + 159, true}, {kPeOffset + 160, false},
    };
    Bytes zeroed = file;
    memset(&zeroed[kPeOffset + 88], 0, 4);
    memset(&zeroed[kPeOffset + 152], 0, 8);
    set32(zeroed, kConfigAt + 8, 0);
    uint32_t crc = crcOf(zeroed, 0, kRegionEnd);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        SET_CONFIG(options, SFXOPT_CRC_SIGNABLE);
        file[c.offset] ^= 0x10;
        int code = check(kRegionEnd, crc);
        file[c.offset] ^= 0x10;
        EXPECT_EQ(c.passes ? 0 : UNWIND_ABORTED, code);
    }
    // Without the bit the same bytes are covered: files from older builders.
    SET_CONFIG(options, 0);
    EXPECT_EQ(UNWIND_ABORTED, check(kRegionEnd, crc));
    EXPECT_EQ(0, check(kRegionEnd, expectedCrc(0)));
}

// A header offset pointing near or past the region's end must not make the
// signable rule write outside the buffer (ASan watches it).
TEST_F(ImageCrcTest, SignableRuleStaysInsideTheRegion) {
    for (uint32_t peOffset : {kRegionEnd - 90, kRegionEnd - 153, 0xFFFFFFF0u}) {
        SCOPED_TRACE(peOffset);
        set32(file, 60, peOffset);
        SET_CONFIG(options, SFXOPT_CRC_SIGNABLE);
        Bytes zeroed = file;
        for (uint64_t at : {(uint64_t)peOffset + 88, (uint64_t)peOffset + 152})
            for (uint64_t i = at; i < at + 8 && i < kRegionEnd; i++)
                if (at != (uint64_t)peOffset + 88 || i < at + 4) zeroed[i] = 0;
        set32(zeroed, kConfigAt + 8, 0);
        EXPECT_EQ(0, check(kRegionEnd, crcOf(zeroed, 0, kRegionEnd)));
    }
}

TEST_F(ImageCrcTest, RegionStartIsTheHeaderOffsetPlus248) {
    set32(file, 60, 0x12345678);
    EXPECT_EQ(0x12345678u + 248, crcRegionStart(file.data()));
}

class EndRecordTest : public ImageTest {};

// The recorded end record must be the file's last: its comment reaches the
// end of the file, or a signer's certificate table stands right behind it,
// and nothing behind its signature looks like another end record (which is
// the one every lister would take).
TEST_F(EndRecordTest, OnlyTheFilesLastEndRecordPasses) {
    const uint8_t endSignature[4] = {0x50, 0x4B, 5, 6};
    struct Case {
        const char *what;
        uint32_t offset;            // the recorded offset
        uint16_t comment;           // the record's comment length
        uint32_t fileSize;
        int32_t plantedAt;          // a second end record's signature, or -1
        uint32_t certificateAt;     // the header's certificate table, 0: none
        bool passes;
    };
    const Case cases[] = {
        {"last, no comment", 400, 0, 422, -1, 0, true},
        {"comment to the end", 400, 28, 450, -1, 0, true},
        {"one byte off", 399, 0, 422, -1, 0, false},
        {"beyond the file", 5000, 0, 422, -1, 0, false},
        {"the highest offset", 0xFFFFFFFF, 0, 422, -1, 0, false},
        {"bytes behind the comment", 400, 20, 450, -1, 0, false},
        {"comment past the end", 400, 40, 450, -1, 0, false},
        {"a second record in the comment", 400, 28, 450, 430, 0, false},
        {"a second record behind it", 400, 0, 450, 426, 0, false},
        {"a signature right behind", 400, 0, 490, -1, 426, true},
        {"a signature behind alignment", 400, 3, 490, -1, 426, true},
        {"a signature with a record in it", 400, 0, 490, 450, 426, false},
        {"a signature not at the end", 400, 0, 500, -1, 426, false},
        {"a signature too far behind", 400, 0, 490, -1, 434, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        file.assign(c.fileSize, 0);
        memcpy(&file[400], endSignature, 4);
        file[420] = (uint8_t)c.comment;
        file[421] = (uint8_t)(c.comment >> 8);
        if (c.plantedAt >= 0) memcpy(&file[c.plantedAt], endSignature, 4);
        if (c.certificateAt) {
            set32(file, 60, 64);
            set32(file, 64 + 152, c.certificateAt);
            set32(file, 64 + 156, 490 - c.certificateAt);
        }
        serve();
        resetUserScript();
        SET_CONFIG(endRecordOffset, c.offset);
        int code = guarded([&] { checkEndRecord(session.archiveFile, c.offset, true); });
        EXPECT_EQ(c.passes ? 0 : UNWIND_ABORTED, code);
        EXPECT_EQ(c.passes ? "" : messageText(MSG_DAMAGED), lastBoxText());
    }
}

class EntryPointTest : public ImageTest {};

TEST_F(EntryPointTest, ComparesTheHeaderFieldWithTheRecord) {
    struct Case {
        const char *what;
        size_t fileSize;
        uint32_t peOffset;
        uint32_t recorded;
        bool matches;
    };
    const Case cases[] = {
        {"same value", 0x200, 0x80, 0x1234, true},
        {"changed value", 0x200, 0x80, 0x1235, false},
        {"header cut short", 0x80 + 200, 0x80, 0x1234, false},
        {"header offset beyond the file", 0x200, 0x4000, 0x1234, false},
        {"header offset that reads as -1", 0x200, 0xFFFFFFFF, 0x1234, false},
        {"file shorter than the DOS header", 40, 0x80, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        file.assign(c.fileSize, 0);
        if (c.fileSize >= 64) set32(file, 60, c.peOffset);
        if ((uint64_t)c.peOffset + 44 <= c.fileSize) set32(file, c.peOffset + 40, 0x1234);
        serve();
        SET_CONFIG(entryPoint, c.recorded);
        EXPECT_EQ(c.matches, checkEntryPoint());
    }
    posixServeFromMemory(nullptr, nullptr, 0);
    EXPECT_FALSE(checkEntryPoint()) << "own file cannot be opened";
}

}  // namespace
}  // namespace imagetest
