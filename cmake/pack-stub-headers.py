#!/usr/bin/env python3
"""Packs the stub's headers into its first 512-byte block.

The linker puts the executable header 128 bytes into the file, behind a DOS
program that prints a line. Moved up to byte 64, the header and four section
headers (the stub's three and the one the builder adds) fit in front of the
first section. The DOS program shrinks to five bytes inside the DOS header's
reserved words: it ends with exit code 1. The PE checksum is written anew.

    pack-stub-headers.py FILE
"""
import struct
import sys

NEW_OFFSET = 0x40
DOS_CODE_AT = 0x20          # e_res: reserved words nothing reads
DOS_EXIT = bytes([0xB8, 0x01, 0x4C, 0xCD, 0x21])   # mov ax, 4C01h; int 21h


def pe_checksum(image, checksum_at):
    total = 0
    padded = image + (b"\0" if len(image) % 2 else b"")
    for i in range(0, len(padded), 2):
        if checksum_at <= i < checksum_at + 4:
            continue
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    return (total & 0xFFFF) + len(image)


def main(path):
    image = bytearray(open(path, "rb").read())
    if image[:2] != b"MZ":
        sys.exit(f"{path}: not an executable")
    old_offset = struct.unpack_from("<I", image, 0x3C)[0]
    if old_offset == NEW_OFFSET:
        return   # packed already
    if image[old_offset:old_offset + 4] != b"PE\0\0":
        sys.exit(f"{path}: no PE header at {old_offset:#x}")
    sections = struct.unpack_from("<H", image, old_offset + 6)[0]
    optional_size = struct.unpack_from("<H", image, old_offset + 20)[0]
    header_end = old_offset + 24 + optional_size + 40 * sections
    headers_size = struct.unpack_from("<I", image, old_offset + 24 + 60)[0]
    if NEW_OFFSET + 24 + optional_size + 40 * (sections + 1) > headers_size:
        sys.exit(f"{path}: {sections} sections leave no room for the builder's own")
    header = bytes(image[old_offset:header_end])
    image[NEW_OFFSET:headers_size] = bytes(headers_size - NEW_OFFSET)
    image[NEW_OFFSET:NEW_OFFSET + len(header)] = header
    struct.pack_into("<I", image, 0x3C, NEW_OFFSET)
    struct.pack_into("<H", image, 0x08, DOS_CODE_AT // 16)   # e_cparhdr: the load module starts here
    struct.pack_into("<HH", image, 0x14, 0, 0)               # e_ip, e_cs
    image[DOS_CODE_AT:DOS_CODE_AT + len(DOS_EXIT)] = DOS_EXIT
    checksum_at = NEW_OFFSET + 24 + 64
    struct.pack_into("<I", image, checksum_at, pe_checksum(bytes(image), checksum_at))
    open(path, "wb").write(image)


if __name__ == "__main__":
    main(sys.argv[1])
