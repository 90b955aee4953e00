// The stub sfxbuild was built with, so that no --stub is needed. A build
// without the cross compiler carries none (size 0). The bytes are written by
// cmake/embed_stub.cmake, never by hand.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern const uint8_t embeddedStub[];
extern const size_t embeddedStubSize;
