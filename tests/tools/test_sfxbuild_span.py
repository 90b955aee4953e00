"""sfxbuild --span: the disk folders it writes (sizes, labels, file names),
the set read back the way the stub reads it, the set as a split ZIP archive
for Info-ZIP, the refusals, and the password option.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import os
import random
import shutil
import struct
import subprocess
import zipfile

import pytest

from test_sfxbuild import SFXBUILD, STUB, Pe, config_of, image_crc, pe_checksum

SPANNED, VOLUME_EXE, PASSWORD = 0x1000, 0x8000, 0x100
LOCAL, CENTRAL = b"PK\x03\x04", b"PK\x01\x02"


def sfxbuild(*args):
    return subprocess.run([str(SFXBUILD), "--stub", str(STUB), *map(str, args)],
                          capture_output=True, text=True, timeout=120)


def build_set(folder, archive, size, *options):
    folder.mkdir(exist_ok=True)
    result = sfxbuild("--output", folder / "SETUP.EXE", "--span", size, *options, archive)
    assert result.returncode == 0, result.stderr
    disks = []
    while (folder / f"disk{len(disks) + 1}").is_dir():
        disks.append(folder / f"disk{len(disks) + 1}")
    return disks


def volumes_of(disks, exe):
    """The archive bytes of each disk and where disk 1's begin."""
    name = "SETUP.EXE" if exe else "SETUP.ZIP"
    volumes = [(d / name).read_bytes() for d in disks]
    start = config_of((disks[0] / "SETUP.EXE").read_bytes())["archiveOffset"] if exe else 0
    return volumes, start


def read_like_the_stub(volumes, start, skip=()):
    """Walks a set by the stub's reading rules: signatures and local header
    bodies that come up short are read again from the next disk; names,
    extra fields, encryption headers and descriptors only from the current
    disk; entry data in reads of at most 2048 bytes that stop at the end of
    a disk; unknown groups of four bytes stepped over; the walk ends at the
    first central header. Entries named in skip are passed over by one seek,
    as after No at the overwrite question. Returns {name: raw entry data}."""
    disk, pos, found = 0, start, {}

    def read(count):
        nonlocal pos
        got = volumes[disk][pos:pos + count]
        pos += len(got)
        return got

    def next_disk():
        nonlocal disk, pos
        disk += 1
        assert disk < len(volumes), "the walk ran past the last disk"
        pos = 0

    def read_whole(count):
        got = read(count)
        if len(got) < count:
            next_disk()
            got = read(count)
        assert len(got) == count
        return got

    while True:
        signature = read_whole(4)
        if signature == CENTRAL:
            return found
        if signature != LOCAL:
            continue
        _, flags, _, _, _, _, size, _, name_length, extra_length = struct.unpack("<HHHHHIIIHH", read_whole(26))
        name = read(name_length).decode()
        assert len(name) == name_length, f"name of {name} split"
        pos += extra_length
        assert pos <= len(volumes[disk]), f"extra field of {name} split"
        if name in skip:
            pos += size + (16 if flags & 8 else 0)
            continue
        data = b""
        if flags & 1:
            data = read(12)
            assert len(data) == 12, f"encryption header of {name} split"
        while len(data) < size:
            wanted = min(size - len(data), 2048)
            got = read(wanted)
            if len(got) < wanted:
                next_disk()
                if not got:
                    got = read(wanted)
                    assert got
            data += got
        if flags & 8:
            assert pos + 16 <= len(volumes[disk]), f"descriptor of {name} split"
            pos += 16
        found[name] = data


def raw_entries(archive):
    data = archive.read_bytes()
    raw = {}
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
            begin = info.header_offset + 30 + name_length + extra_length
            raw[info.filename] = data[begin:begin + info.compress_size]
    return raw


# --- inputs ----------------------------------------------------------------------

def make_source(root):
    rng = random.Random(3)
    (root / "docs").mkdir(parents=True)
    (root / "big.bin").write_bytes(rng.randbytes(90_001))       # stored, across several disks
    (root / "docs" / "guide.txt").write_text("".join(f"line {i} of the guide\n" for i in range(8000)))
    (root / "small.bin").write_bytes(rng.randbytes(37))
    (root / "empty.txt").write_bytes(b"")
    (root / "odd.bin").write_bytes(rng.randbytes(5_003))
    return root


ARCHIVES = {
    # Info-ZIP from a file list, random data stored.
    "plain": lambda src, out: ["zip", "-q", "-X", "-n", ".bin", str(out), "-r", "."],
    # Written to a pipe: every entry has a data descriptor behind its data.
    "descriptors": lambda src, out: ["sh", "-c", f"zip -q -X -n .bin -r - . > '{out}'"],
    "encrypted": lambda src, out: ["zip", "-q", "-X", "-P", "secret", "-n", ".bin", str(out), "-r", "."],
}


@pytest.fixture(scope="module")
def archives(tmp_path_factory):
    folder = tmp_path_factory.mktemp("archives")
    source = make_source(folder / "src")
    made = {}
    for kind, command in ARCHIVES.items():
        out = folder / f"{kind}.zip"
        subprocess.run(command(source, out), cwd=source, check=True)
        made[kind] = out
    return made


# --- the set ---------------------------------------------------------------------

# Disk sizes: the smallest accepted, odd sizes (splits at every remainder
# modulo four) and one that holds everything.
SIZES = ["minimum", "minimum+1", 50_003, "64k", "1m"]  # 50_003: odd, above any stub of the 48 KiB budget


def disk_size(size):
    if isinstance(size, int):
        return size
    if size.startswith("minimum"):
        # The stub with five empty texts, to a whole block, and 512 bytes of archive.
        minimum = (STUB.stat().st_size + 5 + 511) // 512 * 512 + 512
        return minimum + (1 if size.endswith("+1") else 0)
    return int(size[:-1]) * {"k": 1024, "m": 1024 * 1024}[size[-1]]


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("exe", [False, True], ids=["zip-volumes", "exe-volumes"])
@pytest.mark.parametrize("kind", sorted(ARCHIVES))
def test_set_is_read_back_whole_by_the_stub_rules(tmp_path, archives, kind, exe, size):
    archive = archives[kind]
    limit = disk_size(size)
    disks = build_set(tmp_path / "set", archive, limit, *(["--volume-exe"] if exe else []))
    volume = "SETUP.EXE" if exe else "SETUP.ZIP"
    for number, disk in enumerate(disks, 1):
        names = sorted(p.name for p in disk.iterdir())
        expected = [".windows-label", "SETUP.EXE"] + (["SETUP.ZIP"] if not exe else [])
        assert names == (expected if number == 1 else [".windows-label", volume])
        assert (disk / ".windows-label").read_text() == f"PKBACK# {number:03d}"
        assert sum(p.stat().st_size for p in disk.iterdir() if p.name != ".windows-label") <= limit
    assert (len(disks) == 1) == (size == "1m")

    stub = (disks[0] / "SETUP.EXE").read_bytes()
    config = config_of(stub)
    assert config["options"] & (SPANNED | VOLUME_EXE) == SPANNED | (VOLUME_EXE if exe else 0)
    assert config["endRecordOffset"] == 0
    assert config["imageCrc"] == image_crc(stub, config)
    pe = Pe(stub)
    assert pe.checksum == pe_checksum(stub, pe.checksum_offset)
    _, _, _, raw_size, raw_offset, _ = pe.sections[-1]
    assert raw_offset == config["textBlockOffset"] and raw_size % 512 == 0
    assert raw_offset + raw_size <= len(stub) and raw_offset + raw_size >= config["archiveOffset"]

    volumes, start = volumes_of(disks, exe)
    assert read_like_the_stub(volumes, start) == raw_entries(archive)
    # Whatever is passed over, the walk meets the next record in step.
    everything = set(raw_entries(archive))
    for skipped in (everything, {"big.bin"}, {"odd.bin", "docs/guide.txt"}):
        kept = {n: d for n, d in raw_entries(archive).items() if n not in skipped}
        assert read_like_the_stub(volumes, start, skipped) == kept


@pytest.mark.parametrize("zip_options", [["-"], ["-P", "secret", "-"]], ids=["descriptors", "encrypted"])
def test_every_split_point_of_small_records(tmp_path, zip_options):
    # Disk 1 ends one byte further each time, across two whole records of
    # small entries: every header, encryption header, data byte and
    # descriptor meets the end of a disk once.
    source = tmp_path / "src"
    source.mkdir()
    rng = random.Random(9)
    for i in range(30):
        (source / f"f{i:02d}.bin").write_bytes(rng.randbytes(20 + i % 3))
    archive = tmp_path / "small.zip"
    subprocess.run(["sh", "-c", f"zip -q -X -0 {' '.join(zip_options)} f*.bin > '{archive}'"], cwd=source, check=True)
    expected = raw_entries(archive)
    minimum = disk_size("minimum")
    for extra in range(0, 160):
        disks = build_set(tmp_path / "set", archive, minimum + extra)
        volumes, start = volumes_of(disks, False)
        assert read_like_the_stub(volumes, start) == expected, extra
        assert read_like_the_stub(volumes, start, {"f07.bin", "f08.bin"}) == \
            {n: d for n, d in expected.items() if n not in ("f07.bin", "f08.bin")}, extra


@pytest.mark.parametrize("exe", [False, True], ids=["zip-volumes", "exe-volumes"])
def test_set_is_a_split_archive_for_other_tools(tmp_path, archives, exe):
    # `zip -s 0` drops part of an entry whose data crosses two boundaries
    # between files (with split archives it made itself too), so the disk size
    # is the first from 52k on, in steps of 128 bytes, at which every volume
    # holds a record: then no entry fills a whole volume. Where the cuts fall
    # depends on the stub's size.
    name = "SETUP.EXE" if exe else "SETUP.ZIP"
    for size in range(52 * 1024, 68 * 1024, 128):
        disks = build_set(tmp_path / f"set{size}", archives["plain"], str(size),
                          *(["--volume-exe"] if exe else []))
        volumes = [(d / name).read_bytes() for d in disks]
        if all(b"PK\x03\x04" in v or b"PK\x01\x02" in v for v in volumes):
            break
    else:
        pytest.fail("at every disk size from 52k to 68k an entry fills a whole volume")
    assert len(disks) >= 3
    joined = tmp_path / "joined"
    joined.mkdir()
    for number, disk in enumerate(disks, 1):
        part = "x.zip" if number == len(disks) else f"x.z{number:02d}"
        shutil.copy(disk / name, joined / part)
    done = subprocess.run(["zip", "-q", "-s", "0", "x.zip", "--out", "whole.zip"], cwd=joined,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert subprocess.run(["unzip", "-tq", str(joined / "whole.zip")], capture_output=True).returncode == 0
    with zipfile.ZipFile(joined / "whole.zip") as whole, zipfile.ZipFile(archives["plain"]) as original:
        assert {i.filename: whole.read(i) for i in whole.infolist()} == \
               {i.filename: original.read(i) for i in original.infolist()}


def test_smaller_set_replaces_a_larger_one(tmp_path, archives):
    folder = tmp_path / "set"
    assert len(build_set(folder, archives["plain"], "52k", "--volume-exe")) > 2
    disks = build_set(folder, archives["plain"], "1m")
    assert [d.name for d in folder.iterdir()] == ["disk1"]
    assert sorted(p.name for p in disks[0].iterdir()) == [".windows-label", "SETUP.EXE", "SETUP.ZIP"]


def test_help_says_how_to_make_real_disks():
    result = subprocess.run([str(SFXBUILD), "--help"], capture_output=True, text=True)
    assert result.returncode == 0
    for words in ("--span SIZE", "--volume-exe", "--no-password-prompt", "PKBACK# 001, PKBACK# 002",
                  "disk1/", ".windows-label"):
        assert words in result.stdout


# --- refusals --------------------------------------------------------------------------

REFUSALS = [
    (["--span", ""], "--span takes a size in bytes"),
    (["--span", "0"], "--span SIZE must not be 0"),
    (["--span", "1.44m"], "--span takes a size in bytes"),
    (["--span", "-100"], "--span takes a size in bytes"),
    (["--span", "k"], "--span takes a size in bytes"),
    (["--span", "12q"], "--span takes a size in bytes"),
    (["--span", "100kk"], "--span takes a size in bytes"),
    (["--span", "2048m"], "below 2 GiB"),
    (["--span", "99999999999"], "--span takes a size in bytes"),
    (["--span", "20k"], "is too small: disk 1 must hold the stub"),
    (["--span", "100k", "--output", "{dir}/SETUP"], "the output must be named NAME.EXE"),
    (["--span", "100k", "--output", "{dir}/setup.zip"], "the output must be named NAME.EXE"),
    (["--span", "100k", "--output", "{dir}/.EXE"], "the output must be named NAME.EXE"),
    (["--span", "100k", "--output", "{dir}/missing/SETUP.EXE"], "does not exist"),
    (["--volume-exe"], "--volume-exe needs --span"),
    (["--password", "--no-password-prompt"], "contradict"),
]


@pytest.mark.parametrize("options, message", REFUSALS, ids=[" ".join(r[0]) or "empty" for r in REFUSALS])
def test_refusals_write_nothing(tmp_path, archives, options, message):
    options = [o.format(dir=tmp_path) for o in options]
    if "--output" not in options:
        options += ["--output", str(tmp_path / "SETUP.EXE")]
    result = sfxbuild(*options, archives["plain"])
    assert result.returncode == 1
    assert message in result.stderr
    assert os.listdir(tmp_path) == []


def test_record_too_large_for_a_disk_is_refused(tmp_path):
    comment = tmp_path / "comment.zip"
    with zipfile.ZipFile(comment, "w") as z:
        z.writestr("a.txt", b"a")
        z.comment = b"c" * 65_000
    minimum = disk_size("minimum")
    result = sfxbuild("--output", tmp_path / "SETUP.EXE", "--span", minimum, comment)
    assert result.returncode == 1
    assert "--span SIZE is too small: the end record (65022 bytes) does not fit on one disk" in result.stderr
    assert sorted(os.listdir(tmp_path)) == ["comment.zip"]


# --- the password question ---------------------------------------------------------------

@pytest.mark.parametrize("kind, options, asks", [
    ("plain", [], False),
    ("plain", ["--password"], True),
    ("encrypted", [], True),
    ("encrypted", ["--password"], True),
    ("encrypted", ["--no-password-prompt"], False),
    ("encrypted", ["--no-password-prompt", "--span", "64k"], False),
])
def test_password_question(tmp_path, archives, kind, options, asks):
    out = tmp_path / "SETUP.EXE"
    result = sfxbuild("--output", out, *options, archives[kind])
    assert result.returncode == 0, result.stderr
    stub = out if out.exists() else tmp_path / "disk1" / "SETUP.EXE"
    assert bool(config_of(stub.read_bytes())["options"] & PASSWORD) == asks
