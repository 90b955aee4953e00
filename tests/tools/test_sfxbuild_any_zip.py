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

from test_sfxbuild import build, build_on_windows, sfxunzip, tree_contents, windows_builder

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
        if max(csize, usize) >= 0xFFFFFFFF:   # a local ZIP64 field holds both sizes
            local_sizes = struct.pack("<III", crc, 0xFFFFFFFF, 0xFFFFFFFF)
            local_extra = struct.pack("<HHQQ", 1, 16, usize, csize)
        else:
            local_sizes, local_extra = struct.pack("<III", crc, csize, usize), b""
        name = e["name"]
        body += (b"PK\x03\x04" + head + local_sizes + struct.pack("<HH", len(name), len(local_extra)) + name +
                 local_extra + stored)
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
    ("dot step", [b"d/./x", b"D/X"], '"d/./x" and "D/X"'),
    ("backslash", [b"d\\e", b"D/E"], '"d\\e" and "D/E"'),
    ("empty components", [b"./a//b", b"A/B"], '"./a//b" and "A/B"'),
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


# --- methods converted to Deflate -------------------------------------------------

TEXT = b"".join(b"%d: a line of text to compress\n" % i for i in range(20000))


def python_zip_in(path, method):
    with zipfile.ZipFile(path, "w", method) as z:
        z.writestr("docs/text.txt", TEXT)
        z.writestr("docs/small.txt", b"small")
        z.writestr("random.bin", os.urandom(5000))
        z.writestr("empty.txt", b"")
        z.writestr("folder/", b"")
    return path


def wrapped(path, method, command):
    """The output of a command-line compressor as the data of hand-made records."""
    packed = subprocess.run(command, input=TEXT, capture_output=True, check=True).stdout
    return hand_zip(path, [dict(name=b"text.txt", stored=packed, content=TEXT, method=method, needed=63),
                           dict(name=b"plain.txt", content=b"stored as it is\n")])


CONVERTED = [
    ("bzip2", lambda p: python_zip_in(p, zipfile.ZIP_BZIP2), 5),
    ("lzma", lambda p: python_zip_in(p, zipfile.ZIP_LZMA), 5),
    ("xz", lambda p: wrapped(p, 95, ["xz", "-c", "-6"]), 1),
    ("zstandard", lambda p: wrapped(p, 93, ["zstd", "-c", "-q", "-19"]), 1),
]


@pytest.mark.parametrize("case,make,count", CONVERTED, ids=[c[0] for c in CONVERTED])
def test_other_methods_are_converted_to_deflate(tmp_path, case, make, count):
    source = make(tmp_path / "in.zip")
    out, result = build(tmp_path, source)
    assert result.stderr == f"sfxbuild: converted {count} {'entry' if count == 1 else 'entries'} to Deflate\n"
    with zipfile.ZipFile(source) as z:
        # unzip reads bzip2 only; Python's zipfile reads all but Zstandard and xz.
        expected = {i.filename.rstrip("/"): None if i.is_dir() else z.read(i) for i in z.infolist()
                    if i.compress_type in (0, 8, 12, 14)}
        expected.update({i.filename: TEXT for i in z.infolist() if i.compress_type in (93, 95)})
    expected.update({name.rsplit("/", 1)[0]: None for name in list(expected) if "/" in name})
    with zipfile.ZipFile(out) as z:
        assert {i.compress_type for i in z.infolist()} <= {0, 8}
        assert z.testzip() is None
    assert listing(out) == listing(source)
    assert engine_tree(out, tmp_path / "x") == expected


def test_conversion_gives_the_same_file_on_any_number_of_threads(tmp_path):
    source = python_zip_in(tmp_path / "in.zip", zipfile.ZIP_BZIP2)
    one, _ = build(tmp_path, source, "--threads", "1", output="one.exe")
    four, _ = build(tmp_path, source, "--threads", "4", "-q", output="four.exe")
    assert one.read_bytes() == four.read_bytes()


def entry_of(method, **more):
    return dict(name=b"data.bin", stored=b"\x01\x05\x00\xfa\xffhello", content=b"hello", method=method, **more)


def bzip2_damaged(path):
    source = python_zip_in(path, zipfile.ZIP_BZIP2)
    data = bytearray(source.read_bytes())
    at = data.find(b"BZh9") + 200
    data[at:at + 8] = b"\xAA" * 8
    path.write_bytes(bytes(data))
    return path


UNCONVERTIBLE = [
    ("aes", lambda p: hand_zip(p, [entry_of(99, flags=1)]), 'entry "data.bin" uses AES encryption',
     "repack the archive with traditional ZIP encryption (zip -e) or without encryption"),
    ("encrypted bzip2", lambda p: hand_zip(p, [entry_of(12, flags=1)]), "is encrypted and compressed with 12 (bzip2)",
     "cannot convert without the password: repack the archive with Deflate"),
    ("deflate64", lambda p: hand_zip(p, [entry_of(9)]), "compression method 9 (Deflate64)",
     "sfxbuild cannot convert: repack the archive with Deflate"),
    ("unknown method", lambda p: hand_zip(p, [entry_of(77)]), "compression method 77,", "repack"),
    ("damaged bzip2", bzip2_damaged, 'entry "docs/text.txt"', "damaged bzip2 data"),
    ("wrong crc", lambda p: hand_zip(p, [dict(name=b"t.txt", stored=subprocess.run(
        ["xz", "-c"], input=b"abc", capture_output=True).stdout, content=b"abc", crc=1, method=95)]),
     'entry "t.txt" does not match its CRC', ""),
    ("shorter than listed", lambda p: hand_zip(p, [dict(name=b"t.txt", stored=subprocess.run(
        ["zstd", "-c", "-q"], input=b"abc", capture_output=True).stdout, content=b"abc", usize=4, method=93)]),
     'entry "t.txt" holds damaged Zstandard data', "wrong size"),
]


@pytest.mark.parametrize("case,make,words,advice", UNCONVERTIBLE, ids=[c[0] for c in UNCONVERTIBLE])
def test_what_cannot_be_converted_is_refused_saying_how_to_repack(tmp_path, case, make, words, advice):
    refused(tmp_path, make(tmp_path / "in.zip"), words, advice)


@windows_builder
def test_windows_builder_refuses_what_it_cannot_convert_and_builds_the_rest(tmp_path):
    source = python_zip_in(tmp_path / "in.zip", zipfile.ZIP_BZIP2)
    with pytest.raises(AssertionError) as refusal:
        build_on_windows(tmp_path, source)
    assert "this sfxbuild cannot convert (it was built without libarchive): use the Linux sfxbuild" in str(
        refusal.value)
    assert not (tmp_path / "windows.exe").exists()
    plain = folder_by_attribute(tmp_path / "attr.zip")
    native, _ = build(tmp_path, plain, output="native.exe")
    assert build_on_windows(tmp_path, plain).read_bytes() == native.read_bytes()
