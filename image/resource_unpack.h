// The compressed resource block: message texts and the two dialog templates,
// decoded by the engine's Deflate decoder in memory mode.
#pragma once
#include <stdint.h>
void inflateResources();
// The same from a given raw Deflate stream instead of the compiled-in block.
void inflateResourcesFrom(const uint8_t *stream, int32_t length);
uint8_t *inflatePasswordTemplate();
// A raw Deflate stream in memory into target, never past capacity; the bytes
// written. The engine's decoder in memory mode, as for the blocks above.
uint32_t inflateIntoMemory(const uint8_t *stream, int32_t length, uint8_t *target, uint32_t capacity);   // 600 zero-filled bytes; the caller frees them
