"""Unattended mode on the real stub: unzipping starts at once, no box asks
anything, the program ends by itself, and the tree on disk is the one Info-ZIP
unzip makes from the same archive, file times included."""
import hashlib
import os
import random
import struct
import subprocess
import time
import zipfile

import pytest

CAPTION = "Palvix Self-Extractor"
FIXED_MTIME = 1614834368   # 2021-03-04 05:06:08 UTC; even, as ZIP times have 2-second steps
HOUR = 3600


def sample_files():
    rng = random.Random(5)
    prose = b"".join(b"Line %d of the Palvix guide, written to be compressed.\r\n" % i
                     for i in range(6000))
    return {
        "readme.txt": (b"Palvix sample archive\r\n", FIXED_MTIME),
        "docs/": None,
        "docs/guide.txt": (prose, FIXED_MTIME - 40 * 24 * HOUR + 2),      # deflated, > 64 KiB
        "docs/empty.txt": (b"", FIXED_MTIME + 2 * HOUR),
        "data/": None,
        "data/blob.bin": (rng.randbytes(150_000), FIXED_MTIME - 7 * HOUR),
        "data/deep/": None,
        "data/deep/a file with spaces.txt": (b"spaces in the name\r\n", FIXED_MTIME + 86),
        "empty folder/": None,
    }


def snapshot(root):
    """Folders, and for each file its digest and modification time."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            tree[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()[:16]
            tree[os.path.relpath(path, root)] = (digest, int(os.stat(path).st_mtime))
    return tree


@pytest.fixture
def archive(make_zip, tmp_path):
    # -n .bin: the random file is stored, the rest deflated.
    return make_zip(tmp_path / "sample.zip", sample_files(), "-n", ".bin")


@pytest.fixture
def expected_tree(archive, tmp_path):
    reference = tmp_path / "reference"
    subprocess.run(["unzip", "-q", str(archive), "-d", str(reference)], check=True,
                   env={**os.environ, "TZ": "UTC"})
    return snapshot(reference)


# How unattended mode is asked for: options given to the builder, and the
# command line. {folder} stands for the target folder's Windows path.
AUTO_WAYS = [
    pytest.param({}, ["/auto", "{folder}"], "out", id="switch-with-folder"),
    pytest.param({"auto": True, "folder": "{folder}"}, [], "out", id="built-in-with-folder"),
    pytest.param({}, ["-AUTO", "{folder}", "extra"], "My Files", id="quoted-folder-then-word"),
]


@pytest.mark.parametrize("build_options, arguments, folder_name", AUTO_WAYS)
def test_unattended_run_matches_unzip(build_options, arguments, folder_name, archive, expected_tree,
                                      build_sfx, start_stub, wait_exit, wine_path, tmp_path):
    target = tmp_path / folder_name
    folder = wine_path(target)
    options = {k: (v.format(folder=folder) if isinstance(v, str) else v) for k, v in build_options.items()}
    sfx = build_sfx(archive, **options)
    # Wine quotes an argument that holds a space, so the third way reaches
    # the stub as: -AUTO "Z:\...\My Files" extra
    stub = start_stub(sfx, [a.format(folder=folder) for a in arguments])
    # Ending by itself means no box was left waiting for an answer.
    assert wait_exit(stub) == 0
    assert snapshot(target) == expected_tree


def test_noauto_overrides_the_built_in_option(archive, build_sfx, start_stub, wait_exit,
                                              wait_window, window_texts, click, wine_path, tmp_path):
    target = tmp_path / "out"
    sfx = build_sfx(archive, auto=True, folder=wine_path(target))
    stub = start_stub(sfx, ["/NoAuto"])
    dialog = wait_window(f"{CAPTION} - {sfx.name}")
    texts = window_texts(dialog)
    assert texts[106].text == wine_path(target)
    time.sleep(1.5)   # an unattended run would be over by now
    assert not target.exists()
    assert stub.poll() is None
    click(dialog, 2)
    assert wait_exit(stub) == 0
    assert not target.exists()


def _corrupt_entry_data(sfx, name):
    """Flips one byte in the middle of a stored entry's data, leaving every
    header (and the image check, which ends where the archive begins) intact."""
    with zipfile.ZipFile(sfx) as archive:
        info = archive.getinfo(name)
    assert info.compress_type == zipfile.ZIP_STORED
    data = bytearray(sfx.read_bytes())
    header = info.header_offset
    assert data[header:header + 4] == b"PK\x03\x04"
    name_length, extra_length = struct.unpack_from("<HH", data, header + 26)
    middle = header + 30 + name_length + extra_length + info.compress_size // 2
    data[middle] ^= 0x55
    sfx.write_bytes(bytes(data))


def test_failure_in_unattended_run_is_reported_and_ends_the_program(
        archive, build_sfx, start_stub, wait_exit, message_box, click, wine_path, tmp_path):
    target = tmp_path / "out"
    sfx = build_sfx(archive)
    _corrupt_entry_data(sfx, "data/blob.bin")
    stub = start_stub(sfx, ["/auto", wine_path(target)])
    box, text, buttons = message_box()
    assert text.startswith("ZIP damaged: file ") and "blob.bin" in text and "Bad CRC" in text
    assert buttons == [1]
    click(box, 1)
    assert wait_exit(stub) == 2   # a script that ran it can tell
    # What was unzipped before the damaged entry stays on disk.
    assert (target / "readme.txt").read_bytes() == b"Palvix sample archive\r\n"
    assert (target / "docs" / "guide.txt").exists()
