// Packing an entry: whole in memory up to the callers' limit, streamed
// through zlib into a spill file beyond it. Spill files are temporary files
// of this run alone: they never outlive sfxbuild, and nothing here chooses an
// entry's fate beyond stored or Deflate.
#include "tools/sfxbuild/archive/entry_packing.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sfxbuild/archive/entry_content.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/deflate_encoder.h"

namespace {

const size_t kStreamBlock = 1 << 20;

// mingw's win32 thread model has no std::mutex, and that build packs on one
// thread (parallel_jobs.cpp).
#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(_WIN32)
typedef std::mutex SpillLock;
#else
struct SpillLock {
    void lock() {}
    void unlock() {}
};
#endif

// Spill files live until sfxbuild ends, however it ends short of a signal.
struct SpillFiles {
    SpillLock lock;
    std::vector<std::string> paths;
    ~SpillFiles() {
        for (const std::string &path : paths) remove(path.c_str());
    }
};
SpillFiles &spillFiles() {
    static SpillFiles files;
    return files;
}

// A temporary file for entry data, removed when sfxbuild ends.
std::string spillFilePath() {
#ifdef _WIN32
    const char *folder = getenv("TEMP");
#else
    const char *folder = getenv("TMPDIR");
#endif
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/sfxbuild-spill-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) throw BuildError("cannot create a temporary file under " + pattern.substr(0, pattern.rfind('/')));
    close(fd);
    SpillFiles &files = spillFiles();
    std::lock_guard<SpillLock> hold(files.lock);
    files.paths.push_back(name.data());
    return name.data();
}

}  // namespace

void packEntryData(ZipEntry &e, Bytes content, int level) {
    e.crc = updateCrc32(0, content.data(), content.size());
    e.uncompressedSize = content.size();
    Bytes packed;
    if (level > 0 && !content.empty() && deflateBuffer(content, level, packed) && packed.size() < content.size()) {
        e.method = ZIP_METHOD_DEFLATE;
        e.versionNeeded = 20;
        e.data = std::move(packed);
    } else {
        e.method = ZIP_METHOD_STORED;
        e.versionNeeded = 10;
        e.data = std::move(content);
    }
    e.dataFile.clear();
    e.compressedSize = e.data.size();
}

StreamedContent streamContent(const ContentReader &read, int level, uint64_t below) {
    StreamedContent result;
    bool deflating = level > 0 && below > 0, copying = level == 0 && below > 0;
    if (!deflating && !copying) {
        Bytes block(kStreamBlock);
        while (size_t got = read(block.data(), block.size())) {
            result.crc = updateCrc32(result.crc, block.data(), got);
            result.size += got;
        }
        return result;
    }
    std::string spill = spillFilePath();
    std::unique_ptr<FILE, int (*)(FILE *)> out(fopen(spill.c_str(), "wb"), fclose);
    z_stream z = {};
    if (!out || (deflating && deflateInit2(&z, std::min(level, 9), Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK))
        throw BuildError("cannot set up the temporary file " + spill);
    std::unique_ptr<z_stream, int (*)(z_stream *)> ending(deflating ? &z : nullptr, deflateEnd);
    Bytes block(kStreamBlock), packed(kStreamBlock);
    uint64_t written = 0;
    bool failed = false;
    for (;;) {
        size_t got = read(block.data(), block.size());
        result.crc = updateCrc32(result.crc, block.data(), got);
        result.size += got;
        bool last = got == 0;
        // Once the output is no smaller than what it stands for, the
        // packing has lost: only the CRC and the size go on.
        if ((deflating || copying) && written >= std::min(result.size + 1, below)) deflating = copying = false;
        if (copying) {
            failed |= fwrite(block.data(), 1, got, out.get()) != got;
            written += got;
        } else if (deflating) {
            z.next_in = block.data();
            z.avail_in = (uInt)got;
            do {
                z.next_out = packed.data();
                z.avail_out = (uInt)packed.size();
                failed |= deflate(&z, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR;
                size_t produced = packed.size() - z.avail_out;
                failed |= fwrite(packed.data(), 1, produced, out.get()) != produced;
                written += produced;
            } while (!failed && (z.avail_out == 0 || (last && z.avail_in)));
        }
        if (last || failed) break;
    }
    failed |= fclose(out.release()) != 0;
    if (failed) throw BuildError("cannot write the temporary file " + spill);
    if ((deflating || copying) && written < std::min(result.size + (copying ? 1 : 0), below)) {
        result.spill = spill;
        result.packedSize = written;
    } else {
        remove(spill.c_str());
    }
    return result;
}
