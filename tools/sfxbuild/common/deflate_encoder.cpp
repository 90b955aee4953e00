// The encoder of deflate_encoder.h, chosen when sfxbuild is built. A
// libdeflate compressor is kept by the thread that made it and never shared.
#include "tools/sfxbuild/common/deflate_encoder.h"

#ifdef SFX_HAVE_LIBDEFLATE
#include <libdeflate.h>

#include <memory>

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

// A compressor at the strongest levels takes megabytes to set up; each thread
// keeps one per level instead of making one per file.
libdeflate_compressor *compressorFor(int level) {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressors[13];
    auto &slot = compressors[level];
    if (!slot) slot.reset(libdeflate_alloc_compressor(level));
    return slot.get();
}

}  // namespace

bool deflateBuffer(const Bytes &input, int level, Bytes &out) {
    if (level < 1 || level > 12) return false;
    libdeflate_compressor *compressor = compressorFor(level);
    if (!compressor) return false;
    out.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
    size_t size = libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size());
    out.resize(size);
    return size != 0;
}

const char *deflateEncoderName() { return "libdeflate"; }

#else
#include "tools/raw_deflate.h"

bool deflateBuffer(const Bytes &input, int level, Bytes &out) {
    if (level < 1) return false;
    return deflateRaw(input, level > 9 ? 9 : level, Z_DEFAULT_STRATEGY, out);
}

const char *deflateEncoderName() { return "zlib"; }
#endif
