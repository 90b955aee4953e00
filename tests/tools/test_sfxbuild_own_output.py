"""A folder given as input never gets the build's own output packed into it:
the output file however its path is spelt, the temporary files a build
writes beside it, and with --span the disk folders; each time with one line
on stderr. Files that merely look alike stay in.

Run: /usr/bin/python3 -m pytest tests/tools/test_sfxbuild_own_output.py
"""
import subprocess
import zipfile

import pytest

from test_sfxbuild import SFXBUILD, build_on_windows, windows_builder

NOTE = "sfxbuild: leaving out "


def sfxbuild(cwd, *args):
    result = subprocess.run([str(SFXBUILD), "-q", *map(str, args)], cwd=cwd, capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stderr


def names(path):
    with zipfile.ZipFile(path) as archive:
        return sorted(archive.namelist())


def make_dist(root):
    dist = root / "dist"
    (dist / "sub").mkdir(parents=True)
    (dist / "a.txt").write_text("a\n")
    (dist / "sub" / "b.txt").write_text("b\n")
    (dist / "setup.exe.notes").write_text("the user's, not ours\n")
    return dist


REAL_FILES = ["a.txt", "setup.exe.notes", "sub/", "sub/b.txt"]


@pytest.mark.parametrize("spelling", ["dist/setup.exe", "dist/../dist/setup.exe", "ABSOLUTE", "link/setup.exe"])
def test_a_build_into_its_input_folder_leaves_out_its_output(tmp_path, spelling):
    dist = make_dist(tmp_path)
    (tmp_path / "link").symlink_to("dist")
    output = str(tmp_path / "dist" / "setup.exe") if spelling == "ABSOLUTE" else spelling
    first = sfxbuild(tmp_path, "-o", output, "dist")
    assert NOTE not in first
    built = (dist / "setup.exe").read_bytes()
    # Left behind by a build that was killed: its temporary files.
    for stale in ("setup.exe.tmp4242", "setup.exe.unsigned.tmp", "setup.exe.stub.tmp.tmp77"):
        (dist / stale).write_bytes(b"MZ half a file")

    second = sfxbuild(tmp_path, "-o", output, "dist")
    assert names(dist / "setup.exe") == REAL_FILES
    assert (dist / "setup.exe").read_bytes() == built   # no growth: the same input, the same file
    lines = second.splitlines()
    assert len(lines) == 1 and lines[0].startswith(NOTE), second
    for left_out in ("setup.exe", "setup.exe.tmp4242", "setup.exe.unsigned.tmp", "setup.exe.stub.tmp.tmp77"):
        assert f"/{left_out}" in lines[0]


def test_only_what_this_build_writes_is_left_out(tmp_path):
    dist = make_dist(tmp_path)
    (dist / "out").mkdir()
    (dist / "setup.exe").write_bytes(b"an earlier build, elsewhere's name")
    # The output in a sub-folder of the input: left out down there; the
    # same name one folder up is another file and stays.
    sfxbuild(tmp_path, "-o", "dist/out/setup.exe", "dist")
    assert "out/setup.exe" not in names(dist / "out" / "setup.exe")
    note = sfxbuild(tmp_path, "-o", "dist/out/setup.exe", "dist")
    assert names(dist / "out" / "setup.exe") == sorted(REAL_FILES + ["out/", "setup.exe"])
    assert note.startswith(NOTE + "dist/out/setup.exe:")

    # A set of disks: the disk folders beside the output are its own; a
    # disk folder anywhere else, or a name that only starts like one, is not.
    (dist / "sub" / "disk1").mkdir()
    (dist / "diskette").mkdir()
    sfxbuild(tmp_path, "--span", "1m", "-o", "dist/SETUP.EXE", "dist")
    note = sfxbuild(tmp_path, "--span", "1m", "-o", "dist/SETUP.EXE", "dist")
    assert "dist/disk1" in note and len(note.splitlines()) == 1
    listed = names(dist / "disk1" / "SETUP.ZIP")   # one disk: its volume is the whole archive
    assert not [n for n in listed if n.startswith("disk1")]
    assert {"diskette/", "sub/disk1/", "setup.exe", "out/setup.exe"} <= set(listed)


@windows_builder
def test_windows_builder_leaves_out_its_output_whatever_the_case(tmp_path):
    dist = make_dist(tmp_path)
    build_on_windows(tmp_path, dist, output="dist/setup.exe")
    # Windows finds the earlier file under any case of its name.
    build_on_windows(tmp_path, dist, output="dist/SETUP.EXE")
    outputs = [p for p in dist.iterdir() if p.name.lower() == "setup.exe"]
    assert len(outputs) == 1   # replaced, under the case of the later spelling
    assert names(outputs[0]) == REAL_FILES
