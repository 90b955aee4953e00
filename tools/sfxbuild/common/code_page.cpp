// What code_page.h promises: UTF-8 read by the reader the stub reads names
// with, code pages by each system's own calls. A byte the code page leaves
// undefined is refused, never replaced: a name of replacement characters
// names no file the archive's maker meant. The two systems' tables may
// differ at their edges, in a byte one of them leaves undefined.
#include "tools/sfxbuild/common/code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <iconv.h>
#endif

#include "platform/utf8.h"

bool isPlainAscii(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool isValidUtf8(const std::string &text) {
    const char *p = text.c_str();
    while (*p)
        if (nextCodePoint(&p) == SFX_BAD_UTF8) return false;
    return p == text.c_str() + text.size();
}

#ifdef _WIN32

bool codePageKnown(unsigned codePage) { return IsValidCodePage(codePage) != 0; }

bool codePageToUtf8(const std::string &text, unsigned codePage, std::string &utf8) {
    utf8.clear();
    if (text.empty()) return codePageKnown(codePage);
    int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), nullptr, 0);
    if (units <= 0) return false;
    std::wstring wide((size_t)units, L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), &wide[0], units);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    utf8.assign((size_t)length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &utf8[0], length, nullptr, nullptr);
    return true;
}

#else

namespace {

iconv_t converterFrom(unsigned codePage) { return iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str()); }

}  // namespace

bool codePageKnown(unsigned codePage) {
    iconv_t probe = converterFrom(codePage);
    if (probe == (iconv_t)-1) return false;
    iconv_close(probe);
    return true;
}

// A name cut short in a double-byte character (EINVAL) stands for no
// character either.
bool codePageToUtf8(const std::string &text, unsigned codePage, std::string &utf8) {
    utf8.clear();
    iconv_t convert = converterFrom(codePage);
    if (convert == (iconv_t)-1) return false;
    std::string in = text;
    char *from = &in[0];
    size_t fromLeft = in.size();
    bool whole = true;
    while (fromLeft && whole) {
        char block[1024], *to = block;
        size_t toLeft = sizeof block;
        bool stopped = iconv(convert, &from, &fromLeft, &to, &toLeft) == (size_t)-1;
        utf8.append(block, to);
        whole = !stopped || errno == E2BIG;
    }
    iconv_close(convert);
    return whole;
}

#endif
