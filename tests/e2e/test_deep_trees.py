"""Deep trees on the real stub: names and paths past 260 characters reach the
disk through the wide calls of the NT family, with their times, a failed
replacement keeps the old file, installer mode runs a program from a folder
past 260 characters and deletes the whole deep tree after it, and the 95
family refuses such a path before anything of that entry is written. A name
lands the same under a short target folder and a deep one, or is refused
under both.

Wine turns each path into a Unix path behind its own prefix folder
(.../dosdevices/z:/tmp/...), and Linux takes such a path up to 4,095 bytes.
The tree with the 4,000-character name is unzipped through a drive letter of
its own, so that only the prefix stands before it; the UTF-8 names stop at
1,000 characters (some 3,000 bytes).

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_deep_trees.py
"""
import os
import subprocess
import zlib
from pathlib import PureWindowsPath

import pytest

from dialog_support import temp_variables  # noqa: F401 (fixture)
from finished_file import raw_zip
from test_archive_safety import deflated, files_in, hostile_sfx  # noqa: F401 (fixture)
from test_installer import (let_program_end, own_folder, read_record, record, temp_root,  # noqa: F401 (fixtures)
                            wait_for_program)
from test_names import windows_95  # noqa: F401 (fixture)

MTIME_NS = 1_600_000_000_000_000_000   # 2020-09-13 12:26:40 UTC


def deep_name(length, letter="d", per_folder=100):
    """A relative name of exactly length characters: folders of per_folder
    characters, then a file name."""
    parts, room = [], length
    while room > per_folder and room - per_folder - 1 >= 5:   # a file name of five at least
        parts.append(f"{len(parts):03d}" + letter * (per_folder - 3))
        room -= per_folder + 1
    parts.append(letter * (room - 4) + ".txt")
    name = "/".join(parts)
    assert len(name) == length
    return name


TREE = {
    deep_name(300): b"three hundred\r\n",
    deep_name(1000, "e"): b"one thousand\r\n",
    deep_name(4000, "f"): b"four thousand\r\n" * 50,
    deep_name(300, "é", 80): "trois cents, é\r\n".encode(),
    deep_name(1000, "日", 80): "千\r\n".encode(),
    "short.txt": b"as ever\r\n",
}


@pytest.fixture
def own_drive(wine, tmp_path):
    """P: for a folder of the test's own, the shortest Unix path Wine can give
    a file of it: PREFIX/dosdevices/p:/NAME."""
    folder = tmp_path / "on-p"
    folder.mkdir()
    link = wine.prefix / "dosdevices" / "p:"
    if len(os.fsencode(link)) + 6 + 4000 >= 4096:
        pytest.skip(f"the Wine prefix's path ({link}) leaves no room for a 4,000-character name under it")
    if os.path.lexists(link):
        link.unlink()   # left by a run that was killed
    link.symlink_to(folder, target_is_directory=True)
    yield folder, "P:\\"
    link.unlink()


def test_a_deep_tree_unzips_whole_with_its_times(sfxbuild_exe, stub_exe, start_stub, wait_exit, own_drive,
                                                 tmp_path):
    source = tmp_path / "src"
    for name, content in TREE.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(content)
        os.utime(source / name, ns=(MTIME_NS, MTIME_NS))
    exe = tmp_path / "deep.exe"
    built = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(exe), str(source)],
                           capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    assert "260 characters" in built.stderr   # the builder's warning for the 95 family
    folder, drive = own_drive
    target = folder / "out"
    assert wait_exit(start_stub(exe, ["/auto", drive + "out"])) == 0
    assert sorted(files_in(target)) == sorted(TREE)
    for name, content in TREE.items():
        assert (target / name).read_bytes() == content, name[:40]
        assert os.stat(target / name).st_mtime_ns == MTIME_NS, name[:40]


# The replacement of a deep file is written beside it and takes its place
# only once its CRC checks out; a damaged one leaves the old file as it was.
def test_a_failed_deep_replacement_keeps_the_original(hostile_sfx, start_stub, wait_exit, message_box, click,
                                                      wine_path, tmp_path):
    name = deep_name(1000)
    good, bad = b"NEW CONTENT\r\n" * 100, b"DAMAGED\r\n" * 100
    for content, damaged in [(bad, True), (good, False)]:
        target = tmp_path / ("out-" + str(damaged))
        (target / name).parent.mkdir(parents=True)
        (target / name).write_bytes(b"ORIGINAL")
        sfx = hostile_sfx(lambda base: raw_zip([
            {"name": name.encode(), "method": 8, "data": deflated(content), "crc": zlib.crc32(good),
             "size": len(content)}], base), "--overwrite")
        stub = start_stub(sfx, ["/auto", wine_path(target)])
        if damaged:
            box, text, _ = message_box()
            assert "Bad CRC" in text and text.count("...") == 1   # shortened in the middle
            assert name.rsplit("/", 1)[1] in text
            click(box, 1)
        assert wait_exit(stub) == (2 if damaged else 0)
        assert (target / name).read_bytes() == (b"ORIGINAL" if damaged else good)
        assert files_in(target) == [name]


# Process creation holds a program's name to 260 characters (Wine's always,
# Windows' unless long paths are enabled for the whole system): a deeper
# program starts by its short form. While it runs, a folder deep in the tree
# is swapped for a link to the user's own folder; the delete afterwards takes
# the whole deep tree and never follows the link.
def test_installer_runs_a_deep_program_and_deletes_the_deep_tree(win32_program, temp_root, record, own_folder,
                                                                  build_sfx, start_stub, wait_exit, tmp_path):
    out, env = record
    victim, intact = own_folder
    tree = tmp_path / "product"
    folder = deep_name(400).rsplit("/", 1)[0]
    (tree / folder).mkdir(parents=True)
    (tree / folder / "setup.exe").write_bytes(win32_program("setup_probe.exe").read_bytes())
    deep = deep_name(2000, "g")
    (tree / deep).parent.mkdir(parents=True)
    (tree / deep).write_bytes(b"data deep down\r\n")
    many_levels = tree / "/".join(["n"] * 200)   # past any depth a walk might stop at
    many_levels.mkdir(parents=True)
    (many_levels / "leaf.txt").write_bytes(b"leaf\r\n")
    exe = build_sfx(tree, None, "--run", f"{folder}/setup.exe /hold /exit 7", "--temp")
    process = start_stub(exe, env=env)
    made = temp_root / PureWindowsPath(wait_for_program(out)).name
    swapped = made / deep.rsplit("/", 2)[0]
    swapped.rename(tmp_path / "moved-aside")
    swapped.symlink_to(victim, target_is_directory=True)
    let_program_end(out)
    assert wait_exit(process) == 7
    started = PureWindowsPath(dict(read_record(out))["exe"])
    assert started.name.lower() == "setup.exe" and len(str(started)) < 260
    assert intact() and sorted(p.name for p in victim.iterdir()) == ["letter.txt", "sub"]
    # Wine cannot remove a link as itself (it deletes through it, which the
    # walk refuses to do): what may stay is the link and the folders above it.
    left = [p for p in temp_root.rglob("*") if not p.is_dir() or p.is_symlink()]
    assert left in ([], [swapped])


def test_the_95_family_refuses_a_long_path_before_writing_it(windows_95, build_sfx, start_stub, wait_exit,
                                                              message_box, click, wine_path, tmp_path):
    deep = "m/" + deep_name(298)   # between the other two in the archive's order
    files = {"before.txt": b"before\r\n", deep: b"deep\r\n", "zafter.txt": b"after\r\n"}
    source = tmp_path / "src"
    for name, content in files.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(content)
    target = tmp_path / "out"
    stub = start_stub(build_sfx(source, tmp_path / windows_95), ["/auto", wine_path(target)])
    box, text, buttons = message_box()
    # The first entry of the deep path to pass 260 characters is its folder.
    assert text.startswith("The path for m/000d") and text.endswith(" is too long; unzip operation cancelled.")
    click(box, 1)
    assert wait_exit(stub) == 2
    assert files_in(target) == ["before.txt"]
    # The folders above it are entries of their own, made while they fit;
    # nothing of the refused one is.
    assert all(len(wine_path(p)) <= 260 for p in target.rglob("*"))


def target_folder(tmp_path, wine_path, label, deep):
    """A folder to unzip into: short, or of 250 characters, so that every path
    below it takes the \\\\?\\ form."""
    base = tmp_path / label
    return base / ("p" * (250 - len(wine_path(base)) - 1)) if deep else base / "out"


# Windows trims trailing dots and spaces from the components of a short path
# and keeps them in the \\?\ form of a long one, where they make files most
# programs cannot open or delete: the name is refused at both depths, before
# anything of its entry is made.
TRAILING = [b"c.", b"f.txt.", b"g /x.txt"]


@pytest.mark.parametrize("deep", [False, True], ids=["short", "deep"])
def test_trailing_dots_and_spaces_are_refused_at_every_depth(deep, hostile_sfx, start_stub, wait_exit,
                                                             message_box, click, wine_path, tmp_path):
    for i, name in enumerate(TRAILING):
        target = target_folder(tmp_path, wine_path, f"case{i}", deep)
        target.mkdir(parents=True)
        sfx = hostile_sfx(lambda base: raw_zip([{"name": b"before.txt", "data": b"before\r\n"},
                                                {"name": name, "data": b"refused\r\n"},
                                                {"name": b"after.txt", "data": b"after\r\n"}], base))
        stub = start_stub(sfx, ["/auto", wine_path(target)])
        box, text, _ = message_box()
        assert text == f"Zip contains an unsafe file name ({name.decode()}); unzip operation cancelled."
        click(box, 1)
        assert wait_exit(stub) == 2
        assert [str(p.relative_to(target)) for p in target.rglob("*")] == ["before.txt"], name


# "./" in front of names, as some archivers write them: the folder the
# component stands in, at both depths.
@pytest.mark.parametrize("deep", [False, True], ids=["short", "deep"])
def test_dot_steps_land_in_the_folder_they_name(deep, hostile_sfx, start_stub, wait_exit, wine_path, tmp_path):
    target = target_folder(tmp_path, wine_path, "dots", deep)
    target.mkdir(parents=True)
    sfx = hostile_sfx(lambda base: raw_zip([{"name": b"./", "data": b""}, {"name": b"./a.txt", "data": b"a\r\n"},
                                            {"name": b"d/./b.txt", "data": b"b\r\n"}], base))
    assert wait_exit(start_stub(sfx, ["/auto", wine_path(target)])) == 0
    assert sorted(files_in(target)) == ["a.txt", "d/b.txt"]
    assert (target / "d" / "b.txt").read_bytes() == b"b\r\n"
