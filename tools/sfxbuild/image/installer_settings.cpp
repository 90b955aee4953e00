// The run text checked against the archive as the stub will read it, and the
// manifest's level raised in place; the stub's size never changes here.
#include "tools/sfxbuild/image/installer_settings.h"

#include <string.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/text.h"
#include "tools/sfxbuild/common/build_error.h"

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Archive names use either separator; Windows compares names without case
// (ASCII letters are all we fold: beyond them the file system's rule is not ours).
bool sameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : lowerAscii(a[i]), y = b[i] == '\\' ? '/' : lowerAscii(b[i]);
        if (x != y) return false;
    }
    return true;
}

bool endsWith(const std::string &name, const char *extension) {
    size_t n = strlen(extension);
    return name.size() > n && sameName(name.substr(name.size() - n), extension);
}

bool isAscii(const std::string &text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

bool isUtf8(const std::string &text) {
    for (const char *p = text.c_str(); *p;)
        if (nextCodePoint(&p) == SFX_BAD_UTF8) return false;
    return true;
}

}  // namespace

#ifdef _WIN32
// The C runtime hands main() its arguments in the ANSI code page; the run text
// is UTF-8. A byte that is no character of that code page is refused, never
// replaced by one that is.
std::string runFromCommandLine(const std::string &argument) {
    std::string utf8;
    int units = argument.empty() ? 0
                                 : MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, argument.data(),
                                                       (int)argument.size(), nullptr, 0);
    if (units > 0) {
        std::wstring wide((size_t)units, L'\0');
        MultiByteToWideChar(CP_ACP, 0, argument.data(), (int)argument.size(), &wide[0], units);
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
        utf8.assign((size_t)bytes, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, &utf8[0], bytes, nullptr, nullptr);
    }
    if (!argument.empty() && utf8.empty())
        throw BuildError("--run: the text is not valid in this system's code page");
    return utf8;
}
#else
std::string runFromCommandLine(const std::string &argument) { return argument; }
#endif

std::string runText(const std::string &run, const ZipArchive &archive) {
    std::string program, arguments;
    size_t start = run.find_first_not_of(' ');
    if (start == std::string::npos) throw BuildError("--run needs a program");
    if (run[start] == '"') {
        size_t close = run.find('"', start + 1);
        if (close == std::string::npos) throw BuildError("--run: the program's closing double quote is missing");
        program = run.substr(start + 1, close - start - 1);
        arguments = run.substr(close + 1);
        if (!arguments.empty() && arguments[0] != ' ')
            throw BuildError("--run: a space must follow the program's closing double quote");
    } else {
        size_t end = run.find(' ', start);
        program = run.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end != std::string::npos) arguments = run.substr(end);
    }
    size_t from = arguments.find_first_not_of(' ');
    arguments = from == std::string::npos ? "" : arguments.substr(from);
    if (program.empty()) throw BuildError("--run needs a program");
    for (unsigned char c : run)
        if (c < 0x20 || c == 0x7F) throw BuildError("--run: control characters are not allowed");
    // The stub decodes the arguments as UTF-8 and refuses to start a program
    // with a line it cannot read whole; better said here, where it can be fixed.
    if (!isUtf8(arguments)) throw BuildError("--run: the arguments are not valid UTF-8");

    const ZipEntry *found = nullptr;
    for (const ZipEntry &e : archive.entries)
        if (sameName(e.name, program) && e.name.back() != '/' && e.name.back() != '\\') found = &e;
    if (!found) throw BuildError("--run: the archive holds no file " + program);
    const std::string &name = found->name;
    if (!endsWith(name, ".exe") && !endsWith(name, ".com") && !endsWith(name, ".msi") && !endsWith(name, ".bat") &&
        !endsWith(name, ".cmd"))
        throw BuildError("--run: " + name + " is not a program the stub can start (.exe, .com, .msi, .bat or .cmd)");
    // The stub reads the whole run text as UTF-8, as it reads every name that
    // is valid UTF-8; a name in an old DOS code page would name some other file.
    std::vector<uint16_t> wide(name.size() + 1);
    if (!isAscii(name) && decodeUtf8(name.c_str(), wide.data(), (uint32_t)wide.size()) < 0)
        throw BuildError("--run: the archive stores " + name + " in a DOS code page; store it as UTF-8 (any tool's "
                         "UTF-8 option) to run it");

    std::string text = "\"" + name + "\"";
    for (char &c : text)
        if (c == '/') c = '\\';
    if (!arguments.empty()) text += " " + arguments;
    if (text.size() > RUN_TEXT_LIMIT)
        throw BuildError("--run: the program and its arguments take " + std::to_string(text.size()) +
                         " bytes; at most " + std::to_string(RUN_TEXT_LIMIT) + " are allowed");
    return text;
}

void requireAdministrator(Bytes &stub) {
    static const char invoker[] = "level=\"asInvoker\"           ";
    static const char admin[] = "level=\"requireAdministrator\"";
    static_assert(sizeof invoker == sizeof admin, "the level is replaced in place");
    size_t length = sizeof invoker - 1, at = std::string::npos;
    for (size_t i = 0; i + length <= stub.size(); ++i) {
        if (memcmp(&stub[i], invoker, length) != 0) continue;
        if (at != std::string::npos) throw BuildError("--admin: the stub holds more than one manifest level");
        at = i;
    }
    if (at == std::string::npos) throw BuildError("--admin: the stub's manifest has no room for the level");
    memcpy(&stub[at], admin, length);
}
