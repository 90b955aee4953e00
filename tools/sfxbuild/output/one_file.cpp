// One finished file: the archive written whole behind the stub's texts, its
// end record's comment reaching over the padding and the signature's room.
// Refuses a file the stub could not read (2 GiB and more) and never splits
// it: splitting is the sets' work.
#include "tools/sfxbuild/output/one_file.h"

#include "tools/sfxbuild/archive/zip_writer.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/output/finished_image.h"

namespace {

Image buildFinishedFile(const Options &o, const ZipArchive &archive, uint32_t room) {
    Image image = startImage(o);
    WrittenArchive written = writeZipArchive(archive, image.archiveOffset);
    image.tail = std::move(written.pieces);
    if (image.file.size() + image.tail.size() + image.layout.fileAlignment + room > kProgramFileLimit)
        throw BuildError("the finished file would exceed 2 GiB, which the stub cannot read; give --volumes SIZE");
    coverImageTail(image, written.endRecordOffset, room);
    finishImage(image, o, (uint32_t)(image.file.size() + image.tail.size() - image.payloadStart),
                (uint32_t)written.endRecordOffset, optionsFor(o, archive), totalUncompressedSize(archive));
    return image;
}

}  // namespace

void buildOneFile(const Options &o, const ZipArchive &archive, uint32_t room, const std::string &path) {
    writeImage(path, buildFinishedFile(o, archive, room));
}

bool tooLargeForOneFile(const Options &o, const ZipArchive &archive, uint32_t room) {
    Image image = startImage(o);
    WrittenArchive written = writeZipArchive(archive, image.archiveOffset);
    return image.file.size() + written.pieces.size() + image.layout.fileAlignment + room > kProgramFileLimit;
}
