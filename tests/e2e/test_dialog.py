"""The main dialog as the user sees and drives it: its texts, the default
folder, Unzip with its count box, the overwrite question, Close, and the
abort question during a long run."""
import os
import random
import shutil
import subprocess
import time
import zipfile

import pytest

from dialog_support import (  # noqa: F401 (fixtures)
    CAPTION, IDCANCEL, IDNO, IDOK, IDYES, VK_RETURN, dialog_title, files_unzipped, folders,
    prompt_text, temp_variables, unzip_and_close)
from text_log import (  # noqa: F401 (fixtures)
    MB_DEFBUTTON2, MB_ICONERROR, MB_ICONQUESTION, text_log)

UNZIP, CLOSE = 1, 2
PROMPT, FOLDER, OVERWRITE_BOX, STATUS, METER = 101, 106, 102, 109, 201

BUTTONS = {115: "&Browse...", 1: "&Unzip", 113: "Run &Palvix", 2: "&Close", 112: "&About",
           104: "&Help"}


@pytest.fixture
def small_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n",
                                              "sub/b.txt": b"second file\r\n"})


def open_dialog(wine, start_stub, exe, args=()):
    process = start_stub(exe, args)
    return process, wine.wait_window(dialog_title(exe.name))


@pytest.mark.parametrize("name, prompt_name, overwrite", [
    ("abcdefghijklmnopqrst.exe", "abcdefghijklmnopqrst.exe", False),   # 24 characters: named
    ("abcdefghijklmnopqrstu.exe", "this self-extractor file", True),   # 25: too long for the prompt
])
def test_dialog_as_shown(name, prompt_name, overwrite, wine, small_zip, build_sfx, start_stub,
                         wait_exit, temp_variables, folders, tmp_path):
    _, tmp_folder = folders("tmp")
    temp_variables(TMP=tmp_folder)
    exe = build_sfx(small_zip, tmp_path / name, *(["--overwrite"] if overwrite else []))
    process, hwnd = open_dialog(wine, start_stub, exe)
    texts = wine.window_texts(hwnd)

    assert texts.title == dialog_title(name)   # the title always has the full name
    assert texts[PROMPT].text == prompt_text(prompt_name)
    assert texts[105].text == "Unzip to &folder: "
    assert texts[FOLDER].text == tmp_folder
    assert texts[OVERWRITE_BOX].text == "&Overwrite files without prompting"
    assert texts[OVERWRITE_BOX].checked == overwrite
    for control_id, label in BUTTONS.items():
        button = texts[control_id]
        assert (button.text, button.visible, button.enabled) == (label, True, True)
    assert not texts[111].visible
    assert (texts[STATUS].text, texts[STATUS].visible) == ("", True)
    assert not texts[METER].visible
    assert texts[METER].cls.lower() == "meter"

    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


# TMP, TEMP, folder given to the builder -> what the folder field shows.
# {tmp}, {temp}: folders of the test; {own}: the folder the stub is in.
DEFAULT_FOLDERS = [
    pytest.param("{tmp}\\", "{temp}", None, "{tmp}", id="TMP-first-trailing-backslash-trimmed"),
    pytest.param(None, "{temp}\\", None, "{temp}", id="TEMP-when-TMP-unset"),
    pytest.param("C:\\", None, None, "C:\\", id="root-keeps-its-backslash"),
    pytest.param("{tmp}\\\\", None, None, "{tmp}\\\\", id="double-backslash-kept"),
    pytest.param("Z:\\" + "x" * 300, "{temp}", None, "{temp}", id="too-long-TMP-refused"),
    pytest.param(None, None, None, "C:\\windows\\TEMP", id="windows-TEMP-folder"),
    pytest.param("{tmp}", None, ".", "{own}", id="dot-is-own-folder"),
    pytest.param("{tmp}", None, "C:\\Given\\", "C:\\Given\\", id="given-folder-as-is"),
]


@pytest.mark.parametrize("tmp, temp, given, expected", DEFAULT_FOLDERS)
def test_default_folder(tmp, temp, given, expected, wine, small_zip, build_sfx, start_stub,
                        wait_exit, temp_variables, folders, wine_path, tmp_path):
    names = {"tmp": folders("tmp")[1], "temp": folders("temp")[1], "own": wine_path(tmp_path)}
    fill = lambda text: None if text is None else text.format(**names)
    temp_variables(TMP=fill(tmp), TEMP=fill(temp))
    exe = build_sfx(small_zip, None, *(["--folder", given] if given else []))
    process, hwnd = open_dialog(wine, start_stub, exe)
    assert wine.window_texts(hwnd)[FOLDER].text == fill(expected)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


def test_unzip_counts_and_stays_open(wine, small_zip, build_sfx, start_stub, wait_exit,
                                     message_box, temp_variables, folders):
    temp_variables(TMP=None, TEMP=None)
    out, out_name = folders()
    exe = build_sfx(small_zip, None, "--overwrite")
    process, hwnd = open_dialog(wine, start_stub, exe)

    # An empty field is refused, and Unzip can be pressed again afterwards.
    wine.set_text(hwnd, FOLDER, "")
    wine.click(hwnd, UNZIP)
    box, text, buttons = message_box()
    assert (text, buttons) == ("No folder specified.", [IDOK])
    wine.click(box, IDOK)
    wine.wait_gone(box)
    assert wine.window_texts(hwnd)[UNZIP].enabled
    assert not out.exists()

    wine.set_text(hwnd, FOLDER, out_name)
    for _ in range(2):   # each press is a whole new run with fresh counters
        wine.click(hwnd, UNZIP)
        box, text, buttons = message_box()
        assert (text, buttons) == (files_unzipped(2), [IDOK])
        wine.click(box, IDOK)
        wine.wait_gone(box)
        texts = wine.window_texts(hwnd)
        assert texts[STATUS].text == files_unzipped(2)
        assert texts[UNZIP].enabled
        assert not texts[METER].visible   # a quick run never shows the meter
    assert (out / "a.txt").read_bytes() == b"first file\r\n"
    assert (out / "sub" / "b.txt").read_bytes() == b"second file\r\n"

    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


# Answer to "File ... already exists" -> count box (None: the dialog ends),
# a.txt afterwards, whether b.txt (the entry after it) was written.
OVERWRITE_ANSWERS = [
    pytest.param(IDYES, files_unzipped(2), b"first file\r\n", True, id="yes"),
    pytest.param(IDNO, files_unzipped(1), b"kept", True, id="no"),
    pytest.param(IDCANCEL, None, b"kept", False, id="cancel"),
]


@pytest.mark.parametrize("answer, count_text, a_content, b_written", OVERWRITE_ANSWERS)
def test_overwrite_question(answer, count_text, a_content, b_written, wine, small_zip, build_sfx,
                            start_stub, wait_exit, message_box, folders):
    out, out_name = folders()
    out.mkdir()
    (out / "a.txt").write_bytes(b"kept")
    exe = build_sfx(small_zip, None, "--folder", out_name)
    process, hwnd = open_dialog(wine, start_stub, exe)
    wine.click(hwnd, UNZIP)

    box, text, buttons = message_box()
    assert text == f"File {out_name}\\a.txt already exists.  Overwrite file?"
    assert buttons == [IDYES, IDNO, IDCANCEL]
    wine.click(box, answer)
    if count_text is None:
        # Cancel unwinds the run; the dialog ends without a count, and the
        # process as cancelled.
        assert wait_exit(process) == 1
    else:
        box, text, _ = message_box()
        assert text == count_text
        wine.click(box, IDOK)
        wine.click(hwnd, CLOSE)
        assert wait_exit(process) == 0
    assert (out / "a.txt").read_bytes() == a_content
    assert (out / "sub" / "b.txt").exists() == b_written


@pytest.fixture
def long_zip(make_zip, tmp_path):
    """A small archive whose run still lasts seconds: each new file costs Wine
    far more than its few bytes cost the decoder, so 1,500 small files outlast
    the meter's first tick however fast the decoding is."""
    files = {f"part{i:04}.bin": bytes(4000) for i in range(1500)}
    return make_zip(tmp_path / "long.zip", files)


@pytest.fixture
def large_zip(make_zip, tmp_path):
    """As long_zip, behind an incompressible first entry that puts the end
    record beyond 512 KiB: the meter shows from the start."""
    files = {"noise.bin": random.Random(3).randbytes(600_000)}
    files.update({f"part{i:02}.bin": bytes(4_000_000) for i in range(30)})
    return make_zip(tmp_path / "large.zip", files)


@pytest.mark.parametrize("archive, meter_at_first_question", [
    pytest.param("long_zip", None, id="small-archive-meter-after-first-tick"),
    pytest.param("large_zip", True, id="large-archive-meter-from-start"),
])
def test_abort_question_during_a_run(archive, meter_at_first_question, request, wine, build_sfx,
                                     start_stub, wait_exit, message_box, folders, text_log):
    out, out_name = folders()
    archive = request.getfixturevalue(archive)
    with zipfile.ZipFile(archive) as contents:
        parts = sum(name.startswith("part") for name in contents.namelist())
    exe = build_sfx(archive, None, "--folder", out_name)
    process = start_stub(exe, env=text_log.environment())
    hwnd = wine.wait_window(dialog_title(exe.name))
    text_log.watch(hwnd)
    try:
        wine.click(hwnd, UNZIP)
        for answer in (IDNO, IDYES):
            if answer == IDYES:
                # The meter takes the status line's place at the timer's
                # first tick; ask again once it has.
                deadline = time.monotonic() + 10
                while not wine.window_texts(hwnd)[METER].visible and time.monotonic() < deadline:
                    time.sleep(0.1)
            wine.press_key(hwnd, VK_RETURN)
            box, text, buttons = message_box()
            assert (text, buttons) == ("Abort unzip operation?", [IDYES, IDNO])
            # A question mark, and No where Enter lands: a stray key press
            # during a long run must not throw the run away.
            box_texts = wine.window_texts(box)
            assert box_texts[IDNO].default and not box_texts[IDYES].default
            assert any(c.icon for c in box_texts.controls)
            texts = wine.window_texts(hwnd)
            assert not texts[UNZIP].enabled   # no second Unzip during a run
            if answer == IDNO and meter_at_first_question is not None:
                assert texts[METER].visible == meter_at_first_question
            if answer == IDYES:
                assert texts[METER].visible and not texts[STATUS].visible
            wine.click(box, answer)
            if answer == IDNO:
                wine.wait_gone(box)
        # Yes: the run unwinds and the dialog ends by itself, as cancelled.
        assert wait_exit(process) == 1
        questions = [b for b in text_log.boxes() if b[2] == "Abort unzip operation?"]
        assert [style for style, _, _ in questions] == [0x4 | MB_ICONQUESTION | MB_DEFBUTTON2] * 2
        assert len(list(out.glob("part*.bin"))) < parts
    finally:
        shutil.rmtree(out, ignore_errors=True)


# Under code page 932 this character is the bytes 95 5C: its trail byte is
# the byte of a backslash, which the path code would take for a separator.
SEPARATOR_TRAIL_CHARACTER = "\u8868"
UNSUPPORTED_FOLDER = ("The selected folder contains unsupported\n"
                      "characters, please choose a different folder.")


def test_double_byte_folder_with_separator_byte(wine, small_zip, sfxbuild_exe, stub_exe,
                                                start_stub, wait_exit, message_box, wine_path,
                                                text_log, tmp_path):
    if "ja_jp.utf8" not in subprocess.run(["locale", "-a"], capture_output=True,
                                          text=True).stdout.lower():
        pytest.fail("the ja_JP.UTF-8 locale is missing: run scripts/setup")
    # The folder given to the builder in the stub's own code page, so the
    # character reaches the field as the two bytes.
    folder = os.fsencode(wine_path(tmp_path)) + b"\\" + SEPARATOR_TRAIL_CHARACTER.encode("cp932")
    exe = tmp_path / "setup.exe"
    subprocess.run([os.fsencode(sfxbuild_exe), b"--stub", os.fsencode(stub_exe), b"--output",
                    os.fsencode(exe), b"--folder", folder, os.fsencode(small_zip)], check=True)
    process = start_stub(exe, env={"LANG": "ja_JP.UTF-8", **text_log.environment()})
    hwnd = wine.wait_window(dialog_title(exe.name))
    text_log.watch(hwnd)
    wine.click(hwnd, UNZIP)
    box, text, buttons = message_box()
    assert (text, buttons) == (UNSUPPORTED_FOLDER, [IDOK])
    assert any(c.icon for c in wine.window_texts(box).controls)
    assert text_log.boxes() == [(MB_ICONERROR, CAPTION, UNSUPPORTED_FOLDER)]
    wine.click(box, IDOK)
    wine.wait_gone(box)
    assert wine.window_texts(hwnd)[UNZIP].enabled   # and it can be pressed again
    assert sorted(p.name for p in tmp_path.iterdir()) == ["setup.exe", "small.src", "small.zip", "text-log"]
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 2   # the last Unzip was refused


def test_status_line_returns_after_a_run_with_the_meter(wine, make_zip, build_sfx, start_stub,
                                                        wait_exit, message_box, folders,
                                                        tmp_path):
    # The end record beyond 512 KiB: the meter replaces the status line from
    # the start of the run, and gives the place back for the count.
    archive = make_zip(tmp_path / "noise.zip", {"noise.bin": random.Random(4).randbytes(600_000)})
    _, out_name = folders()
    exe = build_sfx(archive, None, "--folder", out_name)
    process, hwnd = open_dialog(wine, start_stub, exe)
    wine.click(hwnd, UNZIP)
    box, text, _ = message_box()
    assert text == files_unzipped(1)
    wine.click(box, IDOK)
    wine.wait_gone(box)
    texts = wine.window_texts(hwnd)
    assert (texts[STATUS].visible, texts[STATUS].text) == (True, files_unzipped(1))
    assert not texts[METER].visible
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


def test_empty_folder_field_is_an_error(wine, small_zip, build_sfx, start_stub, wait_exit,
                                        message_box, text_log):
    exe = build_sfx(small_zip)
    process = start_stub(exe, env=text_log.environment())
    hwnd = wine.wait_window(dialog_title(exe.name))
    text_log.watch(hwnd)
    wine.set_text(hwnd, FOLDER, "")
    wine.click(hwnd, UNZIP)
    box, text, buttons = message_box()
    assert (text, buttons) == ("No folder specified.", [IDOK])
    assert any(c.icon for c in wine.window_texts(box).controls)
    wine.click(box, IDOK)
    wine.wait_gone(box)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 2
    assert text_log.boxes() == [(MB_ICONERROR, CAPTION, "No folder specified.")]


# Built with the box ticked?  The check box is read when Unzip is pressed,
# not when the dialog opens: the user's click decides.
@pytest.mark.parametrize("built_ticked", [False, True], ids=["ticked-in-dialog", "unticked-in-dialog"])
def test_overwrite_box_is_read_at_unzip(built_ticked, wine, small_zip, build_sfx, start_stub,
                                        wait_exit, message_box, folders):
    out, out_name = folders()
    out.mkdir()
    (out / "a.txt").write_bytes(b"kept")
    exe = build_sfx(small_zip, None, "--folder", out_name, *(["--overwrite"] if built_ticked else []))
    process, hwnd = open_dialog(wine, start_stub, exe)
    assert wine.window_texts(hwnd)[OVERWRITE_BOX].checked == built_ticked
    wine.click(hwnd, OVERWRITE_BOX)   # posted: the box changes a moment later
    deadline = time.monotonic() + 10
    while wine.window_texts(hwnd)[OVERWRITE_BOX].checked == built_ticked:
        assert time.monotonic() < deadline, "the check box did not change"
        time.sleep(0.1)
    wine.click(hwnd, UNZIP)
    box, text, _ = message_box()
    if built_ticked:   # now unticked: the question comes
        assert text == f"File {out_name}\\a.txt already exists.  Overwrite file?"
        wine.click(box, IDNO)
        box, text, _ = message_box()
        assert text == files_unzipped(1)
    else:
        assert text == files_unzipped(2)
    wine.click(box, IDOK)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0
    assert (out / "a.txt").read_bytes() == (b"kept" if built_ticked else b"first file\r\n")


def unzip_once_logged(wine, archive, count, build_sfx, start_stub, wait_exit, folders, text_log):
    """One Unzip of count files into a fresh folder, with what the dialog
    shows logged from its first text on; the stub must end with 0."""
    _, out_name = folders()
    exe = build_sfx(archive, None, "--folder", out_name)
    process = start_stub(exe, env=text_log.environment())
    hwnd = wine.wait_window(dialog_title(exe.name))
    text_log.watch(hwnd)
    unzip_and_close(wine, hwnd, count)
    assert wait_exit(process) == 0


def test_status_line_names_each_file_during_a_run(wine, small_zip, build_sfx, start_stub,
                                                  wait_exit, message_box, folders, text_log):
    unzip_once_logged(wine, small_zip, 2, build_sfx, start_stub, wait_exit, folders, text_log)
    status = [fields[0] for fields in text_log.lines(STATUS)]
    # Each entry's file name part while it is unzipped (unless a slow run
    # brought the meter up in its place), then the count.
    named = [t for t in status if t.startswith("Unzipping")]
    assert named[:1] == ["Unzipping a.txt"] and set(named) <= {"Unzipping a.txt", "Unzipping b.txt"}
    assert status[-2:] == ["", files_unzipped(2)]


METER_FONT_HEIGHT = -8   # 6 points at Wine's 96 dots per inch, as character height


def test_meter_draws_the_file_name_in_its_own_font(wine, make_zip, build_sfx, start_stub,
                                                   wait_exit, message_box, folders, text_log,
                                                   tmp_path):
    # The end record beyond 512 KiB: the meter shows from the start.
    archive = make_zip(tmp_path / "noise.zip", {"noise.bin": random.Random(4).randbytes(600_000)})
    unzip_once_logged(wine, archive, 1, build_sfx, start_stub, wait_exit, folders, text_log)
    drawn = text_log.lines("paint")
    assert ["Unzipping noise.bin"] == sorted({t for _, t in drawn if t.startswith("Unzipping ")} - {"Unzipping "})
    assert {int(height) for height, _ in drawn} == {METER_FONT_HEIGHT}
    # The meter took the status line's place: no file name went there.
    assert not [t for (t,) in text_log.lines(STATUS) if t.startswith("Unzipping")]


# Under the far-eastern code pages the dialog and its texts get a "Helv" font
# of 14 units in the Shift-JIS character set; elsewhere the template's font.
@pytest.mark.parametrize("lang, cjk", [("ja_JP.UTF-8", True), ("en_US.UTF-8", False)], ids=["cp932", "cp1252"])
def test_dialog_font_under_the_code_page(lang, cjk, wine, small_zip, build_sfx, start_stub, wait_exit,
                                         text_log):
    exe = build_sfx(small_zip)
    text_log.watch_all()   # the font is set while the dialog is made
    process = start_stub(exe, env={"LANG": lang, **text_log.environment()})
    hwnd = wine.wait_window(dialog_title(exe.name))
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0
    helv = {(int(control), int(height), int(charset))
            for control, face, height, charset in text_log.lines("font") if face == "Helv"}
    if cjk:
        assert {(0, 14, 128), (PROMPT, 14, 128), (STATUS, 14, 128)} <= helv
    else:
        assert helv == set()
    assert text_log.lines("font"), "no font was logged at all"


def test_windows_temp_folder_is_created_when_missing(wine, small_zip, build_sfx, start_stub,
                                                     wait_exit, temp_variables):
    temp_variables(TMP=None, TEMP=None)
    windows = wine.prefix / "drive_c" / "windows"
    present = [p for p in windows.iterdir() if p.name.lower() == "temp"]
    aside = windows / "temp.palvix-test"
    for folder in present:
        folder.rename(aside)
    try:
        exe = build_sfx(small_zip)
        process, hwnd = open_dialog(wine, start_stub, exe)
        assert wine.window_texts(hwnd)[FOLDER].text == "C:\\windows\\TEMP"
        created = [p for p in windows.iterdir() if p.name.lower() == "temp"]
        assert len(created) == 1 and created[0].is_dir() and not list(created[0].iterdir())
        wine.click(hwnd, CLOSE)
        assert wait_exit(process) == 0
    finally:
        for folder in [p for p in windows.iterdir() if p.name.lower() == "temp"]:
            shutil.rmtree(folder)
        if present:
            aside.rename(windows / present[0].name)
