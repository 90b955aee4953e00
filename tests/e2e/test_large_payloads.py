"""Payloads of any size on the real stub: ZIP64 records as Info-ZIP and
Python write them, more than 65,535 entries, an entry of 5 GiB, and volumes
beside the program.

Until sfxbuild writes ZIP64 itself it rewrites a ZIP64 input as a plain
archive, so these finished files are put together here: the program part of
a file sfxbuild made (stub, configuration, texts: everything before the
archive), then the writer's archive with its offsets made absolute in the
file, and the configuration's end record offset and 64-bit total size set to
match. The long cases run with SFX_LONG_TESTS=1 only."""
import os
import shutil
import struct
import subprocess
import time
import zipfile
import zlib

import pytest

from finished_file import patch_config, read_config

LONG = os.environ.get("SFX_LONG_TESTS") == "1"
needs_long = pytest.mark.skipif(not LONG, reason="a long case: set SFX_LONG_TESTS=1 to run it")
CAPTION = "Palvix Self-Extractor"
IDRETRY = 4


def program_part(build_sfx, tmp_path):
    """The bytes in front of the archive of a file sfxbuild finished."""
    source = tmp_path / "seed.zip"
    with zipfile.ZipFile(source, "w") as z:
        z.writestr("seed.txt", b"seed")
    sfx = build_sfx(source, tmp_path / "seed.exe")
    data = sfx.read_bytes()
    return data[:read_config(sfx)["archiveOffset"]]


def shifted(archive, by):
    """A ZIP archive (ZIP64 or not) with every offset moved by `by` bytes, as
    it reads when it stands behind that many bytes of program."""
    d = bytearray(archive)
    end = d.rfind(b"PK\x05\x06")
    locator = end - 20 if end >= 20 and d[end - 20:end - 16] == b"PK\x06\x07" else -1
    if locator >= 0:
        record = struct.unpack_from("<Q", d, locator + 8)[0]
        struct.pack_into("<Q", d, locator + 8, record + by)
        count, size, start = struct.unpack_from("<QQQ", d, record + 32)
        struct.pack_into("<Q", d, record + 48, start + by)
    else:
        count, size, start = struct.unpack_from("<xxxxxxxxxxHII", d, end)
    if struct.unpack_from("<I", d, end + 16)[0] != 0xFFFFFFFF:
        struct.pack_into("<I", d, end + 16, start + by)
    at = start
    for _ in range(count):
        assert d[at:at + 4] == b"PK\x01\x02"
        usize, name, extra, comment = struct.unpack_from("<xxxxxxxxxxxxxxxxxxxxxxxxIHHH", d, at)
        fields = at + 46 + name
        saturated = [struct.unpack_from("<I", d, at + 24)[0] == 0xFFFFFFFF,
                     struct.unpack_from("<I", d, at + 20)[0] == 0xFFFFFFFF]
        if struct.unpack_from("<I", d, at + 42)[0] == 0xFFFFFFFF:
            p = fields
            while p + 4 <= fields + extra:
                tag, length = struct.unpack_from("<HH", d, p)
                if tag == 1:
                    slot = p + 4 + 8 * sum(saturated)
                    struct.pack_into("<Q", d, slot, struct.unpack_from("<Q", d, slot)[0] + by)
                p += 4 + length
        else:
            struct.pack_into("<I", d, at + 42, struct.unpack_from("<I", d, at + 42)[0] + by)
        at = fields + extra + comment
    return bytes(d)


def finished(program, archive, path, total):
    """A finished file of program and archive, its configuration matched."""
    path.write_bytes(program + shifted(archive, len(program)))
    data = path.read_bytes()
    patch_config(path, endRecordOffset=data.rfind(b"PK\x05\x06"), totalSize=total & 0xFFFFFFFF,
                 totalSizeHigh=total >> 32)
    return path


def run_auto(start_stub, wait_exit, wine_path, sfx, target, timeout=600):
    started = time.monotonic()
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    code = wait_exit(stub, timeout)
    return code, time.monotonic() - started


def tree(root):
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root).replace(os.sep, "/")] = f.read()
    return found


FILES = {
    "numbers.txt": b"".join(b"%d\r\n" % i for i in range(20000)),
    "noise.bin": bytes((i * 2654435761 >> 13) & 0xFF for i in range(100000)),
    "docs/empty.txt": b"",
}


def infozip_forced(path, source):
    """Info-ZIP with -fz: ZIP64 fields in every header, the ZIP64 end record."""
    subprocess.run(["zip", "-fz", "-r", "-X", "-q", str(path), "."], cwd=source, check=True)
    return path.read_bytes()


def python_forced(path, source):
    """Python's zipfile with force_zip64 on every entry, deflated."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in FILES:
            with z.open(name, "w", force_zip64=True) as f:
                f.write((source / name).read_bytes())
    return path.read_bytes()


@pytest.mark.parametrize("writer", [infozip_forced, python_forced], ids=["infozip-fz", "python-force-zip64"])
def test_zip64_archive_unzips(writer, build_sfx, start_stub, wait_exit, wine_path, tmp_path):
    source = tmp_path / "src"
    for name, content in FILES.items():
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(content)
    archive = writer(tmp_path / "in.zip", source)
    sfx = finished(program_part(build_sfx, tmp_path), archive, tmp_path / "setup.exe",
                   sum(map(len, FILES.values())))
    target = tmp_path / "out"
    code, _ = run_auto(start_stub, wait_exit, wine_path, sfx, target)
    assert code == 0
    assert tree(target) == FILES


# A hand-made fault reaches the user as the damaged-file message.
def test_zip64_locator_pointing_nowhere_is_refused(build_sfx, start_stub, wine, wine_path, wait_exit, tmp_path):
    source = tmp_path / "src"
    source.mkdir()
    (source / "a.txt").write_bytes(b"alpha")
    archive = infozip_forced(tmp_path / "in.zip", source)
    sfx = finished(program_part(build_sfx, tmp_path), archive, tmp_path / "setup.exe", 5)
    data = bytearray(sfx.read_bytes())
    locator = data.rfind(b"PK\x06\x07")
    struct.pack_into("<Q", data, locator + 8, struct.unpack_from("<Q", data, locator + 8)[0] - 4)
    sfx.write_bytes(bytes(data))
    stub = start_stub(sfx, ["/auto", wine_path(tmp_path / "out")])
    box, text, _ = wine.message_box()
    assert text.startswith("Zip file is damaged, truncated, or has been changed since it was created.")
    wine.click(box, 1)
    assert wait_exit(stub) != 0
    assert not (tmp_path / "out" / "a.txt").exists()


def many_entries(path, count):
    """count small entries from Python: past 65,535, a ZIP64 end record."""
    with zipfile.ZipFile(path, "w") as z:
        for i in range(count):
            z.writestr("many/%03d/%05d.txt" % (i // 1000, i), b"%d\r\n" % i)
    return path.read_bytes()


@needs_long
def test_70000_entries_unzip_with_the_right_count(build_sfx, start_stub, wait_exit, wine_path, tmp_path):
    count = 70000
    archive = many_entries(tmp_path / "many.zip", count)
    assert b"PK\x06\x06" in archive
    total = sum(len(b"%d\r\n" % i) for i in range(count))
    sfx = finished(program_part(build_sfx, tmp_path), archive, tmp_path / "setup.exe", total)
    target = tmp_path / "out"
    code, seconds = run_auto(start_stub, wait_exit, wine_path, sfx, target, timeout=3600)
    print(f"70,000 entries under this Wine: {seconds:.0f} s")
    assert code == 0
    names = [n for _, _, files in os.walk(target) for n in files]
    assert len(names) == count
    assert (target / "many" / "069" / "69999.txt").read_bytes() == b"69999\r\n"


@needs_long
def test_5_gib_entry_unzips_whole(build_sfx, start_stub, wait_exit, wine_path, tmp_path):
    size = 5 << 30
    source = tmp_path / "src"
    source.mkdir()
    with open(source / "zeros.bin", "wb") as f:
        f.truncate(size)   # sparse: Info-ZIP reads it fast, the disk holds nothing
    subprocess.run(["zip", "-q", "-1", "-X", str(tmp_path / "big.zip"), "zeros.bin"], cwd=source, check=True)
    (source / "zeros.bin").unlink()
    archive = (tmp_path / "big.zip").read_bytes()
    (tmp_path / "big.zip").unlink()
    sfx = finished(program_part(build_sfx, tmp_path), archive, tmp_path / "setup.exe", size)
    target = tmp_path / "out"
    code, seconds = run_auto(start_stub, wait_exit, wine_path, sfx, target, timeout=3600)
    print(f"5 GiB entry under this Wine: {seconds:.0f} s")
    # The stub checks the entry's CRC itself: exit 0 means it matched.
    assert code == 0
    written = target / "zeros.bin"
    assert written.stat().st_size == size
    crc = 0
    with open(written, "rb") as f:
        while block := f.read(1 << 24):
            crc = zlib.crc32(block, crc)
    assert crc == zipfile.ZipFile(tmp_path / "setup.exe").getinfo("zeros.bin").CRC
    shutil.rmtree(target)


# --- volumes beside the program ------------------------------------------------

VOLUME_BOX = ("The volume {} is missing or is not part of this set.  Put it beside this program, "
              "then press Retry.")


def test_volumes_with_one_renamed_away(sfxbuild_exe, stub_exe, start_stub, wait_exit, wine, wine_path, tmp_path):
    rng_bytes = os.urandom(3 << 20)   # incompressible: three volumes of 1 MiB and the program
    source = tmp_path / "src"
    source.mkdir()
    (source / "data.bin").write_bytes(rng_bytes)
    (source / "readme.txt").write_bytes(b"read me\r\n")
    sfx = tmp_path / "dist" / "setup.exe"
    sfx.parent.mkdir()
    done = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(sfx), "--volumes", "1m",
                           str(source)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    second = sfx.with_suffix(".z02")
    assert second.exists(), sorted(p.name for p in sfx.parent.iterdir())
    away = second.with_name("away.z02")
    second.rename(away)
    target = tmp_path / "out"
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, text, buttons = wine.message_box()
    assert text == VOLUME_BOX.format(wine_path(second))
    assert sorted(buttons) == [2, IDRETRY]
    away.rename(second)
    wine.click(box, IDRETRY)
    assert wait_exit(stub, 600) == 0
    found = tree(target)
    assert found[next(k for k in found if k.endswith("data.bin"))] == rng_bytes


@needs_long
def test_payload_past_4_gib_over_volumes(sfxbuild_exe, stub_exe, start_stub, wait_exit, wine_path, tmp_path):
    source = tmp_path / "src"
    source.mkdir()
    block = os.urandom(1 << 20)
    with open(source / "big.bin", "wb") as f:
        for i in range(5 << 10):
            f.write(block[i % 7:] + block[:i % 7])
    sfx = tmp_path / "dist" / "setup.exe"
    sfx.parent.mkdir()
    done = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(sfx), "--volumes", "2g",
                           str(source)], capture_output=True, text=True, timeout=3600)
    assert done.returncode == 0, done.stderr
    (source / "big.bin").unlink()
    target = tmp_path / "out"
    code, seconds = run_auto(start_stub, wait_exit, wine_path, sfx, target, timeout=7200)
    print(f"5 GiB over volumes under this Wine: {seconds:.0f} s")
    assert code == 0
    assert sum(p.stat().st_size for p in target.rglob("*") if p.is_file()) == 5 << 30
