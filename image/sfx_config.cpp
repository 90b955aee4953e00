// The configuration record itself, placed where the builder finds and patches
// it. Nothing here may be computed at start-up: the builder writes the bytes.
#include "image/sfx_config.h"

// Everything but the signature and the version is zero until the builder
// patches the file; a stub run without a builder therefore refuses to start
// (completeMarker 0). The version tells the builder which rules this stub
// knows (1.1 and later: SFXOPT_CRC_SIGNABLE; 1.2 and later: installer mode; 1.3 and
// later: translations).
#ifndef SFX_VERSION_MAJOR
#define SFX_VERSION_MAJOR 0
#define SFX_VERSION_MINOR 0
#endif
// The stub only reads the record, so it sits among the read-only data: a
// section of its own would cost the stub a whole 512-byte block of its file.
#ifdef _WIN32
__attribute__((section(".rdata")))
#endif
volatile SfxConfig sfxConfig = {
    {'Q', 'O', 'R', 0x01, 's', 'f', 'x', 0x02}, 0, 0, 0, 0, 0, 0, {0}, 0, 0, 0, 0, 0, 0, 0, 0,
    (uint16_t)(SFX_VERSION_MAJOR << 8 | SFX_VERSION_MINOR),
};
