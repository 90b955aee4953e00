"""--icon and --version-info: the finished file carries the icon and the
version strings given, keeps the manifest, and still passes every start-up
check, whether its crc covers the headers or the whole image; a bad icon or
name is refused with no output file."""
import struct
import sys
from pathlib import Path

import pytest

from test_sfxbuild import build, config_of, image_crc, make_tree, sfxunzip

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from pe_resources import (RT_MANIFEST, RT_VERSION, PeResources, icon_group,  # noqa: E402
                          version_info)


def bitmap(size, bits):
    row, mask_row = (size * bits + 31) // 32 * 4, (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    return header + b"\x40\x80\xc0\x00" * (1 << bits) + b"\x21" * row * size + b"\0" * mask_row * size


def ico(images):
    """An .ico file of (size, colours, bit count, image bytes)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset, body = 6 + 16 * len(images), b""
    for size, colours, bits, image in images:
        head += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(image),
                            offset + len(body))
        body += image
    return head + body


PNG_256 = b"\x89PNG\r\n\x1a\n" + b"\0" * 64   # only its signature is looked at


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    return make_tree(tmp_path_factory.mktemp("tree") / "src")


@pytest.mark.parametrize("crc", ["headers", "full"])
def test_icon_and_version_strings_replace_the_stub_s(crc, tree, tmp_path):
    icon = tmp_path / "app.ico"
    icon.write_bytes(ico([(32, 16, 4, bitmap(32, 4)), (16, 2, 1, bitmap(16, 1)), (256, 0, 32, PNG_256)]))
    out, _ = build(tmp_path, tree, "--crc", crc, "--icon", icon,
                   "--version-info", "FileDescription=Example Tool Setup",
                   "--version-info", "CompanyName=Example Ltd",
                   "--version-info", "FileVersion=2.3.4.5",
                   "--version-info", "LegalCopyright=\u00a9 2026 Example Ltd",
                   "--version-info", "ProductName=Example Tool")
    data = out.read_bytes()
    resources = PeResources(data)
    assert icon_group(resources) == [(32, 32, 16, 40), (16, 16, 2, 40), (256, 256, 0, 0x474E5089)]
    numbers, strings = version_info(resources.of_type(RT_VERSION)[(1, 0)])
    assert numbers[0] == (2, 3, 4, 5)
    assert strings["FileDescription"] == "Example Tool Setup"
    assert strings["CompanyName"] == "Example Ltd"
    assert strings["FileVersion"] == "2.3.4.5"
    assert strings["LegalCopyright"] == "\u00a9 2026 Example Ltd"
    assert strings["ProductName"] == "Example Tool"
    assert b'level="asInvoker"' in resources.of_type(RT_MANIFEST)[(1, 0)]
    # The larger resources moved the texts and the archive; every offset follows.
    config = config_of(data)
    assert config["imageCrc"] == image_crc(data, config)
    done = sfxunzip(out, tmp_path / "unzipped")
    assert done.returncode == 0, done.stdout + done.stderr
    assert (tmp_path / "unzipped" / "readme.txt").read_text() == "hello from Palvix\n"


def test_version_strings_alone_keep_the_icon(tree, tmp_path):
    plain, _ = build(tmp_path, tree, output="plain.exe")
    out, _ = build(tmp_path, tree, "--version-info", "ProductName=Example Tool")
    before, after = PeResources(plain.read_bytes()), PeResources(out.read_bytes())
    assert icon_group(after) == icon_group(before)
    numbers, strings = version_info(after.of_type(RT_VERSION)[(1, 0)])
    assert strings["ProductName"] == "Example Tool"
    assert numbers == version_info(before.of_type(RT_VERSION)[(1, 0)])[0]


@pytest.mark.parametrize("icon, options, error", [
    (b"", (), "no .ico header"),
    (b"\x89PNG\r\n\x1a\n" + b"\0" * 32, (), "no .ico header"),
    (struct.pack("<HHH", 0, 1, 0), (), "holds no image"),
    (ico([(16, 2, 1, bitmap(16, 1))])[:60], (), "lies outside the file"),
    (ico([(16, 0, 8, b"GIF89a" + b"\0" * 60)]), (), "neither a bitmap nor a PNG"),
    (None, ("--version-info", "Comments=hello"), "NAME=TEXT"),
    (None, ("--version-info", "ProductName"), "NAME=TEXT"),
    (None, ("--version-info", b"ProductName=\xff".decode("utf-8", "surrogateescape")), "not UTF-8"),
    (None, ("--version-info", b"ProductName=\xc0\xaf".decode("utf-8", "surrogateescape")), "not UTF-8"),
], ids=["empty", "png-file", "no-images", "cut-short", "gif-image", "unknown-name", "no-equals",
        "not-utf8", "overlong-utf8"])
def test_bad_icon_or_version_string_is_refused(icon, options, error, tree, tmp_path):
    args = list(options)
    if icon is not None:
        (tmp_path / "bad.ico").write_bytes(icon)
        args += ["--icon", tmp_path / "bad.ico"]
    out, result = build(tmp_path, tree, *args, expect_ok=False)
    assert result.returncode != 0 and error in result.stderr
    assert not out.exists()
