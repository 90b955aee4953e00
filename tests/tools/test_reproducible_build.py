"""The same sources build the same bytes: two copies of the source tree, in
folders of different names and depths, each configured and built on its own
(the native builder, which builds its stub with the cross compiler, and the
Windows builder beside that stub), give byte-identical stubs and
sfxbuild.exe, and their two native builders turn one folder into the same
finished file. A finished file built again from itself, as a ZIP archive,
with the same options, comes out unchanged: that is how a published file is
checked against its source.

Takes a minute or two (two builds). Needs the cross compiler and cmake.

Run: /usr/bin/python3 -m pytest tests/tools/test_reproducible_build.py
"""
import os
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
FIXED_STAMP = 1704067200   # what the build writes when SOURCE_DATE_EPOCH is not set
PUBLISHED_STAMP = 1600000000

for _tool in ("cmake", "i686-w64-mingw32-g++", "git"):
    if not shutil.which(_tool):
        pytest.skip(f"{_tool} is missing", allow_module_level=True)
if not (ROOT / ".git").exists():
    pytest.skip("not a git checkout: the sources to copy are those git lists", allow_module_level=True)


def copy_sources(target):
    """The files of the working tree that git would commit, nothing built."""
    names = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           check=True, capture_output=True).stdout.split(b"\0")
    for name in filter(None, names):
        source = ROOT / os.fsdecode(name)
        if source.is_file():
            (target / os.fsdecode(name)).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / os.fsdecode(name))
    return target


def run(command, env, cwd=None):
    result = subprocess.run(list(map(str, command)), env=env, cwd=cwd, capture_output=True, text=True, timeout=900)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]


def build_everything(source, binary, env):
    run(["cmake", "-S", source, "-B", binary, "-DSFX_SANITIZE=OFF", "-DCMAKE_BUILD_TYPE=Release"], env)
    run(["cmake", "--build", binary, "-j2", "--target", "sfxbuild"], env)
    run(["cmake", "--build", binary / "stub-win32", "-j2", "--target", "sfxbuild"], env)
    return {"stub": binary / "stub-win32" / "sfxstub.exe", "exe": binary / "stub-win32" / "sfxbuild.exe",
            "builder": binary / "sfxbuild"}


def time_stamp(path):
    data = path.read_bytes()
    return struct.unpack_from("<I", data, struct.unpack_from("<I", data, 60)[0] + 8)[0]


@pytest.fixture(scope="module")
def two_builds(tmp_path_factory):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(PUBLISHED_STAMP))
    builds = []
    for source, binary in (("palvix", "build"), ("elsewhere/deeper/src", "out/w")):
        top = tmp_path_factory.mktemp("tree")
        copy_sources(top / source)
        builds.append(build_everything(top / source, top / binary, env))
    return builds


def test_two_folders_build_the_same_stub_and_windows_builder(two_builds):
    first, second = two_builds
    for name in ("stub", "exe"):
        assert first[name].read_bytes() == second[name].read_bytes(), name
        assert time_stamp(first[name]) == PUBLISHED_STAMP


def test_both_builders_make_the_same_finished_file_which_rebuilds_from_itself(two_builds, tmp_path):
    folder = ROOT / "examples"
    options = ["-q", "--folder", "C:\\Palvix Examples", "--caption", "Palvix examples"]
    outputs = []
    for number, build in enumerate(two_builds):
        outputs.append(tmp_path / f"setup{number}.exe")
        run([build["builder"], *options, "-o", outputs[-1], folder], os.environ)
    assert outputs[0].read_bytes() == outputs[1].read_bytes()
    again = tmp_path / "again.exe"
    run([two_builds[1]["builder"], *options, "-o", again, outputs[0]], os.environ)
    assert again.read_bytes() == outputs[0].read_bytes()


def test_without_source_date_epoch_the_stamp_is_fixed_not_the_clock(two_builds):
    stub = two_builds[0]["stub"]
    published = stub.read_bytes()
    stub.unlink()
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    run(["cmake", "--build", stub.parent, "--target", "sfxstub"], env)
    assert time_stamp(stub) == FIXED_STAMP
    # Only the stamp and the checksum that covers it follow the variable.
    pe = struct.unpack_from("<I", published, 60)[0]
    differing = [i for i, (a, b) in enumerate(zip(published, stub.read_bytes())) if a != b]
    assert differing and all(pe + 8 <= i < pe + 12 or pe + 88 <= i < pe + 92 for i in differing)
    stub.write_bytes(published)
