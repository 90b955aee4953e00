"""Signed self-extractors on the real stub under Wine: files built with every
--crc mode and a set with exe volumes, signed by sfxbuild --sign with a
throwaway self-signed certificate, unzip the same tree as Info-ZIP unzip; the
same file with one byte changed inside the signed range is refused by the
start-up check that covers it, with that check's text."""
import shutil
import struct
import subprocess

import pytest

from test_encrypted_spanned import drive_a  # noqa: F401 (a fixture)
from test_encrypted_spanned import (DISK_SIZE, IDOK, INSERT_DISK, SPANNED_FILES, UNZIP, answer_box, open_dialog,
                                    press, snapshot, unzipped)

HEADER_CORRUPT = ("Palvix Self-Extractor header corrupt.  Possible cause:  bad disk or file "
                  "transfer error")
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")

if shutil.which("osslsigncode") is None or shutil.which("openssl") is None:
    pytest.skip("osslsigncode or openssl is not installed", allow_module_level=True)

SIGNED_FILES = {
    "readme.txt": b"Palvix signed sample\r\n",
    "docs/": None,
    "docs/guide.txt": b"".join(b"Line %d of the signed guide.\r\n" % i for i in range(5000)),
    "data/": None,
    "data/blob.bin": bytes(range(256)) * 300,
}


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("keys")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Palvix test signer/O=example.com", "-keyout", str(folder / "key.pem"),
                    "-out", str(folder / "cert.pem")], check=True, capture_output=True)
    return folder


def sign_build(sfxbuild_exe, stub_exe, keys, source, output, *options, signed=None):
    """Builds and signs; signed names the file that carries the signature
    (disk 1's program for a set)."""
    done = subprocess.run([str(sfxbuild_exe), "--stub", str(stub_exe), "-o", str(output), *map(str, options),
                           "--sign", str(keys / "cert.pem"), str(keys / "key.pem"), str(source)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", str(keys / "cert.pem"), "-in",
                             str(signed or output)], capture_output=True, text=True)
    assert "Signature verification: ok" in verify.stdout, verify.stdout + verify.stderr


def code_byte(data):
    pe = struct.unpack_from("<I", data, 60)[0]
    first_section_raw = struct.unpack_from("<I", data, pe + 248 + 20)[0]
    data[first_section_raw + 16] ^= 0x01


def recorded_entry_point(data):
    # The value the entry-point check compares against, in the configuration
    # record: changing the header's own entry point would make Windows start
    # the program somewhere else, before any check could run.
    field = data.find(b"QOR\x01sfx\x02") + 54
    struct.pack_into("<I", data, field, struct.unpack_from("<I", data, field)[0] + 1)


@pytest.mark.parametrize("crc_mode,change,message", [
    ("full", code_byte, HEADER_CORRUPT),
    ("headers", code_byte, HEADER_CORRUPT),
    ("none", recorded_entry_point, DAMAGED),
], ids=["full", "headers", "none"])
def test_signed_file_unzips_and_a_changed_one_is_refused(crc_mode, change, message, keys, make_zip, sfxbuild_exe,
                                                         stub_exe, start_stub, wait_exit, message_box, click,
                                                         wine_path, tmp_path):
    archive = make_zip(tmp_path / "sample.zip", SIGNED_FILES)
    expected = unzipped(archive, tmp_path / "reference")
    sfx = tmp_path / "signed.exe"
    sign_build(sfxbuild_exe, stub_exe, keys, archive, sfx, "--crc", crc_mode)
    target = tmp_path / "out"
    assert wait_exit(start_stub(sfx, ["/auto", wine_path(target)])) == 0
    assert snapshot(target) == expected

    data = bytearray(sfx.read_bytes())
    change(data)
    tampered = tmp_path / "tampered.exe"
    tampered.write_bytes(bytes(data))
    stub = start_stub(tampered, ["/auto", wine_path(tmp_path / "never")])
    box, text, buttons = message_box()
    assert text == message
    click(box, buttons[0])
    assert wait_exit(stub) == 2   # refused: an error stopped start-up
    assert not (tmp_path / "never").exists()


def test_signed_set_with_exe_volumes_unzips_like_the_archive(wine, drive_a, keys, make_zip,  # noqa: F811
                                                             sfxbuild_exe, stub_exe, start_stub, wait_exit,
                                                             wine_path, tmp_path):
    archive = make_zip(tmp_path / "spanned.zip", SPANNED_FILES, "-n", ".bin")
    expected = unzipped(archive, tmp_path / "reference")
    folder = tmp_path / "set"
    folder.mkdir()
    sign_build(sfxbuild_exe, stub_exe, keys, archive, folder / "SETUP.EXE", "--span", DISK_SIZE, "--volume-exe",
               signed=folder / "disk1" / "SETUP.EXE")
    disks = sorted(folder.iterdir(), key=lambda d: int(d.name[4:]))
    assert len(disks) >= 2
    drive_a(disks[0])
    target = tmp_path / "out"
    process, dialog = open_dialog(wine, start_stub, "A:\\SETUP.EXE", wine_path(target), name="SETUP.EXE")
    wine.click(dialog, UNZIP)
    # The signature behind disk 1's piece is stepped over; each further disk
    # is asked for in turn.
    for number, disk in enumerate(disks[1:], 2):
        box, text, buttons = wine.message_box()
        assert text == INSERT_DISK.format(number)
        drive_a(disk)
        press(wine, box, IDOK)
    answer_box(wine, "3 file(s) unzipped successfully", [IDOK], IDOK)
    assert snapshot(target) == expected
    wine.click(dialog, 2)
    assert wait_exit(process) == 0


# A signer that knows nothing of the archive appends its certificate table
# behind the end record's comment: the file still unzips, since the table is
# all that stands behind the comment. Another end record behind it, which
# every lister would take for the archive's, makes the file refuse to start.
def test_a_file_signed_without_room_unzips_and_refuses_a_record_behind(keys, make_zip, build_sfx, start_stub,
                                                                       wait_exit, message_box, click, wine_path,
                                                                       tmp_path):
    archive = make_zip(tmp_path / "sample.zip", SIGNED_FILES)
    expected = unzipped(archive, tmp_path / "reference")
    plain = build_sfx(archive, tmp_path / "plain.exe")
    sfx = tmp_path / "signed.exe"
    subprocess.run(["osslsigncode", "sign", "-certs", str(keys / "cert.pem"), "-key", str(keys / "key.pem"),
                    "-in", str(plain), "-out", str(sfx)], check=True, capture_output=True)
    assert sfx.stat().st_size > plain.stat().st_size
    target = tmp_path / "out"
    assert wait_exit(start_stub(sfx, ["/auto", wine_path(target)])) == 0
    assert snapshot(target) == expected

    data = sfx.read_bytes()
    end = data.rfind(b"PK\x05\x06")
    forged = tmp_path / "forged.exe"
    forged.write_bytes(data + data[end:end + 20] + b"\0\0")
    stub = start_stub(forged, ["/auto", wine_path(tmp_path / "never")])
    box, text, buttons = message_box()
    assert text == DAMAGED
    click(box, buttons[0])
    assert wait_exit(stub) == 2
    assert not (tmp_path / "never").exists()
