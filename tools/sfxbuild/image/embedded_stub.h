// The stub sfxbuild was built with, so that no --stub is needed. A build
// without the cross compiler carries none (size 0).
#pragma once
#include <stddef.h>
#include <stdint.h>

extern const uint8_t embeddedStub[];
extern const size_t embeddedStubSize;
