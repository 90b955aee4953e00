"""The stub's Windows resources, read from the stub and from finished files:
the manifest that keeps Windows from taking a self-extractor named SETUP.EXE
for an installer that needs an administrator, the icon, and the version
information of the file's Properties page."""
import re
import struct

import pytest

from conftest import ROOT
from pe_resources import RT_MANIFEST, PeResources, icon_group, version_info
from pe_resources import RT_VERSION

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",   # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",   # 10 and 11
}


@pytest.fixture
def finished(make_zip, build_sfx, tmp_path):
    archive = make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n"})
    return build_sfx(archive, tmp_path / "SETUP.EXE")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\w+ VERSION (\d+)\.(\d+)\.(\d+)", text).groups()


def check_resources(resources):
    manifests = resources.of_type(RT_MANIFEST)
    # ID 1 is the one the loader reads for a program's own process.
    assert [name for name, _ in manifests] == [1]
    text = next(iter(manifests.values())).decode("utf-8")
    assert re.search(r'<requestedExecutionLevel level="asInvoker"\s*/>', text)
    assert "uiAccess" not in text or 'uiAccess="false"' in text
    assert set(re.findall(r'<supportedOS Id="([^"]+)"', text)) == SUPPORTED_OS
    # Aware of the display's scale, per monitor where Windows offers it, so
    # that Windows does not stretch the dialog into a blur; and nothing else
    # that changes how the dialog is laid out or drawn.
    assert '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' in text
    assert ('<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2,PerMonitor'
            '</dpiAwareness>') in text
    assert "Common-Controls" not in text

    assert icon_group(resources) == [(16, 16, 2, 40)]

    versions = resources.of_type(RT_VERSION)
    assert [name for name, _ in versions] == [1]
    numbers, strings = version_info(next(iter(versions.values())))
    major, minor, patch = project_version()
    assert numbers == ((int(major), int(minor), int(patch), 0),) * 2
    assert strings == {"ProductName": "Palvix Self-Extractor",
                       "ProductVersion": f"{major}.{minor}.{patch}"}


def test_stub_carries_its_resources(stub_exe):
    check_resources(PeResources(stub_exe.read_bytes()))


def test_finished_file_keeps_them(finished):
    check_resources(PeResources(finished.read_bytes()))


def test_file_with_its_own_icon_and_version_runs(make_zip, build_sfx, wine, start_stub, wait_exit,
                                                  wine_path, tmp_path):
    # A 32x32 16-colour icon: the resource section grows past the stub's and
    # the texts and the archive move behind it.
    size, row = 32, 16
    image = (struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
             + b"\x80\x30\x00\x00" * 16 + b"\x12" * row * size + b"\0" * 4 * size)
    icon = tmp_path / "app.ico"
    icon.write_bytes(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 22)
                     + image)
    archive = make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n"})
    exe = build_sfx(archive, tmp_path / "SETUP.EXE", "--icon", icon,
                    "--version-info", "ProductName=Example Tool")
    assert icon_group(PeResources(exe.read_bytes()))[0][:2] == (32, 32)
    out = tmp_path / "out"
    assert wait_exit(start_stub(exe, ["/auto", wine_path(out)])) == 0
    assert (out / "a.txt").read_bytes() == b"first file\r\n"
    process = start_stub(exe)
    hwnd = wine.wait_window(f"Palvix Self-Extractor - {exe.name}")
    wine.click(hwnd, 2)
    assert wait_exit(process) == 0
