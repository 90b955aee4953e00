"""Installer mode in the builder: --run names a file of the archive and lands
in settings only stubs of 1.2 and later read; --temp, --no-wait and --admin;
what is refused, with no output file; sfxunzip shows what the stub would run
and makes and removes the fresh folder with the stub's own seam calls."""
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from test_sfxbuild import SFXBUILD, SFXUNZIP, SIGNATURE, STUB, build, build_on_windows, old_stub, windows_builder

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from pe_resources import RT_MANIFEST, PeResources  # noqa: E402

RUN_FORMAT, RUN_FLAGS = 38, 39
TEMP, NO_WAIT = 1, 2


@pytest.fixture
def product(tmp_path):
    root = tmp_path / "product"
    (root / "Tools").mkdir(parents=True)
    (root / "setup.exe").write_bytes(b"MZ not really a program")
    (root / "Tools" / "Fix It.CMD").write_bytes(b"@exit /b 0\r\n")
    (root / "readme.txt").write_text("hello\n")
    return root


def run_text(data):
    """The reserved string of the payload text: the second of five."""
    config = data.find(SIGNATURE)
    text_offset = int.from_bytes(data[config + 16:config + 20], "little")
    return data[text_offset:].split(b"\0")[1]


@pytest.mark.parametrize("options,text,flags", [
    (["--run", "setup.exe"], b'"setup.exe"', 0),
    (["--run", "SETUP.EXE /S  /v\"x y\"", "--temp"], b'"setup.exe" /S  /v"x y"', TEMP),
    (["--run", '"tools\\fix it.cmd" /quiet', "--no-wait"], b'"Tools\\Fix It.CMD" /quiet', NO_WAIT),
], ids=["plain", "temp-arguments", "quoted-name-in-folder"])
def test_run_settings_reach_the_record_and_payload(options, text, flags, product, tmp_path):
    out, _ = build(tmp_path, product, *options)
    data = out.read_bytes()
    config = data.find(SIGNATURE)
    assert (data[config + RUN_FORMAT], data[config + RUN_FLAGS]) == (1, flags)
    # The name exactly as the archive stores it, so as the stub writes it.
    assert run_text(data) == text
    shown = subprocess.run([str(SFXUNZIP), str(out), str(tmp_path / "x")], capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    name, _, arguments = text.decode().partition('" ')
    assert f'run: "{tmp_path / "x"}\\{name[1:].strip(chr(34))}"' in shown.stdout


def test_without_run_nothing_changes(product, tmp_path):
    out, _ = build(tmp_path, product)
    data = out.read_bytes()
    config = data.find(SIGNATURE)
    assert data[config + RUN_FORMAT:config + RUN_FLAGS + 1] == b"\0\0"
    assert run_text(data) == b""
    shown = subprocess.run([str(SFXUNZIP), str(out), str(tmp_path / "x")], capture_output=True, text=True)
    assert "run:" not in shown.stdout


@pytest.mark.parametrize("options,error", [
    (["--run", "install.exe"], "holds no file install.exe"),
    (["--run", "Tools"], "holds no file Tools"),
    (["--run", "readme.txt"], "not a program the stub can start"),
    (["--run", '"setup.exe'], "closing double quote"),
    (["--run", '"setup.exe"/x'], "a space must follow"),
    (["--run", "setup.exe\t/x"], "control characters"),
    (["--run", "setup.exe " + "x" * 600], "at most 512"),
    (["--temp"], "need --run"),
    (["--run", "setup.exe", "--temp", "--no-wait"], "--no-wait cannot go with --temp"),
], ids=["missing", "folder", "document", "open-quote", "no-space", "control", "too-long", "temp-alone",
        "temp-no-wait"])
def test_refused_with_no_output(options, error, product, tmp_path):
    out, result = build(tmp_path, product, *options, expect_ok=False)
    assert result.returncode == 1
    assert error in result.stderr
    assert not out.exists()


@pytest.mark.parametrize("option", [["--run", "setup.exe"], ["--admin"]], ids=["run", "admin"])
def test_older_stub_is_refused(option, product, tmp_path):
    out, result = build(tmp_path, product, "--stub", old_stub(tmp_path), *option, expect_ok=False)
    assert result.returncode == 1 and "predates 1.2" in result.stderr
    assert not out.exists()


def test_name_in_a_dos_code_page_is_refused(tmp_path):
    archive = tmp_path / "dos.zip"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("setup_.exe", b"MZ")
    # The byte 0x82 alone, unmarked: a DOS code page's, not UTF-8.
    archive.write_bytes(archive.read_bytes().replace(b"setup_.exe", b"setup\x82.exe"))
    out = tmp_path / "out.exe"
    result = subprocess.run([str(SFXBUILD), "--stub", str(STUB), "-o", str(out), "--run", b"setup\x82.exe",
                             str(archive)], capture_output=True)
    assert result.returncode == 1 and b"DOS code page" in result.stderr, result.stderr
    assert not out.exists()


@pytest.mark.parametrize("arguments", [
    b"/D=C:\\Programme\\F\xfcr",    # Latin-1, as a shell in that code page passes it
    b"/x \xe2\x82",                    # a sequence cut short
    b"/x \xc0\xaf",                    # an overlong '/'
    b"/x \xed\xa0\x80",                # an encoded surrogate
], ids=["latin-1", "cut-sequence", "overlong", "surrogate"])
def test_arguments_not_utf8_are_refused(arguments, product, tmp_path):
    # The stub would not start the program with a line it cannot read whole;
    # the builder says so before a file is made.
    out = tmp_path / "out.exe"
    result = subprocess.run([str(SFXBUILD), "--stub", str(STUB), "-o", str(out), "--run", b"setup.exe " + arguments,
                             str(product)], capture_output=True)
    assert result.returncode == 1 and b"not valid UTF-8" in result.stderr, result.stderr
    assert not out.exists()

    good, _ = build(tmp_path, product, "--run", "setup.exe /D=C:\\Programme\\F\u00fcr \U0001F600", output="good.exe")
    assert run_text(good.read_bytes()) == '"setup.exe" /D=C:\\Programme\\F\u00fcr \U0001F600'.encode()


@windows_builder
def test_windows_builder_takes_run_from_its_code_page(product, tmp_path, monkeypatch):
    # Wine hands sfxbuild.exe its arguments in code page 1252 (0xFC for the
    # u with diaeresis); the run text holds them as UTF-8.
    monkeypatch.setenv("LANG", "en_US.UTF-8")
    out = build_on_windows(tmp_path, product, "--run", "setup.exe /D=C:\\Programme\\F\u00fcr")
    assert run_text(out.read_bytes()) == '"setup.exe" /D=C:\\Programme\\F\u00fcr'.encode()


def test_admin_asks_for_administrator_rights(product, tmp_path):
    plain, _ = build(tmp_path, product, output="plain.exe")
    admin, _ = build(tmp_path, product, "--admin", output="admin.exe")
    manifest = PeResources(plain.read_bytes()).of_type(RT_MANIFEST)[(1, 0)]
    assert b'level="asInvoker"' in manifest and b"requireAdministrator" not in manifest
    manifest = PeResources(admin.read_bytes()).of_type(RT_MANIFEST)[(1, 0)]
    assert b'level="requireAdministrator"' in manifest and b"asInvoker" not in manifest
    assert len(admin.read_bytes()) == len(plain.read_bytes())
    assert subprocess.run([str(SFXUNZIP), str(admin), str(tmp_path / "x")], capture_output=True).returncode == 0


def test_sfxunzip_temp_makes_and_removes_a_fresh_folder(product, tmp_path):
    out, _ = build(tmp_path, product, "--run", "setup.exe /x", "--temp")
    base = tmp_path / "base"
    base.mkdir()
    done = subprocess.run([str(SFXUNZIP), "--temp", str(out), str(base)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    lines = dict(line.split(": ", 1) for line in done.stdout.splitlines() if ": " in line)
    folder = lines["folder"]
    assert folder.startswith(f"{base}\\palvix-")
    assert lines["run"] == f'"{folder}\\setup.exe" /x'
    assert lines["removed"] == folder
    assert list(base.iterdir()) == []

    # A failed unzip removes it too.
    data = bytearray(out.read_bytes())
    at = data.find(b"hello\n")
    data[at] ^= 1
    out.write_bytes(bytes(data))
    done = subprocess.run([str(SFXUNZIP), "--temp", str(out), str(base)], capture_output=True, text=True)
    assert done.returncode == 2
    assert "run:" not in done.stdout
    assert list(base.iterdir()) == []


def test_reserved_string_is_read_only_with_the_run_format(product, tmp_path):
    # A file whose record says no program (as every older builder leaves it)
    # is an ordinary self-extractor whatever the reserved string holds.
    out, _ = build(tmp_path, product, "--run", "setup.exe", "--crc", "none")
    data = bytearray(out.read_bytes())
    data[data.find(SIGNATURE) + RUN_FORMAT] = 0
    out.write_bytes(bytes(data))
    shown = subprocess.run([str(SFXUNZIP), str(out), str(tmp_path / "x")], capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr
    assert "run:" not in shown.stdout
    assert (tmp_path / "x" / "setup.exe").exists()
