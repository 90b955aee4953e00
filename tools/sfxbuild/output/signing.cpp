// The signing round: build with a room for the signature, sign, and build
// again with a larger room when the signature outgrew it. The room is
// reserved before signing (the end record's comment covers it, inside what
// the signature hashes) and filled after it; see signature_room.h.
#include "tools/sfxbuild/output/signing.h"

#include <stdio.h>

#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/image/code_signer.h"
#include "tools/sfxbuild/image/signature_room.h"
#include "tools/sfxbuild/output/disk_set.h"
#include "tools/sfxbuild/output/finished_image.h"
#include "tools/sfxbuild/output/one_file.h"
#include "tools/sfxbuild/output/volumes_beside.h"

namespace {

// A signature's size does not depend on what is signed, only on the
// certificates and the key; signing the stub alone measures it.
uint32_t measureSignature(const Options &o) {
    std::string stubPath = o.output + ".stub.tmp", signedPath = o.output + ".signed.tmp";
    try {
        Image image = startImage(o);
        writeAtomically(stubPath, image.file);
        signWithOsslsigncode(o.signer, stubPath, signedPath);
        CertificateTable table = certificateTable(readFile(signedPath, "signed file"));
        removeFile(stubPath);
        removeFile(signedPath);
        if (!table.offset) throw BuildError("osslsigncode wrote no certificate table");
        return alignUp(table.size, 8);
    } catch (...) {
        remove(stubPath.c_str());
        remove(signedPath.c_str());
        throw;
    }
}

// Signs path in place and fills the reserved room. False, with the file
// left unsigned, when the signature is larger than the room; needed is then
// its size.
bool signInPlace(const Options &o, const std::string &path, uint32_t room, uint32_t &needed) {
    std::string signedPath = path + ".signed.tmp";
    try {
        signWithOsslsigncode(o.signer, path, signedPath);
        Bytes file = readFile(signedPath, "signed file");
        removeFile(signedPath);
        CertificateTable table = certificateTable(file);
        if (!table.offset) throw BuildError("osslsigncode wrote no certificate table");
        needed = table.size;
        if (table.size > room) return false;
        fitSignature(file);
        writeAtomically(path, file);
        return true;
    } catch (...) {
        remove(signedPath.c_str());
        throw;
    }
}

}  // namespace

// The room comes from --sign-room or a measurement. A real signature larger
// than the measured one (a time-stamp server's answer may vary) takes one
// more round with the larger room. A single file is signed under a
// temporary name, so a failure leaves no output.
void buildSigned(const Options &o, const ZipArchive &archive) {
    uint32_t room = o.signRoom ? o.signRoom : measureSignature(o);
    std::string unsignedPath = o.output + ".unsigned.tmp";
    try {
        for (int round = 0; round < 3; round++) {
            std::string exe = unsignedPath;
            bool set = o.spanSize || o.volumeSize;
            if (o.spanSize) exe = buildDiskSet(o, archive, room);
            else if (o.volumeSize) exe = buildVolumesBeside(o, archive, room);
            else buildOneFile(o, archive, room, unsignedPath);
            uint32_t needed = 0;
            if (signInPlace(o, exe, room, needed)) {
                if (!set) {
                    removeFile(o.output);
                    if (rename(unsignedPath.c_str(), o.output.c_str()) != 0)
                        throw BuildError("cannot write " + o.output);
                }
                return;
            }
            room = alignUp(needed, 8) + 64;
            if (room > SIGN_ROOM_LIMIT) break;
        }
        throw BuildError("the signature did not fit the room reserved for it; give --sign-room with its size");
    } catch (...) {
        remove(unsignedPath.c_str());
        throw;
    }
}

void sealAfterSigning(const std::string &path) {
    Bytes file = readFile(path, "signed file");
    if (fitSignature(file)) writeAtomically(path, file);
    else fprintf(stderr, "sfxbuild: %s holds no end record (disk 1 of a set): nothing to fill\n", path.c_str());
}
