// Reading an entry's stored bytes and its inflated content, a block at a
// time. Damaged Deflate data is told through problem(), never thrown, so that
// a check can name what is wrong; only an unreadable file is a BuildError.
#include "tools/sfxbuild/archive/entry_content.h"

#include <limits.h>

#include <algorithm>

#ifdef SFX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/common/folder_listing.h"

namespace {

const size_t kPackedBlock = 1 << 20;
const size_t kCrcStep = 1u << 30;   // zlib takes a 32-bit length

}  // namespace

uint32_t updateCrc32(uint32_t crc, const uint8_t *data, size_t size) {
#ifdef SFX_HAVE_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    // Feeds zlib's crc32 at most kCrcStep bytes per call, so the (uInt) cast never truncates a
    // length; a 3 GiB buffer takes three calls, each carrying the previous CRC on.
    for (size_t at = 0; at < size; at += kCrcStep)
        crc = (uint32_t)crc32(crc, data + at, (uInt)std::min(kCrcStep, size - at));
    return crc;
#endif
}

EntryBytes::EntryBytes(const ZipEntry &e) : entry_(e) {
    // An entry without dataFile is read from e.data in memory; file_ stays null, and read() uses
    // that to choose the copy path.
    if (e.dataFile.empty()) return;
    file_ = openItemFile(e.dataFile);
    if (!file_ || !seekFileTo(file_, e.dataOffset)) {
        if (file_) fclose(file_);
        throw BuildError("cannot read the data of \"" + e.name + "\" from " + e.dataFile);
    }
}

EntryBytes::~EntryBytes() {
    if (file_) fclose(file_);
}

size_t EntryBytes::read(uint8_t *into, size_t count) {
    // Clamping count to left() makes read return 0 once compressedSize bytes are taken, and keeps
    // the in-memory copy inside data.
    count = (size_t)std::min<uint64_t>(count, left());
    if (!count) return 0;
    if (!file_) {
        std::copy(entry_.data.begin() + (size_t)at_, entry_.data.begin() + (size_t)at_ + count, into);
    } else if (fread(into, 1, count, file_) != count) {
        throw BuildError("cannot read the data of \"" + entry_.name + "\" from " + entry_.dataFile +
                         ": it is shorter now");
    }
    at_ += count;
    return count;
}

EntryContent::EntryContent(const ZipEntry &e) : entry_(e), bytes_(e) {
    if (e.method != ZIP_METHOD_DEFLATE) return;
    // Window bits of -15 ask zlib for raw Deflate with no zlib header or trailer, which is the
    // form ZIP stores.
    if (inflateInit2(&z_, -15) != Z_OK) throw BuildError("out of memory");
    inflating_ = true;
    packed_.resize(kPackedBlock);
}

EntryContent::~EntryContent() {
    if (inflating_) inflateEnd(&z_);
}

size_t EntryContent::read(uint8_t *into, size_t count) {
    if (!inflating_) {
        size_t got = bytes_.read(into, count);
        packedUsed_ += got;
        return got;
    }
    if (ended_) return 0;
    z_.next_out = into;
    z_.avail_out = (uInt)std::min<size_t>(count, UINT_MAX);
    uInt wanted = z_.avail_out;
    while (z_.avail_out && !ended_) {
        // The input is refilled only when zlib has used it all; at the end of the stored bytes,
        // bytes_.read gives 0 and avail_in stays 0.
        if (!z_.avail_in) {
            z_.next_in = packed_.data();
            z_.avail_in = (uInt)bytes_.read(packed_.data(), packed_.size());
        }
        int status = inflate(&z_, Z_NO_FLUSH);
        // Packed bytes used are the stored size less what is still unread in the file and what is
        // still buffered. For example, with 3 MiB stored, 2 MiB left after one block and 400 KiB
        // still in avail_in, 624 KiB have been used.
        packedUsed_ = entry_.compressedSize - bytes_.left() - z_.avail_in;
        if (status == Z_STREAM_END) {
            ended_ = true;
        } else if (status == Z_BUF_ERROR && !z_.avail_in && !bytes_.left()) {
            ended_ = true;
            problem_ = "its Deflate stream does not end within its " + std::to_string(entry_.compressedSize) +
                       " packed bytes";
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            ended_ = true;
            problem_ = std::string("its Deflate data is damaged (") + (z_.msg ? z_.msg : "unreadable") + ")";
        }
    }
    // The result falls short of count only when the stream ends or is damaged. A count above
    // UINT_MAX yields at most UINT_MAX bytes per call.
    return wanted - z_.avail_out;
}
