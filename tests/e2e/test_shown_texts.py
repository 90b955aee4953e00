"""What the user reads, read back wide: on the NT family every text is shown
through the wide calls, so a name in any language shows as written on a
system whose ANSI code page lacks its letters (en_US, code page 1252 here).
The parts that come from the ANSI code page (the target folder, the program's
own name) are shown as that code page reads them, and the builder's texts as
UTF-8 when they are valid UTF-8, else in the ANSI code page. On the 95 family
texts stay in its code page, which holds these Latin names.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_shown_texts.py
"""
import os

import pytest

from dialog_support import IDOK, IDYES, dialog_title, files_unzipped, prompt_text
from finished_file import raw_zip
from test_archive_safety import hostile_sfx  # noqa: F401 (fixture)
from test_names import windows_95, zipfile_archive  # noqa: F401 (fixture)

CLOSE, PROMPT, FOLDER, HELP = 2, 101, 106, 104
UTF8_FLAG = 0x800
# A folder whose own letter is beyond ASCII: it reaches the texts through the
# ANSI code page.
TARGET = "out-é"


def windows(path):
    return path.replace("/", "\\")


@pytest.mark.parametrize("family, names", [
    pytest.param("nt", ["Кириллица/файл.txt", "日本/データ.txt"], id="nt"),
    pytest.param("95", ["café/résumé.txt"], id="95"),
])
def test_overwrite_question_names_the_file_as_written(family, names, request, wine, build_sfx, start_stub,
                                                      wait_exit, wine_path, tmp_path):
    exe_name = request.getfixturevalue("windows_95") if family == "95" else "setup.exe"
    files = {name: f"new {name}".encode() for name in names}
    out = tmp_path / TARGET
    for name in files:   # each file is there already: each gets the question
        (out / name).parent.mkdir(parents=True, exist_ok=True)
        (out / name).write_bytes(b"old")
    exe = build_sfx(zipfile_archive(tmp_path / "names.zip", files), tmp_path / exe_name)
    process = start_stub(exe)
    hwnd = wine.wait_window(dialog_title(exe.name))
    wine.set_text(hwnd, FOLDER, wine_path(out))   # typed, as a user types it
    wine.click(hwnd, IDOK)
    for name in files:
        box, text, _ = wine.message_box()
        assert text == f"File {wine_path(out)}\\{windows(name)} already exists.  Overwrite file?"
        wine.click(box, IDYES)
    box, text, _ = wine.message_box()
    assert text == files_unzipped(len(files))
    wine.click(box, IDOK)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0
    assert {name: (out / name).read_bytes() for name in files} == files


# A file stands where the archive wants the folder Кириллица: nothing can be
# created below it. A name that climbs out of the target is refused before
# anything of it is made (the builder refuses it too, so it is spliced in),
# and shown as the archive holds it.
@pytest.mark.parametrize("name, obstacle, expected", [
    pytest.param("Кириллица/файл.txt", "Кириллица", "Can't create output file: {target}\\Кириллица\\файл.txt",
                 id="cannot-create"),
    pytest.param("日本/../../evil.txt", None,
                 "Zip contains an unsafe file name (日本/../../evil.txt); unzip operation cancelled.", id="refused"),
])
def test_error_boxes_name_the_file_as_written(name, obstacle, expected, hostile_sfx, start_stub, wait_exit,
                                              message_box, click, wine_path, tmp_path):
    target = tmp_path / TARGET
    target.mkdir()
    if obstacle:
        (target / obstacle).write_bytes(b"in the way")
    sfx = hostile_sfx(lambda base: raw_zip([{"name": name.encode(), "flags": UTF8_FLAG, "data": b"data"}], base))
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, text, _ = message_box()
    assert text == expected.format(target=wine_path(target))
    click(box, IDOK)
    assert wait_exit(stub) == 2


# The program's own name is in the ANSI code page: the title, the prompt and
# Help show it as that code page reads it.
def test_own_name_in_the_title_prompt_and_help(wine, make_zip, build_sfx, start_stub, wait_exit, message_box,
                                               tmp_path):
    name = "Größe-Café.exe"
    exe = build_sfx(make_zip(tmp_path / "small.zip", {"a.txt": b"a\r\n"}), tmp_path / name)
    process = start_stub(exe)
    hwnd = wine.wait_window(dialog_title(name))
    texts = wine.window_texts(hwnd)
    assert (texts.title, texts[PROMPT].text) == (dialog_title(name), prompt_text(name))
    wine.click(hwnd, HELP)
    box, text, _ = message_box()
    assert text.startswith(f"To unzip all files in {name} press the \"Unzip\" button.")
    wine.click(box, IDOK)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


# The builder's texts are the bytes of its command line: UTF-8 as a build
# host gives them, or bytes of the ANSI code page from elsewhere (not valid
# UTF-8, so read in that code page).
@pytest.mark.parametrize("message, caption, shown_message, shown_caption", [
    pytest.param("Добро пожаловать: 日本語".encode(), "Установка".encode(), "Добро пожаловать: 日本語",
                 "Установка", id="utf8"),
    pytest.param(b"Gr\xf6\xdfe f\xfcr alle", b"Caf\xe9", "Größe für alle", "Café", id="ansi"),
])
def test_builder_texts_in_the_box_and_the_title(message, caption, shown_message, shown_caption, wine, make_zip,
                                                build_sfx, start_stub, wait_exit, message_box, tmp_path):
    archive = make_zip(tmp_path / "small.zip", {"a.txt": b"a\r\n"})
    # As bytes on the builder's command line: the arguments go out as they were decoded.
    exe = build_sfx(archive, None, "--message", os.fsdecode(message), "--caption", os.fsdecode(caption),
                    "--title-caption")
    process = start_stub(exe)
    box, text, _ = message_box(shown_caption)
    assert text == shown_message
    wine.click(box, IDOK)
    hwnd = wine.wait_window(shown_caption)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0
