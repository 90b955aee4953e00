"""The Win32 seam and the stub's runtime routines, built freestanding as the
stub is, checked one by one under Wine by platform_probe.exe; and the file
it leaves behind, checked from the Unix side."""
import pytest

DOS_TIME_AS_UTC = 1614834368   # the probe dates its file 2021-03-04 05:06:08, local time


@pytest.mark.parametrize("zone, offset", [("UTC", 0), ("Etc/GMT-2", 2 * 3600)], ids=["utc", "utc+2"])
def test_seam_under_wine(zone, offset, wine, win32_program, wine_path, tmp_path):
    probe = win32_program("platform_probe.exe")
    code, out, _ = wine.run(probe, env={"PROBE_DIR": wine_path(tmp_path), "TZ": zone}, timeout=120)
    results = [line.split("\t") for line in out.splitlines() if line.strip()]
    failed = ["\t".join(r) for r in results if r[1:2] != ["ok"]]
    assert not failed, "\n".join(failed)
    assert len(results) >= 20 and code == 0

    written = tmp_path / "Sub Folder" / "Long File Name.txt"
    assert written.read_bytes() == b"hello, palvix"
    # A DOS time is local time: east of Greenwich the same clock reading is
    # an earlier instant.
    assert int(written.stat().st_mtime) == DOS_TIME_AS_UTC - offset
