"""Encrypted archives and spanned disk sets on the real stub under Wine.

Encrypted archives are made by Info-ZIP zip -P; the password dialog is
answered as a user would. Spanned sets come from sfxbuild --span: drive A:
is the symlink $WINEPREFIX/dosdevices/a:, which Wine reports as removable and
whose label it takes from .windows-label in the folder it points to. Wine's
mount manager reads that label only when it learns of the drive, so a disk
change, made while the stub waits at its disk prompt, is disk_changer.exe
defining drive A: anew on the next disk folder (re-pointing the symlink by
hand would leave the old label)."""
import hashlib
import os
import random
import subprocess

import pytest

from conftest import WIN32_DIR
from text_log import text_log  # noqa: F401 (fixture)

CAPTION = "Palvix Self-Extractor"
PASSWORD_TITLE = "Palvix Self-Extractor - Password"
PASSWORD_PROMPT = "This self-extracting Zip file is password protected.\n\nPlease type the &password:"
NO_PASSWORD = "No password specified"
WRONG_PASSWORD = "Incorrect password specified"
WRONG_DISK = ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
              "Insert disk number {}.")
INSERT_DISK = "Please insert disk {} in drive A:."

UNZIP, CLOSE = 1, 2
FOLDER, STATUS = 106, 109
PASSWORD_TEXT, PASSWORD_FIELD = 401, 402
IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDNO = 1, 2, 3, 4, 5, 7

rng = random.Random(7)
ENCRYPTED_FILES = {
    "plain.txt": b"stored after encryption\r\n",
    "docs/": None,
    "docs/guide.txt": b"".join(b"Line %d of the Palvix guide.\r\n" % i for i in range(4000)),
    "random.bin": rng.randbytes(9000),
}
# Stored random data larger than a disk, so that entries run across disks.
SPANNED_FILES = {
    "first.bin": rng.randbytes(70_000),
    "docs/": None,
    "docs/readme.txt": b"".join(b"Palvix spanned set, line %d\r\n" % i for i in range(3000)),
    "last.bin": rng.randbytes(60_000),
}
DISK_SIZE = "64k"


def snapshot(root):
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            tree[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                tree[os.path.relpath(os.path.join(folder, name), root)] = hashlib.sha256(f.read()).hexdigest()
    return tree


def unzipped(archive, target, *options):
    subprocess.run(["unzip", "-q", *options, str(archive), "-d", str(target)], check=True)
    return snapshot(target)


def open_dialog(wine, start_stub, exe, target, name=None, env=None):
    process = start_stub(exe, env=env)
    dialog = wine.wait_window(f"{CAPTION} - {name or exe.name}")
    wine.set_text(dialog, FOLDER, target)
    return process, dialog


def press(wine, box, button):
    wine.click(box, button)
    wine.wait_gone(box)


def answer_box(wine, text, buttons, button):
    box, shown, shown_buttons = wine.message_box()
    assert (shown, shown_buttons) == (text, buttons)
    press(wine, box, button)


# --- encrypted archives ------------------------------------------------------------

@pytest.fixture
def encrypted_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "secret.zip", ENCRYPTED_FILES, "-P", "secret", "-n", ".txt")


def type_password(wine, password):
    dialog = wine.wait_window(PASSWORD_TITLE)
    texts = wine.window_texts(dialog)
    assert texts.title == PASSWORD_TITLE
    assert texts[PASSWORD_TEXT].text == PASSWORD_PROMPT
    assert texts[PASSWORD_FIELD].text == ""
    wine.set_text(dialog, PASSWORD_FIELD, password)
    wine.click(dialog, IDOK)
    wine.wait_gone(dialog)


def test_password_dialog_then_every_file(wine, encrypted_zip, build_sfx, start_stub, wait_exit,
                                         wine_path, tmp_path):
    expected = unzipped(encrypted_zip, tmp_path / "reference", "-P", "secret")
    sfx = build_sfx(encrypted_zip)   # encrypted entries: the question by default
    target = tmp_path / "out"
    process, dialog = open_dialog(wine, start_stub, sfx, wine_path(target))
    wine.click(dialog, UNZIP)
    type_password(wine, "secret")
    answer_box(wine, "3 file(s) unzipped successfully", [IDOK], IDOK)
    assert snapshot(target) == expected
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0


@pytest.mark.parametrize("build_options, password, message", [
    pytest.param(["--no-password-prompt"], None, NO_PASSWORD, id="no-question-no-password"),
    pytest.param([], "Secret", WRONG_PASSWORD, id="case-differs"),
    pytest.param([], "secret ", WRONG_PASSWORD, id="trailing-blank"),
])
def test_run_without_the_right_password_stops_before_the_file(
        build_options, password, message, wine, encrypted_zip, build_sfx, start_stub, wait_exit,
        wine_path, tmp_path):
    sfx = build_sfx(encrypted_zip, None, *build_options)
    target = tmp_path / "out"
    process, dialog = open_dialog(wine, start_stub, sfx, wine_path(target))
    wine.click(dialog, UNZIP)
    if password is not None:
        type_password(wine, password)
    answer_box(wine, message, [IDOK], IDOK)
    # The run is aborted, which ends the dialog; the first entry was never created.
    assert wait_exit(process) == 2
    assert not (target / "plain.txt").exists()


def test_skipped_encrypted_entry_makes_the_next_unzip_ask(wine, encrypted_zip, build_sfx, start_stub,
                                                          wait_exit, wine_path, tmp_path):
    # Without the question a run gets through only when it needs no password:
    # every encrypted entry is skipped at the overwrite question. The last
    # header read was encrypted, so the next Unzip asks for the password.
    expected = unzipped(encrypted_zip, tmp_path / "reference", "-P", "secret")
    target = tmp_path / "out"
    unzipped(encrypted_zip, target, "-P", "secret")
    for path in target.rglob("*"):
        if path.is_file():
            path.write_bytes(b"old")
    sfx = build_sfx(encrypted_zip, None, "--no-password-prompt")
    process, dialog = open_dialog(wine, start_stub, sfx, wine_path(target))
    wine.click(dialog, UNZIP)
    for name in ("plain.txt", "docs\\guide.txt", "random.bin"):
        box, text, _ = wine.message_box()
        assert text == f"File {wine_path(target)}\\{name} already exists.  Overwrite file?"
        press(wine, box, IDNO)
    answer_box(wine, "0 file(s) unzipped successfully", [IDOK], IDOK)
    assert (target / "plain.txt").read_bytes() == b"old"

    wine.set_text(dialog, FOLDER, wine_path(tmp_path / "second"))
    wine.click(dialog, UNZIP)
    type_password(wine, "secret")
    answer_box(wine, "3 file(s) unzipped successfully", [IDOK], IDOK)
    assert snapshot(tmp_path / "second") == expected
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0


# --- spanned sets ------------------------------------------------------------------------

@pytest.fixture
def drive_a(wine):
    """insert(folder): puts that disk folder into drive A: (None: an empty,
    unlabelled disk). The drive is removed again after the test."""
    changer = WIN32_DIR / "disk_changer.exe"
    if not changer.exists():
        pytest.fail(f"the disk changer is not built at {changer}")
    empty = wine.base_dir / "unlabelled-disk"
    empty.mkdir(exist_ok=True)

    def insert(folder):
        code, _, err = wine.run(changer, "a", str(folder if folder is not None else empty))
        assert code == 0, err

    yield insert
    wine.run(changer, "a")


@pytest.fixture
def spanned_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "spanned.zip", SPANNED_FILES, "-n", ".bin")


def build_set(sfxbuild_exe, stub_exe, archive, folder, *options):
    folder.mkdir()
    done = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(folder / "SETUP.EXE"),
                           "--span", DISK_SIZE, *options, str(archive)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    disks = sorted(p.name for p in folder.iterdir())
    assert disks == ["disk1", "disk2", "disk3"]
    return [folder / d for d in disks]


@pytest.mark.parametrize("volume_options", [[], ["--volume-exe"]], ids=["zip-volumes", "exe-volumes"])
def test_three_disk_set_unzips_like_the_archive(volume_options, wine, drive_a, spanned_zip, sfxbuild_exe,
                                                stub_exe, start_stub, wait_exit, wine_path, tmp_path):
    expected = unzipped(spanned_zip, tmp_path / "reference")
    disks = build_set(sfxbuild_exe, stub_exe, spanned_zip, tmp_path / "set", *volume_options)
    drive_a(disks[0])
    target = tmp_path / "out"
    process, dialog = open_dialog(wine, start_stub, "A:\\SETUP.EXE", wine_path(target), name="SETUP.EXE")
    wine.click(dialog, UNZIP)

    # Disk 1 is still in the drive when disk 2 is wanted. An empty drive
    # then brings the missing-label question; Retry reads the label again.
    box, text, buttons = wine.message_box()
    assert (text, buttons) == (INSERT_DISK.format(2), [IDOK, IDCANCEL])
    drive_a(None)
    press(wine, box, IDOK)
    box, text, buttons = wine.message_box()
    assert (text, buttons) == (WRONG_DISK.format(2), [IDABORT, IDRETRY, IDIGNORE])
    drive_a(disks[1])
    press(wine, box, IDRETRY)

    box, text, buttons = wine.message_box()
    assert (text, buttons) == (INSERT_DISK.format(3), [IDOK, IDCANCEL])
    drive_a(disks[2])
    press(wine, box, IDOK)

    answer_box(wine, "3 file(s) unzipped successfully", [IDOK], IDOK)
    assert snapshot(target) == expected
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0


def test_cancel_at_a_disk_prompt_aborts_the_run(wine, drive_a, text_log, spanned_zip, sfxbuild_exe,
                                                stub_exe, start_stub, wait_exit, wine_path, tmp_path):
    # Output leaves in whole 32 KiB windows: disks of 84k leave room on disk 1,
    # beside the program (48 KiB at most, with its texts), for more than a
    # whole window of first.bin, so some of it is written before the run asks
    # for disk 2; and the set still takes three disks.
    disks = build_set(sfxbuild_exe, stub_exe, spanned_zip, tmp_path / "set", "--span", "84k")
    drive_a(disks[0])
    target = tmp_path / "out"
    process, dialog = open_dialog(wine, start_stub, "A:\\SETUP.EXE", wine_path(target), name="SETUP.EXE",
                                  env=text_log.environment())
    # "Unzip Aborted" stands only for the instant before the dialog ends.
    text_log.watch(dialog)
    wine.click(dialog, UNZIP)
    box, text, _ = wine.message_box()
    assert text == INSERT_DISK.format(2)
    wine.click(box, IDCANCEL)
    assert wait_exit(process) == 1   # the user gave up: no error
    assert text_log.lines(STATUS)[-1] == ["Unzip Aborted"]
    # What came from disk 1 stays: the first entry, cut where the disk ends.
    part = (target / "first.bin").read_bytes()
    assert 0 < len(part) < len(SPANNED_FILES["first.bin"])
    assert SPANNED_FILES["first.bin"].startswith(part)
