"""Every entry of a ZIP input is decoded before it is copied, as unzip -t
decodes it: an entry whose content is longer or shorter than listed, whose
Deflate stream ends elsewhere than its packed bytes, whose CRC-32 is not the
one listed or whose data descriptor disagrees is refused, naming the entry
and what disagrees, and no output is left. Encrypted entries cannot be
decoded without the password: each is named in a note and copied as it is.
Entries converted from other methods or recompressed are counted and checked
in 64 bits: an entry of 4 GiB + 16 bytes is neither taken on the CRC of its
first 16 bytes nor refused for its true one, and streams through in the
memory of a few blocks.

Run: /usr/bin/python3 -m pytest tests/tools/test_sfxbuild_entry_check.py
"""
import functools
import struct
import subprocess
import zipfile
import zlib

import pytest

from test_sfxbuild import build, sfxunzip, tree_contents
from test_sfxbuild_any_zip import hand_zip, refused

EIGHT_MIB = bytes(8 << 20)


def deflated(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


def around(file2):
    """file2 between two good entries, as entries of hand_zip."""
    return [dict(name=b"file1", content=b"first\n"), dict(name=b"file2", **file2),
            dict(name=b"file3", stored=deflated(b"third\n" * 50), content=b"third\n" * 50, method=8)]


LIES = [
    # Both headers list the same lie: only the data shows it.
    ("stored, more than listed", dict(stored=b"x" * 5000, usize=10),
     "its stored data holds 5000 bytes, the archive lists 10"),
    ("deflate, 8 MiB listed as 10 bytes", dict(stored=deflated(EIGHT_MIB), content=EIGHT_MIB, usize=10, method=8),
     "its data decodes to 8388608 bytes, the archive lists 10"),
    ("deflate, less than listed", dict(stored=deflated(EIGHT_MIB), content=EIGHT_MIB, usize=9 << 20, method=8),
     "its data decodes to 8388608 bytes, the archive lists 9437184"),
    ("deflate, less than a listed 100 MiB", dict(stored=deflated(EIGHT_MIB), content=EIGHT_MIB, usize=100 << 20,
                                                 method=8),
     "its data decodes to 8388608 bytes, the archive lists 104857600"),
    ("deflate, bytes behind the stream", dict(stored=deflated(b"abc") + b"junk", content=b"abc", method=8),
     "its Deflate stream ends after 5 bytes, the archive lists 9 packed"),
    ("deflate, stream cut short", dict(stored=deflated(bytes(range(256)) * 64)[:-20], content=bytes(range(256)) * 64,
                                       method=8),
     "its Deflate stream does not end within its"),
    ("deflate, not a stream", dict(stored=b"\xff" * 40, content=b"x", method=8),
     "its Deflate data is damaged (invalid block type)"),
    ("stored, another CRC", dict(content=b"second\n", crc=0x1234ABCD),
     "its CRC-32 is %08x, the archive lists 1234abcd" % zlib.crc32(b"second\n")),
    ("deflate, another CRC", dict(stored=deflated(EIGHT_MIB), content=EIGHT_MIB, crc=0x1234ABCD, method=8),
     "its CRC-32 is %08x, the archive lists 1234abcd" % zlib.crc32(EIGHT_MIB)),
]


@pytest.mark.parametrize("case,file2,words", LIES, ids=[c[0] for c in LIES])
def test_an_entry_whose_data_disagrees_with_its_listing_is_refused(tmp_path, case, file2, words):
    source = hand_zip(tmp_path / "in.zip", around(file2))
    refused(tmp_path, source, f'{source}: "file2" fails its check: {words}')


@pytest.mark.parametrize("method", [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED], ids=["stored", "deflate"])
def test_a_damaged_entry_from_a_real_writer_is_refused_by_name(tmp_path, method):
    """One bit of file2's data flipped: the stub would stop there, after
    writing file1."""
    source = tmp_path / "in.zip"
    content = bytes(range(256)) * 400
    with zipfile.ZipFile(source, "w", method) as z:
        for name in ("file1", "file2", "file3"):
            z.writestr(name, content)
        info = z.getinfo("file2")
    data = bytearray(source.read_bytes())
    data[info.header_offset + 30 + len("file2") + info.compress_size // 2] ^= 0x10
    source.write_bytes(bytes(data))
    text = refused(tmp_path, source, '"file2" fails its check: ')
    assert "file1" not in text and "file3" not in text


def test_the_first_failing_entry_is_named_on_any_number_of_threads(tmp_path):
    entries = [dict(name=b"f%03d" % i, content=b"%d\n" % i * 1000, crc=1 if i % 10 == 7 else None)
               for i in range(100)]
    source = hand_zip(tmp_path / "in.zip", [{k: v for k, v in e.items() if v is not None} for e in entries])
    for threads in ("1", "2", "8"):
        out, result = build(tmp_path, source, "--threads", threads, expect_ok=False)
        assert result.returncode == 1 and '"f007" fails its check' in result.stderr, result.stderr


def test_a_signed_descriptor_with_another_crc_is_refused(tmp_path):
    content = b"hello, world\n"
    descriptor = b"PK\x07\x08" + struct.pack("<III", zlib.crc32(content) ^ 1, len(content), len(content))
    source = hand_zip(tmp_path / "in.zip", [dict(name=b"a.txt", content=content, stored=content + descriptor,
                                                 csize=len(content), flags=8), dict(name=b"b.txt", content=b"b")])
    refused(tmp_path, source, 'the data descriptor of "a.txt" gives CRC-32 ')


def test_encrypted_entries_are_named_once_each_and_copied(tmp_path):
    tree = tmp_path / "src"
    tree.mkdir()
    for name in ("one.txt", "two.txt"):
        (tree / name).write_text(name * 100)
    source = tmp_path / "in.zip"
    subprocess.run(["zip", "-q", "-P", "secret", str(source), "one.txt", "two.txt"], cwd=tree, check=True)
    subprocess.run(["zip", "-q", str(source), "-"], input=b"plain\n", check=True)   # and one entry that is not
    out, result = build(tmp_path, source)
    notes = result.stderr.splitlines()
    assert notes == [f'sfxbuild: "{name}" is encrypted: its data is copied without a check'
                     for name in ("one.txt", "two.txt")]
    assert subprocess.run(["unzip", "-tq", "-P", "secret", str(out)], capture_output=True).returncode == 0


# --- 64-bit sizes in a converted entry ----------------------------------------------

HUGE = (4 << 30) + 16


def zstandard_zeros(size):
    """A Zstandard frame of size zeros, made of RLE blocks (4 bytes for each
    128 KiB), its content size in the header."""
    block = 128 << 10
    frame = struct.pack("<IBB", 0xFD2FB528, 0xC0, (17 - 10) << 3) + struct.pack("<Q", size)
    full, rest = divmod(size, block)
    header = lambda length, last: struct.pack("<I", last | 1 << 1 | length << 3)[:3] + b"\0"
    frame += header(block, 0) * full
    return frame + header(rest, 1)


@functools.lru_cache(maxsize=None)
def crc_of_zeros(size):
    crc, chunk = 0, bytes(64 << 20)
    while size:
        step = min(size, len(chunk))
        crc, size = zlib.crc32(chunk[:step], crc), size - step
    return crc


def huge_zstandard_zip(path, crc):
    frame = zstandard_zeros(HUGE)
    return hand_zip(path, [dict(name=b"zeros.bin", stored=frame, csize=len(frame), usize=HUGE, crc=crc, method=93,
                                needed=63), dict(name=b"small.txt", content=b"small\n")], zip64=True)


# Level 1: the fastest Deflate, since what is tested is the counting.
def test_a_4_gib_converted_entry_listed_with_the_crc_of_its_first_16_bytes_is_refused(tmp_path):
    source = huge_zstandard_zip(tmp_path / "in.zip", zlib.crc32(bytes(16)))
    out, result = build(tmp_path, source, "--level", "1", "-q", expect_ok=False)
    assert result.returncode == 1
    assert ('entry "zeros.bin" does not match its CRC (its CRC-32 is %08x, the directory lists %08x)'
            % (crc_of_zeros(HUGE), zlib.crc32(bytes(16)))) in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []


def test_a_4_gib_converted_entry_keeps_its_64_bit_size(tmp_path):
    source = huge_zstandard_zip(tmp_path / "in.zip", crc_of_zeros(HUGE))
    out, result = build(tmp_path, source, "--level", "1", "-q")
    assert result.stderr == "sfxbuild: converted 1 entry to Deflate\n"
    with zipfile.ZipFile(out) as z:
        info = z.getinfo("zeros.bin")
        assert (info.file_size, info.CRC, info.compress_type) == (HUGE, crc_of_zeros(HUGE), zipfile.ZIP_DEFLATED)
        assert info.compress_size < 32 << 20
        with z.open("small.txt") as f:
            assert f.read() == b"small\n"


def test_a_4_gib_deflate_entry_is_checked_and_recompressed_whole(tmp_path):
    # Deflate at level 1, 64 MiB at a time: after a full flush each block
    # starts afresh, so one compressed block stands for all 64.
    packer, finisher = zlib.compressobj(1, zlib.DEFLATED, -15), zlib.compressobj(1, zlib.DEFLATED, -15)
    data = (packer.compress(bytes(64 << 20)) + packer.flush(zlib.Z_FULL_FLUSH)) * 64
    data += finisher.compress(bytes(16)) + finisher.flush()
    source = hand_zip(tmp_path / "in.zip", [dict(name=b"zeros.bin", stored=data, csize=len(data), usize=HUGE,
                                                 crc=crc_of_zeros(HUGE), method=8)], zip64=True)
    out, result = build(tmp_path, source, "--recompress", "--level", "4", "-q")
    with zipfile.ZipFile(out) as z:
        info = z.getinfo("zeros.bin")
        assert (info.file_size, info.CRC) == (HUGE, crc_of_zeros(HUGE))
        assert info.compress_size < len(data) // 2   # level 4 beats level 1 by far on zeros
