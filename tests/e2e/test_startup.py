"""Start-up as the user meets it: the checks that refuse a file, -info, the
Windows version test, the start-up message, the dialog's title, and the
command-line options that choose between unattended and interactive mode."""
import time

import pytest

from conftest import WIN32_DIR, to_wine_path

from dialog_support import (  # noqa: F401 (fixtures)
    CAPTION, IDCANCEL, IDNO, IDOK, IDYES, WINE_SETTINGS, dialog_title, folders, reg_delete,
    reg_set, still_there)
from finished_file import patch_config, read_config
from text_log import MB_ICONERROR, MB_TASKMODAL, text_log  # noqa: F401 (fixture)

UNZIP, CLOSE, BROWSE, FOLDER, STATUS = 1, 2, 115, 106, 109

INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
HEADER_CORRUPT = ("Palvix Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")
NEEDS_WIN32 = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"
INFO = "Made for the Palvix start-up tests"


@pytest.fixture
def small_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n"})


def answer_box(wine, message_box, caption=CAPTION):
    """The box's text and buttons, then OK: for boxes that end the program."""
    box, text, buttons = message_box(caption)
    wine.click(box, buttons[0])
    return text, buttons


def damage_end_record(path):
    data = bytearray(path.read_bytes())
    data[data.rindex(b"PK\x05\x06") + 3] ^= 0xFF
    path.write_bytes(bytes(data))


def change_entry_point(path):
    patch_config(path, entryPoint=read_config(path)["entryPoint"] + 1)


def change_image_byte(path):
    # A byte the stub never reads, inside the region the image CRC covers.
    patch_config(path, reseal=False, reserved=0x5A)


def mark_incomplete(path):
    patch_config(path, completeMarker=0)


@pytest.mark.parametrize("damage, text", [
    pytest.param(mark_incomplete, INCOMPLETE, id="incomplete"),
    pytest.param(damage_end_record, DAMAGED, id="end-record-damaged"),
    pytest.param(change_entry_point, DAMAGED, id="entry-point-changed"),
    pytest.param(change_image_byte, HEADER_CORRUPT, id="image-crc-wrong"),
])
def test_refused_files(damage, text, wine, small_zip, build_sfx, start_stub, wait_exit,
                       message_box, text_log):
    exe = build_sfx(small_zip, None, "--info", INFO)
    damage(exe)
    text_log.watch_all()   # the box comes before any window to watch
    process = start_stub(exe, env=text_log.environment())
    box, _, _ = message_box()
    assert any(c.icon for c in wine.window_texts(box).controls)
    assert answer_box(wine, message_box) == (text, [IDOK])
    assert wait_exit(process) == 2   # and no dialog was ever shown
    assert text_log.boxes() == [(MB_ICONERROR, CAPTION, text)]


def test_an_ended_watcher_leaves_no_hook_behind(wine, small_zip, build_sfx, start_stub, wait_exit,
                                                message_box, text_log):
    # A hook that outlived its watcher would log every later stub's boxes once
    # more, and each later test would find its texts doubled.
    exe = build_sfx(small_zip)
    mark_incomplete(exe)
    text_log.watch_all()
    text_log.stop()
    process = start_stub(exe, env=text_log.environment())
    assert answer_box(wine, message_box) == (INCOMPLETE, [IDOK])
    assert wait_exit(process) == 2
    assert text_log.boxes() == []


@pytest.mark.parametrize("arguments, shows_info", [
    pytest.param(["-info"], True, id="switch"),
    pytest.param(["x-infoy"], True, id="inside-a-word"),
    pytest.param(["/auto", "-info"], True, id="after-other-options"),
    pytest.param(["-INFO"], False, id="upper-case-is-not-the-switch"),
])
def test_info(arguments, shows_info, wine, small_zip, build_sfx, start_stub, wait_exit,
              message_box):
    exe = build_sfx(small_zip, None, "--info", INFO)
    # -info comes before the completeness check: an unfinished file answers it.
    mark_incomplete(exe)
    process = start_stub(exe, arguments)
    assert answer_box(wine, message_box) == ((INFO if shows_info else INCOMPLETE), [IDOK])
    assert wait_exit(process) == (0 if shows_info else 2)


# A file built without an information text has nothing to show for -info. The
# switch counts anywhere, so an unattended unzip into a folder whose name holds
# it once ended at an empty box with exit code 0 and nothing unzipped; now the
# switch is passed over, whatever else is on the line.
@pytest.mark.parametrize("unattended", [True, False], ids=["auto-folder-holds-it", "switch-alone"])
def test_info_without_a_text_is_passed_over(unattended, wine, small_zip, build_sfx, start_stub, wait_exit,
                                            wine_path, text_log, tmp_path):
    exe = build_sfx(small_zip)
    target = tmp_path / "fresh-info" / "out"
    arguments = ["/auto", wine_path(target)] if unattended else ["-info"]
    process = start_stub(exe, arguments, env=text_log.environment())
    if not unattended:
        wine.click(wine.wait_window(dialog_title(exe.name)), CLOSE)
    assert wait_exit(process) == 0
    assert text_log.boxes() == []
    if unattended:
        assert (target / "a.txt").read_bytes() == b"first file\r\n"


def test_a_clicked_box_goes_at_once(wine, small_zip, build_sfx, start_stub, wait_exit, message_box):
    # With no window manager on the display, a Wine that takes its windows
    # for managed waits two seconds for each closed box to be confirmed
    # hidden; the stub then stands still after every answer, and tests that
    # watch what it shows next see a different run on each Wine. Each close
    # costs at least those two seconds then, so the quickest of three shows it.
    exe = build_sfx(small_zip, None, "--info", INFO)
    closes = []
    for _ in range(3):
        process = start_stub(exe, ["-info"])
        box, _, _ = message_box()
        started = time.monotonic()
        wine.click(box, IDOK)
        closes.append(time.monotonic() - started)
        assert wait_exit(process) == 0
    assert min(closes) < 1.0, f"closing a message box took {closes} s"


# Builder options, the box's caption and buttons, the answer given, whether
# the dialog follows.
STARTUP_MESSAGES = [
    pytest.param([], CAPTION, [IDOK], IDOK, True, id="ok"),
    pytest.param(["--caption", "Palvix Demo"], "Palvix Demo", [IDOK], IDOK, True,
                 id="ok-custom-caption"),
    pytest.param(["--ask"], CAPTION, [IDYES, IDNO], IDYES, True, id="yes"),
    pytest.param(["--ask"], CAPTION, [IDYES, IDNO], IDNO, False, id="no"),
    pytest.param(["--ask-okcancel"], CAPTION, [IDOK, IDCANCEL], IDOK, True, id="okcancel-ok"),
    pytest.param(["--ask-okcancel"], CAPTION, [IDOK, IDCANCEL], IDCANCEL, False,
                 id="okcancel-cancel"),
]


@pytest.mark.parametrize("options, caption, buttons, answer, goes_on", STARTUP_MESSAGES)
def test_startup_message(options, caption, buttons, answer, goes_on, wine, small_zip, build_sfx,
                         start_stub, wait_exit, message_box, text_log):
    message = "Welcome to the Palvix sample.\nPress a button."
    exe = build_sfx(small_zip, None, "--message", message, *options)
    text_log.watch_all()
    process = start_stub(exe, env=text_log.environment())
    box, text, shown = message_box(caption)
    assert (text, shown) == (message, buttons)
    wine.click(box, answer)
    if goes_on:
        hwnd = wine.wait_window(dialog_title(exe.name))
        wine.click(hwnd, CLOSE)
    assert wait_exit(process) == (0 if goes_on else 1)   # No or Cancel: declined
    # Task-modal, with the buttons asked for and no icon.
    button_style = {(IDOK,): 0, (IDYES, IDNO): 4, (IDOK, IDCANCEL): 1}[tuple(buttons)]
    assert text_log.boxes()[0] == (MB_TASKMODAL | button_style, caption, message)


@pytest.mark.parametrize("options, title", [
    pytest.param(["--title-caption", "--caption", "Palvix Demo"], "Palvix Demo", id="caption"),
    pytest.param(["--title-caption", "--caption", ""], "Setup", id="empty-caption"),
    pytest.param(["--title-caption"], "Setup", id="no-caption"),
    pytest.param(["--caption", "Palvix Demo"], dialog_title("setup.exe"), id="caption-not-title"),
])
def test_title(options, title, wine, small_zip, build_sfx, start_stub, wait_exit):
    exe = build_sfx(small_zip, None, *options)
    process = start_stub(exe)
    hwnd = wine.wait_window(title)
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


# Built unattended?, command line, whether the dialog waits for the user,
# else the folder (below the test's folder) the files land in.
COMMAND_LINES = [
    pytest.param(True, ["/noauto"], None, id="noauto-overrides-built-in"),
    pytest.param(True, ["-NoAuto"], None, id="noauto-any-case"),
    pytest.param(True, ["/au"], "out", id="too-short-ignored"),
    pytest.param(True, ["C:/temp"], "out", id="slash-in-path-neither-word"),
    # The folder starts right after the four letters, relative to the stub's
    # own folder.
    pytest.param(False, ["/automatic"], "MATIC", id="word-beginning-with-auto"),
]


@pytest.mark.parametrize("built_auto, arguments, lands_in", COMMAND_LINES)
def test_command_line(built_auto, arguments, lands_in, wine, small_zip, build_sfx, start_stub,
                      wait_exit, folders, tmp_path):
    out, out_name = folders()
    exe = build_sfx(small_zip, None, "--folder", out_name, *(["--auto"] if built_auto else []))
    process = start_stub(exe, arguments)
    if lands_in is None:
        hwnd = wine.wait_window(dialog_title(exe.name))
        assert still_there(wine, hwnd)
        texts = wine.window_texts(hwnd)
        assert (texts[UNZIP].enabled, texts[FOLDER].text, texts[STATUS].text) == \
            (True, out_name, "")
        assert not out.exists()
        wine.click(hwnd, CLOSE)
        assert wait_exit(process) == 0
    else:
        assert wait_exit(process) == 0
        assert (tmp_path / lands_in / "a.txt").read_bytes() == b"first file\r\n"


@pytest.fixture
def windows_version(wine):
    yield lambda version: reg_set(wine, WINE_SETTINGS, "Version", version)
    reg_delete(wine, WINE_SETTINGS, "Version")


def test_windows_95_family_before_version_4_is_refused(wine, small_zip, build_sfx, start_stub,
                                                       wait_exit, message_box, windows_version):
    windows_version("win31")   # reports the 95 family with major version 3
    exe = build_sfx(small_zip)
    process = start_stub(exe)
    assert answer_box(wine, message_box) == (NEEDS_WIN32, [IDOK])
    assert wait_exit(process) == 2


@pytest.mark.parametrize("version, browse", [
    ("nt351", False),
    # What Windows 10 and 11 report to a program whose manifest names them:
    # a two-digit major version, still the NT family's "4 or more".
    ("win10", True),
])
def test_nt_version_decides_the_browse_button(version, browse, wine, small_zip, build_sfx,
                                              start_stub, wait_exit, windows_version):
    windows_version(version)
    exe = build_sfx(small_zip)
    process = start_stub(exe)
    hwnd = wine.wait_window(dialog_title(exe.name))
    ids = wine.window_texts(hwnd).ids()
    assert (BROWSE in ids) == browse and UNZIP in ids
    wine.click(hwnd, CLOSE)
    assert wait_exit(process) == 0


def test_command_line_folder_longer_than_a_path(wine, small_zip, build_sfx, start_stub, wait_exit,
                                                message_box, wine_path, tmp_path):
    # Cut to the 260 characters a folder can have; with no room left for a
    # name below it the run refuses, and nothing is written anywhere.
    exe = build_sfx(small_zip)
    process = start_stub(exe, ["/auto", wine_path(tmp_path) + "\\" + "x" * 300])
    assert answer_box(wine, message_box) == \
        ("The path for a.txt is too long; unzip operation cancelled.", [IDOK])
    assert wait_exit(process) == 2
    assert not [p for p in tmp_path.iterdir() if p.name.startswith("x")]


def run_with_command_line(wine, program, command_line, tmp_path, folder=None):
    """Starts program with exactly this command line (through the driver,
    which passes it untouched); returns (the driver's process, a function
    that waits for the end and gives the program's exit code)."""
    result = tmp_path / "exit-code.txt"
    if result.exists():
        result.unlink()
    arguments = ["run", program, command_line, to_wine_path(result)] + ([folder] if folder else [])
    runner = wine.popen(WIN32_DIR / "uidriver.exe", arguments)

    def exit_code():
        runner.wait(180)
        return int(result.read_text().strip())
    return runner, exit_code


# The program's name in quotes, as Windows writes it when it holds a space;
# without its closing quote the whole line is the name and no option is seen.
@pytest.mark.parametrize("closed", [True, False], ids=["quoted", "no-closing-quote"])
def test_quoted_program_name(closed, wine, small_zip, build_sfx, wine_path, tmp_path):
    folder = tmp_path / "My Files"
    folder.mkdir()
    exe = build_sfx(small_zip, folder / "setup.exe")
    line = f'"{wine_path(exe)}' + ('"' if closed else "") + " /auto X"
    runner, exit_code = run_with_command_line(wine, wine_path(exe), line, tmp_path)
    try:
        if closed:
            assert exit_code() == 0
            assert (folder / "X" / "a.txt").read_bytes() == b"first file\r\n"
        else:
            hwnd = wine.wait_window(dialog_title(exe.name))
            assert still_there(wine, hwnd)
            wine.click(hwnd, CLOSE)
            assert exit_code() == 0
            assert not (folder / "X").exists()
    finally:
        if runner.poll() is None:
            runner.kill()


@pytest.fixture
def drive_r(wine, tmp_path):
    """Drive R: for the test, its root the folder tmp_path/drive_r."""
    root = tmp_path / "drive_r"
    root.mkdir()
    link = wine.prefix / "dosdevices" / "r:"
    if link.is_symlink() or link.exists():
        link.unlink()
    link.symlink_to(root)
    yield root
    link.unlink()


# A stub in a drive's root makes that root its current folder, so "." and a
# relative /auto folder are below the root, whatever folder the program was
# started from.
def test_stub_in_a_drive_root(drive_r, wine, small_zip, build_sfx, tmp_path):
    exe = build_sfx(small_zip, drive_r / "setup.exe")
    (drive_r / "sub").mkdir()
    runner, exit_code = run_with_command_line(wine, "R:\\setup.exe", "R:\\setup.exe /auto X", tmp_path,
                                              folder="R:\\sub")
    try:
        assert exit_code() == 0
        assert (drive_r / "X" / "a.txt").read_bytes() == b"first file\r\n"
        assert not (drive_r / "sub" / "X").exists()
    finally:
        if runner.poll() is None:
            runner.kill()
