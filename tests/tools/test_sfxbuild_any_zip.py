"""Archives of every shape that unzip reads go in: folders marked only by
their attributes come out as folders, entries that would land on one Windows
path are refused naming both, ZIP64 archives that fit in 32 bits are written
plain, and entries in other methods are converted to Deflate. Each finished
file unzips (sfxunzip, the stub's engine) to the tree unzip or Python's
zipfile makes of the input.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import os
import struct
import subprocess
import zipfile
import zlib

import pytest

from test_sfxbuild import build, sfxunzip, tree_contents

DOS_TIME, DOS_DATE = 0x5000, 0x5A21


def hand_zip(path, entries, zip64=False):
    """A ZIP archive written record by record. Each entry is a dict: name
    (bytes), stored (the bytes as stored), content (to take the CRC and size
    of; stored by default), method, flags, external attributes, made_by,
    crc and size overrides. With zip64 the central headers and the end carry
    the ZIP64 forms, with 32-bit fields saturated."""
    body, directory = b"", b""
    for e in entries:
        stored = e.get("stored", e.get("content", b""))
        content = e.get("content", stored)
        crc = e.get("crc", zlib.crc32(content))
        csize, usize = e.get("csize", len(stored)), e.get("usize", len(content))
        offset = len(body)
        head = struct.pack("<HHHHH", e.get("needed", 20), e.get("flags", 0), e.get("method", 0), DOS_TIME, DOS_DATE)
        central_extra = e.get("central_extra", b"")
        if zip64:
            field = struct.pack("<QQQ", usize, csize, offset)
            central_extra = struct.pack("<HH", 1, len(field)) + field + central_extra
            sizes, listed_offset = struct.pack("<III", crc, 0xFFFFFFFF, 0xFFFFFFFF), 0xFFFFFFFF
        else:
            sizes, listed_offset = struct.pack("<III", crc, csize, usize), offset
        local_sizes = struct.pack("<III", crc, min(csize, 0xFFFFFFFF), min(usize, 0xFFFFFFFF))
        name = e["name"]
        body += b"PK\x03\x04" + head + local_sizes + struct.pack("<HH", len(name), 0) + name + stored
        directory += (b"PK\x01\x02" + struct.pack("<H", e.get("made_by", 20)) + head + sizes +
                      struct.pack("<HHHHHII", len(name), len(central_extra), 0, 0, 0, e.get("attributes", 0),
                                  listed_offset) + name + central_extra)
    count = len(entries)
    end = b""
    if zip64:
        end += b"PK\x06\x06" + struct.pack("<QHHIIQQQQ", 44, 45, 45, 0, 0, count, count, len(directory), len(body))
        end += b"PK\x06\x07" + struct.pack("<IQI", 0, len(body) + len(directory), 1)
        end += b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        end += b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(directory), len(body), 0)
    path.write_bytes(body + directory + end)
    return path


def unzip_tree(source, target):
    subprocess.run(["unzip", "-qo", str(source), "-d", str(target)], capture_output=True)
    return tree_contents(target)


def engine_tree(finished, target):
    result = sfxunzip(finished, target)
    assert result.returncode == 0, result.stdout + result.stderr
    return tree_contents(target)


def listing(path):
    return subprocess.run(["unzip", "-Z1", str(path)], capture_output=True, text=True).stdout.split("\n")


def refused(tmp_path, source, *words):
    out, result = build(tmp_path, source, expect_ok=False)
    assert result.returncode == 1
    for w in words:
        assert w in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []
    return result.stderr


# --- folders marked by their attributes ----------------------------------------

def folder_by_attribute(path, unix=False):
    """"def" marked a folder only by its attributes, then "def/foo" below it."""
    attributes = (0o40755 << 16) if unix else 0x10
    return hand_zip(path, [dict(name=b"def", attributes=attributes, made_by=0x031E if unix else 20),
                           dict(name=b"def/foo", content=b"inside the folder\n")])


@pytest.mark.parametrize("unix", [False, True], ids=["ms-dos attribute", "unix mode"])
def test_folder_marked_by_attribute_lands_as_a_folder(tmp_path, unix):
    source = folder_by_attribute(tmp_path / "in.zip", unix)
    out, result = build(tmp_path, source)
    assert listing(out)[:2] == ["def/", "def/foo"]
    with zipfile.ZipFile(out) as z:
        assert z.getinfo("def/").is_dir()
    data = out.read_bytes()
    assert data.count(b"def/") == 4   # local and central headers of both entries
    assert engine_tree(out, tmp_path / "x") == {"def": None, "def/foo": b"inside the folder\n"}


def test_an_attribute_does_not_make_a_folder_of_a_file_with_bytes(tmp_path):
    source = hand_zip(tmp_path / "in.zip", [dict(name=b"notes", content=b"text", attributes=0x10)])
    out, _ = build(tmp_path, source)
    assert engine_tree(out, tmp_path / "x") == {"notes": b"text"}


# --- entries that land on one path ---------------------------------------------

CLASHES = [
    ("case", [b"README", b"readme"], '"README" and "readme"'),
    ("cyrillic case", ["ПРИВЕТ.txt".encode(), "привет.TXT".encode()], '"ПРИВЕТ.txt" and "привет.TXT"'),
    ("greek and fullwidth", ["Σ/ａ".encode(), "σ/Ａ".encode()], '"Σ/ａ" and "σ/Ａ"'),
    ("file and folder", [b"a", b"a/b"], '"a" and "a/b"'),
    ("file below a file", [b"docs/a/b", b"Docs/A"], '"docs/a/b" and "Docs/A"'),
    ("trailing dot", [b"x.txt.", b"x.txt"], '"x.txt." and "x.txt"'),
    ("backslash", [b"d\\e", b"D/E"], '"d\\e" and "D/E"'),
    ("listed twice", [b"same", b"same"], '"same" is listed more than once'),
]


@pytest.mark.parametrize("case,names,words", CLASHES, ids=[c[0] for c in CLASHES])
def test_entries_that_land_on_one_path_are_refused_naming_both(tmp_path, case, names, words):
    source = hand_zip(tmp_path / "in.zip", [dict(name=n, content=b"%d" % i) for i, n in enumerate(names)])
    refused(tmp_path, source, "would land on one path on Windows", words)


def test_every_clash_is_named_and_folders_may_share_a_path(tmp_path):
    names = [b"Docs/", b"docs/a", b"DOCS/b/", b"README", b"readme", b"x", b"X", b"x"]
    source = hand_zip(tmp_path / "in.zip", [dict(name=n, content=b"" if n.endswith(b"/") else n) for n in names])
    text = refused(tmp_path, source, "2 pairs of entries")
    assert '"README" and "readme"' in text and '"x" and "X"' in text and "Docs" not in text
    source = hand_zip(tmp_path / "ok.zip", [dict(name=n, content=b"" if n.endswith(b"/") else n) for n in names[:3]])
    out, _ = build(tmp_path, source)


def test_folder_input_with_names_equal_but_for_case_is_refused(tmp_path):
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "README").write_text("a")
    (tmp_path / "src" / "readme").write_text("b")
    refused(tmp_path, tmp_path / "src", '"README" and "readme"')


# --- ZIP64 --------------------------------------------------------------------------

def zip_from_pipe(path, content):
    """zip reading from a pipe and writing to one: a ZIP64 local field, an
    8-byte data descriptor, ZIP64 end records, however small."""
    with open(path, "wb") as sink:
        subprocess.run(["zip", "-q", "-", "-"], input=content, stdout=sink, check=True)
    return path


def zip_forced(path, tree):
    subprocess.run(["zip", "-qr", "-fz", str(path), "."], cwd=tree, check=True)
    return path


@pytest.fixture(scope="module")
def small_tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("small") / "src"
    (root / "sub").mkdir(parents=True)
    (root / "a.txt").write_text("hello\n")
    (root / "sub" / "numbers.txt").write_text("".join(f"{i}\n" for i in range(20000)))
    (root / "sub" / "random.bin").write_bytes(os.urandom(3000))
    return root


def test_zip64_archives_that_fit_in_32_bits_are_written_plain(tmp_path, small_tree):
    numbers = "".join(f"{i}\n" for i in range(50000)).encode()
    for source in (zip_from_pipe(tmp_path / "pipe.zip", numbers), zip_forced(tmp_path / "forced.zip", small_tree),
                   hand_zip(tmp_path / "hand.zip", [dict(name=b"a.txt", content=b"hello\n")], zip64=True)):
        assert b"PK\x06\x06" in source.read_bytes()
        out, result = build(tmp_path, source, output=source.stem + ".exe")
        assert result.stderr == ""
        data = out.read_bytes()
        assert b"PK\x06\x06" not in data and b"PK\x06\x07" not in data
        assert listing(out) == listing(source)
        assert engine_tree(out, tmp_path / source.stem) == unzip_tree(source, tmp_path / (source.stem + "-unzip"))


NEEDS_ZIP64 = [
    ("entry of 4 GiB", dict(usize=1 << 32), "is 4 GiB or more, which needs ZIP64"),
    ("entry of 0xFFFFFFFF bytes", dict(usize=0xFFFFFFFF), "is 4 GiB or more, which needs ZIP64"),
]


@pytest.mark.parametrize("case,override,words", NEEDS_ZIP64, ids=[c[0] for c in NEEDS_ZIP64])
def test_archives_that_need_zip64_are_refused(tmp_path, case, override, words):
    source = hand_zip(tmp_path / "in.zip", [dict(name=b"big", content=b"x", **override)], zip64=True)
    refused(tmp_path, source, words)


def test_more_entries_than_a_plain_archive_holds_are_refused(tmp_path):
    source = hand_zip(tmp_path / "in.zip", [dict(name=b"a", content=b"x")], zip64=True)
    data = bytearray(source.read_bytes())
    record = data.find(b"PK\x06\x06")
    struct.pack_into("<QQ", data, record + 24, 70000, 70000)
    source.write_bytes(bytes(data))
    refused(tmp_path, source, "holds 70000 entries; more than 65,534 need ZIP64")
