"""sfxbuild end to end: finished files from folders and from archives made by
other tools, checked by independent readers (unzip, Python's zipfile,
objdump, a PE checksum and image CRC computed here) and by sfxunzip, which
runs the stub's own start-up checks on them; refusals that leave no file.

Artifacts: SFXBUILD, SFXUNZIP, SFXSTUB and SFXBUILD_EXE name them directly;
otherwise SFX_NATIVE_DIR (default build/native) holds sfxbuild and sfxunzip
and SFX_WIN32_DIR (default build/win32) sfxstub.exe and sfxbuild.exe.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import os
import struct
import subprocess
import time
import zipfile
import zlib
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


def _artifact(variable, folder_variable, folder_default, name):
    if os.environ.get(variable):
        return Path(os.environ[variable]).resolve()
    folder = Path(os.environ.get(folder_variable, folder_default))
    return (folder if folder.is_absolute() else ROOT / folder) / name


SFXBUILD = _artifact("SFXBUILD", "SFX_NATIVE_DIR", "build/native", "sfxbuild")
SFXUNZIP = _artifact("SFXUNZIP", "SFX_NATIVE_DIR", "build/native", "sfxunzip")
STUB = _artifact("SFXSTUB", "SFX_WIN32_DIR", "build/win32", "sfxstub.exe")
SFXBUILD_EXE = _artifact("SFXBUILD_EXE", "SFX_WIN32_DIR", "build/win32", "sfxbuild.exe")
WINE_RUN = ROOT / "scripts" / "wine-run"

SIGNATURE = b"QOR\x01sfx\x02"
ZIP_SIGNATURES = [b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00"]
CRC_SKIP_HEADERS = 0x800
CRC_SIGNABLE = 0x200000
HEADER_CORRUPT = ("Palvix Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."

for _tool in (SFXBUILD, SFXUNZIP, STUB):
    if not _tool.exists():
        pytest.skip(f"{_tool} is not built", allow_module_level=True)


# --- reading a finished file, independently of the builder ------------------

class Pe:
    def __init__(self, data):
        self.pe = struct.unpack_from("<I", data, 60)[0]
        assert data[self.pe:self.pe + 4] == b"PE\0\0"
        self.section_count = struct.unpack_from("<H", data, self.pe + 6)[0]
        optional = self.pe + 24
        self.entry_point = struct.unpack_from("<I", data, optional + 16)[0]
        self.section_alignment, self.file_alignment = struct.unpack_from("<II", data, optional + 32)
        self.size_of_image = struct.unpack_from("<I", data, optional + 56)[0]
        self.checksum_offset = optional + 64
        self.checksum = struct.unpack_from("<I", data, self.checksum_offset)[0]
        table = self.pe + 248
        self.sections = []
        for i in range(self.section_count):
            s = table + 40 * i
            name = data[s:s + 8].rstrip(b"\0").decode("latin-1")
            vsize, va, raw_size, raw_offset = struct.unpack_from("<IIII", data, s + 8)
            characteristics = struct.unpack_from("<I", data, s + 36)[0]
            self.sections.append((name, vsize, va, raw_size, raw_offset, characteristics))


def pe_checksum(data, checksum_offset):
    """The loader's checksum: 16-bit words added with end-around carry, the
    checksum field taken as zero, plus the file length."""
    image = bytearray(data)
    image[checksum_offset:checksum_offset + 4] = b"\0" * 4
    if len(image) % 2:
        image.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", image):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def config_of(data):
    base = data.find(SIGNATURE)
    assert base >= 0
    names = ["imageCrc", "archiveOffset", "textBlockOffset", "endRecordOffset", "totalSize", "options"]
    config = dict(zip(names, struct.unpack_from("<6I", data, base + 8)))
    config["completeMarker"] = struct.unpack_from("<H", data, base + 42)[0]
    config["entryPoint"] = struct.unpack_from("<I", data, base + 54)[0]
    config["base"] = base
    return config


def image_crc(data, config):
    """The image CRC by the stub's rules: the first signature's CRC field as
    zero, from 0 or from the section table to archiveOffset; with the signable
    rule the PE checksum and the certificate-table entry count as zero too."""
    region = bytearray(data[:config["archiveOffset"]])
    first = bytes(region).find(SIGNATURE)
    region[first + 8:first + 12] = b"\0" * 4
    if config["options"] & CRC_SIGNABLE:
        pe = struct.unpack_from("<I", region, 60)[0]
        region[pe + 88:pe + 92] = b"\0" * 4
        region[pe + 152:pe + 160] = b"\0" * 8
    start = struct.unpack_from("<I", region, 60)[0] + 248 if config["options"] & CRC_SKIP_HEADERS else 0
    return zlib.crc32(bytes(region[start:])) & 0xFFFFFFFF


def local_and_central_records(data):
    """(local header fields, central header fields) for every entry, following
    the central directory's absolute offsets."""
    end = data.rfind(b"PK\x05\x06")
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    records, p = [], directory
    for _ in range(count):
        assert data[p:p + 4] == b"PK\x01\x02"
        flags, method, _, _, crc, csize, usize, nlen, elen, clen = struct.unpack_from("<HHHHIIIHHH", data, p + 8)
        local = struct.unpack_from("<I", data, p + 42)[0]
        assert data[local:local + 4] == b"PK\x03\x04"
        lflags, lmethod, _, _, lcrc, lcsize, lusize, lnlen, lelen = struct.unpack_from("<HHHHIIIHH", data, local + 6)
        descriptor = local + 30 + lnlen + lelen + csize
        records.append({"name": data[p + 46:p + 46 + nlen], "flags": flags, "central": (crc, csize, usize),
                        "local": (lcrc, lcsize, lusize), "descriptor": data[descriptor:descriptor + 16],
                        "local_name": data[local + 30:local + 30 + lnlen], "local_flags": lflags,
                        "made_by": struct.unpack_from("<H", data, p + 4)[0],
                        "extra": data[p + 46 + nlen:p + 46 + nlen + elen],
                        "local_extra": data[local + 30 + lnlen:local + 30 + lnlen + lelen]})
        p += 46 + nlen + elen + clen
    return records


# --- making inputs and builds -------------------------------------------------

def make_tree(root):
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "empty").mkdir()
    (root / "readme.txt").write_text("hello from Palvix\n")
    (root / "sub" / "numbers.txt").write_text("".join(f"{i}\n" for i in range(30000)))
    (root / "sub" / "deeper" / "noise.bin").write_bytes(os.urandom(5000))
    (root / "zero.dat").write_bytes(b"")
    return root


def zip_with_info_zip(tree, out):
    subprocess.run(["zip", "-qr", str(out), "."], cwd=tree, check=True)
    return out


def zip_to_pipe(tree, out):
    # Written to a pipe, zip cannot seek back: data descriptors, zero sizes
    # and CRCs in the local headers.
    with open(out, "wb") as sink:
        producer = subprocess.Popen(["zip", "-qr", "-", "."], cwd=tree, stdout=subprocess.PIPE)
        subprocess.run(["cat"], stdin=producer.stdout, stdout=sink, check=True)
        assert producer.wait() == 0
    return out


def zip_with_python(tree, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for path in sorted(tree.rglob("*")):
            z.write(path, path.relative_to(tree).as_posix() + ("/" if path.is_dir() else ""))
    return out


def build(tmp_path, source, *options, output="out.exe", expect_ok=True):
    out = tmp_path / output
    result = subprocess.run([str(SFXBUILD), "--stub", str(STUB), "--output", str(out), *options, str(source)],
                            capture_output=True, text=True, timeout=120)
    if expect_ok:
        assert result.returncode == 0, result.stderr
        assert out.exists()
    return out, result


def sfxunzip(archive, target):
    return subprocess.run([str(SFXUNZIP), str(archive), str(target)], capture_output=True, text=True, timeout=120)


def comment_reaches_the_end(data):
    """What strict readers ask: nothing behind the end record's comment."""
    end = data.rfind(b"PK\x05\x06")
    return end + 22 + struct.unpack_from("<H", data, end + 20)[0] == len(data)


def accepted_by_zip_readers(path):
    """unzip -t, Python's testzip, bsdtar -tf and the comment check; a list of
    the readers that refused, empty when all accept."""
    refused = []
    if subprocess.run(["unzip", "-tq", str(path)], capture_output=True).returncode != 0:
        refused.append("unzip")
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            refused.append("zipfile")
    if subprocess.run(["bsdtar", "-tf", str(path)], capture_output=True).returncode:
        refused.append("bsdtar")
    if not comment_reaches_the_end(Path(path).read_bytes()):
        refused.append("bytes behind the comment")
    return refused


def tree_contents(root):
    return {p.relative_to(root).as_posix(): (p.read_bytes() if p.is_file() else None) for p in root.rglob("*")}


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    return make_tree(tmp_path_factory.mktemp("tree") / "src")


# --- finished files -------------------------------------------------------------

INPUTS = {
    "folder": lambda tree, tmp: tree,
    "info-zip": lambda tree, tmp: zip_with_info_zip(tree, tmp / "a.zip"),
    "info-zip-pipe": lambda tree, tmp: zip_to_pipe(tree, tmp / "piped.zip"),
    "python": lambda tree, tmp: zip_with_python(tree, tmp / "py.zip"),
}


@pytest.mark.parametrize("crc_mode", ["full", "headers", "none"])
@pytest.mark.parametrize("input_kind", sorted(INPUTS))
def test_finished_file_is_a_valid_executable_and_archive(tmp_path, tree, input_kind, crc_mode):
    source = INPUTS[input_kind](tree, tmp_path)
    out, _ = build(tmp_path, source, "--crc", crc_mode, "--info", "-gui -overwrite")
    data = out.read_bytes()
    stub = STUB.read_bytes()
    pe, config = Pe(data), config_of(data)

    # Any ZIP tool opens it: offsets are absolute, and the end record's
    # comment covers the padding.
    assert accepted_by_zip_readers(out) == []
    with zipfile.ZipFile(out) as z:
        assert config["totalSize"] == sum(i.file_size for i in z.infolist())
    objdump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(out)], capture_output=True, text=True)
    assert objdump.returncode == 0 and "pei-i386" in objdump.stdout and "Magic\t\t\t010b" in objdump.stdout

    # Layout: the payload section runs from the text block to the end.
    name, vsize, va, raw_size, raw_offset, characteristics = pe.sections[-1]
    assert (name, characteristics) == ("_palvix_", 0xE2000040)
    assert pe.section_count == Pe(stub).section_count + 1
    assert raw_offset == config["textBlockOffset"] and raw_offset % pe.file_alignment == 0
    assert raw_offset + raw_size == len(data) and len(data) % 512 == 0
    assert va % pe.section_alignment == 0 and pe.size_of_image >= va + vsize
    # Of the stub itself only the fields the builder owns have changed.
    owned = [(pe.pe + 6, 2), (pe.pe + 24 + 56, 4), (pe.checksum_offset, 4),
             (pe.pe + 248 + 40 * (pe.section_count - 1), 40), (config["base"], 60)]
    changed = {i for i in range(len(stub)) if data[i] != stub[i]}
    assert changed <= {i for start, length in owned for i in range(start, start + length)}
    text = data[config["textBlockOffset"]:config["archiveOffset"]]
    assert text == b"\0\0\0\0-gui -overwrite\0"
    assert data[config["endRecordOffset"]:config["endRecordOffset"] + 4] == b"PK\x05\x06"
    assert config["completeMarker"] == 0xFFFF and config["entryPoint"] == pe.entry_point
    assert not any(sig in data[:config["archiveOffset"]] for sig in ZIP_SIGNATURES)

    # Both seals verify, whichever covers the other.
    assert pe.checksum == pe_checksum(data, pe.checksum_offset)
    expected_crc = 0 if crc_mode == "none" else image_crc(data, config)
    assert config["imageCrc"] == expected_crc
    assert bool(config["options"] & CRC_SKIP_HEADERS) == (crc_mode == "headers")
    assert bool(config["options"] & CRC_SIGNABLE) == (crc_mode == "full")

    # Local headers carry the directory's values; flagged entries get the
    # 16-byte descriptor with its signature.
    for record in local_and_central_records(data):
        assert record["local"] == record["central"], record["name"]
        if record["flags"] & 8:
            assert record["descriptor"] == b"PK\x07\x08" + struct.pack("<III", *record["central"])

    result = sfxunzip(out, tmp_path / "x")
    assert result.returncode == 0, result.stderr
    assert tree_contents(tmp_path / "x") == tree_contents(tree)


def old_stub(tmp_path):
    """The stub as builds before 1.1 made it: no version in its record."""
    data = bytearray(STUB.read_bytes())
    data[data.find(SIGNATURE) + 58:data.find(SIGNATURE) + 60] = b"\0\0"
    (tmp_path / "old-stub.exe").write_bytes(bytes(data))
    return tmp_path / "old-stub.exe"


def test_full_crc_and_checksum_hold_together_across_many_files(tmp_path, tree):
    # A stub older than the signable rule covers the checksum with the CRC.
    # Whether a fixed point of checksum and CRC exists depends on the bytes;
    # many different files must all come out sealed.
    stub = old_stub(tmp_path)
    for i in range(12):
        out, _ = build(tmp_path, tree, "--stub", stub, "--crc", "full", "--info", "x" * i, "--folder", f"C:\\t{i}")
        data = out.read_bytes()
        pe, config = Pe(data), config_of(data)
        assert pe.checksum == pe_checksum(data, pe.checksum_offset), i
        assert config["imageCrc"] == image_crc(data, config) != 0, i
        assert not config["options"] & CRC_SIGNABLE, i


def test_options_and_texts_reach_the_configuration(tmp_path, tree):
    out, _ = build(tmp_path, tree, "--folder", "C:\\Palvix", "--message", "Hi", "--ask-okcancel",
                   "--caption", "Cap", "--title-caption", "--info", "I", "--auto", "--overwrite",
                   "--password", "--no-end-check")
    data = out.read_bytes()
    config = config_of(data)
    assert config["options"] == 0x2 | 0x10 | 0x100 | 0x200 | 0x800 | 0x40000 | 0x80000 | 0x100000
    assert config["endRecordOffset"] == 0
    assert data[config["textBlockOffset"]:config["archiveOffset"]] == b"C:\\Palvix\0\0Hi\0Cap\0I\0"


def test_folder_input_dates_stores_and_marks_folders(tmp_path):
    tree = make_tree(tmp_path / "src")
    when = time.mktime((2021, 6, 15, 13, 45, 30, 0, 0, -1))
    for path in tree.rglob("*"):
        os.utime(path, (when, when))
    out, _ = build(tmp_path, tree, "--store")
    with zipfile.ZipFile(out) as z:
        infos = {i.filename: i for i in z.infolist()}
    assert {"empty/", "sub/", "sub/deeper/"} <= set(infos)
    assert all(i.compress_type == zipfile.ZIP_STORED for i in infos.values())
    assert all(i.date_time == (2021, 6, 15, 13, 45, 30) for i in infos.values())
    out, _ = build(tmp_path, tree, output="deflated.exe")
    with zipfile.ZipFile(out) as z:
        assert z.getinfo("sub/numbers.txt").compress_type == zipfile.ZIP_DEFLATED


def test_encrypted_entries_turn_on_the_password_question(tmp_path, tree):
    archive = tmp_path / "secret.zip"
    subprocess.run(["zip", "-qr", "-P", "pw", str(archive), "."], cwd=tree, check=True)
    out, _ = build(tmp_path, archive)
    assert config_of(out.read_bytes())["options"] & 0x100


def test_stub_holds_no_zip_signature_and_one_configuration_record():
    data = STUB.read_bytes()
    assert [sig for sig in ZIP_SIGNATURES if sig in data] == []
    assert data.count(SIGNATURE) == 1


# --- the stub's checks on tampered files ------------------------------------------

def reseal(data):
    """Recomputes the image CRC so that only the deliberate change is seen."""
    config = config_of(data)
    if config["imageCrc"]:
        struct.pack_into("<I", data, config["base"] + 8, image_crc(bytes(data), config))


def change_byte(offset_of):
    def change(data):
        data[offset_of(data)] ^= 0x01
    return change


def set_config(offset, fmt, value_of):
    def change(data):
        struct.pack_into(fmt, data, config_of(data)["base"] + offset, value_of(bytes(data)))
        reseal(data)
    return change


def plant_signature_early(data):
    # A copy of the whole record at the start of the code, in front of the
    # real one: the stub zeroes the CRC field behind the first signature it finds.
    config = config_of(bytes(data))
    start = Pe(bytes(data)).sections[0][4]
    data[start:start + 60] = data[config["base"]:config["base"] + 60]


def change_entry_point(data):
    struct.pack_into("<I", data, Pe(bytes(data)).pe + 40, Pe(bytes(data)).entry_point + 1)


CODE_BYTE = change_byte(lambda d: Pe(bytes(d)).sections[0][4] + 16)
HEADER_BYTE = change_byte(lambda d: Pe(bytes(d)).pe + 8)   # the link time stamp
CRC_BYTES = change_byte(lambda d: config_of(bytes(d))["base"] + 9)
CHECKSUM_BYTE = change_byte(lambda d: Pe(bytes(d)).checksum_offset + 1)
CERTIFICATE_ENTRY_BYTE = change_byte(lambda d: Pe(bytes(d)).pe + 152 + 5)

TAMPERING = [
    # (name, crc mode, change, expected message or None to pass)
    ("unchanged", "full", lambda d: None, None),
    ("unchanged", "headers", lambda d: None, None),
    # Nothing may follow the end record's comment but a signature: a lister
    # would read what follows, not what the program unzips.
    ("bytes appended", "full", lambda d: d.extend(b"trailing junk" * 50), DAMAGED),
    ("image byte", "full", CODE_BYTE, HEADER_CORRUPT),
    ("image byte", "headers", CODE_BYTE, HEADER_CORRUPT),
    ("image byte", "none", CODE_BYTE, None),
    ("crc bytes", "full", CRC_BYTES, HEADER_CORRUPT),
    ("crc bytes", "headers", CRC_BYTES, HEADER_CORRUPT),
    ("header byte", "full", HEADER_BYTE, HEADER_CORRUPT),
    ("header byte", "headers", HEADER_BYTE, None),
    ("entry point", "headers", change_entry_point, DAMAGED),
    ("entry point", "none", change_entry_point, DAMAGED),
    ("end record beyond the file", "full", set_config(20, "<I", lambda d: len(d) + 100), DAMAGED),
    ("end record off by one", "headers", set_config(20, "<I", lambda d: config_of(d)["endRecordOffset"] + 1),
     DAMAGED),
    ("marker 0", "full", set_config(42, "<H", lambda d: 0), INCOMPLETE),
    # What a code signature rewrites is left out of the whole-image CRC; a file
    # from a stub before that rule keeps covering it.
    ("checksum", "full", CHECKSUM_BYTE, None),
    ("certificate entry", "full", CERTIFICATE_ENTRY_BYTE, None),
    ("unchanged", "full-old", lambda d: None, None),
    ("checksum", "full-old", CHECKSUM_BYTE, HEADER_CORRUPT),
    ("certificate entry", "full-old", CERTIFICATE_ENTRY_BYTE, HEADER_CORRUPT),
    ("image byte", "full-old", CODE_BYTE, HEADER_CORRUPT),
    ("signature planted earlier", "full", plant_signature_early, HEADER_CORRUPT),
    ("signature planted earlier", "headers", plant_signature_early, HEADER_CORRUPT),
]


@pytest.fixture(scope="module")
def finished(tmp_path_factory, tree):
    folder = tmp_path_factory.mktemp("finished")
    files = {mode: build(folder, tree, "--crc", mode, output=f"{mode}.exe")[0].read_bytes()
             for mode in ("full", "headers", "none")}
    files["full-old"] = build(folder, tree, "--stub", old_stub(folder), "--crc", "full",
                              output="full-old.exe")[0].read_bytes()
    return files


@pytest.mark.parametrize("name,crc_mode,change,message", TAMPERING,
                         ids=[f"{t[0]}-{t[1]}" for t in TAMPERING])
def test_tampered_files_get_each_checks_verdict(tmp_path, finished, name, crc_mode, change, message):
    data = bytearray(finished[crc_mode])
    change(data)
    archive = tmp_path / "tampered.exe"
    archive.write_bytes(bytes(data))
    result = sfxunzip(archive, tmp_path / "x")
    if message is None:
        assert result.returncode == 0, result.stderr
    else:
        assert result.returncode == 2
        assert f"[Palvix Self-Extractor] {message}" in result.stderr
        assert not (tmp_path / "x").exists()


# --- refusals ------------------------------------------------------------------------

def python_zip(tmp_path, name, compression=zipfile.ZIP_DEFLATED):
    path = tmp_path / "in.zip"
    info = zipfile.ZipInfo(name)
    info.compress_type = compression
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(info, b"data" * 100)
    return path


def patched_zip(tmp_path, patch):
    path = python_zip(tmp_path, "a.txt")
    data = bytearray(path.read_bytes())
    patch(data, data.find(b"PK\x01\x02"))
    path.write_bytes(bytes(data))
    return path


def stub_copy(tmp_path, patch):
    data = bytearray(STUB.read_bytes())
    patch(data)
    path = tmp_path / "stub.exe"
    path.write_bytes(bytes(data))
    return path


def fill_section_header_slack(data):
    pe = Pe(bytes(data))
    end = pe.pe + 248 + 40 * pe.section_count
    data[end:end + 40] = b"\x01" * 40


REFUSALS = [
    # (name, input maker, extra options, stub maker, words expected in the error)
    ("not a zip", lambda t: (t / "junk.zip").write_bytes(os.urandom(3000)) and t / "junk.zip", [], None,
     "not a ZIP archive"),
    ("aes", lambda t: patched_zip(t, lambda d, c: struct.pack_into("<H", d, c + 10, 99)), [], None, "AES"),
    ("strong encryption", lambda t: patched_zip(t, lambda d, c: struct.pack_into("<H", d, c + 8, 0x41)), [],
     None, "strong encryption"),
    ("stub without record", None, [], lambda d: d.__setitem__(slice(d.find(SIGNATURE), d.find(SIGNATURE) + 1),
                                                              b"X"), "configuration"),
    ("stub with two records", None, [], lambda d: d.__setitem__(slice(0x28, 0x30), SIGNATURE), "more than once"),
    ("stub without room", None, [], fill_section_header_slack, "no room"),
    ("not an executable", None, [], lambda d: d.__setitem__(slice(0, 2), b"ZM"), "not a 32-bit Windows"),
    ("folder of 261", None, ["--folder", "f" * 261], None, "at most 260"),
    ("message of 514", None, ["--message", "m" * 514], None, "at most 513"),
    ("caption of 65", None, ["--caption", "c" * 65], None, "at most 64"),
    ("info of 512", None, ["--info", "i" * 512], None, "at most 511"),
    ("texts over 1256 together", None, ["--folder", "f" * 260, "--message", "m" * 513, "--caption", "c" * 64,
                                        "--info", "i" * 418], None, "at most 1256"),
    ("unknown crc mode", None, ["--crc", "some"], None, "full, headers or none"),
]


@pytest.mark.parametrize("name,make_input,options,patch_stub,words", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_bad_input_is_refused_without_output(tmp_path, tree, name, make_input, options, patch_stub, words):
    source = make_input(tmp_path) if make_input else tree
    stub = stub_copy(tmp_path, patch_stub) if patch_stub else STUB
    out = tmp_path / "out.exe"
    result = subprocess.run([str(SFXBUILD), "--stub", str(stub), "--output", str(out), *options, str(source)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode != 0
    assert words in result.stderr
    assert list(tmp_path.glob("out.exe*")) == []


def test_texts_at_their_limits_are_accepted(tmp_path, tree):
    out, _ = build(tmp_path, tree, "--folder", "f" * 260, "--message", "m" * 513, "--caption", "c" * 64,
                   "--info", "i" * 414)
    config = config_of(out.read_bytes())
    assert config["archiveOffset"] - config["textBlockOffset"] == 1256


def test_help_describes_the_command():
    result = subprocess.run([str(SFXBUILD), "--help"], capture_output=True, text=True)
    assert result.returncode == 0
    assert result.stdout.startswith("usage: sfxbuild -o OUT.exe [options] INPUT")
    for option in ("--stub STUB.exe", "--sign CERT KEY", "--sign-room", "--seal-after-signing", "--level",
                   "--recompress", "--threads", "-q, --quiet", "--version", "signtool"):
        assert option in result.stdout, option


# --- the Windows build of the builder ------------------------------------------------

def wine_starts():
    return subprocess.run([str(WINE_RUN), "--ready"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120).returncode == 0


def build_on_windows(tmp_path, source, *options, output="windows.exe"):
    wine = subprocess.run([str(WINE_RUN), "--mode"], capture_output=True, text=True, check=True).stdout.strip()
    # One prefix for each Wine: a prefix one Wine made is not for another.
    prefix = ROOT / "build" / f"wineprefix-sfxbuild-{wine}"
    prefix.mkdir(parents=True, exist_ok=True)
    # A 32-bit prefix: the emulated Wine has no other kind, and a new prefix
    # of the default kind fails to load kernel32.dll there.
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEARCH="win32", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    result = subprocess.run([str(WINE_RUN), "wine", str(SFXBUILD_EXE), "--stub", str(STUB), "--output",
                             str(tmp_path / output), *options, str(source)],
                            capture_output=True, text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    return tmp_path / output


windows_builder = pytest.mark.skipif(not SFXBUILD_EXE.exists() or not wine_starts(),
                                     reason="no sfxbuild.exe or no Wine")


@windows_builder
def test_windows_builder_writes_the_same_file(tmp_path, tree):
    archive = zip_with_info_zip(tree, tmp_path / "a.zip")
    native, _ = build(tmp_path, archive, "--crc", "full", "--info", "same", output="native.exe")
    windows = build_on_windows(tmp_path, archive, "--crc", "full", "--info", "same")
    assert windows.read_bytes() == native.read_bytes()
