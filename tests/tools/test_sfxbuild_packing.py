"""sfxbuild as a stand-alone command and its compression: the stub it carries,
--version, Deflate levels, --recompress, the same output on any number of
threads, and the progress line that appears only on a terminal.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import os
import pty
import random
import subprocess
import zipfile

import pytest

from test_sfxbuild import (SFXBUILD, SIGNATURE, STUB, accepted_by_zip_readers, old_stub, sfxunzip,
                           tree_contents)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """Text that compresses, a little noise, many small files, an empty one."""
    root = tmp_path_factory.mktemp("corpus") / "src"
    rng = random.Random(11)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(400)]
    (root / "docs").mkdir(parents=True)
    for i in range(40):
        text = b" ".join(rng.choice(words) for _ in range(rng.randint(100, 6000)))
        (root / "docs" / f"page{i:02}.txt").write_bytes(text)
    (root / "noise.bin").write_bytes(rng.randbytes(20_000))
    (root / "empty.txt").write_bytes(b"")
    return root


def run(*args, **kwargs):
    return subprocess.run([str(SFXBUILD), *map(str, args)], capture_output=True, text=True, timeout=300, **kwargs)


def entry_bytes(path):
    """{name: (method, compressed bytes)} straight from the archive."""
    with zipfile.ZipFile(path) as z, open(path, "rb") as f:
        result = {}
        for info in z.infolist():
            f.seek(info.header_offset + 26)
            name_length, extra_length = int.from_bytes(f.read(2), "little"), int.from_bytes(f.read(2), "little")
            f.seek(info.header_offset + 30 + name_length + extra_length)
            result[info.filename] = (info.compress_type, f.read(info.compress_size))
        return result


def test_builder_carries_its_stub_and_tells_both_versions(tmp_path, corpus):
    out = tmp_path / "setup.exe"
    result = run("-o", out, "-q", corpus)
    assert result.returncode == 0, result.stderr
    assert accepted_by_zip_readers(out) == []
    assert sfxunzip(out, tmp_path / "x").returncode == 0
    assert tree_contents(tmp_path / "x") == tree_contents(corpus)
    # The stub inside is a build of the same sources as the win32 one.
    data, stub = out.read_bytes(), STUB.read_bytes()
    assert data[data.find(SIGNATURE) + 58:data.find(SIGNATURE) + 60] == \
        stub[stub.find(SIGNATURE) + 58:stub.find(SIGNATURE) + 60] == b"\x03\x01"

    version = run("--version")
    assert version.returncode == 0
    assert version.stdout.splitlines()[0] == "sfxbuild 1.3.0"
    assert version.stdout.splitlines()[1].startswith("stub 1.3 (built in, ")
    older = run("--version", "--stub", old_stub(tmp_path))
    assert "stub before 1.1" in older.stdout


@pytest.mark.parametrize("args,words", [
    (["setup.exe"], "--output and INPUT are required"),
    (["-o", "x.exe", "--level", "13", "."], "--level takes a number from 0 to 12"),
    (["-o", "x.exe", "--threads", "0", "."], "--threads takes a number from 1 to 256"),
    (["-o", "x.exe", "--sign-password-file", "p", "."], "needs --sign or --sign-pkcs12"),
    (["-o", "x.exe", "--sign", "c", "k", "--sign-pkcs12", "p", "."], "choose one"),
    (["-o", "x.exe", "--sign-room", "70000", "."], "from 1 to 60000"),
    (["-o", "x.exe", "--sign-room", "8q", "."], "--sign-room takes a size"),
    (["--seal-after-signing", "a.exe", "-o", "b.exe"], "takes the signed file alone"),
])
def test_option_refusals(tmp_path, args, words):
    result = run(*args, cwd=tmp_path)
    assert result.returncode == 1
    assert words in result.stderr
    assert list(tmp_path.iterdir()) == []


def test_output_is_the_same_on_any_number_of_threads(tmp_path, corpus):
    outputs = []
    for threads in (1, 2, 5):
        out = tmp_path / f"t{threads}.exe"
        assert run("--stub", STUB, "-o", out, "--threads", threads, corpus).returncode == 0
        outputs.append(out.read_bytes())
    assert outputs[0] == outputs[1] == outputs[2]


def test_levels_trade_size_and_every_level_extracts(tmp_path, corpus):
    sizes = {}
    for level in (0, 1, 6, 9, 12):
        out = tmp_path / f"l{level}.exe"
        assert run("--stub", STUB, "-o", out, "--level", level, corpus).returncode == 0
        sizes[level] = out.stat().st_size
        assert sfxunzip(out, tmp_path / f"x{level}").returncode == 0
        assert tree_contents(tmp_path / f"x{level}") == tree_contents(corpus)
    assert sizes[0] > sizes[1] > sizes[6] >= sizes[9] >= sizes[12]
    # --store is level 0: every entry stored.
    assert {method for method, _ in entry_bytes(tmp_path / "l0.exe").values()} == {zipfile.ZIP_STORED}
    # The default is the strongest level.
    default = tmp_path / "default.exe"
    assert run("--stub", STUB, "-o", default, corpus).returncode == 0
    assert default.read_bytes() == (tmp_path / "l12.exe").read_bytes()


def test_recompress_shrinks_entries_and_leaves_encrypted_ones(tmp_path, corpus):
    fast = tmp_path / "fast.zip"
    subprocess.run(["zip", "-q", "-1", "-r", str(fast), "."], cwd=corpus, check=True)
    secret = tmp_path / "secret.zip"
    subprocess.run(["zip", "-q", "-1", "-P", "pw", str(secret), "docs/page00.txt"], cwd=corpus, check=True)

    kept, packed = tmp_path / "kept.exe", tmp_path / "packed.exe"
    assert run("--stub", STUB, "-o", kept, fast).returncode == 0
    assert run("--stub", STUB, "-o", packed, "--recompress", fast).returncode == 0
    before, after = entry_bytes(kept), entry_bytes(packed)
    assert before == entry_bytes(fast)                      # without --recompress, untouched
    assert all(len(after[n][1]) <= len(before[n][1]) for n in before)
    assert packed.stat().st_size < kept.stat().st_size
    assert sfxunzip(packed, tmp_path / "x").returncode == 0
    assert tree_contents(tmp_path / "x") == tree_contents(corpus)
    assert accepted_by_zip_readers(packed) == []

    locked = tmp_path / "locked.exe"
    assert run("--stub", STUB, "-o", locked, "--recompress", secret).returncode == 0
    assert entry_bytes(locked) == entry_bytes(secret)


def test_recompress_refuses_a_damaged_entry(tmp_path, corpus):
    archive = tmp_path / "in.zip"
    subprocess.run(["zip", "-q", "-0", str(archive), "noise.bin"], cwd=corpus, check=True)
    data = bytearray(archive.read_bytes())
    data[100] ^= 0xFF   # inside the stored data
    archive.write_bytes(bytes(data))
    result = run("--stub", STUB, "-o", tmp_path / "out.exe", "--recompress", archive)
    assert result.returncode == 1
    assert '"noise.bin" fails its check: its CRC-32 is' in result.stderr
    assert not (tmp_path / "out.exe").exists()


def stderr_on_a_terminal(*args):
    """Runs sfxbuild with stderr on a pseudo-terminal; returns what it wrote there."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([str(SFXBUILD), *map(str, args)], stdout=subprocess.DEVNULL,
                               stderr=follower, stdin=subprocess.DEVNULL)
    os.close(follower)
    written = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:   # the terminal closes with the program
            break
        if not chunk:
            break
        written += chunk
    os.close(leader)
    assert process.wait(timeout=300) == 0
    return written.decode()


def test_progress_line_only_on_a_terminal_and_not_with_quiet(tmp_path, corpus):
    shown = stderr_on_a_terminal("--stub", STUB, "-o", tmp_path / "a.exe", corpus)
    assert shown.startswith("\rpacking: ")
    last = shown.rstrip("\r\n").split("\r")[-1]
    assert last.startswith("packing: 42/42 files, 891.7 KB of 891.7 KB, ")
    assert last.rstrip().endswith("/s")
    assert shown.endswith("\n")
    assert stderr_on_a_terminal("--stub", STUB, "-o", tmp_path / "b.exe", "-q", corpus) == ""
    assert run("--stub", STUB, "-o", tmp_path / "c.exe", corpus).stderr == ""
