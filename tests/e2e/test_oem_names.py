"""Names in the OEM code page on the real stub: zip tools on DOS and Windows
store a name without the UTF-8 mark in the OEM code page of the system they
run on, and a name so stored lands under the letters that code page gives
it. Wine takes its code pages from LANG: OEM 437 (ANSI 1252) under en_US,
OEM 850 (ANSI 1252) under de_DE. On the 95 family the name must then go into
the ANSI code page, as a name marked UTF-8 must.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_oem_names.py
"""
import pytest

from finished_file import raw_zip
from test_names import windows_95  # noqa: F401 (fixture)


def names_in(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


# Übersicht.txt zipped on a German system holds Ü as 0x9A of code page 850;
# ö is 0x94 of code page 437, the last byte of a name a US system stored.
# 0x9D tells the two apart: Ø in code page 850, ¥ in 437.
@pytest.mark.parametrize("lang, names", [
    pytest.param("de_DE.UTF-8", {b"\x9abersicht.txt": "Übersicht.txt", b"\x9dre.txt": "Øre.txt"}, id="cp850"),
    pytest.param("en_US.UTF-8", {b"File 2 - \x94.txt": "File 2 - ö.txt", b"\x9dre.txt": "¥re.txt"}, id="cp437"),
])
def test_unmarked_names_are_read_in_the_oem_code_page(lang, names, build_sfx, start_stub, wait_exit, wine_path,
                                                      tmp_path):
    source = tmp_path / "oem.zip"
    source.write_bytes(raw_zip([{"name": stored, "data": stored} for stored in names]))
    target = tmp_path / "out"
    stub = start_stub(build_sfx(source), ["/auto", wine_path(target)], env={"LANG": lang})
    assert wait_exit(stub) == 0
    assert names_in(target) == sorted(names.values())
    assert all((target / name).read_bytes() == stored for stored, name in names.items())


# ö has a form in code page 1252; the box-drawing ╔═ (C9 CD in code page 437)
# has only look-alikes there (+-, as the message shows it), and is refused
# before anything of its entry is made.
def test_windows_95_takes_an_oem_name_its_ansi_code_page_holds(windows_95, build_sfx, start_stub, wait_exit,
                                                               message_box, click, wine_path, tmp_path):
    source = tmp_path / "oem95.zip"
    source.write_bytes(raw_zip([{"name": b"File 2 - \x94.txt", "data": b"first"},
                                {"name": b"\xc9\xcd.txt", "data": b"box"},
                                {"name": b"after.txt", "data": b"after"}]))
    target = tmp_path / "out"
    stub = start_stub(build_sfx(source, tmp_path / windows_95), ["/auto", wine_path(target)],
                      env={"LANG": "en_US.UTF-8"})
    box, text, buttons = message_box()
    assert (text, buttons) == ("This version of Windows cannot use the file name +-.txt; unzip operation cancelled.",
                               [1])
    click(box, 1)
    assert wait_exit(stub) == 2
    assert names_in(target) == ["File 2 - ö.txt"]
