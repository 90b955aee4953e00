"""Names in any language: folder input stores them as UTF-8 and marks the
ones that are not plain ASCII (flag bit 11) in both headers, so every reader
shows and creates the true names; archives given to sfxbuild keep their
names, marked UTF-8 where the stub reads them so (or, with --names-codepage,
read in that code page); names the stub would refuse are refused here first,
each judged as it lands.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import os
import struct
import subprocess
import time
import zipfile
import zlib

import pytest

from test_sfxbuild import (SFXBUILD, zip_with_python, STUB, accepted_by_zip_readers, build, build_on_windows,
                           local_and_central_records, make_tree, sfxunzip, tree_contents, windows_builder)
from test_sfxbuild_any_zip import hand_zip

UTF8_NAME = 0x0800
UTF8_LOCALE = dict(os.environ, LC_ALL="C.UTF-8")

FILES = {
    "résumé.txt": "Latin\n",
    "Ελληνικά/αρχείο.txt": "Greek\n",
    "Папка/файл.txt": "Cyrillic\n" * 200,
    "日本/データ.txt": "Japanese\n",
    "plain/ascii.txt": "ASCII in a plain folder\n",
    "日本/plain.txt": "an ASCII name in a marked folder is marked with it\n",
    "readme.txt": "ASCII\n",
}


def names_tree(root):
    for name, text in FILES.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text, encoding="utf-8")
    when = time.mktime((2024, 3, 9, 10, 20, 30, 0, 0, -1))
    for path in root.rglob("*"):
        os.utime(path, (when, when))
    return root


def expected_names(root):
    return sorted(p.relative_to(root).as_posix() + ("/" if p.is_dir() else "") for p in root.rglob("*"))


@pytest.fixture(scope="module")
def names(tmp_path_factory):
    """(source folder, finished file built from it)"""
    base = tmp_path_factory.mktemp("names")
    source = names_tree(base / "src")
    out, _ = build(base, source)
    return source, out


def test_names_are_utf8_and_marked_exactly_where_not_ascii(names):
    source, out = names
    with zipfile.ZipFile(out) as z:
        assert sorted(z.namelist()) == expected_names(source)
        # unzip reads a FAT host's names as DOS code page even when marked
        assert {i.filename: i.create_system for i in z.infolist()} == {
            name: (0 if name.isascii() else 11) for name in expected_names(source)}
    records = local_and_central_records(out.read_bytes())
    assert len(records) == len(expected_names(source))
    for r in records:
        marked = UTF8_NAME if not r["name"].isascii() else 0
        assert (r["flags"] & UTF8_NAME, r["local_flags"] & UTF8_NAME) == (marked, marked), r["name"]
        assert r["local_name"] == r["name"]
        assert r["flags"] == r["local_flags"]
    assert accepted_by_zip_readers(out) == []


def test_unzip_lists_the_true_names(names):
    source, out = names
    listing = subprocess.run(["unzip", "-l", str(out)], capture_output=True, env=UTF8_LOCALE, check=True)
    tested = subprocess.run(["unzip", "-t", str(out)], capture_output=True, env=UTF8_LOCALE)
    assert tested.returncode == 0, tested.stdout
    for name in expected_names(source):
        assert name.encode() in listing.stdout, name
        if not name.endswith("/"):
            assert name.encode() in tested.stdout, name


EXTRACTORS = {
    "unzip": lambda archive, target: subprocess.run(["unzip", "-q", str(archive), "-d", str(target)],
                                                    capture_output=True, env=UTF8_LOCALE),
    "sfxunzip": sfxunzip,
}


@pytest.mark.parametrize("extractor", sorted(EXTRACTORS))
def test_extracted_under_the_true_names(tmp_path, names, extractor):
    source, out = names
    result = EXTRACTORS[extractor](out, tmp_path / "x")
    assert result.returncode == 0, result.stderr
    assert tree_contents(tmp_path / "x") == tree_contents(source)


def test_ascii_names_stay_unmarked(tmp_path):
    out, _ = build(tmp_path, make_tree(tmp_path / "src"))
    assert {(r["flags"], r["local_flags"]) for r in local_and_central_records(out.read_bytes())} == {(0, 0)}


def zip_with_info_zip_in_utf8(source, out):
    # zip stores the bytes as they are, unmarked (in a UTF-8 locale it adds
    # no Unicode Path field either).
    subprocess.run(["zip", "-qr", str(out), "."], cwd=source, env=UTF8_LOCALE, check=True)
    return out


# zip's unmarked UTF-8 names gain the mark, which the stub reads them by
# anyway; Python marks its own. Names, other flags and extra fields stay.
@pytest.mark.parametrize("make_archive", [zip_with_info_zip_in_utf8, zip_with_python], ids=["info-zip", "python"])
def test_archive_input_keeps_names_and_extras_and_marks_utf8(tmp_path, names, make_archive):
    source, _ = names
    archive = make_archive(source, tmp_path / "in.zip")
    out, _ = build(tmp_path, archive)
    before, after = (local_and_central_records(path.read_bytes()) for path in (archive, out))
    assert [(r["name"], r["flags"] | (0 if r["name"].isascii() else UTF8_NAME), r["extra"]) for r in before] == \
        [(r["name"], r["flags"], r["extra"]) for r in after]
    assert all(r["local_flags"] == r["flags"] for r in after)


# Names of any length are taken; one that would pass 260 characters under the
# default folder is warned of, counted in characters, since the 95 family
# refuses such a path.
@pytest.mark.parametrize("folder, warned", [("C:\\ab", False), ("C:\\abcdefgh", True)])
def test_long_names_are_taken_and_warned_of_in_characters(folder, warned, tmp_path):
    tree = tmp_path / "tree"
    name = "/".join(["日" * 80, "日" * 80, "日" * 80, "日" * 9])   # 252 characters, 756 bytes
    (tree / name).parent.mkdir(parents=True)
    (tree / name).write_bytes(b"deep")
    out, result = build(tmp_path, tree, "--folder", folder)
    with zipfile.ZipFile(out) as z:
        assert name in z.namelist()
    expected = f"sfxbuild: warning: 1 name passes 260 characters under {folder}"
    assert (expected in result.stderr) == warned, result.stderr


# A tree hundreds of folders deep is taken whole; a link back to a folder
# above it would make one without end, and is named in the refusal.
def test_deep_nesting_is_taken_and_a_link_loop_refused(tmp_path):
    tree = tmp_path / "tree"
    deep = tree / "/".join(["n"] * 300)
    deep.mkdir(parents=True)
    (deep / "leaf.txt").write_bytes(b"leaf")
    out, _ = build(tmp_path, tree)
    with zipfile.ZipFile(out) as z:
        assert "/".join(["n"] * 300) + "/leaf.txt" in z.namelist()
    (tree / "n" / "n" / "back").symlink_to("../..", target_is_directory=True)
    loop, result = build(tmp_path, tree, output="loop.exe", expect_ok=False)
    assert result.returncode != 0
    assert "n/n/back: a link leads back to a folder above it" in result.stderr
    assert not loop.exists()


BAD_NAMES = [
    # (case, name bytes, how the error shows it)
    ("latin-1 byte", b"caf\xe9.txt", b"caf\\xE9.txt"),
    ("cut short", b"ab\xe6\x97", b"ab\\xE6\\x97"),
    ("overlong dot dot", b"\xc0\xae\xc0\xae", b"\\xC0\\xAE\\xC0\\xAE"),
    ("surrogate", b"\xed\xa0\x80.txt", b"\\xED\\xA0\\x80.txt"),
    ("past U+10FFFF", b"\xf4\x90\x80\x80", b"\\xF4\\x90\\x80\\x80"),
]


@pytest.mark.parametrize("case,name,shown", BAD_NAMES, ids=[b[0] for b in BAD_NAMES])
def test_names_that_are_not_utf8_are_refused(tmp_path, case, name, shown):
    source = tmp_path / "src"
    (source / "ok").mkdir(parents=True)
    (source / "ok" / "fine.txt").write_bytes(b"fine")
    os.makedirs(os.path.join(bytes(source), b"ok", name))
    out = tmp_path / "out.exe"
    result = subprocess.run([str(SFXBUILD), "--stub", str(STUB), "--output", str(out), str(source)],
                            capture_output=True, timeout=60)
    assert result.returncode != 0
    assert b'"ok/' + shown + b'/": the name is not valid UTF-8' in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []


@windows_builder
def test_windows_builder_stores_the_same_names(tmp_path, names):
    # Stored, so that the two builds' different Deflate encoders do not matter.
    # One file lies past 260 characters, where Windows reads only by the \\?\
    # form of a path (Wine reads the plain form too, so this shows that form
    # is sound, not that it is needed).
    source, _ = names
    deep = source / "深い" / ("d" * 100) / ("e" * 100) / ("日" * 60 + ".txt")
    deep.parent.mkdir(parents=True)
    deep.write_bytes(b"deep down\r\n")
    native, _ = build(tmp_path, source, "--store", output="native.exe")
    windows = build_on_windows(tmp_path, source, "--store")
    assert windows.read_bytes() == native.read_bytes()


def source_of(tmp_path, kind, names):
    """A folder holding a file of each name, or (kind "zip") a Python zip of it."""
    source = tmp_path / "src"
    for name in names:
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(b"x")
    return zip_with_python(source, tmp_path / "in.zip") if kind == "zip" else source


# Names the stub refuses halfway through a run: the builder refuses them first,
# with the stub's own rules, naming every one of them, and writes nothing.
UNSAFE = ["lib/aux.c", "con.txt", "nul", "COM1.log", "z\\..\\..\\evil.txt", "readme.txt:Zone.Identifier",
          "aux:x", "NUL:", "ＣＯＮ.txt", "a/．．/．．/b.txt"]


@pytest.mark.parametrize("kind", ["folder", "zip"])
def test_names_the_stub_refuses_are_refused_all_at_once(tmp_path, kind):
    source = source_of(tmp_path, kind, ["ok/fine.txt", *UNSAFE])
    out, result = build(tmp_path, source, expect_ok=False)
    assert result.returncode == 1
    listed = result.stderr.split("Rename:")[1].split()
    # the folders that climb out are entries of their own
    assert sorted(listed) == sorted(UNSAFE + ["a/．．/", "a/．．/．．/"])
    assert f"{len(listed)} names" in result.stderr
    assert not out.exists() and list(tmp_path.glob("out.exe*")) == []


# Every lister shows the central directory's name. A Unicode Path field that
# only a local header carries (one that names another file, written for the
# listed name so that a reader would take it) never reaches the finished
# file: its local headers carry the directory's fields. And a local name
# changed after building is refused by the stub before anything is made.
UNLISTED = "Zip damaged: its records differ from its directory; unzip operation cancelled."


def zip_with_local_unicode_path(path, listed, shown, data):
    field = b"\x01" + struct.pack("<I", zlib.crc32(listed)) + shown
    extra = struct.pack("<HH", 0x7075, len(field)) + field
    fields = struct.pack("<HHHHIII", 0, 0, 0x5000, 0x5A21, zlib.crc32(data), len(data), len(data))
    local = b"PK\x03\x04" + struct.pack("<H", 20) + fields + struct.pack("<HH", len(listed), len(extra))
    local += listed + extra + data
    central = b"PK\x01\x02" + struct.pack("<HH", 20, 20) + fields
    central += struct.pack("<HHHHHII", len(listed), 0, 0, 0, 0, 0, 0) + listed
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local), 0)
    path.write_bytes(local + central + end)
    return path


def test_only_the_directory_names_what_lands(tmp_path):
    source = zip_with_local_unicode_path(tmp_path / "in.zip", b"readme.txt", b"payload.exe", b"text\r\n")
    listing = subprocess.run(["unzip", "-Z1", str(source)], capture_output=True, text=True).stdout.split()
    assert listing == ["readme.txt"]
    out, _ = build(tmp_path, source, "--crc", "headers")
    assert sfxunzip(out, tmp_path / "x").returncode == 0
    assert tree_contents(tmp_path / "x") == {"readme.txt": b"text\r\n"}

    data = bytearray(out.read_bytes())
    local = data.find(b"PK\x03\x04" + b"\x14\x00")
    data[local + 30:local + 40] = b"evilme.txt"
    tampered = tmp_path / "tampered.exe"
    tampered.write_bytes(bytes(data))
    result = sfxunzip(tampered, tmp_path / "y")
    assert result.returncode == 2
    assert f"[Palvix Self-Extractor] {UNLISTED}" in result.stderr
    assert not (tmp_path / "y").exists() or list((tmp_path / "y").iterdir()) == []


# --- the name the stub writes: a Unicode Path field's --------------------------

def unicode_path(stored, name, version=1, crc_of=None):
    """A Unicode Path extra field naming the entry stored as stored."""
    field = bytes([version]) + struct.pack("<I", zlib.crc32(stored if crc_of is None else crc_of)) + name
    return struct.pack("<HH", 0x7075, len(field)) + field


def renamed(pairs):
    """Entries for hand_zip: (stored name, Unicode Path name or None)."""
    return [dict(name=stored, content=stored, central_extra=unicode_path(stored, name) if name else b"")
            for stored, name in pairs]


# Where the stub takes a Unicode Path field (version 1, the CRC-32 of the
# header's name) it writes that name: the builder holds it to the rules of
# any name, and names the entry by both of its names.
UNICODE_PATH_REFUSED = [b"con.txt", b"a.txt:x", b"../evil.txt", b"c.", b"g /x.txt", b"caf\xe9.txt"]


def test_unicode_path_names_meet_the_rules(tmp_path):
    pairs = [(b"fine.txt", None)] + [(b"safe%d.txt" % i, name) for i, name in enumerate(UNICODE_PATH_REFUSED)]
    text = refused_build(tmp_path, hand_zip(tmp_path / "in.zip", renamed(pairs)))
    assert f"{len(UNICODE_PATH_REFUSED)} names would leave the target folder" in text
    for i, name in enumerate(UNICODE_PATH_REFUSED):
        shown = name.decode("latin-1").replace("\xe9", "\\xE9")
        assert f'\n  {shown} (stored as "safe{i}.txt")' in text
    # A field of another version, or written for another name, is not this
    # name's: the stub keeps the header's name, and so does the check.
    entries = [dict(name=b"safe.txt", content=b"1", central_extra=unicode_path(b"safe.txt", b"con.txt", version=2)),
               dict(name=b"other.txt", content=b"2", central_extra=unicode_path(b"x", b"../x", crc_of=b"renamed"))]
    out, _ = build(tmp_path, hand_zip(tmp_path / "ignored.zip", entries))
    assert sfxunzip(out, tmp_path / "x").returncode == 0
    assert tree_contents(tmp_path / "x") == {"safe.txt": b"1", "other.txt": b"2"}


UNICODE_PATH_CLASHES = [
    ("file where a folder must be", [(b"d", None), (b"e.txt", b"d/x.txt")], '"d" and "d/x.txt" (stored as "e.txt")'),
    ("case", [(b"a.txt", None), (b"b.txt", b"A.TXT")], '"a.txt" and "A.TXT" (stored as "b.txt")'),
    ("both renamed", [(b"1", "é".encode()), (b"2", "É".encode())], '"é" (stored as "1") and "É" (stored as "2")'),
]


@pytest.mark.parametrize("case,pairs,words", UNICODE_PATH_CLASHES, ids=[c[0] for c in UNICODE_PATH_CLASHES])
def test_unicode_path_names_that_land_on_one_path_are_refused(tmp_path, case, pairs, words):
    text = refused_build(tmp_path, hand_zip(tmp_path / "in.zip", renamed(pairs)))
    assert "would land on one path on Windows" in text and words in text


def refused_build(tmp_path, source, *options):
    out, result = build(tmp_path, source, *options, expect_ok=False)
    assert result.returncode == 1, result.stderr
    assert list(tmp_path.glob("out.exe*")) == []
    return result.stderr


# --- trailing dots and spaces, devices, short names ----------------------------

# Windows trims a trailing dot or space from a short path and keeps it in the
# \\?\ form of a long one: such a name would land two ways, so it is refused
# whatever the depth, from a folder as from an archive. "." is the folder it
# stands in at any depth, and stays welcome on the way to a name.
TRAILING = ["c.", "f.txt.", "g /x.txt", "h./i.txt", "j "]


@pytest.mark.parametrize("kind", ["folder", "zip"])
def test_trailing_dots_and_spaces_are_refused(tmp_path, kind):
    source = source_of(tmp_path, kind, ["ok/fine.txt", *TRAILING])
    text = refused_build(tmp_path, source)
    listed = text.split("Rename:")[1].split("\n  ")[1:]
    assert sorted(n.rstrip("\n") for n in listed) == sorted(TRAILING + ["g /", "h./"])
    assert "end a file or folder name in a dot or a space" in text

    entries = [dict(name=n, content=b"" if n.endswith(b"/") else n) for n in [b"./", b"./a.txt", b"d/./b.txt"]]
    out, _ = build(tmp_path, hand_zip(tmp_path / "dots.zip", entries))
    assert sfxunzip(out, tmp_path / "x").returncode == 0
    assert tree_contents(tmp_path / "x") == {"a.txt": b"./a.txt", "d": None, "d/b.txt": b"d/./b.txt"}


# CONIN$ and CONOUT$ are devices as CON is; COM¹ is COM1 (the superscript
# digits: in UTF-8, or as the bytes B9, B2 and B3 of the Western code page in
# a name that is not UTF-8, or as FD, ² in code page 437, where the stub reads
# such a name on a US system).
DEVICES = [b"CONIN$", b"a/conout$.txt", "COM¹.txt".encode(), "lpt².log".encode(), b"COM\xb9.txt", b"LPT\xb3",
           b"COM\xfd.txt"]


def test_device_names_are_refused(tmp_path):
    source = hand_zip(tmp_path / "in.zip", [dict(name=n, content=b"x") for n in [b"conin.txt", *DEVICES]])
    text = refused_build(tmp_path, source)
    assert f"{len(DEVICES)} names" in text
    for name in [b"CONIN$", b"a/conout$.txt", "COM¹.txt".encode(), "lpt².log".encode()]:
        assert "\n  " + name.decode() in text
    assert "\n  COM\\xB9.txt" in text and "\n  LPT\\xB3" in text
    assert '\n  COM\\xFD.txt ("COM².txt" in code page 437)' in text


# On a volume that keeps short names "PROGRA~1" opens "Program Files" when
# that was made first: a name of that form beside a long name whose letters
# start with its base, in one folder, is refused; beside names that get no
# short name of their own (8.3 names already) it is only a name.
def test_short_name_forms_beside_their_long_names_are_refused(tmp_path):
    names = [b"Program Files/a.txt", b"PROGRA~1/b.txt", b"docs/My Report.doc", b"docs/myrepo~2.doc", b"x/readme.txt",
             b"x/readme~1.txt", b"FOO~1.TXT", b"foo~2.txt", b"LONG~1", b"long"]
    text = refused_build(tmp_path, hand_zip(tmp_path / "in.zip", [dict(name=n, content=n) for n in names]))
    assert "2 entries have a name of the form of a short (8.3) name" in text
    assert '"PROGRA~1/b.txt" and "Program Files/a.txt"' in text
    assert '"docs/myrepo~2.doc" and "docs/My Report.doc"' in text
    out, _ = build(tmp_path, hand_zip(tmp_path / "ok.zip", [dict(name=n, content=n) for n in names[4:]]))


# --- names not marked UTF-8 -----------------------------------------------------

def records_by_name(path):
    return {r["name"]: r for r in local_and_central_records(path.read_bytes())}


FAT, UNIX = 20, 3 << 8 | 30   # version made by: the host in the high byte
PLAIN = dict(content=b"x", made_by=FAT)


# An unmarked name that is valid UTF-8 beyond ASCII, which the stub reads as
# UTF-8, gains the mark in both headers, and an entry from FAT says NTFS
# instead (unzip reads a FAT name in the DOS code page even when marked).
# Every other name, its flags and its host stay as they came.
def test_unmarked_utf8_names_gain_the_mark_and_nothing_else_changes(tmp_path):
    cases = [  # (name, entry, flags and host written)
        ("résumé.txt".encode(), dict(PLAIN), (UTF8_NAME, 11)),
        ("日本.txt".encode(), dict(PLAIN, made_by=UNIX), (UTF8_NAME, 3)),
        ("marked é.txt".encode(), dict(PLAIN, flags=UTF8_NAME), (UTF8_NAME, 0)),
        (b"oem \x94.txt", dict(PLAIN), (0, 0)),
        (b"ascii.txt", dict(PLAIN), (0, 0)),
        # a Unicode Path field the stub takes names it: the header's bytes are
        # not what lands, and stay unmarked
        ("stood in é.txt".encode(),
         dict(PLAIN, central_extra=unicode_path("stood in é.txt".encode(), "taken é.txt".encode())), (0, 0)),
    ]
    source = hand_zip(tmp_path / "in.zip", [dict(entry, name=name) for name, entry, _ in cases])
    out, _ = build(tmp_path, source)
    before, after = records_by_name(source), records_by_name(out)
    for name, _, (flags, host) in cases:
        r = after[name]
        assert (r["flags"], r["local_flags"], r["made_by"] >> 8) == (flags, flags, host), name
        assert (r["central"], r["local"]) == (before[name]["central"], before[name]["central"])
    listing = subprocess.run(["unzip", "-Z1", str(out)], capture_output=True, env=UTF8_LOCALE).stdout
    assert "résumé.txt\n".encode() in listing and "日本.txt\n".encode() in listing
    assert sfxunzip(out, tmp_path / "x").returncode == 0
    assert sorted(tree_contents(tmp_path / "x")) == sorted(
        ["résumé.txt", "日本.txt", "marked é.txt", "oem ö.txt", "ascii.txt", "taken é.txt"])


# --names-codepage N: every unmarked name beyond ASCII is read in N (a UTF-8
# one too: the shipper knows better than a guess), stored as UTF-8 and
# marked; its Unicode Path fields, written for the old bytes, go. So it
# lands the same whatever the user's OEM code page (sfxunzip here reads
# unmarked names in 437, where 0x9D would be ¥, not Ø).
def test_names_codepage_stores_what_that_code_page_reads(tmp_path):
    cases = [  # (stored, entry, the name written)
        (b"\x9abersicht.txt", dict(PLAIN), "Übersicht.txt"),
        (b"\x9dre.txt", dict(PLAIN), "Øre.txt"),
        ("café.txt".encode(), dict(PLAIN), "caf├®.txt"),
        (b"\x81ber.txt", dict(PLAIN, central_extra=unicode_path(b"\x81ber.txt", "über.txt".encode())), "über.txt"),
        (b"\x82.txt", dict(PLAIN, central_extra=unicode_path(b"stale", b"stale.txt")), "é.txt"),
        ("marked ü.txt".encode(), dict(PLAIN, flags=UTF8_NAME), "marked ü.txt"),
        (b"ascii.txt", dict(PLAIN), "ascii.txt"),
    ]
    source = hand_zip(tmp_path / "in.zip", [dict(entry, name=stored) for stored, entry, _ in cases])
    out, _ = build(tmp_path, source, "--names-codepage", "850")
    records = local_and_central_records(out.read_bytes())
    assert [r["name"].decode() for r in records] == [name for _, _, name in cases]
    for r in records:
        marked = 0 if r["name"].isascii() else UTF8_NAME
        assert (r["flags"], r["local_flags"]) == (marked, marked), r["name"]
        assert b"up" not in r["extra"] + r["local_extra"]   # no Unicode Path field (tag 0x7075)
    assert sfxunzip(out, tmp_path / "x").returncode == 0
    assert sorted(tree_contents(tmp_path / "x")) == sorted(name for _, _, name in cases)
    # built again from itself with the option, it comes out the same
    again, _ = build(tmp_path, out, "--names-codepage", "850", output="again.exe")
    assert again.read_bytes() == out.read_bytes()


# A name that code page cannot read, that outgrows a record once read, or
# whose Unicode Path field names it otherwise, is refused with all the others
# in one message; so are the code pages the system cannot read, and a folder,
# whose names are UTF-8 already.
def test_names_codepage_refusals(tmp_path):
    entries = [dict(PLAIN, name=b"\x95\x5c.txt"),   # 表.txt, fine
               dict(PLAIN, name=b"ab\x82"),   # a lead byte with nothing behind it
               dict(PLAIN, name=b"\x94" * 50000),   # 25,000 kanji: 75,000 bytes of UTF-8
               dict(PLAIN, name=b"\x82\xa0.txt",   # あ.txt
                    central_extra=unicode_path(b"\x82\xa0.txt", "い.txt".encode()))]
    text = refused_build(tmp_path, hand_zip(tmp_path / "in.zip", entries), "--names-codepage", "932")
    assert "3 names cannot be stored as code page 932 reads them (--names-codepage)" in text
    assert '\n  "ab\\x82": the code page has no character for some of its bytes' in text
    assert "75000 bytes of UTF-8, more than a record holds (65535)" in text
    assert '\n  "\\x82\\xA0.txt": it reads as "あ.txt", its Unicode Path field names it "い.txt"' in text

    fine = hand_zip(tmp_path / "fine.zip", entries[:1])
    for options, words in [(["--names-codepage", "12345"], "it cannot read code page 12345"),
                           (["--names-codepage", "cp850"], "--names-codepage takes a number"),
                           (["--names-codepage", "0"], "--names-codepage takes a number")]:
        assert words in refused_build(tmp_path, fine, *options)
    assert "--names-codepage is for ZIP input" in refused_build(tmp_path, make_tree(tmp_path / "src"),
                                                                "--names-codepage", "850")


# Two names apart as bytes, on one path once read as they land: an unmarked
# name that is not UTF-8 as code page 437 reads it (where the stub runs on a
# US system), or as the code page given reads it.
CLASHES_ONCE_READ = [
    ("oem beside utf-8", [], [dict(name=b"\x94.txt"), dict(name="ö.txt".encode(), flags=UTF8_NAME)],
     '"\\x94.txt" ("ö.txt" in code page 437) and "ö.txt"'),
    ("oem case", [], [dict(name=b"\x84.txt"), dict(name=b"\x8e.txt")],
     '"\\x84.txt" ("ä.txt" in code page 437) and "\\x8E.txt" ("Ä.txt" in code page 437)'),
    ("code page given", ["--names-codepage", "850"], [dict(name=b"\x9a.txt"), dict(name="ü.txt".encode(), flags=UTF8_NAME)],
     '"Ü.txt" (stored as "\\x9A.txt") and "ü.txt"'),
]


@pytest.mark.parametrize("case,options,entries,words", CLASHES_ONCE_READ, ids=[c[0] for c in CLASHES_ONCE_READ])
def test_names_that_land_on_one_path_once_read_are_refused(tmp_path, case, options, entries, words):
    source = hand_zip(tmp_path / "in.zip", [dict(PLAIN, **e) for e in entries])
    text = refused_build(tmp_path, source, *options)
    assert "would land on one path on Windows" in text and words in text, text


# The 95 family's limit counts characters: a byte of a code page is one.
def test_oem_names_are_counted_in_characters(tmp_path):
    name = b"\x94" * 250 + b".txt"
    _, result = build(tmp_path, hand_zip(tmp_path / "in.zip", [dict(PLAIN, name=name)]), "--folder", "C:\\abcdefgh")
    assert "1 name passes 260 characters under C:\\abcdefgh (the first: " + "ö" * 250 + ".txt)" in result.stderr


@windows_builder
def test_windows_builder_reads_a_code_page_as_this_one_does(tmp_path):
    entries = [dict(PLAIN, name=n) for n in [b"\x9abersicht.txt", "café.txt".encode(), b"\x82\xa0.txt"]]
    source = hand_zip(tmp_path / "in.zip", entries)
    for code_page in ("850", "932"):
        native, _ = build(tmp_path, source, "--names-codepage", code_page, output=f"native{code_page}.exe")
        windows = build_on_windows(tmp_path, source, "--names-codepage", code_page, output=f"windows{code_page}.exe")
        assert windows.read_bytes() == native.read_bytes(), code_page
