"""Signed self-extractors: files built with every --crc mode and spanned sets
signed by sfxbuild --sign (osslsigncode) or by a signer run afterwards
(--sign-room, then --seal-after-signing). A signed file must verify, pass
every start-up check of the stub (sfxunzip runs them), extract the same tree
as unzip, and stay a clean ZIP archive for strict readers; the same file with
one byte changed inside the signed range must be refused by the check that
covers it. A throwaway self-signed certificate is made for each session.

Run: /usr/bin/python3 -m pytest tests/tools
"""
import os
import shutil
import struct
import subprocess

import pytest

from test_sfxbuild import (CODE_BYTE, DAMAGED, HEADER_CORRUPT, HEADER_BYTE, SFXBUILD, SFXUNZIP, STUB,
                           accepted_by_zip_readers, change_entry_point, config_of, image_crc, make_tree, old_stub,
                           sfxunzip, tree_contents)
from test_sfxbuild_span import ARCHIVES, make_source, raw_entries, read_like_the_stub, volumes_of

for _tool in ("osslsigncode", "openssl"):
    if shutil.which(_tool) is None:
        pytest.skip(f"{_tool} is not installed", allow_module_level=True)


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("keys")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Palvix test signer/O=example.com", "-keyout", str(folder / "key.pem"),
                    "-out", str(folder / "cert.pem")], check=True, capture_output=True)
    (folder / "password").write_text("palvix-test\n")
    subprocess.run(["openssl", "pkcs12", "-export", "-in", str(folder / "cert.pem"), "-inkey",
                    str(folder / "key.pem"), "-out", str(folder / "signer.p12"), "-passout",
                    "file:" + str(folder / "password")], check=True, capture_output=True)
    return folder


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    return make_tree(tmp_path_factory.mktemp("tree") / "src")


def sfxbuild(*args, env=None):
    return subprocess.run([str(SFXBUILD), "--stub", str(STUB), *map(str, args)], capture_output=True, text=True,
                          timeout=300, env=env)


def verifies(path, keys):
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", str(keys / "cert.pem"), "-in", str(path)],
                            capture_output=True, text=True)
    return result.returncode == 0 and "Signature verification: ok" in result.stdout


def unzip_tree(archive, target):
    subprocess.run(["unzip", "-qq", "-o", str(archive), "-d", str(target)], check=True)
    return tree_contents(target)


# What is changed inside the signed range, and which start-up check refuses
# it with which text. Without an image check, the entry-point check still
# covers its field.
TAMPERING = [
    ("full", "code byte", CODE_BYTE, HEADER_CORRUPT),
    ("full", "header byte", HEADER_BYTE, HEADER_CORRUPT),
    ("headers", "code byte", CODE_BYTE, HEADER_CORRUPT),
    ("headers", "entry point", change_entry_point, DAMAGED),
    ("none", "entry point", change_entry_point, DAMAGED),
]


@pytest.mark.parametrize("crc_mode", ["full", "headers", "none"])
def test_signed_file_passes_every_check_and_stays_a_clean_zip(tmp_path, keys, tree, crc_mode):
    out = tmp_path / "signed.exe"
    result = sfxbuild("-o", out, "--crc", crc_mode, "--sign", keys / "cert.pem", keys / "key.pem", tree)
    assert result.returncode == 0, result.stderr
    assert verifies(out, keys)
    assert accepted_by_zip_readers(out) == []
    data = out.read_bytes()
    config = config_of(data)
    if crc_mode != "none":
        assert config["imageCrc"] == image_crc(data, config)
    extracted = sfxunzip(out, tmp_path / "x")
    assert extracted.returncode == 0, extracted.stderr
    assert tree_contents(tmp_path / "x") == unzip_tree(out, tmp_path / "u") == tree_contents(tree)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["signed.exe", "u", "x"]   # no temporary files left

    for mode, what, change, message in TAMPERING:
        if mode != crc_mode:
            continue
        changed = bytearray(data)
        change(changed)
        tampered = tmp_path / f"tampered-{what.replace(' ', '-')}.exe"
        tampered.write_bytes(bytes(changed))
        assert not verifies(tampered, keys), what
        refused = sfxunzip(tampered, tmp_path / what)
        assert refused.returncode == 2, what
        assert f"[Palvix Self-Extractor] {message}" in refused.stderr, what


def test_signer_run_afterwards_fills_the_reserved_room(tmp_path, keys, tree):
    out = tmp_path / "setup.exe"
    assert sfxbuild("-o", out, "--crc", "full", "--sign-room", "8k", tree).returncode == 0
    signed = tmp_path / "signed.exe"
    subprocess.run(["osslsigncode", "sign", "-pkcs12", str(keys / "signer.p12"), "-readpass",
                    str(keys / "password"), "-h", "sha256", "-in", str(out), "-out", str(signed)],
                   check=True, capture_output=True)
    assert "bytes behind the comment" in accepted_by_zip_readers(signed)   # the room is not filled yet
    sealed = sfxbuild("--seal-after-signing", signed)
    assert sealed.returncode == 0, sealed.stderr
    assert verifies(signed, keys)
    assert accepted_by_zip_readers(signed) == []
    assert len(signed.read_bytes()) == len(out.read_bytes()) + 8192
    extracted = sfxunzip(signed, tmp_path / "x")
    assert extracted.returncode == 0, extracted.stderr
    assert tree_contents(tmp_path / "x") == tree_contents(tree)
    # Sealing twice changes nothing.
    before = signed.read_bytes()
    assert sfxbuild("--seal-after-signing", signed).returncode == 0
    assert signed.read_bytes() == before


def test_pkcs12_form_with_a_password_file(tmp_path, keys, tree):
    out = tmp_path / "setup.exe"
    result = sfxbuild("-o", out, "--sign-pkcs12", keys / "signer.p12", "--sign-password-file", keys / "password",
                      tree)
    assert result.returncode == 0, result.stderr
    assert verifies(out, keys)
    assert accepted_by_zip_readers(out) == []


def sign_without_room(tmp_path, keys, tree):
    out = tmp_path / "plain.exe"
    assert sfxbuild("-o", out, tree).returncode == 0
    signed = tmp_path / "signed.exe"
    subprocess.run(["osslsigncode", "sign", "-certs", str(keys / "cert.pem"), "-key", str(keys / "key.pem"),
                    "-in", str(out), "-out", str(signed)], check=True, capture_output=True)
    return signed


@pytest.mark.parametrize("name,make,words", [
    ("signed without room", sign_without_room, "build again with --sign-room"),
    ("not signed", lambda t, k, tree: sfxbuild("-o", t / "u.exe", tree) and t / "u.exe", "not signed"),
])
def test_seal_after_signing_refuses_without_changing_the_file(tmp_path, keys, tree, name, make, words):
    path = make(tmp_path, keys, tree)
    before = path.read_bytes()
    result = sfxbuild("--seal-after-signing", path)
    assert result.returncode == 1
    assert words in result.stderr
    assert path.read_bytes() == before


# A certificate table whose record lengths lie: the walk to its last record
# must end, stay inside the table and refuse it, leaving the file as it was.
@pytest.mark.parametrize("length", [0xFFFFFFFF, 0xFFFFFFF8, 0xFFFFFFF9, 4, "table + 8"])
def test_seal_after_signing_refuses_a_malformed_certificate_table(tmp_path, keys, tree, length):
    out = tmp_path / "setup.exe"
    assert sfxbuild("-o", out, "--sign-room", "8k", tree).returncode == 0
    signed = tmp_path / "signed.exe"
    subprocess.run(["osslsigncode", "sign", "-pkcs12", str(keys / "signer.p12"), "-readpass",
                    str(keys / "password"), "-h", "sha256", "-in", str(out), "-out", str(signed)],
                   check=True, capture_output=True)
    data = bytearray(signed.read_bytes())
    entry = struct.unpack_from("<I", data, 60)[0] + 152
    offset, size = struct.unpack_from("<II", data, entry)
    struct.pack_into("<I", data, offset, size + 8 if length == "table + 8" else length)
    signed.write_bytes(bytes(data))
    result = subprocess.run([str(SFXBUILD), "--seal-after-signing", str(signed)], capture_output=True, text=True,
                            timeout=20)
    assert result.returncode == 1
    assert "the certificate table is damaged" in result.stderr
    assert signed.read_bytes() == bytes(data)


def test_full_check_of_an_older_stub_is_not_signed(tmp_path, tree):
    stub = old_stub(tmp_path)
    out = tmp_path / "out.exe"
    result = subprocess.run([str(SFXBUILD), "--stub", str(stub), "-o", str(out), "--crc", "full", "--sign-room", "8k",
                             str(tree)], capture_output=True, text=True)
    assert result.returncode == 1
    assert "predates 1.1" in result.stderr
    assert not out.exists()


def test_sign_without_osslsigncode_is_a_clear_error(tmp_path, keys, tree):
    out = tmp_path / "out.exe"
    result = sfxbuild("-o", out, "--sign", keys / "cert.pem", keys / "key.pem", tree,
                      env={"PATH": str(tmp_path / "nowhere")})
    assert result.returncode == 1
    assert "osslsigncode, which is not installed" in result.stderr
    assert list(tmp_path.iterdir()) == []


def test_a_signer_failure_leaves_no_output(tmp_path, keys, tree):
    out = tmp_path / "out.exe"
    result = sfxbuild("-o", out, "--sign", keys / "cert.pem", keys / "cert.pem", tree)   # no key in it
    assert result.returncode == 1
    assert "osslsigncode could not sign" in result.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    folder = tmp_path_factory.mktemp("archive")
    source = make_source(folder / "src")
    out = folder / "plain.zip"
    subprocess.run(ARCHIVES["plain"](source, out), cwd=source, check=True)
    return out


@pytest.mark.parametrize("size", [60_000, 1_000_000], ids=["several-disks", "one-disk"])
@pytest.mark.parametrize("exe", [True, False], ids=["exe-volumes", "zip-volumes"])
def test_signed_set_reads_back_whole(tmp_path, keys, archive, exe, size):
    folder = tmp_path / "set"
    folder.mkdir()
    result = sfxbuild("-o", folder / "SETUP.EXE", "--span", size, *(["--volume-exe"] if exe else []),
                      "--sign", keys / "cert.pem", keys / "key.pem", archive)
    assert result.returncode == 0, result.stderr
    disks = sorted(folder.glob("disk*"), key=lambda d: int(d.name[4:]))
    setup = disks[0] / "SETUP.EXE"
    assert verifies(setup, keys)
    for disk in disks:
        assert sum(p.stat().st_size for p in disk.iterdir() if p.name != ".windows-label") <= size
    data = setup.read_bytes()
    config = config_of(data)
    assert config["imageCrc"] == image_crc(data, config)
    # The signature behind disk 1's piece is stepped over like any bytes
    # between records: every entry comes back whole.
    volumes, start = volumes_of(disks, exe)
    assert read_like_the_stub(volumes, start) == raw_entries(archive)
    if exe and len(disks) == 1:
        assert accepted_by_zip_readers(setup) == []


def test_signed_program_with_volumes_beside_it(tmp_path, keys, tree):
    from test_sfxbuild_large import read_set, volume_set
    (tmp_path / "src").mkdir()
    src = tmp_path / "src" / "payload"
    shutil.copytree(tree, src)
    (src / "noise.bin").write_bytes(os.urandom(300_000))
    folder = tmp_path / "set"
    folder.mkdir()
    result = sfxbuild("-o", folder / "set.exe", "--volumes", "64k", "--sign", keys / "cert.pem", keys / "key.pem",
                      tmp_path / "src")
    assert result.returncode == 0, result.stderr
    parts = volume_set(folder)
    assert len(parts) > 3 and all(p.stat().st_size <= 64 << 10 for p in parts)
    assert verifies(parts[0], keys)
    data = parts[0].read_bytes()
    config = config_of(data)
    assert config["imageCrc"] == image_crc(data, config)
    # The certificate table follows the program's piece: nothing of it is
    # read as the archive, and every entry reads back whole.
    assert "payload/noise.bin" in read_set(parts)
