// Little-endian fields in byte vectors: every format the builder touches (PE,
// ZIP, SfxConfig) is little-endian. Nothing here checks bounds: a caller reads
// or sets only fields it knows lie inside.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline uint16_t get16(const Bytes &b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
inline uint32_t get32(const Bytes &b, size_t at) { return (uint32_t)get16(b, at) | (uint32_t)get16(b, at + 2) << 16; }

inline void set16(Bytes &b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
inline void set32(Bytes &b, size_t at, uint32_t v) {
    set16(b, at, (uint16_t)v);
    set16(b, at + 2, (uint16_t)(v >> 16));
}

inline void put16(Bytes &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void put32(Bytes &b, uint32_t v) {
    put16(b, (uint16_t)v);
    put16(b, (uint16_t)(v >> 16));
}
inline void putBytes(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline void putString(Bytes &b, const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }

inline uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}
