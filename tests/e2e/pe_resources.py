"""Reads the resources of a PE file straight from its bytes: the resource
directory's three levels (type, name, language) down to each data entry."""
import struct

DIRECTORY_RESOURCE = 2
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeResources:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 60)[0]
        assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        rva_count = struct.unpack_from("<I", data, optional + 92)[0]
        self.root_rva, self.size = (struct.unpack_from("<II", data, optional + 96 + 8 * DIRECTORY_RESOURCE)
                                    if rva_count > DIRECTORY_RESOURCE else (0, 0))
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8sIIII", data, table + 40 * i) for i in range(sections)]
        self.entries = {}
        if self.root_rva:
            self.root = self.offset_of(self.root_rva)
            self._walk(self.root, ())

    def offset_of(self, rva):
        for _, virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def _key(self, value):
        if not value & 0x80000000:
            return value
        at = self.root + (value & 0x7FFFFFFF)
        length = struct.unpack_from("<H", self.data, at)[0]
        return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def _walk(self, directory, path):
        named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
        for i in range(named + numbered):
            key, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
            where = path + (self._key(key),)
            if target & 0x80000000:
                self._walk(self.root + (target & 0x7FFFFFFF), where)
            else:
                rva, size = struct.unpack_from("<II", self.data, self.root + target)
                start = self.offset_of(rva)
                self.entries[where] = self.data[start:start + size]

    def of_type(self, kind):
        """{(name, language): bytes} of one resource type."""
        return {key[1:]: value for key, value in self.entries.items() if key[0] == kind}
