"""What the stub shows, logged from inside it by text_hook.dll: the texts its
controls are given, its message boxes with their MB_* styles, the fonts it
sets and the text it draws itself (see tests/e2e/text_watch). Texts that
stand only for an instant, and styles no window shows, are on record here."""
import subprocess
import time

import pytest

from conftest import WIN32_DIR, stop_process

MB_ICONERROR = 0x10
MB_ICONQUESTION = 0x20
MB_ICONMASK = 0xF0
MB_DEFBUTTON2 = 0x100
MB_DEFMASK = 0xF00
MB_TASKMODAL = 0x2000

WATCHER_STOP_S = 30   # a watcher polls for its stop file every 50 ms


class TextLog:
    """environment() -> the stub's environment changes that turn the log on;
    watch(dialog) hooks the thread of a window that is up; watch_all() hooks
    every program, before the stub starts, for what it shows before any
    window of its own; lines(kind) -> the fields of the logged lines of that
    kind: "box" (style, caption, text), "font" (control id, face, height,
    charset), "paint" (font height, text), or a control id as a string (its
    texts); boxes() -> (style, caption, text) of every message box."""

    def __init__(self, wine, tmp_path, wine_path):
        self.wine = wine
        # A folder of its own, so tests that list their folder see one name.
        self.tmp_path = tmp_path / "text-log"
        self.tmp_path.mkdir(exist_ok=True)
        self.wine_path = wine_path
        self.log = self.tmp_path / "texts.log"
        self.watchers = []

    def environment(self):
        return {"SFX_TEXT_LOG": self.wine_path(self.log)}

    def _start(self, target):
        ready = self.tmp_path / f"watch-ready-{len(self.watchers)}"
        stop = self.tmp_path / f"watch-stop-{len(self.watchers)}"
        self.watchers.append((self.wine.popen(
            WIN32_DIR / "text_watch.exe",
            [target, self.wine_path(WIN32_DIR / "text_hook.dll"), self.wine_path(ready),
             self.wine_path(stop)]), stop))
        deadline = time.monotonic() + 60
        while not ready.exists():
            assert self.watchers[-1][0].poll() is None and time.monotonic() < deadline, \
                "text_watch did not start"
            time.sleep(0.05)

    def watch(self, dialog):
        self._start(dialog)

    def watch_all(self):
        self._start("0")

    def lines(self, kind):
        """The hook writes every text in UTF-8, as the user sees it."""
        rows = self.log.read_text("utf-8", errors="replace").splitlines() if self.log.exists() else []
        return [[f.replace("\\n", "\n").replace("\\t", "\t") for f in row.split("\t")[1:]]
                for row in rows if row.split("\t")[0] == str(kind)]

    def boxes(self):
        return [(int(style, 16), caption, text) for style, caption, text in self.lines("box")]

    def stop(self):
        """Asks every watcher to take its hook down and end. A watcher killed
        instead may leave its hook behind (some Wines keep a global hook of a
        dead process), and every later stub would log each text again, so one
        that does not end by itself fails the test."""
        stubborn = []
        for process, stop in self.watchers:
            stop.touch()
        for process, stop in self.watchers:
            try:
                code = process.wait(WATCHER_STOP_S)
            except subprocess.TimeoutExpired:
                code = None
            if code != 0:
                stop_process(process)
                stubborn.append(code)
        self.watchers = []
        assert not stubborn, f"text_watch did not take its hook down and end by itself (exit {stubborn})"


@pytest.fixture
def text_log(wine, tmp_path, wine_path):
    log = TextLog(wine, tmp_path, wine_path)
    yield log
    log.stop()
