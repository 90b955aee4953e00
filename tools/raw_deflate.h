// Raw Deflate (no zlib or gzip wrapper) of a whole buffer with zlib, for the
// host tools: the resource generator and the builder.
#pragma once
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

// False when zlib refuses the settings or cannot finish the stream.
inline bool deflateRaw(const std::vector<uint8_t> &input, int level, int strategy, std::vector<uint8_t> &out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return false;
    out.resize(deflateBound(&z, input.size()));
    z.next_in = const_cast<uint8_t *>(input.data());
    z.avail_in = (uInt)input.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}
