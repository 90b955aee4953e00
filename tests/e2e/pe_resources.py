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


def _version_node(data, at):
    """(key, value bytes, children, end) of one node of a VS_VERSIONINFO tree."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length   # text counts characters
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node = _version_node(data, child)
        children.append(node)
        child = (node[3] + 3) & ~3
    return key, value, children, end


def version_info(data):
    """(the fixed numbers as (file version, product version), {string name: text})."""
    key, fixed, children, _ = _version_node(data, 0)
    assert key == "VS_VERSION_INFO" and struct.unpack_from("<I", fixed)[0] == 0xFEEF04BD
    ms, ls, pms, pls = struct.unpack_from("<4I", fixed, 8)
    numbers = tuple((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) for ms, ls in ((ms, ls), (pms, pls)))
    strings = {}
    for block_key, _, tables, _ in children:
        if block_key == "StringFileInfo":
            for _, _, values, _ in tables:
                for name, text, _, _ in values:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
    return numbers, strings


def icon_group(resources, name=1):
    """[(width, height, colours, the image's BITMAPINFOHEADER size)] of an icon group."""
    group = resources.of_type(RT_GROUP_ICON)
    data = next(v for (n, _), v in group.items() if n == name)
    _, kind, count = struct.unpack_from("<HHH", data)
    assert kind == 1
    icons = {n: v for (n, _), v in resources.of_type(RT_ICON).items()}
    images = []
    for i in range(count):
        width, height, colours, _, _, _, size, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        image = icons[icon_id]
        assert len(image) == size
        images.append((width or 256, height or 256, colours, struct.unpack_from("<I", image)[0]))
    return images
