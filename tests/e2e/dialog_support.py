"""What the dialog tests share: the texts the user sees, the registry changes
(Wine takes TMP and TEMP for its programs from the registry, never from the
Unix environment), and small waits."""
import os
import subprocess
import tempfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
WIN32_DIR = Path(os.environ.get("SFX_WIN32_DIR", "build/win32"))
WIN32_DIR = WIN32_DIR if WIN32_DIR.is_absolute() else ROOT / WIN32_DIR

CAPTION = "Palvix Self-Extractor"
PASSWORD_TITLE = "Palvix Self-Extractor - Password"

USER_ENVIRONMENT = r"HKCU\Environment"
SYSTEM_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
WINE_SETTINGS = r"HKCU\Software\Wine"
ARCHIVER_KEY = r"HKCR\palvix"
ARCHIVER_COMMAND = r"HKCR\palvix\shell\open\command"

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
VK_RETURN = 13


def dialog_title(name):
    return f"{CAPTION} - {name}"


def prompt_text(name):
    return f"To unzip all files in {name} to the specified folder press the Unzip button."


def files_unzipped(count):
    return f"{count} file(s) unzipped successfully"


def reg(wine, *args, env=None):
    """Runs Wine's reg; (exit code, output). The output goes through a file:
    helper processes Wine starts with it may keep a pipe open."""
    with tempfile.TemporaryFile() as out:
        done = subprocess.run(["wine", "reg", *args], env=wine.environment(env), stdout=out,
                              stderr=subprocess.STDOUT, timeout=120)
        out.seek(0)
        return done.returncode, out.read().decode("utf-8", errors="replace")


def reg_values(wine, key):
    """{name: (type, data)} of the values directly under key."""
    code, text = reg(wine, "query", key)
    values = {}
    if code != 0:
        return values
    for line in text.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def reg_set(wine, key, name, data, kind="REG_SZ"):
    where = ["/ve"] if name is None else ["/v", name]
    # Wine reads the arguments in the charset of the Unix locale: ASCII data
    # goes through any locale, other characters need one that is installed.
    env = None if data.isascii() else {"LANG": "ja_JP.UTF-8"}
    code, text = reg(wine, "add", key, *where, "/t", kind, "/d", data, "/f", env=env)
    assert code == 0, text


def reg_delete(wine, key, name=None):
    where = [] if name is None else ["/v", name]
    reg(wine, "delete", key, *where, "/f")


DRIVER_GRACE_S = 30


@pytest.fixture(scope="session", autouse=True)
def driver_output_through_files(wine):
    """Has the session's UI driver calls write their output to files rather
    than pipes. Wine starts its desktop process on behalf of whichever program
    first needs it, and that process keeps the program's output handles for
    as long as it lives: a driver call that happens to start it would wait
    for the end of its pipe until it times out."""
    driver_exe = WIN32_DIR / "uidriver.exe"

    def driver(*args, timeout_ms=None, check=True):
        args = [str(a) for a in args]
        if timeout_ms is not None:
            args.append(str(timeout_ms))
        limit = (timeout_ms or 15000) / 1000 + DRIVER_GRACE_S
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                done = subprocess.run(["wine", str(driver_exe), *args], env=wine.env,
                                      stdout=out, stderr=err, timeout=limit)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"uidriver {' '.join(args)} did not finish in {limit} s")
            out.seek(0)
            err.seek(0)
            text = out.read().decode("cp1252", errors="replace")
            complaint = err.read().decode("cp1252", errors="replace").strip()
        if check and done.returncode != 0:
            windows = "" if args[0] == "list" else "\nwindows up:\n" + "\n".join(
                wine.list_windows())
            raise AssertionError(f"uidriver {' '.join(args)} failed ({done.returncode}): "
                                 f"{complaint}{windows}")
        return [line for line in text.splitlines() if line] if done.returncode == 0 else None

    # Each test module that imports this fixture runs it once.
    previous = wine.__dict__.get("driver")
    wine.driver = driver
    yield
    if previous is None:
        wine.__dict__.pop("driver", None)
    else:
        wine.driver = previous


@pytest.fixture
def temp_variables(wine):
    """temp_variables(TMP=..., TEMP=...) makes the stub's environment hold
    exactly these (None: unset). Everything is put back afterwards."""
    saved = {key: reg_values(wine, key) for key in (USER_ENVIRONMENT, SYSTEM_ENVIRONMENT)}

    def apply(**variables):
        for name in ("TMP", "TEMP"):
            reg_delete(wine, SYSTEM_ENVIRONMENT, name)
            value = variables.get(name)
            if value is None:
                reg_delete(wine, USER_ENVIRONMENT, name)
            else:
                reg_set(wine, USER_ENVIRONMENT, name, value)

    yield apply
    for key, values in saved.items():
        for name in ("TMP", "TEMP"):
            if name in values:
                kind, data = values[name]
                reg_set(wine, key, name, data, kind)
            else:
                reg_delete(wine, key, name)


@pytest.fixture
def folders(tmp_path, wine_path):
    """A fresh target folder and its Windows name."""
    def make(name="out"):
        path = tmp_path / name
        return path, wine_path(path)
    return make


def still_there(wine, hwnd, ms=1500):
    """True when the window is still up after ms milliseconds."""
    return wine.driver("gone", hwnd, timeout_ms=ms, check=False) is None
