// A dialog layout (tools/dialog_templates.h) as the Win32 in-memory dialog
// template the stub hands to the dialog manager: DLGTEMPLATE with DS_SETFONT,
// DWORD-aligned DLGITEMTEMPLATE items, UTF-16LE strings. Host-side only: the
// resource generator encodes the English templates compiled into the stub,
// and sfxbuild encodes the translated ones it carries, in exactly the same
// way, so that the stub reads both alike.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "tools/dialog_templates.h"

namespace dialog_template {

inline void putWord(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back((uint8_t)value);
    out.push_back((uint8_t)(value >> 8));
}

inline void putDword(std::vector<uint8_t> &out, uint32_t value) {
    putWord(out, (uint16_t)value);
    putWord(out, (uint16_t)(value >> 16));
}

// One code point from UTF-8 at text; 0xFFFD for a byte that starts no valid
// sequence (callers hand in checked UTF-8; the English tables are ASCII).
inline uint32_t nextCodePoint(const unsigned char *&text) {
    unsigned char lead = *text++;
    if (lead < 0x80) return lead;
    int more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    if (more < 0) return 0xFFFD;
    uint32_t value = lead & (0x3F >> more);
    for (int i = 0; i < more; i++) {
        if ((*text & 0xC0) != 0x80) return 0xFFFD;
        value = value << 6 | (*text++ & 0x3F);
    }
    return value;
}

// UTF-8 to zero-terminated UTF-16LE; beyond the BMP as a surrogate pair.
inline void putWideString(std::vector<uint8_t> &out, const char *text) {
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        uint32_t c = nextCodePoint(p);
        if (c >= 0x10000) {
            c -= 0x10000;
            putWord(out, (uint16_t)(0xD800 | c >> 10));
            putWord(out, (uint16_t)(0xDC00 | (c & 0x3FF)));
        } else {
            putWord(out, (uint16_t)c);
        }
    }
    putWord(out, 0);
}

inline void alignToDword(std::vector<uint8_t> &out) {
    while (out.size() % 4) out.push_back(0);
}

inline uint16_t predefinedClassAtom(const char *name) {
    if (strcmp(name, "BUTTON") == 0) return 0x0080;
    if (strcmp(name, "EDIT") == 0) return 0x0081;
    if (strcmp(name, "STATIC") == 0) return 0x0082;
    return 0;
}

}  // namespace dialog_template

// DLGTEMPLATE, then menu, class, title, point size and face (DS_SETFONT);
// every item starts on a DWORD boundary counted from the template's start
// (the stub copies the template to an aligned block before using it). The
// result is the template alone, without padding to layout.templateSize.
inline std::vector<uint8_t> encodeDialogTemplate(const DialogLayout &layout) {
    using namespace dialog_template;
    std::vector<uint8_t> out;
    putDword(out, layout.style);
    putDword(out, 0);   // extended style
    putWord(out, layout.controlCount);
    putWord(out, (uint16_t)layout.x);
    putWord(out, (uint16_t)layout.y);
    putWord(out, (uint16_t)layout.width);
    putWord(out, (uint16_t)layout.height);
    putWord(out, 0);   // no menu
    putWord(out, 0);   // the standard dialog class
    putWideString(out, layout.title);
    putWord(out, layout.pointSize);
    putWideString(out, layout.faceName);
    for (uint16_t i = 0; i < layout.controlCount; i++) {
        const DialogControl &c = layout.controls[i];
        alignToDword(out);
        putDword(out, c.style);
        putDword(out, 0);   // extended style
        putWord(out, (uint16_t)c.x);
        putWord(out, (uint16_t)c.y);
        putWord(out, (uint16_t)c.width);
        putWord(out, (uint16_t)c.height);
        putWord(out, c.id);
        uint16_t atom = predefinedClassAtom(c.className);
        if (atom) {
            putWord(out, 0xFFFF);
            putWord(out, atom);
        } else {
            putWideString(out, c.className);
        }
        putWideString(out, c.text);
        putWord(out, 0);   // no creation data
    }
    return out;
}
