"""Hostile and damaged archives under the real stub: what the archive lists
is exactly what lands, names that name a stream or are cut at a trail byte
are handled as Windows reads them, and a failed entry never destroys the file
it was to replace.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_archive_safety.py
"""
import os
import struct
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
        filler = make_zip(tmp_path / "filler.zip", {"filler.bin": os.urandom(65536)}, "-0")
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
