"""Installer mode on the real stub: unzip (into a fresh folder under TEMP with
--temp), start the program the builder named, hand its exit code on, remove
the fresh folder. The program is setup_probe, which records its command line,
current folder and own path."""
import os
import shutil
import subprocess
import time
from pathlib import PureWindowsPath

import pytest

from conftest import CAPTION, WIN32_DIR, to_wine_path
from dialog_support import still_there, temp_variables  # noqa: F401  (fixture)

UNZIP = 1       # IDOK: the Unzip button
CLOSE = 2       # IDCANCEL: Close, and Cancel in the password dialog
IDYES = 6
VK_RETURN = 0x0D
FOLDER_FIELD = 106
PASSWORD_TITLE = f"{CAPTION} - Password"
PASSWORD_FIELD = 402


def run_for_exit_code(wine, exe, tail, env, tmp_path):
    """Runs the stub through the driver, which reads its whole 32-bit exit
    code (a Unix exit status keeps only the low byte)."""
    result = tmp_path / "exit-code.txt"
    line = f'"{to_wine_path(exe)}" {tail}'
    runner = wine.popen(WIN32_DIR / "uidriver.exe", ["run", to_wine_path(exe), line, to_wine_path(result)], env=env)
    runner.wait(180)
    return int(result.read_text().strip())


def read_record(path):
    """The probe's lines as (key, value) pairs, in order."""
    if not path.exists():
        return []
    text = path.read_bytes().decode("latin-1")
    return [tuple(line.split("=", 1)) for line in text.splitlines() if "=" in line]


@pytest.fixture
def setup_tree(tmp_path, win32_program):
    """A product folder: the probe as setup.exe, and some data beside it."""
    def make(extra=None, name="setup.exe"):
        tree = tmp_path / "product"
        if tree.exists():
            shutil.rmtree(tree)
        (tree / "data").mkdir(parents=True)
        shutil.copy(win32_program("setup_probe.exe"), tree / name)
        (tree / "data" / "payload.bin").write_bytes(bytes(range(256)) * 64)
        for relative, content in (extra or {}).items():
            (tree / relative).write_bytes(content)
        return tree
    return make


@pytest.fixture
def temp_root(tmp_path, wine_path, temp_variables):  # noqa: F811
    """TMP and TEMP point at an empty folder of the test's own."""
    root = tmp_path / "temp"
    root.mkdir()
    temp_variables(TMP=wine_path(root), TEMP=wine_path(root))
    return root


@pytest.fixture
def record(tmp_path, wine_path):
    """Where the probe writes, and the environment that tells it so."""
    path = tmp_path / "record.txt"
    return path, {"PALVIX_SETUP_OUT": wine_path(path)}


@pytest.mark.parametrize("code", [0, 3010, 1641])
def test_temp_run_passes_switches_and_exit_code_and_leaves_nothing(
        code, setup_tree, temp_root, record, build_sfx, wine, tmp_path):
    out, env = record
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /from-builder", "--temp")
    assert run_for_exit_code(wine, exe, f"/auto -- /passed two words /exit {code}", env, tmp_path) == code
    seen = dict(read_record(out))
    folder = seen["cwd"]
    # A fresh folder directly under TEMP, the program started by its full path
    # in quotes, the builder's arguments first, then what came after "--".
    assert str(PureWindowsPath(folder).parent).lower() == to_wine_path(temp_root).lower()
    assert PureWindowsPath(folder).name.startswith("palvix-")
    assert seen["exe"].lower() == (folder + "\\setup.exe").lower()
    assert seen["line"] == f'"{folder}\\setup.exe" /from-builder /passed two words /exit {code}'
    assert list(temp_root.iterdir()) == []


def test_damaged_archive_never_runs_the_program(setup_tree, temp_root, record, build_sfx, start_stub,
                                                 wait_exit, message_box, click, tmp_path):
    out, env = record
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe", "--temp", "--store")
    data = bytearray(exe.read_bytes())
    at = data.find(bytes(range(256)) * 4)
    data[at + 100] ^= 0xFF
    exe.write_bytes(bytes(data))
    process = start_stub(exe, env=env)
    box, text, _ = message_box()
    assert "CRC" in text or "damaged" in text.lower() or "error" in text.lower(), text
    click(box, 1)
    assert wait_exit(process) == 2
    assert read_record(out) == []
    assert list(temp_root.iterdir()) == []


def test_cancel_during_the_unzip(setup_tree, temp_root, record, build_sfx, start_stub, wait_exit, wine,
                                 message_box, click, tmp_path):
    out, env = record
    # Random bytes, stored: long enough an unzip to be interrupted.
    import random
    big = random.Random(19).randbytes(24 * 1024 * 1024)
    exe = build_sfx(setup_tree({"big.bin": big}), None, "--run", "setup.exe", "--temp", "--store")
    process = start_stub(exe, env=env)
    hwnd = wine.wait_window(f"Palvix Self-Extractor - {exe.name}")
    wine.press_key(hwnd, VK_RETURN)
    box, text, _ = message_box()
    assert text == "Abort unzip operation?"
    click(box, IDYES)
    assert wait_exit(process) == 1
    assert read_record(out) == []
    assert list(temp_root.iterdir()) == []


def test_stub_waits_for_what_the_program_started(setup_tree, temp_root, record, build_sfx, start_stub,
                                                 wait_exit):
    out, env = record
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /child /exit 5", "--temp")
    process = start_stub(exe, env=env)
    assert wait_exit(process) == 5
    # The copy wrote three seconds after the program ended; the stub was still
    # waiting then, so the folder was still there for it.
    assert ("late", "1") in read_record(out)
    assert list(temp_root.iterdir()) == []


def test_file_left_open_is_left_and_the_rest_removed(setup_tree, temp_root, record, build_sfx, start_stub,
                                                      wait_exit, wine, win32_program):
    out, env = record
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /hold /exit 9", "--temp")
    process = start_stub(exe, env=env)
    # A process outside the stub's reach (started from here, not by the
    # program) holds one of the folder's files while the program ends.
    deadline = time.monotonic() + 60
    while "cwd" not in dict(read_record(out)) and time.monotonic() < deadline:
        time.sleep(0.2)
    held = dict(read_record(out))["cwd"] + "\\made-by-setup.txt"
    holder = wine.popen(win32_program("setup_probe.exe"), ["/holder", held], env=env)
    try:
        assert wait_exit(process) == 9
        assert ("holding", "1") in read_record(out)
        left = sorted(str(p.relative_to(temp_root)) for p in temp_root.rglob("*"))
        folder = PureWindowsPath(held).parent.name
        assert left == [folder, f"{folder}/made-by-setup.txt"]
    finally:
        holder.wait(30)


def test_batch_program_through_the_interpreter(setup_tree, temp_root, record, build_sfx, start_stub,
                                               wait_exit, message_box, click):
    out, env = record
    script = b'@echo line=%* >> "%PALVIX_SETUP_OUT%"\r\n@echo cwd=%CD% >> "%PALVIX_SETUP_OUT%"\r\n@exit /b 7\r\n'
    exe = build_sfx(setup_tree({"install me.cmd": script}), None, "--run", '"install me.cmd" /a', "--temp")
    process = start_stub(exe, ["--", "/b", "c d"], env=env)
    assert wait_exit(process) == 7
    seen = read_record(out)
    assert seen[0][1].strip() == '/a /b "c d"'
    assert PureWindowsPath(seen[1][1].strip()).name.startswith("palvix-")
    assert list(temp_root.iterdir()) == []

    # Switches the interpreter would read as a second command are refused.
    out.unlink()
    process = start_stub(exe, ["--", "/b", "&", "echo", "line=injected"], env=env)
    box, text, _ = message_box()
    assert "may not hold" in text
    click(box, 1)
    assert wait_exit(process) == 2
    assert read_record(out) == []
    assert list(temp_root.iterdir()) == []


def test_run_without_temp_from_the_chosen_folder(setup_tree, record, build_sfx, start_stub, wait_exit, wine,
                                                 wine_path, tmp_path):
    out, env = record
    target = tmp_path / "chosen"
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /exit 3", "--folder", wine_path(target))
    process = start_stub(exe, env=env)
    hwnd = wine.wait_window(f"Palvix Self-Extractor - {exe.name}")
    wine.click(hwnd, UNZIP)
    assert wait_exit(process) == 3
    seen = dict(read_record(out))
    assert seen["cwd"].lower() == wine_path(target).lower()
    # Nothing is deleted without --temp.
    assert (target / "setup.exe").exists() and (target / "data" / "payload.bin").exists()
    assert (target / "made-by-setup.txt").exists()


MSI_SOURCE = """<?xml version="1.0"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Palvix Probe" Language="1033" Version="1.0.0" Manufacturer="Palvix"
           UpgradeCode="5a1e6c1f-4a7e-4c38-9a35-2f0d7b6f1c01">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="probe.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="PalvixProbe">
        <Component Id="Note" Guid="3c0f5e3a-8c55-4d7e-9a1e-4b8f2d7e6a02">
          <File Id="note" Source="note.txt"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Note"/></Feature>
  </Product>
</Wix>
"""


@pytest.mark.skipif(shutil.which("wixl") is None, reason="wixl (msitools) makes the package")
def test_msi_package_through_msiexec(temp_root, build_sfx, start_stub, wait_exit, wine_path, tmp_path):
    source = tmp_path / "msi"
    source.mkdir()
    (source / "note.txt").write_bytes(b"installed by the package\r\n")
    (source / "probe.wxs").write_text(MSI_SOURCE)
    tree = tmp_path / "product"
    tree.mkdir()
    subprocess.run(["wixl", "-o", str(tree / "probe.msi"), str(source / "probe.wxs")], check=True,
                   cwd=source, timeout=120)
    installed = tmp_path / "installed"
    exe = build_sfx(tree, None, "--run", "probe.msi /qn", "--temp")
    # The property reaches msiexec as a switch passed through.
    process = start_stub(exe, ["--", f"INSTALLDIR={wine_path(installed)}"])
    assert wait_exit(process, 180) == 0
    assert (installed / "note.txt").read_bytes() == b"installed by the package\r\n"
    assert list(temp_root.iterdir()) == []


@pytest.fixture
def own_folder(tmp_path):
    """A folder of the user's own, with files in it, and a check that it is
    whole."""
    folder = tmp_path / "mine"
    (folder / "sub").mkdir(parents=True)
    (folder / "letter.txt").write_bytes(b"mine\r\n")
    (folder / "sub" / "photo.bin").write_bytes(b"\x89PNG" * 100)

    def intact():
        return (folder / "letter.txt").read_bytes() == b"mine\r\n" and \
            (folder / "sub" / "photo.bin").read_bytes() == b"\x89PNG" * 100
    return folder, intact


@pytest.mark.parametrize("then", ["unzip", "close"])
def test_password_cancel_ends_a_temp_run_and_spares_any_other_folder(
        then, temp_root, record, own_folder, make_zip, build_sfx, start_stub, wait_exit, wine, win32_program,
        wine_path, tmp_path):
    out, env = record
    folder, intact = own_folder
    archive = make_zip(tmp_path / "product.zip", {"setup.exe": win32_program("setup_probe.exe").read_bytes(),
                                                  "data/payload.bin": bytes(range(256)) * 64}, "-P", "secret")
    exe = build_sfx(archive, None, "--run", "setup.exe /exit 4", "--temp")
    process = start_stub(exe, env=env)
    dialog = wine.wait_window(f"{CAPTION} - {exe.name}")
    folder_field = wine.window_texts(dialog)[FOLDER_FIELD]
    assert PureWindowsPath(folder_field.text).name.startswith("palvix-") and not folder_field.enabled
    wine.click(wine.wait_window(PASSWORD_TITLE), CLOSE)
    # A user who got the dialog back would type a folder of their own and go
    # on: the unzip and the clean-up must not end up there.
    if still_there(wine, dialog, 3000):
        wine.set_text(dialog, FOLDER_FIELD, wine_path(folder))
        wine.click(dialog, UNZIP)
        password = wine.wait_window(PASSWORD_TITLE)
        if then == "unzip":
            wine.set_text(password, PASSWORD_FIELD, "secret")
            wine.click(password, UNZIP)
        else:
            wine.click(password, CLOSE)
            wine.wait_gone(password)
            wine.click(dialog, CLOSE)
    assert wait_exit(process) == 1
    assert intact() and sorted(p.name for p in folder.iterdir()) == ["letter.txt", "sub"]
    assert read_record(out) == []
    assert list(temp_root.iterdir()) == []


@pytest.mark.parametrize("where", ["name", "arguments"])
def test_run_text_not_utf8_is_never_started(where, setup_tree, temp_root, record, build_sfx, start_stub,
                                            wait_exit, message_box, click):
    # A file changed after it was built (--crc none lets it start): the stub
    # would otherwise have started the program with its line cut short.
    out, env = record
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /D=C:\\Programme\\Fxr", "--temp", "--crc", "none")
    data = exe.read_bytes()
    text = b'"setup.exe" /D=C:\\Programme\\Fxr'
    assert data.count(text) == 1
    bad = text.replace(b"Fxr", b"F\xfcr") if where == "arguments" else text.replace(b"setup.exe", b"setu\xfc.exe")
    exe.write_bytes(data.replace(text, bad))
    process = start_stub(exe, env=env)
    box, message, _ = message_box()
    name = "setup.exe" if where == "arguments" else "setu\u00fc.exe"
    assert message == f"Cannot start {name}: its command line is damaged or too long"
    click(box, 1)
    assert wait_exit(process) == 2
    assert read_record(out) == []
    assert list(temp_root.iterdir()) == []


@pytest.mark.parametrize("temp", ["root", "dots", "slashes"])
def test_untidy_temp_folder_is_made_and_removed(temp, setup_tree, record, build_sfx, start_stub, wait_exit,
                                                 temp_variables, wine, wine_path, tmp_path):  # noqa: F811
    # Windows tidies ".." and "/" in a path it is handed, but not behind the
    # \\?\ prefix of the delete; and a TEMP of C:\ must not give C:\\palvix-.
    out, env = record
    root = tmp_path / "temp"
    (root / "sub").mkdir(parents=True)
    drive_c = wine.prefix / "drive_c"
    value, parent, look_in = {
        "root": ("C:\\", "C:\\", drive_c),
        "dots": (wine_path(root) + "\\sub\\..", wine_path(root), root),
        "slashes": (wine_path(root).replace("\\", "/") + "/", wine_path(root), root),
    }[temp]
    temp_variables(TMP=value, TEMP=value)
    before = {p.name for p in look_in.iterdir()}
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /exit 6", "--temp")
    process = start_stub(exe, env=env)
    assert wait_exit(process) == 6
    folder = PureWindowsPath(dict(read_record(out))["cwd"])
    assert str(folder.parent).lower() == parent.lower() and folder.name.startswith("palvix-")
    assert {p.name for p in look_in.iterdir()} == before


def wait_for_program(out, key="cwd", timeout=60):
    """The folder the program runs in, once the record holds key."""
    deadline = time.monotonic() + timeout
    while key not in dict(read_record(out)) and time.monotonic() < deadline:
        time.sleep(0.2)
    return dict(read_record(out))["cwd"]


def let_program_end(out):
    """A program started with /hold ends once the record holds this."""
    with out.open("ab") as record_file:
        record_file.write(b"holding=1\r\n")


@pytest.mark.parametrize("swapped", ["folder", "subfolder"])
def test_delete_never_follows_a_link_swapped_in(swapped, setup_tree, temp_root, record, own_folder, build_sfx,
                                                start_stub, wait_exit, tmp_path):
    # While the program runs, another process moves the made folder (or a
    # folder in it) aside and puts a link to a folder of the user's own in its
    # place. Wine cannot make junctions; a Unix symbolic link is its link, and
    # a Unix process is not stopped by the hold the stub keeps on the folder.
    out, env = record
    victim, intact = own_folder
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /hold /exit 9", "--temp")
    process = start_stub(exe, env=env)
    made = temp_root / PureWindowsPath(wait_for_program(out)).name
    link = made if swapped == "folder" else made / "data"
    link.rename(tmp_path / "moved-aside")
    link.symlink_to(victim, target_is_directory=True)
    let_program_end(out)
    assert wait_exit(process) == 9
    assert intact() and sorted(p.name for p in victim.iterdir()) == ["letter.txt", "sub"]
    # The link itself cannot go under Wine, which deletes through it; Windows
    # removes a junction or symbolic link as itself.
    left = sorted(os.path.relpath(os.path.join(folder, name), temp_root)
                  for folder, folders, files in os.walk(temp_root) for name in folders + files)
    assert left == ([made.name] if swapped == "folder" else [made.name, f"{made.name}/data"])


def test_made_folder_is_held_and_admits_only_the_elevated(setup_tree, temp_root, record, build_sfx, start_stub,
                                                         wait_exit, wine):
    out, env = record
    exe = build_sfx(setup_tree(), None, "--run", "setup.exe /hold /leave /exit 3", "--temp", "--admin")
    process = start_stub(exe, env=env)
    cwd = wait_for_program(out, "left")
    made = temp_root / PureWindowsPath(cwd).name
    # A Windows process cannot move the folder aside while the stub holds it
    # (the program has left it: its own current folder would hold it too).
    wine.run("cmd", "/c", "ren", cwd, "moved-aside")
    assert made.is_dir() and not (temp_root / "moved-aside").exists()
    # Wine keeps no access lists on files: it turns one into Unix mode bits,
    # where the others' bits stand for everyone the list leaves out.
    assert made.stat().st_mode & 0o007 == 0, oct(made.stat().st_mode)
    let_program_end(out)
    assert wait_exit(process) == 3
    assert list(temp_root.iterdir()) == []
