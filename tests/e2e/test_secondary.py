"""The dialog's other buttons (About, Help, Run Palvix) and the password
dialog, driven as a user would."""
import subprocess
import time

import pytest

from dialog_support import (  # noqa: F401 (fixtures)
    ARCHIVER_COMMAND, ARCHIVER_KEY, IDCANCEL, IDOK, PASSWORD_TITLE, dialog_title,
    files_unzipped, folders, reg_delete, reg_set, still_there)

UNZIP, CLOSE, HELP, ABOUT, RUN_ARCHIVER, BROWSE = 1, 2, 104, 112, 113, 115
BROWSE_TITLE = "Browse for Folder"   # the shell's folder picker
FOLDER, PROMPT, PASSWORD_FIELD = 106, 401, 402


ABOUT_TEXT = (
    "Palvix Self-Extractor\nPersonal Edition, version 1.0\nCopyright (c) the Palvix developers.  "
    "All rights reserved.\n\nThis self-extractor unzips the Zip archive it carries into the "
    "folder you choose.  It checks every file it writes against the checksum recorded in the "
    "archive, so a damaged download is reported instead of being unzipped silently.\n\nPalvix, "
    "the archiver, creates, opens and tests Zip files and makes self-extractors like this one.  "
    "For more information, visit https://www.example.com/palvix")

ARCHIVER_MISSING_TEXT = (
    "Palvix not found on your system.\n\nPalvix is an award-winning Windows archive utility that "
    "brings the convenience of Windows to the use of Zip files.  Palvix features built-in ZIP and "
    "UNZIP and an easy to use drag-and-drop interface.  Fully functional evaluation versions of "
    "Palvix are available from the Palvix web site: https://www.example.com/palvix")


def help_text(name):
    return (f"To unzip all files in {name} press the \"Unzip\" button. Files will be unzipped to "
            "the folder specified in the \"Unzip To Folder\" field. This folder will be created "
            "if it does not exist.\n\nYou can also unzip this file with a standard zip utility "
            "like Palvix or PKUNZIP.")


@pytest.fixture
def small_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n"})


def open_dialog(wine, start_stub, exe):
    process = start_stub(exe)
    return process, wine.wait_window(dialog_title(exe.name))


@pytest.mark.parametrize("button, expected", [
    pytest.param(ABOUT, lambda name: ABOUT_TEXT, id="about"),
    # Help names the file in full, however long (the prompt would not).
    pytest.param(HELP, help_text, id="help"),
])
def test_information_boxes(button, expected, wine, small_zip, build_sfx, start_stub, wait_exit,
                           message_box, tmp_path):
    name = "palvix-setup-with-a-long-name-2024.exe"
    exe = build_sfx(small_zip, tmp_path / name)
    process, hwnd = open_dialog(wine, start_stub, exe)
    wine.click(hwnd, button)
    box, text, buttons = message_box()
    assert (text, buttons) == (expected(name), [IDOK])
    wine.click(box, IDOK)
    wine.wait_gone(box)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


@pytest.fixture
def registered_archiver(wine):
    """registered_archiver(value) sets the archiver's open command (None: no
    registration at all); removed again afterwards."""
    def register(value):
        reg_delete(wine, ARCHIVER_KEY)
        if value is not None:
            reg_set(wine, ARCHIVER_COMMAND, None, value)
    yield register
    reg_delete(wine, ARCHIVER_KEY)


@pytest.fixture
def recorder(win32_program, wine_path, tmp_path):
    return wine_path(win32_program("recorder.exe")), tmp_path / "recorded.txt"


@pytest.mark.parametrize("registered, command", [
    # The program, one space and the stub's own path in quotes, whatever
    # followed the program in the registry.
    pytest.param('{recorder} "%1"', '{recorder} "{stub}"', id="program-and-placeholder"),
    pytest.param('{recorder} /open "%1" /x', '{recorder} "{stub}"', id="more-arguments-replaced"),
    pytest.param('{recorder}', '{recorder}', id="no-space-no-argument"),
])
def test_run_archiver_starts_registered_program(registered, command, wine, small_zip, build_sfx,
                                                start_stub, wait_exit, registered_archiver,
                                                recorder, wine_path):
    recorder_name, record = recorder
    exe = build_sfx(small_zip)
    names = {"recorder": recorder_name, "stub": wine_path(exe)}
    registered_archiver(registered.format(**names))
    process = start_stub(exe, env={"PALVIX_RECORDER_OUT": wine_path(record)})
    hwnd = wine.wait_window(dialog_title(exe.name))
    wine.click(hwnd, RUN_ARCHIVER)
    # Once the archiver is started the self-extractor's work is done.
    assert wait_exit(process) == 0
    for _ in range(100):
        if record.exists() and record.stat().st_size:
            break
        time.sleep(0.1)
    assert record.read_text() == command.format(**names)


@pytest.mark.parametrize("registered, expected", [
    pytest.param(None, ARCHIVER_MISSING_TEXT, id="not-registered"),
    pytest.param("Z:\\absent\\archiver.exe \"%1\"",
                 "Error 2 running command Z:\\absent\\archiver.exe \"{stub}\"",
                 id="registered-program-missing"),
    # A command that with the quoted path would not fit its buffer is refused
    # whole, never cut: the archiver would get some other file.
    pytest.param("{long} \"%1\"", "The command to start Palvix is too long: {long}", id="command-too-long"),
])
def test_run_archiver_failures_keep_the_dialog(registered, expected, wine, small_zip, build_sfx,
                                               start_stub, wait_exit, message_box,
                                               registered_archiver, wine_path, tmp_path):
    # A deep folder makes the stub's own path 200 characters long.
    deep = tmp_path / ("d" * (200 - len(wine_path(tmp_path)) - len("\\setup.exe") - 1))
    deep.mkdir()
    exe = build_sfx(small_zip, deep / "setup.exe")
    names = {"stub": wine_path(exe), "long": "Z:\\" + "p" * 60 + "\\archiver.exe"}
    assert len(names["stub"]) == 200
    registered_archiver(None if registered is None else registered.format(**names))
    process, hwnd = open_dialog(wine, start_stub, exe)
    wine.click(hwnd, RUN_ARCHIVER)
    box, text, buttons = message_box()
    assert (text, buttons) == (expected.format(**names), [IDOK])
    wine.click(box, IDOK)
    wine.wait_gone(box)
    assert wine.window_texts(hwnd)[UNZIP].enabled
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


def test_password_dialog(wine, make_zip, build_sfx, start_stub, wait_exit, message_box, folders,
                         tmp_path):
    archive = make_zip(tmp_path / "secret.zip", {"a.txt": b"protected text\r\n"}, "-P", "s3cret")
    # The last entry is not encrypted: once a run has read it, Unzip no
    # longer asks.
    (tmp_path / "plain.txt").write_bytes(b"plain text\r\n")
    subprocess.run(["zip", "-q", "-X", str(archive), "plain.txt"], cwd=tmp_path, check=True)
    out, out_name = folders()
    # Encrypted entries make the builder set the password option by itself.
    exe = build_sfx(archive, None, "--folder", out_name, "--overwrite")
    process, hwnd = open_dialog(wine, start_stub, exe)

    wine.click(hwnd, UNZIP)
    dialog = wine.wait_window(PASSWORD_TITLE)
    texts = wine.window_texts(dialog)
    assert texts[PROMPT].text == ("This self-extracting Zip file is password protected.\n\n"
                                  "Please type the &password:")
    assert texts[PASSWORD_FIELD].text == ""
    assert (texts[IDOK].text, texts[IDCANCEL].text) == ("OK", "Cancel")

    wine.click(dialog, IDOK)   # empty: nothing happens
    assert still_there(wine, dialog)

    wine.click(dialog, IDCANCEL)   # the Unzip command stops, Unzip can be pressed again
    wine.wait_gone(dialog)
    assert wine.window_texts(hwnd)[UNZIP].enabled
    assert not out.exists()

    wine.click(hwnd, UNZIP)
    dialog = wine.wait_window(PASSWORD_TITLE)
    wine.set_text(dialog, PASSWORD_FIELD, "s3cret")
    wine.click(dialog, IDOK)
    box, text, _ = message_box()
    assert text == files_unzipped(2)
    wine.click(box, IDOK)
    wine.wait_gone(box)
    assert (out / "a.txt").read_bytes() == b"protected text\r\n"

    (out / "a.txt").unlink()
    wine.click(hwnd, UNZIP)   # no password dialog; the password typed before still serves
    box, text, _ = message_box()
    assert text == files_unzipped(2)
    wine.click(box, IDOK)
    assert (out / "a.txt").read_bytes() == b"protected text\r\n"
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


def test_browse_picks_the_folder(wine, small_zip, build_sfx, start_stub, wait_exit, folders):
    _, out_name = folders()
    exe = build_sfx(small_zip, None, "--folder", out_name)
    process, hwnd = open_dialog(wine, start_stub, exe)

    wine.click(hwnd, BROWSE)
    picker = wine.wait_window(BROWSE_TITLE)
    assert "Unzip to Folder:" in [c.text for c in wine.window_texts(picker).controls]
    wine.click(picker, IDCANCEL)   # cancelled: the field stays as it was
    wine.wait_gone(picker)
    assert wine.window_texts(hwnd)[FOLDER].text == out_name

    wine.click(hwnd, BROWSE)
    picker = wine.wait_window(BROWSE_TITLE)
    wine.click(picker, IDOK)   # the picker starts on the desktop folder
    wine.wait_gone(picker)
    assert wine.window_texts(hwnd)[FOLDER].text.endswith("\\Desktop")
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0
