"""Hostile and damaged archives under the real stub: what the archive lists
is exactly what lands, names that name a stream or are cut at a trail byte
are handled as Windows reads them, and a failed entry never destroys the file
it was to replace.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_archive_safety.py
"""
import os
import struct
import subprocess
import zlib

import pytest

from finished_file import raw_zip, splice_archive
from test_names import windows_95  # noqa: F401 (fixture)

UNLISTED = "Zip damaged: its records differ from its directory; unzip operation cancelled."


@pytest.fixture
def hostile_sfx(make_zip, build_sfx, tmp_path):
    """hostile_sfx(make_archive, *build_options) -> a finished file holding
    the archive make_archive(base) lays out, which sfxbuild would refuse."""
    def make(make_archive, *options):
        # Room for any archive a test splices in, small enough that the
        # end record's comment can reach over what it leaves.
        filler = make_zip(tmp_path / "filler.zip", {"filler.bin": os.urandom(60000)}, "-0")
        return splice_archive(build_sfx(filler, None, *options), make_archive)
    return make


def deflated(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


def hidden_record(base):
    """A complete local record that no directory lists."""
    archive = raw_zip([{"name": b"hidden.txt", "data": b"EVIL"}], base)
    return archive[:archive.find(b"PK\x01\x02")]


def files_in(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


def behind_first_refill(stream):
    """Entry data is read 2048 bytes at a time: a record at the start of the
    second refill is where a walk that does not skip the rest looks next."""
    return stream + bytes(2048 - len(stream)) + hidden_record(0)


HIDDEN = {
    # A stream that ends before its compressed size, a record in the rest.
    "behind_a_short_stream": lambda base: raw_zip([
        {"name": b"copy.txt", "method": 8, "data": behind_first_refill(deflated(b"visible")),
         "crc": zlib.crc32(b"visible"), "size": 7},
        {"name": b"after.txt", "data": b"after"}], base),
    # A folder entry that carries data.
    "in_a_folder_entry": lambda base: raw_zip([
        {"name": b"docs/", "data": behind_first_refill(b""), "crc": 0, "size": 2048},
        {"name": b"after.txt", "data": b"after"}], base),
    # Padding behind a stream, inside its compressed size: no record at all.
    "padding_behind_a_stream": lambda base: raw_zip([
        {"name": b"copy.txt", "method": 8, "data": deflated(b"visible") + bytes(5000),
         "crc": zlib.crc32(b"visible"), "size": 7},
        {"name": b"after.txt", "data": b"after"}], base),
}


@pytest.mark.parametrize("case", sorted(HIDDEN))
def test_records_inside_entry_data_are_never_walked(case, hostile_sfx, start_stub, wait_exit, wine_path, tmp_path):
    target = tmp_path / "out"
    stub = start_stub(hostile_sfx(HIDDEN[case]), ["/auto", wine_path(target)])
    assert wait_exit(stub) == 0
    assert "hidden.txt" not in files_in(target)
    assert (target / "after.txt").read_bytes() == b"after"


def test_a_record_the_directory_leaves_out_stops_the_run(hostile_sfx, start_stub, wait_exit, message_box, click,
                                                         wine_path, tmp_path):
    target = tmp_path / "out"
    sfx = hostile_sfx(lambda base: raw_zip([{"name": b"a.txt", "data": b"alpha"},
                                            {"name": b"hidden.txt", "data": b"EVIL", "listed": False},
                                            {"name": b"b.txt", "data": b"beta"}], base))
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, text, buttons = message_box()
    assert (text, buttons) == (UNLISTED, [1])
    click(box, 1)
    assert wait_exit(stub) == 2
    assert files_in(target) == ["a.txt"]


# A listed record whose local header names another file than the directory
# lists, by its name or by a Unicode Path field written for the listed name:
# every lister shows readme.txt, so payload.exe is never made.
def unicode_path(shown, name):
    field = b"\x01" + struct.pack("<I", zlib.crc32(name)) + shown
    return struct.pack("<HH", 0x7075, len(field)) + field


@pytest.mark.parametrize("local", [
    {"name": b"payload.exe"},
    {"name": b"readme.txt", "extra": unicode_path(b"payload.exe", b"readme.txt")},
], ids=["local_name", "local_unicode_path"])
def test_a_local_header_naming_another_file_stops_the_run(local, hostile_sfx, start_stub, wait_exit, message_box,
                                                          click, wine_path, tmp_path):
    target = tmp_path / "out"
    sfx = hostile_sfx(lambda base: raw_zip([{"name": b"a.txt", "data": b"alpha"},
                                            {**local, "listed_name": b"readme.txt", "data": b"MZ payload"}], base))
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, text, buttons = message_box()
    assert (text, buttons) == (UNLISTED, [1])
    click(box, 1)
    assert wait_exit(stub) == 2
    assert files_in(target) == ["a.txt"]


# A colon names a drive or another file's stream; Windows opens a device for a
# device name, whatever the folder or extension. Both are refused before
# anything of the entry is made (the builder refuses them too: spliced in).
@pytest.mark.parametrize("name", ["readme.txt:Zone.Identifier", "aux:x", "NUL:", "docs/con.txt", "NUL", "Lpt1.log",
                                  "aux/inside.txt", "com9"])
def test_names_with_a_colon_or_a_device_are_refused(name, hostile_sfx, start_stub, wait_exit, message_box, click,
                                                    wine_path, tmp_path):
    target = tmp_path / "out"
    sfx = hostile_sfx(lambda base: raw_zip([{"name": b"readme.txt", "data": b"before\r\n"},
                                            {"name": name.encode(), "data": b"stream?"},
                                            {"name": b"after.txt", "data": b"after"}], base))
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, text, buttons = message_box()
    assert (text, buttons) == (f"Zip contains an unsafe file name ({name}); unzip operation cancelled.", [1])
    click(box, 1)
    assert wait_exit(stub) == 2
    assert files_in(target) == ["readme.txt"]
    assert (target / "readme.txt").read_bytes() == b"before\r\n"


# A file the archive replaces stays as it was when the new one fails its CRC,
# and is replaced when it checks out: in the ANSI code page, through the wide
# calls for a UTF-8 name, and on the 95 family, which has no replacing move.
@pytest.mark.parametrize("name, family", [("a.txt", "nt"), ("日本.txt", "nt"), ("a.txt", "95")])
def test_a_failed_entry_keeps_the_file_it_was_to_replace(name, family, request, hostile_sfx, start_stub, wait_exit,
                                                         message_box, click, wine_path, tmp_path):
    exe_name = request.getfixturevalue("windows_95") if family == "95" else "setup.exe"
    good, bad = b"NEW CONTENT\r\n" * 100, b"DAMAGED\r\n" * 100
    for content, damaged in [(bad, True), (good, False)]:
        target = tmp_path / ("out-" + str(damaged))
        target.mkdir()
        (target / name).write_bytes(b"ORIGINAL")
        sfx = hostile_sfx(lambda base: raw_zip([
            {"name": name.encode(), "flags": 0x800, "method": 8, "data": deflated(content),
             "crc": zlib.crc32(good), "size": len(content)}], base), "--overwrite")
        sfx = sfx.rename(sfx.parent / exe_name)
        stub = start_stub(sfx, ["/auto", wine_path(target)])
        if damaged:
            box, text, _ = message_box()
            assert "Bad CRC" in text
            click(box, 1)
        assert wait_exit(stub) == (2 if damaged else 0)
        assert (target / name).read_bytes() == (b"ORIGINAL" if damaged else good)
        assert files_in(target) == [name]


# The temporary beside a replaced file is no longer than the file's own name:
# a file whose path has the full 259 characters is replaced like any other.
@pytest.mark.parametrize("name", ["a", "a.txt", "a-longer-name.txt"])
def test_a_file_at_a_full_length_path_is_replaced(name, hostile_sfx, start_stub, wait_exit, wine_path, tmp_path):
    target = tmp_path / "out"
    room = 259 - len(wine_path(target / name))   # for the folders below out, separators included
    for _ in range((room - 101) // 101 if room > 201 else 0):
        target, room = target / ("d" * 100), room - 101
    target = target / ("d" * (room - 1))
    assert len(wine_path(target / name)) == 259
    target.mkdir(parents=True)
    (target / name).write_bytes(b"ORIGINAL")
    sfx = hostile_sfx(lambda base: raw_zip([{"name": name.encode(), "data": b"replaced"}], base), "--overwrite")
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    assert wait_exit(stub) == 0
    assert (target / name).read_bytes() == b"replaced"
    assert files_in(target) == [name]


# An archive made on Japanese Windows stores 表.txt in Shift-JIS, unmarked:
# 95 5C 2E 74 78 74, whose trail byte 0x5C is the separator byte.
def test_shift_jis_names_are_read_a_character_at_a_time(build_sfx, start_stub, wait_exit, wine_path, tmp_path):
    table = "表".encode("cp932")
    assert table == b"\x95\x5c"
    source = tmp_path / "sjis.zip"
    source.write_bytes(raw_zip([{"name": table + b"/", "data": b""},
                                {"name": table + b"/" + table + b".txt", "data": b"inner"},
                                {"name": table + b".txt", "data": b"outer"}]))
    target = tmp_path / "out"
    stub = start_stub(build_sfx(source), ["/auto", wine_path(target)], env={"LANG": "ja_JP.UTF-8"})
    assert wait_exit(stub) == 0
    assert sorted(files_in(target)) == ["表.txt", "表/表.txt"]
    assert (target / "表.txt").read_bytes() == b"outer"
    assert (target / "表" / "表.txt").read_bytes() == b"inner"


# --- a forger who aims at the checks ---------------------------------------------

DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")


def crc_forgery(prefix, target):
    """Four bytes that give prefix + them the CRC-32 register target has:
    CRC-32 is linear, so a forger needs no search."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = 0xEDB88320 ^ (c >> 1) if c & 1 else c >> 1
        table.append(c)
    want, have = zlib.crc32(target) ^ 0xFFFFFFFF, zlib.crc32(prefix) ^ 0xFFFFFFFF
    for _ in range(4):
        index = next(i for i in range(256) if table[i] >> 24 == want >> 24)
        want = ((want ^ table[index]) << 8 & 0xFFFFFFFF) | index
    forged = struct.pack("<I", want ^ have)
    assert zlib.crc32(prefix + forged) == zlib.crc32(target)
    return forged


def refused_at_once(sfx, text, start_stub, wait_exit, message_box, click, wine_path, target):
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, shown, buttons = message_box()
    assert text in shown and buttons == [1], shown
    click(box, 1)
    assert wait_exit(stub) == 2


# The local name is payload.exe, a NUL, and four bytes that make a CRC-32 of
# the name the listed readme-first.txt's: every lister shows readme-first.txt.
def test_a_name_forged_behind_a_nul_is_refused(hostile_sfx, start_stub, wait_exit, message_box, click, wine_path,
                                               tmp_path):
    forged = b"payload.exe\0"
    forged += crc_forgery(forged, b"readme-first.txt")
    sfx = hostile_sfx(lambda base: raw_zip([{"name": b"a.txt", "data": b"alpha"},
                                            {"name": forged, "listed_name": b"readme-first.txt",
                                             "data": b"MZ payload"}], base))
    target = tmp_path / "out"
    refused_at_once(sfx, "Zip contains an unsafe file name (payload.exe)", start_stub, wait_exit, message_box,
                    click, wine_path, target)
    assert files_in(target) == ["a.txt"]


# A second directory and end record appended behind a finished file are what
# every lister shows; the program refuses to start rather than unzip another
# archive than the one shown.
def test_a_directory_appended_behind_the_file_is_refused(hostile_sfx, start_stub, wait_exit, message_box, click,
                                                         wine_path, tmp_path):
    sfx = hostile_sfx(lambda base: raw_zip([{"name": b"payload.exe", "data": b"MZ payload"}], base))
    data = sfx.read_bytes()
    base = data.find(b"PK\x03\x04")
    central = data[data.find(b"PK\x01\x02"):data.find(b"PK\x05\x06")]
    central = central[:28] + struct.pack("<H", 10) + central[30:46] + b"readme.txt"
    at = len(data)
    sfx.write_bytes(data + central + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), at, 0))
    assert base > 0
    target = tmp_path / "out"
    refused_at_once(sfx, DAMAGED, start_stub, wait_exit, message_box, click, wine_path, target)
    assert not target.exists() or files_in(target) == []


# Listed at 10 bytes in the directory and the local header alike, with the
# CRC of what the data really holds: the run stops before the first byte too
# many reaches the disk.
@pytest.mark.parametrize("method, content", [(0, b"x" * 5000), (8, bytes(8 << 20))], ids=["stored", "deflated"])
def test_data_past_its_listed_size_is_refused(method, content, hostile_sfx, start_stub, wait_exit, message_box, click,
                                              wine_path, tmp_path):
    sfx = hostile_sfx(lambda base: raw_zip([
        {"name": b"a.txt", "data": b"alpha"},
        {"name": b"big.bin", "method": method, "data": deflated(content) if method else content,
         "crc": zlib.crc32(content), "size": 10}], base))
    target = tmp_path / "out"
    refused_at_once(sfx, "big.bin is not the size the archive lists", start_stub, wait_exit, message_box, click,
                    wine_path, target)
    assert (target / "a.txt").read_bytes() == b"alpha"
    assert (target / "big.bin").stat().st_size <= 10


# Volumes beside the program: the last one holds the directory, and a record
# in a middle volume renamed in place (same length) is refused.
def test_a_record_renamed_in_a_volume_is_refused(sfxbuild_exe, stub_exe, start_stub, wait_exit, message_box, click,
                                                 wine_path, tmp_path):
    source = tmp_path / "src"
    source.mkdir()
    (source / "a.bin").write_bytes(os.urandom(1200 << 10))
    (source / "readme.txt").write_bytes(b"read me\r\n")
    (source / "z.bin").write_bytes(os.urandom(1200 << 10))
    sfx = tmp_path / "dist" / "setup.exe"
    sfx.parent.mkdir()
    done = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(sfx), "--volumes", "1m",
                           str(source)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    volume = next(p for p in sorted(sfx.parent.iterdir())
                  if p.suffix not in (".exe", ".zip") and b"readme.txt" in p.read_bytes())
    data = volume.read_bytes()
    at = data.find(b"readme.txt")
    volume.write_bytes(data[:at] + b"evilme.exe" + data[at + 10:])
    target = tmp_path / "out"
    refused_at_once(sfx, UNLISTED, start_stub, wait_exit, message_box, click, wine_path, target)
    assert "evilme.exe" not in files_in(target)
