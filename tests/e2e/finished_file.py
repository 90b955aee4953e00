"""Reads and changes the configuration record of a finished self-extractor,
so a test can give a file built by sfxbuild options or damage that the
builder would never write. After a change the image CRC is made to match
again (unless told otherwise), so only the change itself is seen by the stub."""
import struct
import zlib
from pathlib import Path

SIGNATURE = b"QOR\x01sfx\x02"

# field: (offset in the record, struct format)
FIELDS = {
    "imageCrc": (8, "<I"),
    "archiveOffset": (12, "<I"),
    "textBlockOffset": (16, "<I"),
    "endRecordOffset": (20, "<I"),
    "totalSize": (24, "<I"),
    "options": (28, "<I"),
    "reserved": (32, "<B"),
    "completeMarker": (42, "<H"),
    "totalSizeHigh": (44, "<I"),
    "volumeCount": (48, "<H"),
    "volumeSize": (50, "<I"),
    "entryPoint": (54, "<I"),
}

OVERWRITE = 0x2
CAPTION_OPTION = 0x10
PASSWORD = 0x100
AUTO = 0x200
CRC_SKIP_HEADERS = 0x800
SPANNED = 0x1000
VOLUME_EXE = 0x8000
TITLE_CAPTION = 0x40000
START_ASK = 0x80000
START_OKCANCEL = 0x100000
CRC_SIGNABLE = 0x200000
VOLUMES_BESIDE = 0x400000

PE_HEADER_SIZE = 248


def _record_offset(data):
    offset = data.find(SIGNATURE)
    assert offset >= 0, "no configuration record in the file"
    return offset


def read_config(path):
    data = Path(path).read_bytes()
    base = _record_offset(data)
    return {name: struct.unpack_from(fmt, data, base + offset)[0]
            for name, (offset, fmt) in FIELDS.items()}


def image_crc(data, base, archive_offset, options):
    region = bytearray(data[:archive_offset])
    region[base + 8:base + 12] = b"\0\0\0\0"
    if options & CRC_SIGNABLE:
        # What a code signature rewrites: the checksum, the certificate entry.
        pe = struct.unpack_from("<I", region, 60)[0]
        region[pe + 88:pe + 92] = b"\0" * 4
        region[pe + 152:pe + 160] = b"\0" * 8
    start = 0
    if options & CRC_SKIP_HEADERS:
        start = struct.unpack_from("<I", region, 60)[0] + PE_HEADER_SIZE
    return zlib.crc32(bytes(region[start:])) & 0xFFFFFFFF


def patch_config(path, reseal=True, **changes):
    """Writes the given fields; with reseal, recomputes imageCrc when the file
    has one."""
    path = Path(path)
    data = bytearray(path.read_bytes())
    base = _record_offset(data)
    for name, value in changes.items():
        offset, fmt = FIELDS[name]
        struct.pack_into(fmt, data, base + offset, value)
    config = {name: struct.unpack_from(fmt, data, base + offset)[0]
              for name, (offset, fmt) in FIELDS.items()}
    if reseal and config["imageCrc"] != 0 and "imageCrc" not in changes:
        crc = image_crc(data, base, config["archiveOffset"], config["options"])
        struct.pack_into("<I", data, base + 8, crc)
    path.write_bytes(bytes(data))
    return config


def set_options(path, add=0, remove=0):
    options = read_config(path)["options"]
    patch_config(path, options=(options | add) & ~remove)


def raw_zip(entries, base=0):
    """A ZIP archive laid out as if its first byte were at file offset base,
    written byte by byte so that a test can make what no tool makes: each
    entry is a dict with name (bytes), data (the bytes as stored), and
    optionally method, flags, crc, size (uncompressed), listed (False leaves
    it out of the central directory), listed_name (the directory's name, when
    it differs from the local header's), extra (the local header's extra
    field; the directory's has none)."""
    out, central, listed = bytearray(), bytearray(), 0
    for e in entries:
        data, extra = e["data"], e.get("extra", b"")
        listed_name = e.get("listed_name", e["name"])

        def fields(name, extra_length):
            return struct.pack("<HHHHIIIHH", e.get("flags", 0), e.get("method", 0), 0x5000, 0x5A21,
                               e.get("crc", zlib.crc32(data) & 0xFFFFFFFF), len(data), e.get("size", len(data)),
                               len(name), extra_length)
        offset = base + len(out)
        out += b"PK\x03\x04" + struct.pack("<H", 20) + fields(e["name"], len(extra)) + e["name"] + extra + data
        if e.get("listed", True):
            central += b"PK\x01\x02" + struct.pack("<HH", 20, 20) + fields(listed_name, 0)
            central += struct.pack("<HHHII", 0, 0, 0, 0, offset) + listed_name
            listed += 1
    start = base + len(out)
    return bytes(out + central + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, listed, listed, len(central), start, 0))


def splice_archive(sfx, make_archive):
    """Puts into a finished file an archive its builder would refuse to
    take: make_archive(base) gives the archive's bytes laid out from base.
    The file keeps its length (the archive it held must have been at least as
    long); the bytes behind the new end record are zeros, as the builder's
    padding is, and its comment reaches over them to the end of the file, as
    the builder makes it, so that the end record is the file's last."""
    sfx = Path(sfx)
    base = read_config(sfx)["archiveOffset"]
    data = bytearray(sfx.read_bytes())
    archive = make_archive(base)
    assert base + len(archive) <= len(data), "the finished file's archive was too short to take it"
    data[base:] = archive + bytes(len(data) - base - len(archive))
    end = base + archive.rfind(b"PK\x05\x06")
    comment = len(data) - (end + 22)
    assert 0 <= comment <= 0xFFFF, "the finished file's archive was too long to pad with a comment"
    data[end + 20:end + 22] = struct.pack("<H", comment)
    sfx.write_bytes(bytes(data))
    patch_config(sfx, endRecordOffset=end)
    return sfx
