// The few file operations every stage shares. No stage's formats here, and
// no file is ever left half written under the name it was asked for.
#include "tools/sfxbuild/common/file_io.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <fstream>
#include <iterator>

#include "tools/sfxbuild/common/build_error.h"

bool isFolder(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool pathExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

Bytes readFile(const std::string &path, const std::string &what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot open " + what + " " + path);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError("cannot read " + what + " " + path);
    return bytes;
}

// The temporary name carries the process id, so two builds writing the same output do not share a
// temporary file. The output is replaced only by a rename after every byte is written and the file
// is closed.
void writeThroughTemporary(const std::string &path, const std::function<bool(FILE *)> &write) {
    std::string temporary = path + ".tmp" + std::to_string((long)getpid());
    FILE *out = fopen(temporary.c_str(), "wb");
    if (!out) throw BuildError("cannot create " + temporary);
    bool written;
    try {
        written = write(out);
    } catch (...) {
        fclose(out);
        remove(temporary.c_str());
        throw;
    }
    // fclose runs even when write failed; buffered bytes can still fail to reach the disk here, so
    // its result counts.
    written = fclose(out) == 0 && written;
#ifdef _WIN32
    if (written) remove(path.c_str());   // rename does not replace on Windows
#endif
    // On failure the temporary file is removed and a BuildError names the real path.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        remove(temporary.c_str());
        throw BuildError("cannot write " + path);
    }
}

void writeAtomically(const std::string &path, const Bytes &bytes) {
    writeThroughTemporary(path,
                          [&](FILE *out) { return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size(); });
}

bool isTemporaryNameOf(const std::string &name, const std::string &outputName) {
    if (name.compare(0, outputName.size(), outputName) != 0) return false;
    std::string rest = name.substr(outputName.size());
    // Example for output "a.exe": "a.exe.signed.tmp" leaves rest empty after the step and is
    // accepted; "a.exe.tmp4711" is accepted by the digit check; "a.exe" itself and "a.exe.stub"
    // are refused.
    for (const char *step : {".stub", ".signed", ".unsigned"})
        if (rest.compare(0, strlen(step), step) == 0) {
            rest.erase(0, strlen(step));
            if (rest.compare(0, 4, ".tmp") != 0) return false;
            rest.erase(0, 4);
            break;
        }
    if (rest.empty()) return name.size() > outputName.size();
    if (rest.compare(0, 4, ".tmp") != 0) return false;
    return rest.find_first_not_of("0123456789", 4) == std::string::npos;
}

void makeFolder(const std::string &path) {
#ifdef _WIN32
    int made = _mkdir(path.c_str());
#else
    int made = mkdir(path.c_str(), 0777);
#endif
    // EEXIST is accepted only for a folder, so a file already bearing the name still fails.
    if (made != 0 && !(errno == EEXIST && isFolder(path))) throw BuildError("cannot create the folder " + path);
}

void removeFile(const std::string &path) {
    // A failed remove counts as success when nothing remains at the path.
    if (remove(path.c_str()) != 0 && pathExists(path)) throw BuildError("cannot remove " + path);
}

bool seekFileTo(FILE *file, uint64_t at) {
#ifdef _WIN32
    return _fseeki64(file, (long long)at, SEEK_SET) == 0;
#else
    return fseeko(file, (off_t)at, SEEK_SET) == 0;
#endif
}
