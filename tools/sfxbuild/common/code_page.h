// What a name's bytes are: plain ASCII, UTF-8, or text in one of the code
// pages of DOS and Windows, read by the system's own tables (iconv's "CPN" on
// Linux, as sfxunzip reads them; the code pages Windows has installed in the
// Windows build). Nothing here knows a ZIP archive.
#pragma once
#include <string>

bool isPlainAscii(const std::string &text);
// Strict, as the stub reads names (platform/utf8.h), and whole: a 0 byte,
// where the stub would cut the name short, makes it no UTF-8 name.
bool isValidUtf8(const std::string &text);

// Whether the system can read text in the code page.
bool codePageKnown(unsigned codePage);
// text read in codePage, as UTF-8; false when a byte, or a pair of a
// double-byte code page, stands for no character there (utf8 is then no text
// to use), or the system cannot read the code page.
bool codePageToUtf8(const std::string &text, unsigned codePage, std::string &utf8);
