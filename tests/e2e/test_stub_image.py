"""What the stub's file promises before it ever runs: a PE32 GUI program for
the Windows 4.0 loaders that needs nothing but the four system libraries
present on every Windows, small enough to be negligible overhead on each
download, and carrying exactly one configuration record for the builder."""
import struct

import pytest

SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "ADVAPI32.DLL"}
SIZE_LIMIT = 48 * 1024   # 49,152 bytes
CONFIG_SIGNATURE = b"QOR\x01sfx\x02"
CONFIG_SIZE = 60
COMPLETE_MARKER_OFFSET = 42

IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_WINDOWS_GUI = 2
DIRECTORY_IMPORT = 1
DIRECTORY_TLS = 9
DIRECTORY_DELAY_IMPORT = 13


class PeImage:
    """The few header fields and the import table, read straight from the bytes."""

    def __init__(self, data):
        self.data = data
        assert data[:2] == b"MZ", "no DOS header"
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "no PE signature"
        (self.machine, section_count, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        self.entry_rva = struct.unpack_from("<I", data, opt + 16)[0]
        self.os_version = struct.unpack_from("<HH", data, opt + 40)
        self.subsystem_version = struct.unpack_from("<HH", data, opt + 48)
        self.subsystem = struct.unpack_from("<H", data, opt + 68)[0]
        directory_count = struct.unpack_from("<I", data, opt + 92)[0]
        self.directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        table = opt + optional_size
        for i in range(section_count):
            name, vsize, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), rva, max(vsize, raw_size), raw_offset, raw_size))

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset_of(self, rva):
        for _, start, size, raw_offset, _ in self.sections:
            if start <= rva < start + size:
                return raw_offset + rva - start
        raise AssertionError(f"RVA {rva:#x} lies in no section")

    def c_string(self, rva):
        offset = self.offset_of(rva)
        return self.data[offset:self.data.index(b"\0", offset)].decode("ascii")

    def imported_dlls(self):
        rva, size = self.directory(DIRECTORY_IMPORT)
        names = []
        if rva == 0:
            return names
        offset = self.offset_of(rva)
        while True:
            lookup, _, _, name_rva, thunk = struct.unpack_from("<IIIII", self.data, offset)
            if lookup == 0 and name_rva == 0 and thunk == 0:
                return names
            names.append(self.c_string(name_rva))
            offset += 20


@pytest.fixture(scope="module")
def image(stub_exe):
    return PeImage(stub_exe.read_bytes())


def test_imports_only_the_system_libraries(image):
    dlls = {name.upper() for name in image.imported_dlls()}
    assert dlls <= SYSTEM_DLLS, f"imports beyond the system libraries: {sorted(dlls - SYSTEM_DLLS)}"
    assert {"KERNEL32.DLL", "USER32.DLL"} <= dlls
    # A C runtime shows itself by thread-local storage callbacks or libraries
    # it loads late; the stub has neither.
    assert image.directory(DIRECTORY_TLS) == (0, 0)
    assert image.directory(DIRECTORY_DELAY_IMPORT) == (0, 0)


def test_header_is_accepted_by_the_windows_4_loaders(image):
    assert image.machine == IMAGE_FILE_MACHINE_I386
    assert image.magic == PE32_MAGIC
    assert image.subsystem == SUBSYSTEM_WINDOWS_GUI
    assert image.subsystem_version == (4, 0)
    assert image.os_version == (4, 0)
    code_sections = [s for s in image.sections if s[1] <= image.entry_rva < s[1] + s[2]]
    assert code_sections, "the entry point lies outside every section"


def test_file_is_small(stub_exe, capsys):
    size = stub_exe.stat().st_size
    with capsys.disabled():
        print(f"\nsfxstub.exe: {size} bytes ({size / 1024:.1f} KiB of {SIZE_LIMIT // 1024} KiB)")
    assert size <= SIZE_LIMIT


def test_one_unfinished_configuration_record_in_file_data(image):
    # The builder finds the record by its signature: a second copy (folded
    # into code, or duplicated by the optimiser) would be patched in the wrong
    # place, or left unpatched where the stub reads it.
    data = image.data
    at = data.find(CONFIG_SIGNATURE)
    assert at >= 0, "configuration record not found"
    assert data.find(CONFIG_SIGNATURE, at + 1) == -1, "configuration signature occurs twice"
    assert any(raw <= at and at + CONFIG_SIZE <= raw + raw_size
               for _, _, _, raw, raw_size in image.sections), "record is not in a section's file data"
    marker = struct.unpack_from("<H", data, at + COMPLETE_MARKER_OFFSET)[0]
    assert marker == 0, "a stub fresh from the linker must not claim to be a finished file"
