"""An input archive whose local records, walked front to back as the stub
walks them, lie elsewhere than its central directory says is rebuilt from the
directory, with a note, so that the finished file lists and unzips what unzip
lists and unzips of the input; records that share bytes or run into the
directory, and local headers or descriptors that give an entry another name,
CRC or sizes than the directory, are refused before anything is copied or
written, and so is an entry that claims more than its data holds.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import struct
import subprocess
import zipfile

import pytest

from test_sfxbuild import build, sfxunzip, tree_contents

NAMES = ["a.txt", "hidden.txt", "b.txt"]


def records(tmp_path, compression=zipfile.ZIP_STORED):
    """(bytes of a three-entry archive, offsets of its central headers, of its end record)"""
    path = tmp_path / "in.zip"
    with zipfile.ZipFile(path, "w", compression) as z:
        for name in NAMES:
            z.writestr(name, name.encode() * 40)
    data = bytearray(path.read_bytes())
    end = data.rfind(b"PK\x05\x06")
    central, p = [], struct.unpack_from("<I", data, end + 16)[0]
    while p < end:
        central.append(p)
        p += 46 + sum(struct.unpack_from("<HHH", data, p + 28))
    return data, central, end


def with_directory(data, central, end, headers):
    """The same local records behind a directory made of the given central headers."""
    pieces = [bytes(data[h:h + 46 + sum(struct.unpack_from("<HHH", data, h + 28))]) for h in headers]
    start = central[0]
    directory = b"".join(pieces)
    return bytes(data[:start]) + directory + b"PK\x05\x06" + struct.pack(
        "<HHHHIIH", 0, 0, len(pieces), len(pieces), len(directory), start, 0)


def local_of(data, central, index):
    return struct.unpack_from("<I", data, central[index] + 42)[0]


def leave_out_hidden(d, c, e):
    return with_directory(d, c, e, [c[0], c[2]])


def list_first_400_times(d, c, e):
    return with_directory(d, c, e, [c[0]] * 400)


def rename_in_local_header(d, c, e):
    d[local_of(d, c, 1) + 30] ^= 0x20
    return bytes(d)


def resize_in_local_header(d, c, e):
    struct.pack_into("<I", d, local_of(d, c, 1) + 18, struct.unpack_from("<I", d, c[1] + 20)[0] - 1)
    return bytes(d)


def other_crc_in_local_header(d, c, e):
    d[local_of(d, c, 1) + 14] ^= 0x01
    return bytes(d)


def other_sizes_in_zip64_local_field(d, c, e):
    """hidden.txt's local sizes saturated, its ZIP64 field one byte short of
    the directory's; the record grows by the field, every offset behind it
    moves."""
    at = local_of(d, c, 1)
    size = struct.unpack_from("<I", d, c[1] + 24)[0]
    field = struct.pack("<HHQQ", 1, 16, size - 1, size - 1)
    header = bytearray(d[at:at + 30])
    struct.pack_into("<IIH", header, 18, 0xFFFFFFFF, 0xFFFFFFFF, struct.unpack_from("<H", header, 26)[0])
    struct.pack_into("<H", header, 28, len(field))
    name_end = at + 30 + struct.unpack_from("<H", d, at + 26)[0]
    moved = bytearray(d[:at] + header + d[at + 30:name_end] + field + d[name_end:])
    for h in c:
        h += len(field)
        if struct.unpack_from("<I", moved, h + 42)[0] > at:
            struct.pack_into("<I", moved, h + 42, struct.unpack_from("<I", moved, h + 42)[0] + len(field))
    struct.pack_into("<I", moved, e + len(field) + 16, c[0] + len(field))
    return bytes(moved)


def run_into_directory(d, c, e):
    for at in (local_of(d, c, 2) + 18, c[2] + 20):   # both headers agree: the data reaches the directory
        struct.pack_into("<I", d, at, struct.unpack_from("<I", d, at)[0] + 10)
    return bytes(d)


def junk_between(d, c, e):
    """64 bytes of padding in front of the second record, every offset behind it moved."""
    at = local_of(d, c, 1)
    moved = bytearray(d[:at] + b"\0" * 64 + d[at:])
    for header in c:
        header += 64
        if struct.unpack_from("<I", moved, header + 42)[0] >= at:
            struct.pack_into("<I", moved, header + 42, struct.unpack_from("<I", moved, header + 42)[0] + 64)
    end = e + 64
    struct.pack_into("<I", moved, end + 16, struct.unpack_from("<I", moved, end + 16)[0] + 64)
    return bytes(moved)


def reverse_directory(d, c, e):
    return with_directory(d, c, e, [c[2], c[1], c[0]])


REBUILT = [
    ("record the directory leaves out", leave_out_hidden, '"b.txt" is not where the entry before it ends'),
    ("padding between two records", junk_between, '"hidden.txt" is not where the entry before it ends'),
    ("the directory in another order", reverse_directory, "the directory lists the entries in another order"),
]


@pytest.mark.parametrize("case,patch,words", REBUILT, ids=[c[0] for c in REBUILT])
def test_records_that_differ_from_the_directory_are_rebuilt_from_it(tmp_path, case, patch, words):
    source = tmp_path / "odd.zip"
    source.write_bytes(patch(*records(tmp_path)))
    out, result = build(tmp_path, source)
    assert result.stderr.count("\n") == 1
    assert f"sfxbuild: rebuilt from the central directory: {words}" in result.stderr
    listing = [subprocess.run(["unzip", "-Z1", str(path)], capture_output=True, text=True).stdout.split()
               for path in (source, out)]
    assert listing[1] == listing[0]
    # Every entry holds its name 40 times: what the directory lists is what
    # lands, whatever the local header said (unzip itself takes a local size).
    assert sfxunzip(out, tmp_path / "ours").returncode == 0
    assert tree_contents(tmp_path / "ours") == {name: name.encode() * 40 for name in listing[0]}


REFUSED = [
    ("one record listed 400 times", list_first_400_times, '"a.txt" shares its bytes with "a.txt"'),
    ("data running into the directory", run_into_directory, "the last entry's data runs into the central directory"),
    # Which of two headers to trust, listers and unzips do not agree.
    ("another name in the local header", rename_in_local_header,
     'the local header of "hidden.txt" names it "Hidden.txt", its directory entry "hidden.txt"'),
    ("other sizes in the local header", resize_in_local_header,
     'the local header of "hidden.txt" lists 399 bytes packed and 400 unpacked, its directory entry 400 and 400'),
    ("another CRC in the local header", other_crc_in_local_header, 'the local header of "hidden.txt" lists CRC-32 '),
    ("other sizes in a local ZIP64 field", other_sizes_in_zip64_local_field,
     'the local header of "hidden.txt" lists 399 bytes packed and 399 unpacked'),
]


@pytest.mark.parametrize("case,patch,words", REFUSED, ids=[c[0] for c in REFUSED])
def test_records_no_rebuild_can_read_are_refused(tmp_path, case, patch, words):
    source = tmp_path / "bad.zip"
    source.write_bytes(patch(*records(tmp_path)))
    out, result = build(tmp_path, source, expect_ok=False)
    assert result.returncode == 1
    assert "is damaged" in result.stderr and words in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []


# A small archive that claims a 1 GiB entry, both headers alike: refused
# without the memory it asks for, with or without --recompress.
@pytest.mark.parametrize("options", [[], ["--recompress"]], ids=["copied", "recompressed"])
def test_a_claim_beyond_what_the_data_holds_is_refused(tmp_path, options):
    data, central, end = records(tmp_path, zipfile.ZIP_DEFLATED)
    for at in (local_of(data, central, 0) + 22, central[0] + 24):
        struct.pack_into("<I", data, at, 1 << 30)
    source = tmp_path / "claims.zip"
    source.write_bytes(bytes(data))
    out, result = build(tmp_path, source, *options, expect_ok=False)
    assert result.returncode == 1
    assert '"a.txt" fails its check: its data decodes to 200 bytes, the archive lists 1073741824' in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []
