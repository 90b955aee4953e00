"""Archives sfxbuild takes in shapes the stub never reads itself, on the real
stub: a folder marked only by its MS-DOS attribute (which unzipped as an
empty file, and then stopped the run), records with bytes between them, and
entries converted from bzip2 and Zstandard. Each unzips completely, to the
tree unzip or Python's zipfile makes of the input."""
import bz2
import os
import struct
import subprocess
import zipfile
import zlib

import pytest

TEXT = b"".join(b"%d: a line of text\r\n" % i for i in range(5000))


def hand_zip(path, entries, junk=b""):
    """(name, bytes as stored, content, method, external attributes) records,
    junk after the first entry's data."""
    body, directory = b"", b""
    for i, (name, stored, content, method, attributes) in enumerate(entries):
        offset = len(body)
        fields = struct.pack("<HHHHHIII", 20, 0, method, 0x5000, 0x5A21, zlib.crc32(content), len(stored),
                             len(content))
        body += b"PK\x03\x04" + fields + struct.pack("<HH", len(name), 0) + name + stored + (junk if i == 0 else b"")
        directory += (b"PK\x01\x02" + struct.pack("<H", 20) + fields +
                      struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, attributes, offset) + name)
    path.write_bytes(body + directory + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries),
                                                                     len(directory), len(body), 0))
    return path


def folder_by_attribute(path):
    return hand_zip(path, [(b"def", b"", b"", 0, 0x10), (b"def/foo", b"inside\r\n", b"inside\r\n", 0, 0),
                           (b"def/sub/bar.txt", TEXT, TEXT, 0, 0)])


def converted(path):
    """bzip2 entries, then a Zstandard entry made by the zstd tool, with bytes
    nothing lists between two records."""
    zstd = subprocess.run(["zstd", "-c", "-q"], input=TEXT, capture_output=True, check=True).stdout
    small = b"small\r\n"
    return hand_zip(path, [(b"docs/bzip2.txt", bz2.compress(TEXT), TEXT, 12, 0),
                           (b"docs/small.txt", bz2.compress(small), small, 12, 0),
                           (b"zstd.txt", zstd, TEXT, 93, 0)], junk=b"\0" * 32)


def contents(root):
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            tree[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                tree[os.path.relpath(os.path.join(folder, name), root)] = f.read()
    return tree


CASES = [
    pytest.param(folder_by_attribute, {"def": None, "def/foo": b"inside\r\n", "def/sub": None,
                                       "def/sub/bar.txt": TEXT}, "", id="folder-by-attribute"),
    pytest.param(converted, {"docs": None, "docs/bzip2.txt": TEXT, "docs/small.txt": b"small\r\n",
                             "zstd.txt": TEXT}, "converted 3 entries to Deflate", id="converted-and-rebuilt"),
]


@pytest.mark.parametrize("make, expected, note", CASES)
def test_input_of_another_shape_unzips_completely(make, expected, note, sfxbuild_exe, stub_exe, start_stub,
                                                  wait_exit, wine_path, tmp_path):
    source = make(tmp_path / "in.zip")
    sfx = tmp_path / "setup.exe"
    done = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(sfx), str(source)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert note in done.stderr
    target = tmp_path / "out"
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    assert wait_exit(stub) == 0
    assert contents(target) == expected
