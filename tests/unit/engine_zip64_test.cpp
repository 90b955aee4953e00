// Payloads of any size: ZIP64 records as real writers make them and as a
// damaged file may hold them, and volumes beside the program.
#include <unistd.h>

#include <functional>

#include "engine/output_stage.h"
#include "engine_support.h"
#include "platform/posix/posix_hooks.h"
#include "image/messages.h"
#include "image/sfx_config.h"

using namespace enginetest;

namespace {

const char *kDamaged =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try "
    "downloading again.";
const char *kUnlisted = "Zip damaged: its records differ from its directory; unzip operation cancelled.";

void put64(std::string &out, uint64_t v) {
    put32(out, (uint32_t)v);
    put32(out, (uint32_t)(v >> 32));
}

// ---------------------------------------------------------------------------
// Archives from real writers, read with the directory check on (the end
// record's offset known, as in a finished file).

struct WriterCase {
    const char *label;
    const char *command;   // run in dir/src, writes ../archive.zip
    int files;             // file entries written
    int listed;            // entries the directory lists, folders among them
};

class Zip64WriterTest : public EngineTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(Zip64WriterTest, UnzipsAsTheWriterWroteIt) {
    const WriterCase &c = GetParam();
    bool many = c.files > 1000;
    std::string src = dir + "/src";
    shell("mkdir -p '" + src + "/sub'");
    if (!many) {
        std::string numbers, noise;
        for (int i = 0; i < 20000; ++i) numbers += std::to_string(i) + "\n";
        for (int i = 0; i < 100000; ++i) noise += (char)((i * 2654435761u) >> 13);
        writeFile(src + "/numbers.txt", numbers);
        writeFile(src + "/noise.bin", noise);
        writeFile(src + "/sub/empty.txt", "");
    }
    ASSERT_EQ(0, shell("cd '" + src + "' && " + c.command));
    std::string zip = readFile(dir + "/archive.zip");
    ASSERT_NE(std::string::npos, zip.find("PK\6\6")) << "the writer made no ZIP64 end record";
    sfxConfig.endRecordOffset = (uint32_t)zip.rfind("PK\5\6");
    // Many entries are counted, not written: the disk would cost minutes.
    posixDiscardWrites(many);
    ASSERT_EQ(0, openArchiveFile(dir + "/archive.zip"));
    EXPECT_EQ(0, runInto(dir + "/out")) << (userScript.boxes.empty() ? "" : userScript.boxes.back().text);
    EXPECT_EQ(c.files, session.filesDone);
    EXPECT_EQ((uint32_t)c.listed, session.listedCount);
    posixDiscardWrites(false);
    if (!many) {
        ASSERT_EQ(0, shell("unzip -q -o '" + dir + "/archive.zip' -d '" + dir + "/ref' >/dev/null"));
        EXPECT_EQ("", shellOutput("diff -r '" + dir + "/ref' '" + dir + "/out' 2>&1"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, Zip64WriterTest,
    ::testing::Values(
        // ZIP64 fields in every local and central header, and the ZIP64 end
        // record with its locator.
        WriterCase{"infozip_forced", "zip -fz -r -X -q ../archive.zip .", 3, 4},
        // A ZIP64 field in each local header whose slots are not saturated
        // (nothing to take), and the ZIP64 end record for more than 65,535
        // entries.
        WriterCase{"python_forced_70000_entries",
                   "/usr/bin/python3 -c \"import zipfile\n"
                   "with zipfile.ZipFile('../archive.zip','w') as z:\n"
                   "  for i in range(70000):\n"
                   "    with z.open('f/%05d.txt' % i,'w',force_zip64=True) as f: f.write(b'%d' % i)\n\"",
                   70000, 70000},
        WriterCase{"python_forced_deflated",
                   "/usr/bin/python3 -c \"import zipfile,os\n"
                   "with zipfile.ZipFile('../archive.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                   "  for n in ['numbers.txt','noise.bin','sub/empty.txt']:\n"
                   "    with z.open(n,'w',force_zip64=True) as f: f.write(open(n,'rb').read())\n\" && "
                   "/usr/bin/python3 -c \"\n"
                   // Python writes its ZIP64 end record only when it must:
                   // this moves the directory's end into that form by hand,
                   // as a writer that always uses it would.
                   "import struct\n"
                   "d=open('../archive.zip','rb').read()\n"
                   "e=d.rfind(b'PK\\x05\\x06')\n"
                   "n,size,start=struct.unpack('<10xHII',d[e:e+20])\n"
                   "z64=b'PK\\x06\\x06'+struct.pack('<QHHIIQQQQ',44,45,45,0,0,n,n,size,start)\n"
                   "loc=b'PK\\x06\\x07'+struct.pack('<IQI',0,e,1)\n"
                   "end=d[e:e+8]+struct.pack('<HHII',0xFFFF,0xFFFF,0xFFFFFFFF,0xFFFFFFFF)+d[e+20:]\n"
                   "open('../archive.zip','wb').write(d[:e]+z64+loc+end)\n\"",
                   3, 3}),
    [](const ::testing::TestParamInfo<WriterCase> &info) { return info.param.label; });

// ---------------------------------------------------------------------------
// Hand-made ZIP64 archives: stored entries whose local headers saturate both
// sizes, whose central headers saturate what the layout asks, and a ZIP64 end
// record and locator in front of a saturated end record.

struct Zip64Layout {
    bool centralSaturatesAll = true;   // else only the uncompressed size and the offset
    bool descriptor = false;           // flag bit 3 and a 24-byte descriptor
    int64_t descriptorSizeDelta = 0;   // added to the descriptor's compressed size
    int localFieldCut = 0;             // bytes cut from the local ZIP64 field's end
    int centralFieldCut = 0;           // bytes cut from the central ZIP64 field's end
    std::string betweenLocatorAndEnd;  // bytes that push the locator away from the end record
    int64_t locatorDelta = 0;          // added to the ZIP64 end record's offset in the locator
};

std::string zip64Archive(const std::vector<ZipEntry> &entries, const Zip64Layout &layout) {
    std::string out, central;
    for (const ZipEntry &e : entries) {
        uint32_t crc = crcOf(e.content);
        uint64_t size = e.content.size();
        uint32_t offset = (uint32_t)out.size();
        std::string local64 = "\1";
        local64 += '\0';
        put16(local64, 16 - layout.localFieldCut);
        put64(local64, size);
        put64(local64, size);
        local64.resize(local64.size() - layout.localFieldCut);
        uint16_t flags = layout.descriptor ? 8 : 0;
        out += "PK\3\4";
        put16(out, 45);
        put16(out, flags);
        put16(out, 0);
        put16(out, e.time);
        put16(out, e.date);
        put32(out, crc);
        put32(out, 0xFFFFFFFFu);
        put32(out, 0xFFFFFFFFu);
        put16(out, (uint32_t)e.name.size());
        put16(out, (uint32_t)local64.size());
        out += e.name + local64 + e.content;
        if (layout.descriptor) {
            out += "PK\7\10";
            put32(out, crc);
            put64(out, size + layout.descriptorSizeDelta);
            put64(out, size);
        }
        std::string central64 = "\1";
        central64 += '\0';
        bool all = layout.centralSaturatesAll;
        put16(central64, (all ? 24 : 16) - layout.centralFieldCut);
        put64(central64, size);
        if (all) put64(central64, size);
        put64(central64, offset);
        central64.resize(central64.size() - layout.centralFieldCut);
        central += "PK\1\2";
        put16(central, 45);
        put16(central, 45);
        put16(central, flags);
        put16(central, 0);
        put16(central, e.time);
        put16(central, e.date);
        put32(central, crc);
        put32(central, all ? 0xFFFFFFFFu : (uint32_t)size);
        put32(central, 0xFFFFFFFFu);
        put16(central, (uint32_t)e.name.size());
        put16(central, (uint32_t)central64.size());
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, 0xFFFFFFFFu);
        central += e.name + central64;
    }
    uint64_t start = out.size();
    out += central;
    uint64_t record = out.size();
    out += "PK\6\6";
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, entries.size());
    put64(out, entries.size());
    put64(out, central.size());
    put64(out, start);
    out += "PK\6\7";
    put32(out, 0);
    put64(out, record + layout.locatorDelta);
    put32(out, 1);
    out += layout.betweenLocatorAndEnd;
    out += "PK\5\6";
    put16(out, 0);
    put16(out, 0);
    put16(out, 0xFFFF);
    put16(out, 0xFFFF);
    put32(out, 0xFFFFFFFFu);
    put32(out, 0xFFFFFFFFu);
    put16(out, 0);
    return out;
}

struct HandMadeCase {
    const char *label;
    Zip64Layout layout;
    int code;
    const char *message;   // 0: no box
    bool firstLands;       // a.txt is written
};

class Zip64HandMadeTest : public EngineTest, public ::testing::WithParamInterface<HandMadeCase> {};

TEST_P(Zip64HandMadeTest, ReadOrRefused) {
    const HandMadeCase &c = GetParam();
    std::string zip = zip64Archive({{"a.txt", "alpha"}, {"b.txt", std::string(5000, 'b')}}, c.layout);
    std::string path = dir + "/archive.zip";
    writeFile(path, zip);
    sfxConfig.endRecordOffset = (uint32_t)zip.rfind("PK\5\6");
    int code = openArchiveFile(path);
    if (code == 0) code = runInto(dir + "/out");
    EXPECT_EQ(c.code, code);
    std::vector<std::string> texts = boxTexts();
    if (c.message) {
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(c.message, texts[0]);
    } else {
        EXPECT_TRUE(texts.empty()) << texts[0];
        EXPECT_EQ(std::string(5000, 'b'), readFile(dir + "/out/b.txt"));
    }
    EXPECT_EQ(c.firstLands, exists(dir + "/out/a.txt"));
}

Zip64Layout layoutWith(std::function<void(Zip64Layout &)> change) {
    Zip64Layout layout;
    change(layout);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Records, Zip64HandMadeTest,
    ::testing::Values(
        HandMadeCase{"every_slot_saturated", Zip64Layout(), 0, nullptr, true},
        // The local header saturates both sizes, the directory only the one
        // that needs it: the same entry.
        HandMadeCase{"directory_saturates_less", layoutWith([](Zip64Layout &l) { l.centralSaturatesAll = false; }),
                     0, nullptr, true},
        HandMadeCase{"descriptor_with_8_byte_sizes", layoutWith([](Zip64Layout &l) { l.descriptor = true; }), 0,
                     nullptr, true},
        // A descriptor whose sizes differ from the ZIP64 field's: another
        // tool would end the entry elsewhere.
        HandMadeCase{"descriptor_disagrees", layoutWith([](Zip64Layout &l) {
                         l.descriptor = true;
                         l.descriptorSizeDelta = 0x100000000LL;
                     }), UNWIND_ABORTED, kDamaged, true},
        // A ZIP64 field too short for the slots it must fill.
        HandMadeCase{"local_field_too_short", layoutWith([](Zip64Layout &l) { l.localFieldCut = 8; }),
                     UNWIND_ABORTED, kDamaged, false},
        HandMadeCase{"central_field_too_short", layoutWith([](Zip64Layout &l) { l.centralFieldCut = 8; }),
                     UNWIND_ABORTED, kDamaged, false},
        // A locator that is not right in front of the end record leaves the
        // saturated end record alone: no directory to hold the walk to.
        HandMadeCase{"locator_away_from_the_end_record",
                     layoutWith([](Zip64Layout &l) { l.betweenLocatorAndEnd = std::string(4, '\0'); }),
                     UNWIND_ABORTED, kUnlisted, false},
        // A locator that points at no ZIP64 end record, or past its own place.
        HandMadeCase{"locator_points_at_no_record", layoutWith([](Zip64Layout &l) { l.locatorDelta = -4; }),
                     UNWIND_ABORTED, kDamaged, false},
        HandMadeCase{"locator_points_behind_itself", layoutWith([](Zip64Layout &l) { l.locatorDelta = 56; }),
                     UNWIND_ABORTED, kDamaged, false},
        HandMadeCase{"locator_points_past_4_gib", layoutWith([](Zip64Layout &l) { l.locatorDelta = 0x100000000LL; }),
                     UNWIND_ABORTED, kDamaged, false}),
    [](const ::testing::TestParamInfo<HandMadeCase> &info) { return info.param.label; });

// An entry past 4 GiB, counted rather than written: its stored data would be
// 4 GiB on disk, so it is served by a sparse file of zeros. The walk reads it
// whole, the CRC checks, and the meter counts it in blocks against a 64-bit
// total.
TEST_F(EngineTest, EntryPast4GiBIsReadWholeAndChecked) {
    const uint64_t size = 0x100000000ULL + 4096;
    std::string path = dir + "/big.zip";
    std::string head, tail;
    // CRC-32 of `size` zero bytes, by zlib's combination rather than a pass.
    uint32_t crc = (uint32_t)std::stoul(shellOutput("/usr/bin/python3 -c \"import zlib\n"
                                                     "c=0\nb=bytes(1<<24)\n"
                                                     "for i in range(" + std::to_string(size >> 24) + "): c=zlib.crc32(b,c)\n"
                                                     "print(zlib.crc32(bytes(" + std::to_string(size & 0xFFFFFF) + "),c))\""));
    head += "PK\3\4";
    put16(head, 45);
    put16(head, 0);
    put16(head, 0);
    put32(head, 0);
    put32(head, crc);
    put32(head, 0xFFFFFFFFu);
    put32(head, 0xFFFFFFFFu);
    put16(head, 8);
    put16(head, 20);
    head += "zero.bin";
    head += "\1";
    head += '\0';
    put16(head, 16);
    put64(head, size);
    put64(head, size);
    tail += "PK\5\6";
    tail += std::string(18, '\0');
    writeFile(path, head);
    ASSERT_EQ(0, truncate(path.c_str(), (off_t)(head.size() + size)));
    {
        FILE *f = fopen(path.c_str(), "ab");
        fwrite(tail.data(), 1, tail.size(), f);
        fclose(f);
    }
    sfxConfig.totalSize = (uint32_t)size;
    sfxConfig.totalSizeHigh = (uint32_t)(size >> 32);
    posixDiscardWrites(true);
    ASSERT_EQ(0, openArchiveFile(path));
    EXPECT_EQ(0, runInto(dir + "/out")) << (userScript.boxes.empty() ? "" : userScript.boxes.back().text);
    EXPECT_EQ(1, session.filesDone);
    EXPECT_EQ(size, posixDiscardedBytes());
    EXPECT_EQ((uint32_t)(size / 2048), session.bytesDone);
    EXPECT_EQ(100u, meterPosition());
    posixDiscardWrites(false);
    unlink(path.c_str());
}

// ---------------------------------------------------------------------------
// Volumes beside the program: NAME.exe (a stand-in stub and the set's first
// records), NAME.z02, NAME.zip, opened from the program's own folder.

class BesideTest : public EngineTest {
protected:
    std::string stub = std::string(64, 'S');   // the program's own bytes in front of the archive
    std::string set;                           // the split archive
    std::vector<std::string> paths;            // program, then each volume
    uint32_t volumeSize = 0;

    // Cuts the set: the program's piece ends at a record (with the program's
    // zero padding behind it), and the rest goes into volumes of exactly size
    // bytes, the last at most.
    void makeSet(size_t programPiece, uint32_t size) {
        std::vector<ZipEntry> entries;
        std::string big;
        for (int i = 0; i < 9000; ++i) big += (char)((i * 2654435761u) >> 11);
        entries.push_back({"a.txt", "alpha"});
        entries.push_back({"big.bin", big});
        ZipEntry deflated{"c.txt", std::string(3000, 'c') + "end"};
        deflated.method = 8;
        entries.push_back(deflated);
        set = "PK\7\10" + buildZip(entries);
        volumeSize = size;
        std::vector<std::string> pieces = {stub + set.substr(0, programPiece) + std::string(100, '\0')};
        for (size_t at = programPiece; at < set.size(); at += size) pieces.push_back(set.substr(at, size));
        shell("mkdir -p '" + dir + "/dist'");
        paths.clear();
        for (size_t i = 0; i < pieces.size(); ++i) {
            char name[32];
            if (i == 0) snprintf(name, sizeof name, "setup.exe");
            else if (i + 1 == pieces.size()) snprintf(name, sizeof name, "setup.zip");
            else snprintf(name, sizeof name, "setup.z%02zu", i + 1);
            paths.push_back(dir + "/dist/" + name);
            writeFile(paths.back(), pieces[i]);
        }
        volatile SfxConfig &config = sfxConfig;
        config.options = SFXOPT_VOLUMES_BESIDE;
        config.archiveOffset = (uint32_t)stub.size();
        config.volumeCount = (uint16_t)pieces.size();
        config.volumeSize = size;
    }

    std::string boxFor(const std::string &path) const {
        return "The volume " + path + " is missing or is not part of this set.  Put it beside this program, "
               "then press Retry.";
    }
};

// The records run on across the volumes wherever they are cut: in a header,
// a name, entry data, the directory.
TEST_F(BesideTest, SetUnzipsAcrossEveryCut) {
    for (uint32_t size : {1000u, 997u, 4096u}) {
        makeSet(4 + 30 + 5 + 5, size);   // the program holds the first record whole
        ASSERT_EQ(0, openArchiveFile(paths[0]));
        EXPECT_EQ(SPANNED_BESIDE, session.spanned);
        EXPECT_EQ(0, runInto(dir + "/out")) << size << ": " << (userScript.boxes.empty() ? "" : userScript.boxes.back().text);
        EXPECT_EQ(3, session.filesDone);
        EXPECT_TRUE(userScript.boxes.empty());
        EXPECT_TRUE(readFile(dir + "/out/c.txt") == std::string(3000, 'c') + "end");
        closeSession();
        shell("rm -rf '" + dir + "/out' '" + dir + "/dist'");
    }
}

// A volume renamed away: the box names it; Retry once it is back goes on,
// Cancel gives up as a cancelled unzip does; a volume of another size is
// asked for in the same way.
TEST_F(BesideTest, MissingVolumeIsAskedForByName) {
    makeSet(4 + 30 + 5 + 5, 3000);
    ASSERT_LE(4u, paths.size());
    std::string away = paths[1] + ".away";
    rename(paths[1].c_str(), away.c_str());
    userScript.answers = {SFX_IDRETRY, SFX_IDRETRY};
    int shown = 0;
    userScript.beforeAnswer = [&](const std::string &) {
        if (++shown == 2) rename(away.c_str(), paths[1].c_str());
    };
    ASSERT_EQ(0, openArchiveFile(paths[0]));
    EXPECT_EQ(0, runInto(dir + "/out"));
    ASSERT_EQ(2u, userScript.boxes.size());
    EXPECT_EQ(boxFor(paths[1]), userScript.boxes[0].text);
    EXPECT_EQ(SFX_MB_RETRYCANCEL | SFX_MB_ICONERROR, userScript.boxes[0].style);
    EXPECT_EQ(3, session.filesDone);

    // Cancel: what was unzipped before stays, nothing after it is made.
    shell("rm -rf '" + dir + "/out'");
    resetUserScript();
    rename(paths[2].c_str(), away.c_str());
    userScript.answers = {SFX_IDCANCEL};
    EXPECT_EQ(UNWIND_ABORTED, runInto(dir + "/out"));
    EXPECT_EQ(std::vector<std::string>{boxFor(paths[2])}, boxTexts());
    EXPECT_EQ(1, session.userStopped);
    EXPECT_EQ("alpha", readFile(dir + "/out/a.txt"));
    EXPECT_FALSE(exists(dir + "/out/c.txt"));
    rename(away.c_str(), paths[2].c_str());

    // A volume cut short, or grown, is not the one the set needs.
    for (int delta : {-1, 1}) {
        std::string bytes = readFile(paths[2]);
        writeFile(paths[2], delta < 0 ? bytes.substr(0, bytes.size() - 1) : bytes + "x");
        resetUserScript();
        userScript.answers = {SFX_IDRETRY};
        userScript.beforeAnswer = [&](const std::string &) { writeFile(paths[2], bytes); };
        EXPECT_EQ(0, runInto(dir + "/out" + std::to_string(delta + 2)));
        EXPECT_EQ(std::vector<std::string>{boxFor(paths[2])}, boxTexts());
    }
}

// The volumes carry no checksum of their own: each entry's CRC is what
// finds an altered byte, and the entry is reported by name.
TEST_F(BesideTest, AlteredVolumeFailsTheEntryCrc) {
    makeSet(4 + 30 + 5 + 5, 3000);
    std::string bytes = readFile(paths[1]);
    size_t at = bytes.size() / 2;   // inside big.bin's stored data
    bytes[at] = (char)(bytes[at] ^ 0x20);
    writeFile(paths[1], bytes);
    ASSERT_EQ(0, openArchiveFile(paths[0]));
    EXPECT_EQ(UNWIND_ABORTED, runInto(dir + "/out"));
    ASSERT_EQ(1u, userScript.boxes.size());
    EXPECT_EQ(0u, userScript.boxes[0].text.find("ZIP damaged: file ")) << userScript.boxes[0].text;
    EXPECT_NE(std::string::npos, userScript.boxes[0].text.find("big.bin: Bad CRC")) << userScript.boxes[0].text;
}

}  // namespace
