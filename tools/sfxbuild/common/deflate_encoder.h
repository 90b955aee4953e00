// Raw Deflate of a whole buffer for the builder's entries: libdeflate where
// the build found it (levels 1-12, 12 the strongest), zlib otherwise (levels
// above 9 act as 9). Either way the stub's own decoder reads the result. It
// only encodes: whether an entry is stored instead is the packer's choice.
#pragma once
#include "tools/sfxbuild/common/bytes.h"

// False when the encoder fails; the caller then stores the entry.
bool deflateBuffer(const Bytes &input, int level, Bytes &out);

// "libdeflate" or "zlib", for --version.
const char *deflateEncoderName();
