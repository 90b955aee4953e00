"""By hand, not part of the suite: the unattended run that once ended at an
empty box, repeated under one Wine.

An Info-ZIP archive (zip -r, so with extended-timestamp and Unix-owner
fields) of three files and a folder, made in New York, is packed by sfxbuild
without --info and run with /auto in Kolkata's time zone into a fresh folder
under the temporary folder, again and again. Every other fresh folder's name
holds "-info", which a file without an information text once answered with an
empty box, exit code 0 and nothing unzipped. Each run must end by itself with
exit code 0, show no box and leave the whole tree with its files' times.

    SFX_WINE=emulated10 /usr/bin/python3 tests/e2e/unattended_loop.py [RUNS] [--stub STUB.exe]

Prints a line a run and the counts; exits 1 when any run went wrong. The
session's Wine prefix is build/e2e/loop-WINE (SFX_E2E_DIR moves it, as for
the suite).
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
os.environ.setdefault("SFX_E2E_DIR", "build/e2e/loop-" + os.environ.get("SFX_WINE", "default"))

from conftest import (CAPTION, E2E_DIR, NATIVE_DIR, WIN32_DIR, WINE_MODE, Wine, stop_process,  # noqa: E402
                      to_wine_path)

ZONE = "Asia/Kolkata"
MADE_IN = "America/New_York"


def make_finished_file(work, stub):
    source = work / "source"
    (source / "folder").mkdir(parents=True)
    rng = random.Random(7)
    files = {
        "one.txt": b"Palvix unattended run\r\n" * 40,
        "two.bin": rng.randbytes(20_000),
        "folder/three.txt": b"inside the folder\r\n",
    }
    for name, data in files.items():
        (source / name).write_bytes(data)
    archive = work / "tree.zip"
    subprocess.run(["zip", "-q", "-r", str(archive), "one.txt", "two.bin", "folder"], cwd=source, check=True,
                   env={**os.environ, "TZ": MADE_IN})
    exe = work / "setup.exe"
    subprocess.run([str(NATIVE_DIR / "sfxbuild"), "--stub", str(stub), "--output", str(exe), str(archive)],
                   check=True, capture_output=True)
    times = {name: int((source / name).stat().st_mtime) for name in files}
    return exe, files, times


def one_run(wine, exe, folder, files, times):
    """What went wrong in one run, or an empty list."""
    process = wine.popen(exe, ["/auto", to_wine_path(folder)], env={"TZ": ZONE})
    faults = []
    try:
        deadline = time.monotonic() + 90
        while process.poll() is None and time.monotonic() < deadline:
            box = wine.try_wait_window(CAPTION, 500)
            if box:
                lines = wine.driver("texts", box, check=False) or []
                text = next((line.split("\t")[2] for line in lines if line.startswith("65535\t")), "")
                faults.append(f"box {text!r}")
                wine.driver("click", box, 1, check=False)
                time.sleep(1)
        try:
            code = process.wait(30)
        except subprocess.TimeoutExpired:
            faults.append("did not end")
            return faults
    finally:
        stop_process(process)
    if code != 0:
        faults.append(f"exit code {code}")
    for name, data in files.items():
        path = folder / name
        if not path.is_file() or path.read_bytes() != data:
            faults.append(f"{name} missing or wrong")
        elif int(path.stat().st_mtime) != times[name]:
            faults.append(f"{name} has another time")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="?", type=int, default=20)
    parser.add_argument("--stub", type=Path, default=WIN32_DIR / "sfxstub.exe")
    options = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="palvix-loop-"))
    wine = Wine(E2E_DIR)
    failed = 0
    try:
        exe, files, times = make_finished_file(work, options.stub.resolve())
        wine.start()
        # Wine takes the zone from its environment once the server starts.
        wine.env["TZ"] = ZONE
        wine.restart()
        for run in range(options.runs):
            name = "fresh-info-" if run % 2 else "fresh-"
            folder = Path(tempfile.mkdtemp(prefix=name))
            try:
                faults = one_run(wine, exe, folder, files, times)
            finally:
                shutil.rmtree(folder, ignore_errors=True)
            failed += bool(faults)
            print(f"run {run + 1:2}  {folder.name:24} {'; '.join(faults) or 'whole tree, exit code 0, no box'}",
                  flush=True)
    finally:
        wine.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{WINE_MODE}: {options.runs} runs, {options.runs - failed} whole, {failed} went wrong")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
