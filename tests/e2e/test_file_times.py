"""File times on the real stub: an entry's time in UTC (the NTFS field to
100 ns, the extended timestamp to the second) is set as it stands, whatever
the time zone the archive was made in and the one it is unzipped in; an
archive with only DOS times is read in the local zone, as always.

The suite's Wine runs in UTC; the archives are made in Tokyo (UTC+9).

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_file_times.py
"""
import os
import subprocess

NS_2023 = 1_700_000_000_123_456_789   # 2023-11-14 22:13:20.123456789 UTC
NS_2021 = 1_623_764_730_000_000_000   # 2021-06-15 13:45:30 UTC
TOKYO = dict(os.environ, TZ="Asia/Tokyo")


def test_utc_times_are_set_as_they_were(sfxbuild_exe, stub_exe, start_stub, wait_exit, wine_path, tmp_path):
    source = tmp_path / "src"
    source.mkdir()
    (source / "precise.txt").write_bytes(b"sub-second\r\n")
    (source / "whole.txt").write_bytes(b"whole seconds\r\n")
    os.utime(source / "precise.txt", ns=(NS_2023, NS_2023))
    os.utime(source / "whole.txt", ns=(NS_2021, NS_2021))
    # From the folder: both UTC fields. Through zip -X: the DOS time alone, in Tokyo's local time.
    from_folder = tmp_path / "folder.exe"
    subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(from_folder), str(source)],
                   check=True, env=TOKYO, capture_output=True)
    archive = tmp_path / "dos.zip"
    subprocess.run(["zip", "-q", "-X", str(archive), "whole.txt"], cwd=source, check=True, env=TOKYO)
    dos_only = tmp_path / "dos.exe"
    subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "--output", str(dos_only), str(archive)],
                   check=True, env=TOKYO, capture_output=True)

    for exe, target in [(from_folder, tmp_path / "utc"), (dos_only, tmp_path / "dos")]:
        assert wait_exit(start_stub(exe, ["/auto", wine_path(target)])) == 0
    assert os.stat(tmp_path / "utc" / "precise.txt").st_mtime_ns == NS_2023 // 100 * 100
    assert os.stat(tmp_path / "utc" / "whole.txt").st_mtime_ns == NS_2021
    # Tokyo's wall-clock time, read as UTC: nine hours later than the source.
    assert os.stat(tmp_path / "dos" / "whole.txt").st_mtime_ns == NS_2021 + 9 * 3600 * 10**9
