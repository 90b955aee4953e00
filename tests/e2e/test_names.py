"""Names in any language on the real stub. Archives from Python's zipfile
(names marked UTF-8), from zip run in a UTF-8 locale (UTF-8 names left
unmarked) and with Unicode Path fields unzip under the names unzip gives them, whatever the ANSI code
page; the texts show the names as written; and on a system of the 95 family
the names its code page holds are converted, the others refused before
anything of the entry is made."""
import os
import struct
import subprocess
import zipfile
import zlib

import pytest

from dialog_support import IDOK, IDYES, dialog_title, files_unzipped, folders, reg, reg_set  # noqa: F401
from text_log import text_log  # noqa: F401 (fixture)
from test_auto_mode import snapshot

CLOSE, STATUS = 2, 109

# Latin, Greek, Cyrillic and Japanese, in files and folders. The second byte
# of 表 in Shift-JIS is a backslash: a name cut at every such byte would lose
# its folder.
FILES = {
    "résumé.txt": b"Latin\r\n",
    "Ελληνικά/αρχείο.txt": b"Greek\r\n",
    "Кириллица/файл.txt": b"Cyrillic\r\n",
    "日本/データ.txt": b"Japanese\r\n",
    "日本/表.txt": b"Shift-JIS trail byte\r\n",
}
CODE_PAGES = [pytest.param("en_US.UTF-8", "cp1252", id="cp1252"),
              pytest.param("ja_JP.UTF-8", "cp932", id="cp932")]
UTF8_LOCALE = {**os.environ, "LC_ALL": "C.UTF-8", "TZ": "UTC"}


def zipfile_archive(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in files.items():
            archive.writestr(name, content)
    return path


def zip_archive(path, files):
    """As zip makes it from a folder in a UTF-8 locale: the names' UTF-8
    bytes, with no mark that says so."""
    source = path.parent / (path.stem + ".src")
    for name, content in files.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(content)
    subprocess.run(["zip", "-q", "-r", str(path), "."], cwd=source, check=True, env=UTF8_LOCALE)
    return path


def unicode_path_archive(path, files):
    """Names stored in a code page that lacks their letters, each with a
    Unicode Path extra field that holds the true name and the CRC-32 of the
    stored one, as zip writes them on systems whose names are not UTF-8."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in files.items():
            stored = "".join(c if c.isascii() else "_" for c in name)
            info = zipfile.ZipInfo(stored, date_time=(2021, 3, 4, 5, 6, 8))
            field = b"\x01" + struct.pack("<I", zlib.crc32(stored.encode())) + name.encode()
            info.extra = struct.pack("<HH", 0x7075, len(field)) + field
            archive.writestr(info, content)
    return path


MAKERS = [pytest.param(zipfile_archive, id="zipfile"), pytest.param(zip_archive, id="zip"),
          pytest.param(unicode_path_archive, id="unicode-path-field")]


def _names_and_digests(root):
    return {name: value if value == "folder" else value[0] for name, value in snapshot(root).items()}


def _names_and_digests_of_unzip(archive, tmp_path):
    reference = tmp_path / "reference"
    subprocess.run(["unzip", "-q", str(archive), "-d", str(reference)], check=True, env=UTF8_LOCALE)
    return _names_and_digests(reference)


@pytest.mark.parametrize("maker", MAKERS)
@pytest.mark.parametrize("lang, code_page", CODE_PAGES)
def test_names_unzip_as_unzip_makes_them(maker, lang, code_page, build_sfx, start_stub, wait_exit,
                                         wine_path, tmp_path):
    archive = maker(tmp_path / "names.zip", FILES)
    expected = _names_and_digests_of_unzip(archive, tmp_path)
    assert "日本/表.txt" in expected
    target = tmp_path / "out"
    stub = start_stub(build_sfx(archive), ["/auto", wine_path(target)], env={"LANG": lang})
    assert wait_exit(stub) == 0
    assert _names_and_digests(target) == expected


# The overwrite question and the status line (or the meter) name the file as
# written, whatever the stub's code page holds.
SHOWN = {
    "cp1252": {"résumé.txt": "résumé.txt", "日本/データ.txt": "日本\\データ.txt", "日本/表.txt": "日本\\表.txt"},
    "cp932": {"日本/データ.txt": "日本\\データ.txt", "日本/表.txt": "日本\\表.txt"},
}


@pytest.mark.parametrize("lang, code_page", CODE_PAGES)
def test_texts_show_the_names(lang, code_page, wine, build_sfx, start_stub, wait_exit, text_log,
                              folders, tmp_path):
    files = {name: FILES[name] for name in ["résumé.txt", "日本/データ.txt", "日本/表.txt"]}
    archive = zipfile_archive(tmp_path / "names.zip", files)
    out, out_name = folders()
    for name in files:   # each file is there already: each gets the question
        (out / name).parent.mkdir(parents=True, exist_ok=True)
        (out / name).write_bytes(b"old")
    exe = build_sfx(archive, None, "--folder", out_name)
    process = start_stub(exe, env={"LANG": lang, **text_log.environment()})
    hwnd = wine.wait_window(dialog_title(exe.name))
    text_log.watch(hwnd)
    wine.click(hwnd, IDOK)   # Unzip
    for _ in files:
        box, _, _ = wine.message_box()
        wine.click(box, IDYES)
    box, text, _ = wine.message_box()
    assert text == files_unzipped(3)
    wine.click(box, IDOK)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0
    assert {name: (out / name).read_bytes() for name in files} == files

    questions = [text for _, _, text in text_log.lines("box") if text.endswith("Overwrite file?")]
    # The status line names the file, or the meter that takes its place when
    # the run is still under a third done at the meter's first tick; which of
    # them the user sees depends on how long each question stays up.
    unzipping = [fields[0] for fields in text_log.lines(STATUS)] + \
        [fields[1] for fields in text_log.lines("paint")]
    for name, shown in SHOWN[code_page].items():
        # (the log undoes "\t" and "\n", which Z:\tmp holds: only the end is compared)
        assert [q for q in questions if q.endswith(f"\\out\\{shown} already exists.  Overwrite file?")]
        file_part = shown.rsplit("\\", 1)[-1]
        assert f"Unzipping {file_part}" in unzipping


@pytest.fixture
def windows_95(wine):
    """Makes Wine report a system of the 95 family to programs named
    names95.exe."""
    key = r"HKCU\Software\Wine\AppDefaults\names95.exe"
    reg_set(wine, key, "Version", "win95")
    yield "names95.exe"
    reg(wine, "delete", key, "/f")


def test_windows_95_takes_what_its_code_page_holds(windows_95, build_sfx, start_stub, wait_exit, wine_path,
                                                   tmp_path):
    latin = {"café/résumé.txt": b"Latin\r\n", "naïve.txt": b"also\r\n"}
    archive = zipfile_archive(tmp_path / "latin.zip", latin)
    target = tmp_path / "latin"
    stub = start_stub(build_sfx(archive, tmp_path / windows_95), ["/auto", wine_path(target)],
                      env={"LANG": "en_US.UTF-8"})
    assert wait_exit(stub) == 0
    assert _names_and_digests(target) == _names_and_digests_of_unzip(archive, tmp_path)


def test_windows_95_refuses_a_name_its_code_page_cannot_hold(windows_95, build_sfx, start_stub, wait_exit,
                                                             message_box, click, wine_path, tmp_path):
    files = {"readme.txt": b"before\r\n", "日本/データ.txt": b"Japanese\r\n", "after.txt": b"after\r\n"}
    archive = zipfile_archive(tmp_path / "japanese.zip", files)
    target = tmp_path / "japanese"
    stub = start_stub(build_sfx(archive, tmp_path / windows_95), ["/auto", wine_path(target)],
                      env={"LANG": "en_US.UTF-8"})
    box, text, buttons = message_box()
    assert (text, buttons) == ("This version of Windows cannot use the file name ??/???.txt; "
                               "unzip operation cancelled.", [IDOK])
    click(box, IDOK)
    assert wait_exit(stub) == 2
    assert sorted(str(p.relative_to(target)) for p in target.rglob("*")) == ["readme.txt"]
