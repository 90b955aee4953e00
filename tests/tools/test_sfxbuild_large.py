"""Payloads of any size: ZIP64 records read from every writer and written
only where a value needs them, damaged ZIP64 input refused clearly, volumes
beside the program (--volumes) laid out as a split archive that other tools
join, the automatic split of a payload too large for one program file, and
the same bytes from the same input.

Cases of many gigabytes run only with SFX_LONG_TESTS=1.

Run: /usr/bin/python3 -m pytest tests/tools/test_sfxbuild_large.py
"""
import os
import shutil
import struct
import subprocess
import zipfile
import zlib

import pytest

from test_sfxbuild import SIGNATURE, build, config_of
from test_sfxbuild_any_zip import hand_zip, refused

LONG = os.environ.get("SFX_LONG_TESTS") == "1"
long_only = pytest.mark.skipif(not LONG, reason="many gigabytes: set SFX_LONG_TESTS=1")
VOLUMES_BESIDE = 0x400000


def unzip_test(path):
    result = subprocess.run(["unzip", "-tq", str(path)], capture_output=True, text=True)
    return result.returncode == 0, result.stdout + result.stderr


def extra_tags(extra):
    tags, q = [], 0
    while q + 4 <= len(extra):
        tag, length = struct.unpack_from("<HH", extra, q)
        tags.append(tag)
        q += 4 + length
    return tags


def volume_fields(data):
    base = data.find(SIGNATURE)
    high, = struct.unpack_from("<I", data, base + 44)
    count, size = struct.unpack_from("<HI", data, base + 48)
    return high, count, size


# --- damaged ZIP64 input -----------------------------------------------------------

def without_locator(data):
    at = data.rfind(b"PK\x06\x07")
    return data[:at] + data[at + 20:]


def locator_pointing_elsewhere(data):
    """The locator no longer stands behind its record, and points nowhere."""
    at = data.rfind(b"PK\x06\x07")
    locator = bytearray(data[at:at + 20])
    struct.pack_into("<Q", locator, 8, 3)
    return data[:at] + b"\0" * 8 + bytes(locator) + data[at + 20:]


def counting_more_than_listed(data):
    data = bytearray(data)
    struct.pack_into("<QQ", data, data.find(b"PK\x06\x06") + 24, 70000, 70000)
    return bytes(data)


DAMAGE = [
    ("locator missing", without_locator, "no ZIP64 locator stands right in front"),
    ("locator in the wrong place", locator_pointing_elsewhere, "its ZIP64 end record is missing"),
    ("count beyond the directory", counting_more_than_listed, "more than its central directory holds"),
]


@pytest.mark.parametrize("case,damage,words", DAMAGE, ids=[d[0] for d in DAMAGE])
def test_damaged_zip64_end_is_refused(tmp_path, case, damage, words):
    source = hand_zip(tmp_path / "in.zip", [dict(name=b"a", content=b"x")], zip64=True)
    source.write_bytes(damage(source.read_bytes()))
    refused(tmp_path, source, words)


def test_descriptor_disagreeing_with_the_zip64_field_is_refused(tmp_path):
    content = b"hello, world\n"
    crc = zlib.crc32(content)
    good = b"PK\x07\x08" + struct.pack("<IQQ", crc, len(content), len(content))
    bad = b"PK\x07\x08" + struct.pack("<IQQ", crc, len(content) + 1, len(content) + 1)
    for name, descriptor in (("good", good), ("bad", bad)):
        source = hand_zip(tmp_path / f"{name}.zip",
                          [dict(name=b"a.txt", content=content, stored=content + descriptor, csize=len(content),
                                flags=8), dict(name=b"b.txt", content=b"second")], zip64=True)
        if name == "good":
            out, result = build(tmp_path, source, output="good.exe")
            assert unzip_test(out)[0]
        else:
            refused(tmp_path, source, 'data descriptor of "a.txt" gives other sizes')


# --- ZIP64 from real writers, written only where needed ----------------------------

def test_zip64_from_python_is_written_plain_and_unzips(tmp_path):
    source = tmp_path / "forced.zip"
    with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(3):
            with z.open(f"f{i}.txt", "w", force_zip64=True) as f:
                f.write(b"line %d\n" % i * 1000)
    assert b"\x01\x00\x10\x00" in source.read_bytes()   # a ZIP64 local field
    out, result = build(tmp_path, source)
    data = out.read_bytes()
    assert b"PK\x06\x06" not in data and b"PK\x06\x07" not in data
    assert unzip_test(out)[0]
    assert volume_fields(data)[0] == 0


def test_70000_entries_get_a_zip64_end_record(tmp_path):
    src = tmp_path / "src"
    for d in range(70):
        folder = src / f"d{d:02}"
        folder.mkdir(parents=True)
        for i in range(999):
            (folder / f"{i}").write_bytes(b"%d" % i)
    out, result = build(tmp_path, src, "--level", "1", "-q")
    data = out.read_bytes()
    zip64_end = data.rfind(b"PK\x06\x06")
    assert zip64_end > 0
    locator = data.rfind(b"PK\x06\x07")
    end = data.rfind(b"PK\x05\x06")
    assert locator == zip64_end + 56 and end == locator + 20
    assert struct.unpack_from("<Q", data, locator + 8)[0] == zip64_end
    assert struct.unpack_from("<HH", data, end + 8) == (0xFFFF, 0xFFFF)
    assert struct.unpack_from("<QQ", data, zip64_end + 24) == (70000, 70000)
    ok, text = unzip_test(out)
    assert ok, text[-500:]
    with zipfile.ZipFile(out) as z:
        assert len(z.infolist()) == 70000
        # No entry needed a ZIP64 field.
        assert not any(1 in extra_tags(i.extra) for i in z.infolist())


@long_only
def test_a_5_gib_sparse_entry_gets_zip64_sizes(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    with open(src / "zeros.bin", "wb") as f:
        f.truncate(5 << 30)
    (src / "small.txt").write_text("small\n")
    out, result = build(tmp_path, src, "--level", "1", "-q")
    data = out.read_bytes()
    local = data.find(b"PK\x03\x04" + b"\x2d\x00")
    assert local > 0
    assert struct.unpack_from("<II", data, local + 18) == (0xFFFFFFFF, 0xFFFFFFFF)
    name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
    extra = data[local + 30 + name_length:local + 30 + name_length + extra_length]
    assert extra[:4] == b"\x01\x00\x10\x00"
    assert struct.unpack_from("<Q", extra, 4)[0] == 5 << 30
    base = data.find(SIGNATURE)
    low, = struct.unpack_from("<I", data, base + 24)
    assert (volume_fields(data)[0] << 32 | low) == (5 << 30) + 6
    ok, text = unzip_test(out)
    assert ok, text


@long_only
def test_a_5_gib_entry_streamed_by_python_goes_through(tmp_path):
    source = tmp_path / "big.zip"
    block = bytes(1 << 20)
    with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("big.bin", "w", force_zip64=True) as f:
            for _ in range(5 << 10):
                f.write(block)
    out, result = build(tmp_path, source)
    assert b"PK\x06\x06" not in out.read_bytes()[-200:]   # only the entry needed ZIP64
    ok, text = unzip_test(out)
    assert ok, text


# --- volumes beside the program ----------------------------------------------------

@pytest.fixture(scope="module")
def mixed_tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("mixed") / "src"
    (root / "sub").mkdir(parents=True)
    (root / "random.bin").write_bytes(os.urandom(1_500_000))
    (root / "sub" / "more.bin").write_bytes(os.urandom(700_000))
    (root / "sub" / "numbers.txt").write_text("".join(f"{i}\n" for i in range(100000)))
    for i in range(30):
        (root / "sub" / f"small{i}.txt").write_text(f"small file {i}\n")
    return root


def volume_set(folder, base="set"):
    """The set's files in order: NAME.exe, NAME.z02, ..., NAME.zip."""
    exe = folder / f"{base}.exe"
    parts = [exe]
    k = 2
    while (folder / f"{base}.z{k:02}").exists():
        parts.append(folder / f"{base}.z{k:02}")
        k += 1
    parts.append(folder / f"{base}.zip")
    return parts


def read_set(parts):
    """Every entry of the set read by its directory's disk numbers and offsets,
    crossing volumes as a reader of split archives does; checked against its
    CRC. Returns the names."""
    files = [p.read_bytes() for p in parts]
    starts, total = [], 0
    for f in files:
        starts.append(total)
        total += len(f)
    joined = b"".join(files)
    last = files[-1]
    end = last.rfind(b"PK\x05\x06")
    assert end + 22 + struct.unpack_from("<H", last, end + 20)[0] == len(last)
    this_disk, directory_disk, here, count, size, offset = struct.unpack_from("<HHHHII", last, end + 4)
    assert this_disk == len(parts) - 1
    if last[end - 20:end - 16] == b"PK\x06\x07":
        record = last.rfind(b"PK\x06\x06")
        disk, at, disks = struct.unpack_from("<IQI", last, end - 16)
        assert disk == this_disk and disks == len(parts) and at == record
        _, _, _, this_disk, directory_disk, here, count, size, offset = struct.unpack_from("<QHHIIQQQQ", last,
                                                                                          record + 4)
    p = starts[directory_disk] + offset
    names = []
    for _ in range(count):
        assert joined[p:p + 4] == b"PK\x01\x02"
        flags, method = struct.unpack_from("<HH", joined, p + 8)
        crc, csize, usize, n, x, c, disk = struct.unpack_from("<IIIHHHH", joined, p + 16)
        local_offset, = struct.unpack_from("<I", joined, p + 42)
        name = joined[p + 46:p + 46 + n].decode()
        extra = joined[p + 46 + n:p + 46 + n + x]
        q = 0
        while q + 4 <= len(extra):
            tag, length = struct.unpack_from("<HH", extra, q)
            if tag == 1:
                values = list(struct.unpack_from("<%dQ" % (length // 8), extra, q + 4))
                if usize == 0xFFFFFFFF: usize = values.pop(0)
                if csize == 0xFFFFFFFF: csize = values.pop(0)
                if local_offset == 0xFFFFFFFF: local_offset = values.pop(0)
            q += 4 + length
        local = starts[disk] + local_offset
        assert joined[local:local + 4] == b"PK\x03\x04", name
        ln, lx = struct.unpack_from("<HH", joined, local + 26)
        stored = joined[local + 30 + ln + lx:local + 30 + ln + lx + csize]
        content = stored if method == 0 else zlib.decompress(stored, -15)
        assert len(content) == usize and zlib.crc32(content) == crc, name
        names.append(name)
        p += 46 + n + x + c
    return names


def joined_by_zip(folder, parts):
    """Info-ZIP zip -s 0: NAME.exe taken as part 1 of the split archive."""
    shutil.copy(parts[0], folder / "set.z01")
    result = subprocess.run(["zip", "-s", "0", str(parts[-1]), "--out", str(folder / "whole.zip")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return folder / "whole.zip"


SIZES = [("64k, over a hundred volumes", "64k", 64 << 10), ("1m", "1m", 1 << 20), ("3m", "3m", 3 << 20),
         ("odd size", "1000001", 1000001)]


@pytest.mark.parametrize("case,size,volume", SIZES, ids=[s[0] for s in SIZES])
def test_volumes_form_a_split_archive(tmp_path, mixed_tree, case, size, volume):
    out, result = build(tmp_path, mixed_tree, "--volumes", size, "-q", output="set.exe")
    parts = volume_set(tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in parts)
    assert all(p.stat().st_size == volume for p in parts[1:-1])
    assert 0 < parts[-1].stat().st_size <= volume and parts[0].stat().st_size <= volume
    if len(parts) > 100:
        assert (tmp_path / "set.z99").exists() and (tmp_path / "set.z100").exists()
    exe = parts[0].read_bytes()
    config = config_of(exe)
    assert config["options"] & VOLUMES_BESIDE
    assert exe[config["archiveOffset"]:config["archiveOffset"] + 4] == b"PK\x07\x08"
    assert volume_fields(exe)[1:] == (len(parts), volume)
    names = read_set(parts)
    assert "random.bin" in names and len(names) == 34
    # Info-ZIP's zip joins a split archive whose entries cross at most one
    # volume boundary (its own reader loses data past a second).
    if volume >= 3 << 20:
        ok, text = unzip_test(joined_by_zip(tmp_path, parts))
        assert ok, text


def test_a_smaller_set_replaces_a_larger_one(tmp_path, mixed_tree):
    build(tmp_path, mixed_tree, "--volumes", "256k", "-q", output="set.exe")
    many = len(volume_set(tmp_path))
    build(tmp_path, mixed_tree, "--volumes", "2m", "-q", output="set.exe")
    parts = volume_set(tmp_path)
    assert len(parts) < many
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in parts)
    read_set(parts)


def test_volume_sets_are_reproducible(tmp_path, mixed_tree):
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000")
    files = []
    for run in ("a", "b"):
        folder = tmp_path / run
        folder.mkdir()
        subprocess.run([str(__import__("test_sfxbuild").SFXBUILD), "--stub", str(__import__("test_sfxbuild").STUB),
                        "-q", "--volumes", "1m", "-o", str(folder / "set.exe"), str(mixed_tree)], env=env, check=True)
        files.append({p.name: p.read_bytes() for p in volume_set(folder)})
    assert files[0] == files[1]


BAD_VOLUMES = [
    ("too small", ["--volumes", "1000"], "at least 64k"),
    ("4 GiB and more", ["--volumes", "5g"], "below 4 GiB"),
    ("not a size", ["--volumes", "2x"], "takes a size in bytes"),
    ("with --span", ["--volumes", "1m", "--span", "1m"], "choose one"),
]


@pytest.mark.parametrize("case,options,words", BAD_VOLUMES, ids=[b[0] for b in BAD_VOLUMES])
def test_bad_volume_options_are_refused(tmp_path, mixed_tree, case, options, words):
    out, result = build(tmp_path, mixed_tree, *options, output="set.exe", expect_ok=False)
    assert result.returncode == 1 and words in result.stderr
    assert list(tmp_path.iterdir()) == []


@long_only
def test_a_payload_too_large_for_one_file_is_split_with_a_note(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    for name in ("a.bin", "b.bin", "c.bin"):
        with open(src / name, "wb") as f:
            f.truncate(1100 << 20)
    out, result = build(tmp_path, src, "--store", "-q", output="set.exe")
    assert "too large for one program file" in result.stderr and "2047 MiB" in result.stderr
    parts = volume_set(tmp_path)
    assert len(parts) == 3
    # The program takes a.bin whole; b.bin and c.bin run on over the volumes.
    assert 1100 << 20 < parts[0].stat().st_size < 2 << 30 and parts[1].stat().st_size == 2047 << 20
    assert read_set(parts) == ["a.bin", "b.bin", "c.bin"]


def test_volumes_in_the_folder_packed_are_left_out(tmp_path, mixed_tree):
    src = tmp_path / "src"
    shutil.copytree(mixed_tree, src)
    for run in range(2):
        out, result = build(src, src, "--volumes", "1m", "-q", output="set.exe")
    assert "leaving out" in result.stderr and "set.z02" in result.stderr and "set.zip" in result.stderr
    names = read_set(volume_set(src))
    assert not any(n.startswith("set.") for n in names) and len(names) == 34
