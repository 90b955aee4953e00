// Shared helpers of the engine tests: scratch folders, a small ZIP writer for
// hand-made records, and a harness that prepares the engine the way start-up
// does and runs one extraction.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive_run.h"
#include "engine/errors.h"
#include "engine/user_io.h"
#include "engine/session.h"
#include "image/resources.h"
#include "image/sfx_config.h"
#include "platform/posix/posix_hooks.h"
#include "platform/posix/user_script.h"
#include "image/payload_text.h"

namespace enginetest {

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline int shell(const std::string &command) { return system(command.c_str()); }

inline std::string shellOutput(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A fresh, empty folder under the build tree, named after the running test.
inline std::string scratchFolder() {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char &c : name)
        if (c == '/') c = '_';
    std::string dir = std::string(SFX_BINARY_DIR) + "/engine_tests/" + name;
    shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    return dir;
}

// A short name for a long folder: the scratch folders sit deep in the build
// tree, and some tests need room for a long entry name below the target.
inline std::string shortAlias(const std::string &folder) {
    static int serial = 0;
    std::string alias = "/tmp/sfx" + std::to_string(getpid()) + "_" + std::to_string(++serial);
    shell("rm -f '" + alias + "' && ln -s '" + folder + "' '" + alias + "'");
    return alias;
}

// A path as the engine spells it in messages ('\\' separators).
inline std::string windowsPath(std::string path) {
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

inline void put16(std::string &out, uint32_t v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
inline void put32(std::string &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline uint32_t get16(const std::string &s, size_t at) {
    return (uint8_t)s[at] | ((uint8_t)s[at + 1] << 8);
}
inline uint32_t get32(const std::string &s, size_t at) { return get16(s, at) | (get16(s, at + 2) << 16); }

inline uint32_t crcOf(const std::string &data) {
    return (uint32_t)crc32(0, (const Bytef *)data.data(), (uInt)data.size());
}

inline std::string rawDeflate(const std::string &data) {
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One entry of a hand-made archive. The data is stored or deflated from
// content unless raw gives the exact bytes; the header fields can be forced.
struct ZipEntry {
    std::string name;
    std::string content;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t time = (10 << 11) | (20 << 5) | 15;   // 10:20:30
    uint16_t date = (40 << 9) | (5 << 5) | 17;     // 2020-05-17
    bool forceCrc = false;
    uint32_t crc = 0;
    bool useRaw = false;
    std::string raw;
    bool forceUncompressedSize = false;
    uint32_t uncompressedSize = 0;
    std::string extra;
};

inline std::string entryData(const ZipEntry &e) {
    if (e.useRaw) return e.raw;
    return e.method == 8 ? rawDeflate(e.content) : e.content;
}

// Local records, central directory and end record, in the usual order. The
// local headers carry the true sizes and CRC even with flag bit 3, as the
// builder writes them; a 16-byte descriptor follows the data then.
inline std::string buildZip(const std::vector<ZipEntry> &entries, uint32_t base = 0) {
    std::string out, central;
    for (const ZipEntry &e : entries) {
        std::string data = entryData(e);
        uint32_t crc = e.forceCrc ? e.crc : crcOf(e.content);
        uint32_t usize = e.forceUncompressedSize ? e.uncompressedSize : (uint32_t)e.content.size();
        uint32_t offset = base + (uint32_t)out.size();
        std::string fields;
        put16(fields, e.flags);
        put16(fields, e.method);
        put16(fields, e.time);
        put16(fields, e.date);
        put32(fields, crc);
        put32(fields, (uint32_t)data.size());
        put32(fields, usize);
        put16(fields, (uint32_t)e.name.size());
        put16(fields, (uint32_t)e.extra.size());
        out += "PK\3\4";
        put16(out, 20);
        out += fields;
        out += e.name + e.extra + data;
        if (e.flags & 8) {
            out += "PK\7\10";
            put32(out, crc);
            put32(out, (uint32_t)data.size());
            put32(out, usize);
        }
        central += "PK\1\2";
        put16(central, 20);
        put16(central, 20);
        central += fields.substr(0, 22);
        put16(central, (uint32_t)e.extra.size());
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += e.name + e.extra;
    }
    uint32_t centralOffset = base + (uint32_t)out.size();
    out += central;
    out += "PK\5\6";
    put16(out, 0);
    put16(out, 0);
    put16(out, (uint32_t)entries.size());
    put16(out, (uint32_t)entries.size());
    put32(out, (uint32_t)central.size());
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// The engine prepared as start-up prepares it, for a plain ZIP archive (read
// from offset 0, no integrity checks) unless a test sets sfxConfig itself
// before openArchiveFile.
class EngineTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        dir = scratchFolder();
        posixDiscardOutput(false);
        posixLatin1Names(false);
        posixOemCodePage(437);
        posixServeFromMemory(nullptr, nullptr, 0);
        resetUserScript();
        memset(&session, 0, sizeof session);
        volatile uint8_t *record = reinterpret_cast<volatile uint8_t *>(&sfxConfig);
        for (size_t i = 8; i < sizeof(SfxConfig); ++i) record[i] = 0;
        payloadText.caption = (char *)calloc(1, PAYLOAD_CAPTION_SIZE);
        payloadText.infoText = (char *)calloc(1, PAYLOAD_INFO_TEXT_SIZE);
        payloadText.startupMessage = nullptr;
        session.messageBuffer = (char *)calloc(1, SFX_MESSAGE_BUFFER_SIZE);
        session.volumeNumber = 1;
    }

    void TearDown() override {
        closeSession();
        freeResources();
        free(payloadText.caption);
        free(payloadText.infoText);
        free(payloadText.startupMessage);
        free(session.messageBuffer);
        payloadText.caption = payloadText.infoText = payloadText.startupMessage = nullptr;
        session.messageBuffer = nullptr;
        posixServeFromMemory(nullptr, nullptr, 0);
        posixDiscardOutput(false);
        shell("rm -f /tmp/sfx" + std::to_string(getpid()) + "_*");   // shortAlias links
    }

    // openArchive under a start-up recovery point: 0 when the archive is
    // ready, else the unwind code.
    int openArchiveFile(const std::string &path) {
        snprintf(session.selfPath, sizeof session.selfPath, "%s", path.c_str());
        RecoveryPoint startup;
        if (SFX_SETJMP(startup) != 0) {
            session.recovery = nullptr;
            return session.unwindCode;
        }
        session.recovery = &startup;
        openArchive();
        session.recovery = nullptr;
        return 0;
    }

    // One run into target with the counters reset, as the Unzip command does.
    int runInto(const std::string &target) {
        snprintf(session.targetFolder, sizeof session.targetFolder, "%s", target.c_str());
        session.bytesDone = session.progressMark = 0;
        session.filesDone = 0;
        return runExtraction();
    }

    // Writes the archive into the scratch folder, opens it and runs it into
    // dir/out (or the given target).
    int extract(const std::string &zipBytes, const std::string &target) {
        std::string archive = dir + "/archive.zip";
        writeFile(archive, zipBytes);
        int code = openArchiveFile(archive);
        if (code != 0) return code;
        return runInto(target);
    }
    int extract(const std::string &zipBytes) { return extract(zipBytes, dir + "/out"); }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const ShownBox &box : userScript.boxes) texts.push_back(box.text);
        return texts;
    }
};

}  // namespace enginetest
