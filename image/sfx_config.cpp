#include "image/sfx_config.h"

// Everything but the signature is zero until the builder patches the file; a
// stub run without a builder therefore refuses to start (completeMarker 0).
volatile SfxConfig sfxConfig = {
    {'Q', 'O', 'R', 0x01, 's', 'f', 'x', 0x02}, 0, 0, 0, 0, 0, 0, {0}, 0, {0}, 0, 0,
};
