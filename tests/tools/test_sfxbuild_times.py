"""Times from a folder: each entry carries its modification time in UTC
beside the local DOS time (the extended timestamp, and the NTFS field where
the file system keeps more than whole seconds), so that an unzip in another
time zone sets the time the file had; with SOURCE_DATE_EPOCH every time
written is clamped to that moment, and two builds of one checkout are the
same bytes.

Run: /usr/bin/python3 -m pytest tests/tools/test_sfxbuild_times.py
"""
import os
import struct
import subprocess

from test_sfxbuild import SFXBUILD, SFXUNZIP, STUB

NS_2023 = 1_700_000_000_123_456_789   # 2023-11-14 22:13:20.123456789 UTC
NS_2021 = 1_623_764_730_000_000_000   # whole seconds
EPOCH = 1_650_000_000                 # 2022-04-15 05:20:00 UTC
TICKS_1970 = 116_444_736_000_000_000


def build(source, out, env):
    result = subprocess.run([str(SFXBUILD), "--stub", str(STUB), "--output", str(out), str(source)],
                            capture_output=True, text=True, timeout=120, env=env)
    return result


def extra_fields(data):
    """For each entry's name: (local extra fields, central extra fields), each a dict tag -> bytes."""
    def fields(extra):
        found, p = {}, 0
        while p + 4 <= len(extra):
            tag, size = struct.unpack_from("<HH", extra, p)
            found[tag] = extra[p + 4:p + 4 + size]
            p += 4 + size
        return found
    end = data.rfind(b"PK\x05\x06")
    count, _, p = struct.unpack_from("<HII", data, end + 10)
    entries = {}
    for _ in range(count):
        nlen, elen, clen = struct.unpack_from("<HHH", data, p + 28)
        local = struct.unpack_from("<I", data, p + 42)[0]
        lnlen, lelen = struct.unpack_from("<HH", data, local + 26)
        name = data[p + 46:p + 46 + nlen].decode()
        entries[name] = (fields(data[local + 30 + lnlen:local + 30 + lnlen + lelen]),
                         fields(data[p + 46 + nlen:p + 46 + nlen + elen]))
        p += 46 + nlen + elen + clen
    return entries


def dos_fields(data):
    end = data.rfind(b"PK\x05\x06")
    count, _, p = struct.unpack_from("<HII", data, end + 10)
    times = {}
    for _ in range(count):
        time_, date = struct.unpack_from("<HH", data, p + 12)
        nlen, elen, clen = struct.unpack_from("<HHH", data, p + 28)
        times[data[p + 46:p + 46 + nlen].decode()] = (date, time_)
        p += 46 + nlen + elen + clen
    return times


def source_tree(root):
    (root / "folder").mkdir(parents=True)
    (root / "precise.txt").write_text("sub-second\n")
    (root / "whole.txt").write_text("whole seconds\n")
    (root / "folder" / "inner.txt").write_text("inner\n")
    os.utime(root / "precise.txt", ns=(NS_2023, NS_2023))
    for path in (root / "whole.txt", root / "folder" / "inner.txt", root / "folder"):
        os.utime(path, ns=(NS_2021, NS_2021))
    return root


def test_times_in_utc_reach_another_time_zone(tmp_path):
    source = source_tree(tmp_path / "src")
    out = tmp_path / "out.exe"
    result = build(source, out, dict(os.environ, TZ="Asia/Tokyo"))
    assert result.returncode == 0, result.stderr
    fields = extra_fields(out.read_bytes())
    for name, ns in [("precise.txt", NS_2023), ("whole.txt", NS_2021), ("folder/", NS_2021)]:
        local, central = fields[name]
        assert local == central
        assert local[0x5455] == b"\x01" + struct.pack("<i", ns // 10**9)
    precise = TICKS_1970 + NS_2023 // 100
    assert fields["precise.txt"][0][0x000A] == struct.pack("<IHH", 0, 1, 24) + struct.pack("<Q", precise) * 3
    assert 0x000A not in fields["whole.txt"][0]

    target = tmp_path / "x"
    unzip = subprocess.run([str(SFXUNZIP), str(out), str(target)], capture_output=True, text=True, timeout=120,
                           env=dict(os.environ, TZ="America/New_York"))
    assert unzip.returncode == 0, unzip.stderr
    assert os.stat(target / "precise.txt").st_mtime_ns == NS_2023 // 100 * 100
    assert os.stat(target / "whole.txt").st_mtime_ns == NS_2021
    assert os.stat(target / "folder" / "inner.txt").st_mtime_ns == NS_2021


def test_source_date_epoch_makes_builds_repeat(tmp_path):
    source = source_tree(tmp_path / "src")
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), TZ="UTC")
    os.utime(source / "folder", ns=(NS_2023, NS_2023))
    first, second = tmp_path / "first.exe", tmp_path / "second.exe"
    assert build(source, first, env).returncode == 0
    # As a fresh checkout would: a file and a folder written again, now.
    (source / "precise.txt").write_text("sub-second\n")
    os.utime(source / "folder")
    assert build(source, second, env).returncode == 0
    data = first.read_bytes()
    assert second.read_bytes() == data

    fields, dos = extra_fields(data), dos_fields(data)
    # Later times become the clamp, earlier ones stay.
    assert fields["precise.txt"][0] == {0x5455: b"\x01" + struct.pack("<i", EPOCH)}
    assert fields["folder/"][0] == {0x5455: b"\x01" + struct.pack("<i", EPOCH)}
    assert fields["whole.txt"][0] == {0x5455: b"\x01" + struct.pack("<i", NS_2021 // 10**9)}
    assert dos["precise.txt"] == ((42 << 9) | (4 << 5) | 15, (5 << 11) | (20 << 5))
    assert dos["whole.txt"] == ((41 << 9) | (6 << 5) | 15, (13 << 11) | (45 << 5) | 15)


def test_a_source_date_epoch_that_is_no_number_is_refused(tmp_path):
    source = source_tree(tmp_path / "src")
    out = tmp_path / "out.exe"
    result = build(source, out, dict(os.environ, SOURCE_DATE_EPOCH="yesterday"))
    assert result.returncode != 0
    assert 'SOURCE_DATE_EPOCH must be a number of seconds, not "yesterday"' in result.stderr
    assert not out.exists()
