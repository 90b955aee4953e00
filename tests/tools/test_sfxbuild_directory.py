"""An input archive whose local records, walked front to back as the stub
walks them, are not exactly its central directory is refused before anything
is copied or written; so is an entry that claims more than its data can hold.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import struct
import zipfile

import pytest

from test_sfxbuild import build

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


def run_into_directory(d, c, e):
    for at in (local_of(d, c, 2) + 18, c[2] + 20):   # both headers agree: the data reaches the directory
        struct.pack_into("<I", d, at, struct.unpack_from("<I", d, at)[0] + 10)
    return bytes(d)


CASES = [
    ("record the directory leaves out", leave_out_hidden, "is not where the entry before it ends"),
    ("one record listed 400 times", list_first_400_times, "overlaps the entry before it"),
    ("another name in the local header", rename_in_local_header, "has another name in its local header"),
    ("other sizes in the local header", resize_in_local_header, "has other sizes in its local header"),
    ("data running into the directory", run_into_directory, "the last entry's data runs into the directory"),
]


@pytest.mark.parametrize("case,patch,words", CASES, ids=[c[0] for c in CASES])
def test_records_that_differ_from_the_directory_are_refused(tmp_path, case, patch, words):
    source = tmp_path / "bad.zip"
    source.write_bytes(patch(*records(tmp_path)))
    out, result = build(tmp_path, source, expect_ok=False)
    assert result.returncode == 1
    assert "its local records differ from its central directory" in result.stderr and words in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []


def test_the_same_records_in_another_directory_order_are_accepted(tmp_path):
    data, central, end = records(tmp_path)
    source = tmp_path / "reordered.zip"
    source.write_bytes(with_directory(data, central, end, [central[2], central[0], central[1]]))
    out, result = build(tmp_path, source)
    with zipfile.ZipFile(out) as z:
        assert sorted(z.namelist()) == sorted(NAMES)


# A small archive that claims a 1 GiB entry: refused before the memory is asked for.
def test_a_claim_beyond_what_deflate_can_hold_is_refused(tmp_path):
    data, central, end = records(tmp_path, zipfile.ZIP_DEFLATED)
    for at in (local_of(data, central, 0) + 22, central[0] + 24):
        struct.pack_into("<I", data, at, 1 << 30)
    source = tmp_path / "claims.zip"
    source.write_bytes(bytes(data))
    out, result = build(tmp_path, source, "--recompress", expect_ok=False)
    assert result.returncode == 1
    assert 'entry "a.txt" claims 1073741824 bytes' in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []
