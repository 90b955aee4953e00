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
