"""The dialog at the display's scale (Wine's LogPixels setting): the dialog
and its controls grow with the scale, with the far-eastern dialog font too,
and the meter's 6-point text fits the meter's height (the stub
declares itself aware of the scale, per monitor: test_resources.py). Wine never stretches an
unaware program's bitmap as Windows does, so what shows here is layout and
font sizes, not blur.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_display_scale.py
"""
import pytest

from dialog_support import dialog_title, reg

DESKTOP = r"HKCU\Control Panel\Desktop"
PROMPT, FOLDER, UNZIP, METER = 101, 106, 1, 201


@pytest.fixture
def display_scale(wine):
    """display_scale(dpi): the prefix at that scale, from its next start; the
    suite's 96 again afterwards."""
    def scale(dpi):
        code, text = reg(wine, "add", DESKTOP, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        assert code == 0, text
        wine.restart()
    yield scale
    reg(wine, "delete", DESKTOP, "/v", "LogPixels", "/f")
    wine.restart()


def layout(wine, exe, env=None):
    """{control id: (width, height)} of the main dialog, 0 for its client area."""
    process = wine.popen(exe, env=env)
    try:
        dialog = wine.wait_window(dialog_title(exe.name))
        sizes = {}
        for line in wine.driver("layout", dialog):
            control, width, height = map(int, line.split())
            sizes[control] = (width, height)
        return sizes
    finally:
        process.kill()
        process.wait()


@pytest.mark.parametrize("lang", ["en_US.UTF-8", "ja_JP.UTF-8"])
def test_dialog_and_fonts_follow_the_scale(lang, wine, display_scale, make_zip, build_sfx, tmp_path):
    exe = build_sfx(make_zip(tmp_path / "small.zip", {"a.txt": b"a\r\n"}), tmp_path / "setup.exe")
    env = {"LANG": lang}
    measured = {96: layout(wine, exe, env)}
    for dpi in (144, 192):
        display_scale(dpi)
        measured[dpi] = layout(wine, exe, env)
    base = measured[96]
    for dpi in (144, 192):
        # The scale Wine gives an aware program (it takes LogPixels as the
        # system's scale, and its own view of the monitor's): larger than 100
        # per cent, and the one scale of every control.
        scale = measured[dpi][0][0] / base[0][0]
        assert scale >= 1.4, (dpi, measured)
        for control in (0, PROMPT, FOLDER, UNZIP, METER):
            for before, after in zip(base[control], measured[dpi][control]):
                assert abs(after - before * scale) <= 0.1 * before * scale + 2, (dpi, control, measured)
        # The meter's 6-point text at this scale fits the meter.
        assert measured[dpi][METER][1] >= 6 * 96 * scale / 72, (dpi, measured)
