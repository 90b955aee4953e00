"""DLL planting: a DLL dropped beside the self-extractor under a system DLL's
name must not be loaded, neither by the stub nor by the system DLLs it uses,
through start-up, an unattended run, Browse and an Unzip.

Wine looks for a DLL set to native-then-builtin the way Windows looks for one
that is not a known system DLL: the program's folder first. Each planted DLL
leaves NAME.dll.loaded beside itself when it is loaded."""
import shutil

import pytest

from conftest import WIN32_DIR
from dialog_support import IDCANCEL, IDOK, dialog_title, files_unzipped, unzip_and_close  # noqa: F401

UNZIP, CLOSE, BROWSE = 1, 2, 115
BROWSE_TITLE = "Browse for Folder"
PLANTED = ("shell32", "ole32", "uxtheme")
# The session's own overrides stay; the planted names are looked for natively first.
OVERRIDES = {"WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d;shell32,ole32,uxtheme=n,b"}


@pytest.fixture
def planted_folder(make_zip, build_sfx, tmp_path):
    """A download folder: the self-extractor and the planted DLLs side by side."""
    folder = tmp_path / "Downloads"
    folder.mkdir()
    for name in PLANTED:
        dll = WIN32_DIR / "planted" / f"{name}.dll"
        if not dll.exists():
            pytest.fail(f"{dll} is missing: build the win32 configuration")
        # Mixed case as a web page might name it; the lookup ignores case.
        shutil.copy(dll, folder / (name.capitalize() + ".dll"))
    archive = make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n"})
    return folder, build_sfx(archive, folder / "SETUP.EXE")


def loaded(folder):
    return sorted(p.name for p in folder.glob("*.loaded"))


def test_planted_dlls_stay_unloaded_in_an_unattended_run(planted_folder, start_stub, wait_exit,
                                                        wine_path, tmp_path):
    folder, exe = planted_folder
    out = tmp_path / "out"
    assert wait_exit(start_stub(exe, ["/auto", wine_path(out)], env=OVERRIDES, cwd=folder)) == 0
    assert (out / "a.txt").read_bytes() == b"first file\r\n"
    assert loaded(folder) == []


def test_planted_dlls_stay_unloaded_through_browse_and_unzip(planted_folder, wine, start_stub,
                                                            wait_exit, message_box, wine_path,
                                                            tmp_path):
    folder, exe = planted_folder
    out = tmp_path / "out"
    process = start_stub(exe, env=OVERRIDES, cwd=folder)
    hwnd = wine.wait_window(dialog_title(exe.name))
    # The Browse button is there only when the system's shell32 was loaded.
    wine.click(hwnd, BROWSE)
    picker = wine.wait_window(BROWSE_TITLE)
    wine.click(picker, IDCANCEL)
    wine.wait_gone(picker)
    wine.set_text(hwnd, 106, wine_path(out))
    unzip_and_close(wine, hwnd, 1)
    assert wait_exit(process) == 0
    assert (out / "a.txt").read_bytes() == b"first file\r\n"
    assert loaded(folder) == []
