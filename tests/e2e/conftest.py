"""The end-to-end harness: the real stub under 32-bit Wine in a private Xvfb.

One Xvfb display and one Wine prefix serve the whole session; every Wine
command goes through scripts/wine-run, which runs it with Debian's Wine where
32-bit programs run and with the emulated Wine in its chroot where they don't.
The prefix is kept under the build folder between sessions (creating it takes
10-20 s natively and 20-30 s emulated; later starts take about a second natively,
a few seconds emulated). Every stub a test starts is killed when the test ends,
and the session ends with `wineserver -k`, so nothing outlives the run.

The Wine is the one scripts/wine-run picks (SFX_WINE=native, emulated10 or
emulated8 chooses). The stub, the builder and the UI driver come from the build
folders; point the harness at other ones with SFX_WIN32_DIR (sfxstub.exe,
uidriver.exe), SFX_NATIVE_DIR (sfxbuild) and SFX_E2E_DIR (display-independent
state: the Wine prefix; build/e2e/WINE by default). Two sessions running at once need different SFX_E2E_DIR values,
since the end of a session stops every process of its prefix.

Fixtures for tests: `wine` (the session), `start_stub`, `build_sfx`,
`make_zip`, `win32_program`, `driver`, `wait_window`, `window_texts`, `message_box`, `click`,
`set_text`, `press_key`, `wait_gone`, `list_windows`, `wait_exit`,
`wine_path`.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CAPTION = "Palvix Self-Extractor"

WINDOW_TIMEOUT_MS = 20000   # a window to appear; Wine may be slow on a busy machine
EXIT_TIMEOUT_S = 60         # a stub to end by itself
DRIVER_GRACE_S = 30         # beyond the driver's own timeout


def _build_dir(variable, default):
    path = Path(os.environ.get(variable, default))
    return path if path.is_absolute() else ROOT / path


WINE_RUN = ROOT / "scripts" / "wine-run"
# native, emulated10 or emulated8 (SFX_WINE chooses; scripts/wine-run says)
WINE_MODE = subprocess.run([str(WINE_RUN), "--mode"], capture_output=True, text=True,
                           check=True).stdout.strip()
# Every Wine command of the session then runs in the same Wine, and wine-run
# need not ask the kernel again each time.
os.environ["SFX_WINE"] = WINE_MODE
NATIVE_DIR = _build_dir("SFX_NATIVE_DIR", "build/native")
WIN32_DIR = _build_dir("SFX_WIN32_DIR", "build/win32")
# A prefix made by one Wine is not for another.
E2E_DIR = _build_dir("SFX_E2E_DIR", f"build/e2e/{WINE_MODE}")


def wine_command(*args):
    """The command line that runs a Wine command (wine, wineserver, wineboot)
    on this machine, natively or emulated."""
    return [str(WINE_RUN), *[str(a) for a in args]]


def _require(path, what):
    if not path.exists():
        pytest.fail(f"{what} not found at {path}: build it first (scripts/test builds everything)")
    return path


def to_wine_path(path):
    """The Windows name of a Unix path: the Unix root is drive Z:."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def decode_text(text):
    """Undo the driver's escape of line breaks. Only \\n is undone: a Windows
    path such as Z:\\tmp holds backslash-t legitimately, and texts with tabs
    or carriage returns do not occur in the stub's windows."""
    return text.replace("\\n", "\n")


@dataclass
class Control:
    id: int
    cls: str
    text: str
    visible: bool
    enabled: bool
    checked: bool
    default: bool = False   # the default push button
    icon: bool = False      # a static that shows an icon


@dataclass
class WindowTexts:
    title: str
    controls: list = field(default_factory=list)

    def __getitem__(self, control_id):
        for control in self.controls:
            if control.id == control_id:
                return control
        raise KeyError(f"no control {control_id} in window {self.title!r}: "
                       f"{[c.id for c in self.controls]}")

    def __contains__(self, control_id):
        return any(c.id == control_id for c in self.controls)

    def ids(self):
        return [c.id for c in self.controls]


class DriverError(AssertionError):
    pass


def stop_process(process, timeout=30):
    """Kills a program started in a session of its own (wine, its preloader
    and whatever it started) and reaps it."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        pass


def _run_to_files(command, env, timeout):
    """Runs a command with its output in files, not pipes: the first Wine
    program of a session starts Wine's background services, which inherit
    its standard handles and live on; with pipes, reading to their end would
    wait for those services instead of for the program."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   start_new_session=True)
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return code, out.read(), err.read()


def _servable(args):
    """Whether the words can travel on one line (in UTF-8) to the serve mode:
    any text but the characters that end a word or a line."""
    return bool(args) and not any(c in word for word in args for c in "\t\r\n\x1e")


class Wine:
    """One Xvfb display and one Wine prefix, and the commands run in them."""

    def __init__(self, base_dir):
        self.base_dir = Path(base_dir)
        self.prefix = self.base_dir / "wineprefix"
        self.xvfb = None
        self.env = None
        self.server = None     # the UI driver in serve mode, started at its first use
        # Message boxes handed to a test. A posted click takes a moment to
        # close its box; until it has, the next box may not be up and the
        # box's owner is still disabled, so a click on a box waits for it to go.
        self.boxes = set()

    # --- session lifecycle ---------------------------------------------------

    def start(self):
        if not shutil.which("Xvfb"):
            pytest.fail("Xvfb is missing: run scripts/setup")
        if subprocess.run(wine_command("--ready"), stdout=subprocess.DEVNULL, timeout=120).returncode != 0:
            pytest.fail("Wine cannot be started on this machine: run scripts/setup")
        self.base_dir.mkdir(parents=True, exist_ok=True)
        display = self._start_xvfb()
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update({
            "DISPLAY": display,
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            # No Mono/Gecko installers, no desktop menu entries for the prefix.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            # Wine's local time is the Unix TZ; unzip must see the same one.
            "TZ": "UTC",
            "LANG": "en_US.UTF-8",
        })
        env.pop("WINESERVER", None)
        self.env = env
        # A server left over from an earlier session would still hold that
        # session's display and foreground window; windows of ours would then
        # not get the input they are sent.
        subprocess.run(wine_command("wineserver", "-k"), env=self.env, timeout=60, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._prepare_prefix()
        # No window manager runs on the suite's display. Wine's X11 driver
        # otherwise treats top-level windows as managed and, on Wine 8, waits
        # up to two seconds for the absent manager to confirm that each
        # closed message box is hidden: the stub would stand still after every
        # click, and a run's timing would differ from one Wine to the other.
        code, _, err = self.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                                "/d", "N", "/f")
        if code != 0:
            pytest.fail(f"could not set the prefix's windows unmanaged: {err}")
        # A persistent server keeps each driver call at a fraction of a second.
        subprocess.run(wine_command("wineserver", "-p"), env=self.env, timeout=60, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                chunk = None
            if chunk == b"":
                break
            if chunk:
                number += chunk
            else:
                time.sleep(0.05)
        os.close(read_end)
        if not number.strip():
            self.xvfb.kill()
            pytest.fail("Xvfb did not start")
        return ":" + number.decode().strip()

    def _prepare_prefix(self):
        ready = self.prefix / ".palvix-ready"
        if ready.exists():
            return
        if self.prefix.exists():
            shutil.rmtree(self.prefix)   # a creation that was interrupted
        subprocess.run(wine_command("wineboot", "-i"), env=self.env, timeout=300, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(wine_command("wineserver", "-w"), env=self.env, timeout=300, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not (self.prefix / "system.reg").exists():
            pytest.fail(f"could not create the Wine prefix {self.prefix}")
        ready.write_text("")

    def stop(self):
        self._stop_server()
        if self.env is not None:
            subprocess.run(wine_command("wineserver", "-k"), env=self.env, timeout=60, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()

    # --- running programs ------------------------------------------------------

    def environment(self, extra=None):
        env = dict(self.env)
        if extra:
            for key, value in extra.items():
                if value is None:
                    env.pop(key, None)
                else:
                    env[key] = value
        return env

    def popen(self, program, args=(), env=None, cwd=None):
        return subprocess.Popen(
            wine_command("wine", program, *args),
            env=self.environment(env), cwd=cwd, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, program, *args, timeout=120, env=None):
        """Runs a Windows program to its end (wine reg, cmd and the like);
        returns (exit code, stdout, stderr)."""
        code, out, err = _run_to_files(wine_command("wine", program, *args),
                                       self.environment(env), timeout)
        return code, out.decode("cp1252", errors="replace"), err.decode("cp1252", errors="replace")

    def driver(self, *args, timeout_ms=None, check=True):
        """Runs a UI driver action; returns its stdout lines. With check, a failing
        action raises DriverError with the driver's complaint and the windows
        that were up at the time."""
        args = [str(a) for a in args]
        if timeout_ms is not None:
            args.append(str(timeout_ms))
        limit = (timeout_ms or 15000) / 1000 + DRIVER_GRACE_S
        try:
            if _servable(args):
                code, out, err = self._served(args, limit)
            else:
                exe = _require(WIN32_DIR / "uidriver.exe", "the UI driver")
                code, out, err = _run_to_files(wine_command("wine", exe, *args), self.env, limit)
        except subprocess.TimeoutExpired:
            raise DriverError(f"uidriver {' '.join(args)} did not finish in {limit} s")
        # The driver prints the texts it reads in UTF-8.
        out = out.decode("utf-8", errors="replace")
        if check and code != 0:
            err = err.decode("utf-8", errors="replace").strip()
            windows = "" if args[0] == "list" else "\nwindows up:\n" + "\n".join(self.list_windows())
            raise DriverError(f"uidriver {' '.join(args)} failed ({code}): {err}{windows}")
        return [line for line in out.splitlines() if line] if code == 0 else None

    def _served(self, args, limit):
        """One action through the driver's serve mode: starting a Wine program
        costs more than a second where Wine runs emulated, so one driver
        process answers every action of the session. Returns (code, out, err)
        as a run of its own would."""
        if self.server is None or self.server.poll() is not None:
            exe = _require(WIN32_DIR / "uidriver.exe", "the UI driver")
            self.server = subprocess.Popen(wine_command("wine", exe, "serve"), env=self.env,
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            self.server.stdin.write(("\t".join(args) + "\n").encode("utf-8"))
            self.server.stdin.flush()
        except BrokenPipeError:
            self._stop_server()
            raise DriverError("the UI driver ended unexpectedly")
        answer = b""
        deadline = time.monotonic() + limit
        fd = self.server.stdout.fileno()
        while not re.search(rb"\x1e-?\d+\n$", answer):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self._stop_server()
                raise subprocess.TimeoutExpired(args, limit)
            chunk = os.read(fd, 65536)
            if not chunk:
                self._stop_server()
                raise DriverError("the UI driver ended unexpectedly")
            answer += chunk
        text, _, code = answer[:-1].rpartition(b"\x1e")
        code = int(code)
        return (code, text, b"") if code == 0 else (code, b"", text)

    def restart(self):
        """Ends every program of the prefix and starts its server afresh, which
        is when Wine reads settings such as the display's scale again."""
        self._stop_server()
        for args in (("wineserver", "-k"), ("wineserver", "-w"), ("wineserver", "-p")):
            subprocess.run(wine_command(*args), env=self.env, timeout=120, check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _stop_server(self):
        if self.server is None:
            return
        stop_process(self.server)
        # Not read to their end: Wine's services may have inherited them.
        for stream in (self.server.stdin, self.server.stdout):
            try:
                stream.close()
            except OSError:
                pass
        self.server = None

    def list_windows(self):
        lines = self.driver("list", check=False)
        return lines or []

    def wait_window(self, title, timeout_ms=WINDOW_TIMEOUT_MS):
        """The handle (as "0x...") of a visible top-level window titled exactly title."""
        return self.driver("wait", title, timeout_ms=timeout_ms)[0].strip()

    def try_wait_window(self, title, timeout_ms):
        """Like wait_window, but None when no such window appears."""
        lines = self.driver("wait", title, timeout_ms=timeout_ms, check=False)
        return lines[0].strip() if lines else None

    def window_texts(self, hwnd):
        lines = self.driver("texts", hwnd)
        head = lines[0].split("\t", 1)
        result = WindowTexts(title=decode_text(head[1] if len(head) > 1 else ""))
        for line in lines[1:]:
            parts = line.split("\t")
            while len(parts) < 4:
                parts.append("")
            flags = parts[-1]
            result.controls.append(Control(
                id=int(parts[0]), cls=parts[1], text=decode_text("\t".join(parts[2:-1])),
                visible="v" in flags, enabled="e" in flags, checked="c" in flags,
                default="d" in flags, icon="i" in flags))
        return result

    def message_box(self, caption=CAPTION, timeout_ms=WINDOW_TIMEOUT_MS):
        """Waits for a message box; returns (hwnd, its text, its button ids)."""
        hwnd = self.wait_window(caption, timeout_ms)
        self.boxes.add(hwnd)
        texts = self.window_texts(hwnd)
        text = texts[65535].text if 65535 in texts else ""
        buttons = [c.id for c in texts.controls if c.cls.lower() == "button" and c.visible]
        return hwnd, text, buttons

    def click(self, hwnd, control_id):
        self.driver("click", hwnd, control_id)
        if hwnd in self.boxes:
            self.boxes.discard(hwnd)
            self.wait_gone(hwnd)

    def set_text(self, hwnd, control_id, text):
        self.driver("settext", hwnd, control_id, text)

    def press_key(self, hwnd, vk):
        self.driver("key", hwnd, vk)

    def wait_gone(self, hwnd, timeout_ms=WINDOW_TIMEOUT_MS):
        self.driver("gone", hwnd, timeout_ms=timeout_ms)


@pytest.fixture(scope="session")
def wine():
    session = Wine(E2E_DIR)
    try:
        session.start()
        yield session
    finally:
        session.stop()


@pytest.fixture(scope="session")
def stub_exe():
    return _require(WIN32_DIR / "sfxstub.exe", "the stub")


@pytest.fixture(scope="session")
def win32_program():
    """win32_program(name) -> Path of a program of the win32 build folder."""
    return lambda name: _require(WIN32_DIR / name, name)


@pytest.fixture(scope="session")
def sfxbuild_exe():
    return _require(NATIVE_DIR / "sfxbuild", "the builder")


@pytest.fixture
def start_stub(wine):
    """start_stub(path, args=(), env=None, cwd=None) -> Popen of the stub under
    Wine. env holds changes to the session's environment (None removes a
    variable). Whatever is still running when the test ends is killed."""
    started = []

    def start(path, args=(), env=None, cwd=None):
        process = wine.popen(path, args, env=env, cwd=cwd)
        started.append(process)
        return process

    yield start
    for process in started:
        stop_process(process)


@pytest.fixture
def wait_exit(wine):
    """wait_exit(process, timeout=60) -> exit code; on timeout the test fails
    with the windows the stub left up (a message box waiting for an answer)."""
    def wait(process, timeout=EXIT_TIMEOUT_S):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            windows = "\n".join(wine.list_windows())
            pytest.fail(f"the stub did not end within {timeout} s; windows up:\n{windows}")
    return wait


@pytest.fixture
def build_sfx(sfxbuild_exe, stub_exe, tmp_path):
    """build_sfx(input, output=None, *extra, auto=False, folder=None) -> Path
    of a finished self-extractor made by sfxbuild from a ZIP file or folder."""
    def build(source, output=None, *extra, auto=False, folder=None):
        output = Path(output) if output else tmp_path / "setup.exe"
        args = [str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(output)]
        if auto:
            args.append("--auto")
        if folder is not None:
            args += ["--folder", str(folder)]
        args += [str(a) for a in extra]
        args.append(str(source))
        done = subprocess.run(args, capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, f"sfxbuild failed: {done.stderr}{done.stdout}"
        return output
    return build


# 2021-03-04 05:06:08 UTC: an even second, since ZIP times have 2-second steps.
FIXED_MTIME = 1614834368


@pytest.fixture
def make_zip():
    """make_zip(path, files, *zip_options) -> Path. files maps archive names to
    bytes (a file) or None (a folder); every entry gets FIXED_MTIME (or the
    time given as (bytes, mtime)). Made by Info-ZIP zip without extra fields,
    so that the DOS time is the only time stored."""
    def make(path, files, *options):
        path = Path(path)
        source = path.parent / (path.stem + ".src")
        if source.exists():
            shutil.rmtree(source)
        source.mkdir(parents=True)
        names = []
        for name, content in files.items():
            target = source / name
            mtime = FIXED_MTIME
            if isinstance(content, tuple):
                content, mtime = content
            if content is None:
                target.mkdir(parents=True, exist_ok=True)
            else:
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(content)
            names.append((target, mtime))
        for target, mtime in names:
            os.utime(target, (mtime, mtime))
        if path.exists():
            path.unlink()
        # Names are given one by one, without -r, so that the archive holds
        # exactly the entries listed, in that order.
        subprocess.run(["zip", "-q", "-X", *options, str(path.resolve()), *files.keys()],
                       cwd=source, check=True, env={**os.environ, "TZ": "UTC"})
        with zipfile.ZipFile(path) as archive:
            assert sorted(i.filename.rstrip("/") for i in archive.infolist()) == \
                sorted(n.rstrip("/") for n in files)
        return path
    return make


@pytest.fixture
def wine_path():
    return to_wine_path


@pytest.fixture
def driver(wine):
    return wine.driver


@pytest.fixture
def wait_window(wine):
    return wine.wait_window


@pytest.fixture
def window_texts(wine):
    return wine.window_texts


@pytest.fixture
def message_box(wine):
    return wine.message_box


@pytest.fixture
def click(wine):
    return wine.click


@pytest.fixture
def set_text(wine):
    return wine.set_text


@pytest.fixture
def press_key(wine):
    return wine.press_key


@pytest.fixture
def wait_gone(wine):
    return wine.wait_gone


@pytest.fixture
def list_windows(wine):
    return wine.list_windows
