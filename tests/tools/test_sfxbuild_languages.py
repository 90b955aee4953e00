"""Translations in the finished file: --languages, --language and
--language-file. The block in front of PayloadText is read here with a
reader of its own (zlib's raw inflate, a DLGTEMPLATE parser) and held to
what the catalogues say, read with the extraction script's reader; a
shipper's catalogue in every form the builder's reader must take; the
refusals, each leaving no file; every kind of output carrying the block; and
a file without these options exactly as before.

Run: /usr/bin/python3 -m pytest -q tests/tools/test_sfxbuild_languages.py
SFXBUILD_BASELINE names an sfxbuild from before translations (built with the
same stub) to compare whole files with; without it that test is skipped.
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import types
import zipfile
import zlib
from pathlib import Path

import pytest

from test_sfxbuild import (SFXBUILD, SFXUNZIP, SIGNATURE, STUB, ZIP_SIGNATURES, Pe, build, build_on_windows,
                           config_of, image_crc, pe_checksum, windows_builder)

ROOT = Path(__file__).resolve().parents[2]
LANGUAGE_BLOCK_LENGTH = 40
TRANSLATION_MAX = 16384
LANGUAGE_BLOCK_MAX = 65535
WORD_ROWS = (7, 9, 49)   # NOAUTO, AUTO, TEMP: matched against the command line and a folder's name
CAPTION = "Palvix Self-Extractor - "
BUILT_IN = ["de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt_BR", "ru", "tr", "zh_CN", "zh_TW"]
LANGIDS = {"de": 0x0407, "fr": 0x040C, "es": 0x0C0A, "it": 0x0410, "pt_BR": 0x0416, "nl": 0x0413, "pl": 0x0415,
           "ru": 0x0419, "tr": 0x041F, "ja": 0x0411, "zh_CN": 0x0804, "zh_TW": 0x0404, "ko": 0x0412}


def load_script():
    """scripts/extract-texts as a module (its name has no .py)."""
    script = ROOT / "scripts" / "extract-texts"
    module = types.ModuleType("extract_texts")
    module.__file__ = str(script)
    sys.modules[module.__name__] = module
    exec(compile(script.read_text(encoding="utf-8"), str(script), "exec"), module.__dict__)
    return module


texts = load_script()
SOURCES = texts.Sources(ROOT)
ROWS = [text for _, (text, _) in sorted(texts.message_rows(SOURCES).items())]
DIALOGS = texts.template_controls(SOURCES)
TEMPLATE = texts.read_po((ROOT / "translations" / "palvix.pot").read_text(encoding="utf-8"))
PIECES = len(ROWS) + 3


# --- reading the block ------------------------------------------------------------

def wide_string(data, at):
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def parse_template(data):
    """A DLGTEMPLATE with DS_SETFONT: its title, face, and each item's id,
    class and text; and where the template ends."""
    style, _, count, x, y, cx, cy, menu, window_class = struct.unpack_from("<IIHhhhhHH", data, 0)
    assert style & 0x40 and (menu, window_class) == (0, 0)   # DS_SETFONT, no menu, the standard class
    title, at = wide_string(data, 22)
    point = struct.unpack_from("<H", data, at)[0]
    face, at = wide_string(data, at + 2)
    items = []
    for _ in range(count):
        at = (at + 3) & ~3
        item_id = struct.unpack_from("<H", data, at + 16)[0]
        at += 18
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            item_class, at = struct.unpack_from("<H", data, at + 2)[0], at + 4
        else:
            item_class, at = wide_string(data, at)
        text, at = wide_string(data, at)
        assert struct.unpack_from("<H", data, at)[0] == 0   # no creation data
        items.append((item_id, item_class, text))
        at += 2
    return {"title": title, "point": point, "face": face, "items": items, "size": (x, y, cx, cy)}, at


class Translation:
    def __init__(self, data):
        self.data = data
        self.offsets = struct.unpack_from(f"<{PIECES}H", data, 0)
        assert self.offsets[0] == 2 * PIECES
        assert list(self.offsets) == sorted(self.offsets)
        self.rows = [self.text(i) for i in range(len(ROWS))]
        self.dialog_texts = self.text(len(ROWS))
        main_at, password_at = self.offsets[-2], self.offsets[-1]
        assert main_at % 4 == 0 and password_at % 4 == 0
        self.main, main_end = parse_template(data[main_at:])
        self.password, password_end = parse_template(data[password_at:])
        assert main_at + main_end <= password_at and password_at + password_end == len(data)
        self.main_bytes = data[main_at:main_at + main_end]
        self.password_bytes = data[password_at:]

    def text(self, piece):
        at = self.offsets[piece]
        end = self.data.index(b"\0", at)
        assert end + 1 == self.offsets[piece + 1] or piece == len(ROWS)   # the texts lie back to back
        return self.data[at:end].decode("utf-8")


def read_block(data):
    """(entries as (langid, stream offset, stream length, inflated length),
    translations by stream offset, the config and where the block starts)."""
    config = config_of(data)
    length = struct.unpack_from("<H", data, config["base"] + LANGUAGE_BLOCK_LENGTH)[0]
    start = config["textBlockOffset"] - length
    block = data[start:config["textBlockOffset"]]
    count, reserved = struct.unpack_from("<HH", block, 0)
    assert reserved == 0
    entries, translations, end = [], {}, 4 + 16 * count
    for k in range(count):
        langid, zero, offset, stream_length, inflated_length = struct.unpack_from("<HHIII", block, 4 + 16 * k)
        assert zero == 0 and inflated_length <= TRANSLATION_MAX
        entries.append((langid, offset, stream_length, inflated_length))
        if offset not in translations:
            # The streams follow the table back to back, each once.
            assert offset == end
            inflater = zlib.decompressobj(-15)
            inflated = inflater.decompress(block[offset:offset + stream_length])
            assert inflater.eof and not inflater.unused_data and len(inflated) == inflated_length
            translations[offset] = Translation(inflated)
            end = offset + stream_length
    assert end == length
    return entries, translations, config, start


def by_langid(data):
    entries, translations, _, _ = read_block(data)
    return {langid: translations[offset] for langid, offset, _, _ in entries}


# --- what a catalogue should give ---------------------------------------------------

def catalogue_of(code):
    return texts.read_po((ROOT / "translations" / f"{code}.po").read_text(encoding="utf-8"))


def template_keys(english, source, roles):
    return [(e.msgctxt, e.msgid) for e in TEMPLATE
            if e.msgid == english and e.msgctxt in roles and any(r.startswith(source + ":") for r in e.references)]


def expected(entries):
    """The rows, dialog texts and templates' texts a catalogue gives."""
    translated = {(e.msgctxt, e.msgid): e.msgstr for e in entries if e.msgstr and "fuzzy" not in e.flags}

    def text(english, source, roles):
        for key in template_keys(english, source, roles):
            if key in translated:
                return translated[key]
        return english

    rows = [english if row in WORD_ROWS else text(english, "tools/message_texts.h", ("", "message", "status line"))
            for row, english in enumerate(ROWS)]
    controls = {}
    for dialog, layout in DIALOGS.items():
        controls[dialog] = [text(c["text"], "tools/dialog_templates.h", ("", "button", "check box", "label", "text"))
                            if c["text"] else "" for c in layout["controls"]]
    password_title = DIALOGS["password"]["title"]
    password_title = CAPTION + text(password_title[len(CAPTION):], "tools/dialog_templates.h", ("", "caption"))
    shown = [t for t in controls["main"] if t] + [password_title] + [t for t in controls["password"] if t]
    return rows, "\n".join(shown), controls, password_title


def english_templates():
    """The stub's own main and password templates, from the generated source."""
    source = ROOT / os.environ.get("SFX_NATIVE_DIR", "build/native") / "generated" / "resource_data.cpp"
    if not source.exists():
        pytest.skip(f"{source} is not built")
    text = source.read_text()

    def array(name):
        body = re.search(rf"{name}\[\d+\] = \{{(.*?)\}};", text, re.S).group(1)
        return zlib.decompress(bytes(int(v) for v in body.replace("\n", "").split(",") if v.strip()), -15)

    resource = array("ResourceBlock")
    return resource[len("".join(ROWS)) + len(ROWS):], array("PasswordDialogBlock")


def held_to(translation, entries):
    rows, dialog_texts, controls, password_title = expected(entries)
    assert translation.rows == rows
    assert translation.dialog_texts == dialog_texts
    assert [t for _, _, t in translation.main["items"]] == controls["main"]
    assert [t for _, _, t in translation.password["items"]] == controls["password"]
    assert translation.password["title"] == password_title
    assert translation.main["title"] == DIALOGS["main"]["title"]


# --- inputs ------------------------------------------------------------------------

@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    folder = tmp_path_factory.mktemp("archive")
    path = folder / "in.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "hello from Palvix\n")
        z.writestr("data/numbers.txt", "".join(f"{i}\n" for i in range(20000)))
        z.writestr("data/noise.bin", random.Random(7).randbytes(200_000))
    return path


@pytest.fixture(scope="module")
def all_languages(tmp_path_factory, archive):
    out, _ = build(tmp_path_factory.mktemp("all"), archive, "--languages", "all")
    return out.read_bytes()


HEADER = 'msgid ""\nmsgstr ""\n"Language: {}\\n"\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'


def catalogue(folder, language, body, name=None):
    path = folder / (name or f"{language}.po")
    path.write_text((HEADER.format(language) if language is not None else "") + body, encoding="utf-8")
    return path


# A shipper's German in every form the reader takes: escapes and continued
# lines, fuzzy, msgctxt, an empty msgstr, other flags and widths on a
# conversion, an obsolete entry, a text beyond the BMP, a row the template
# does not hold, a word the stub matches.
SHIPPER_GERMAN = r'''#. continued lines and the C escapes
#: tools/message_texts.h:30
msgid "Abort unzip operation?"
msgstr ""
"Entpacken "
"\"abbrechen\"?\t\\ \101\x42"

#, fuzzy
msgid "Unzip Aborted"
msgstr "Abgebrochen"

msgctxt "caption"
msgid "Password"
msgstr "nicht diese"

msgid "Password"
msgstr "Kennwort 😀"

msgid "&Close"
msgstr "&Schließen"

#, c-format
msgid "Error %d running command %s"
msgstr "Fehler %5d beim Befehl %-20s"

msgid "No folder specified."
msgstr ""

msgid "The unzip operation was cancelled.  Files unzipped so far have been kept."
msgstr "Steht nicht in der Vorlage"

msgid "AUTO"
msgstr "AUTOMATISCH"

#~ msgid "Gone"
#~ msgstr "Weg"
'''


# --- the block ---------------------------------------------------------------------

def test_all_languages_are_carried_as_the_stub_reads_them(all_languages):
    entries, translations, config, start = read_block(all_languages)
    langids = [langid for langid, _, _, _ in entries]
    assert sorted(langids) == sorted(list(LANGIDS.values()) + [0x0C04, 0x1404])
    # A Chinese user of no listed country takes the first Chinese entry: Simplified.
    assert [i for i in langids if i & 0x3FF == 0x04][0] == 0x0804
    # Hong Kong and Macao read zh_TW's stream.
    streams = {langid: (offset, length) for langid, offset, length, _ in entries}
    assert streams[0x0C04] == streams[0x1404] == streams[0x0404]
    assert len(translations) == len(BUILT_IN)
    carried = by_langid(all_languages)
    for code in BUILT_IN:
        held_to(carried[LANGIDS[code]], catalogue_of(code))
    german = carried[0x0407]
    assert german.rows[11] == "Entpacken abbrechen?"
    assert german.rows[12] == ROWS[12]   # not in the template: English
    assert [german.rows[r] for r in WORD_ROWS] == ["NOAUTO", "AUTO", "TEMP"]
    assert "&Durchsuchen" in german.dialog_texts.split("\n")
    # In front of PayloadText, inside the payload section, covered by the image
    # CRC; no false ZIP or configuration signature before the archive.
    assert start % 512 == 0 and Pe(all_languages).sections[-1][4] == start
    assert config["imageCrc"] == image_crc(all_languages, config)
    assert not any(s in all_languages[:config["archiveOffset"]] for s in ZIP_SIGNATURES)
    assert all_languages.count(SIGNATURE) == 1


def test_finished_file_with_all_languages_opens_as_a_zip_and_unzips(all_languages, tmp_path):
    path = tmp_path / "all.exe"
    path.write_bytes(all_languages)
    assert subprocess.run(["unzip", "-tq", str(path)], capture_output=True).returncode == 0
    result = subprocess.run([str(SFXUNZIP), str(path), str(tmp_path / "x")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "x" / "readme.txt").read_text() == "hello from Palvix\n"


def with_face(template, old, new):
    """The template with its face named otherwise, its first item DWORD-aligned again."""
    face = lambda name: (name + "\0").encode("utf-16-le")
    at = template.find(face(old))
    assert at > 0
    old_end, new_end = at + len(face(old)), at + len(face(new))
    return template[:at] + face(new) + b"\0" * (-new_end % 4) + template[old_end + (-old_end % 4):]


def test_templates_are_encoded_as_the_stubs_own(tmp_path, archive):
    # A catalogue that translates nothing gives the stub's English templates
    # byte for byte, one encoder for both, but for the face: a translation is
    # shown in the face Windows maps to a font for every script.
    empty = catalogue(tmp_path, "sv", "")
    out, _ = build(tmp_path, archive, "--language-file", empty)
    (entry,) = by_langid(out.read_bytes()).values()
    main, password = (with_face(t, "MS Sans Serif", "MS Shell Dlg") for t in english_templates())
    assert main.startswith(entry.main_bytes) and not main[len(entry.main_bytes):].strip(b"\0")
    assert password.startswith(entry.password_bytes) and not password[len(entry.password_bytes):].strip(b"\0")
    assert entry.rows == ROWS


def test_one_language_for_every_user(tmp_path, archive, all_languages):
    out, _ = build(tmp_path, archive, "--language", "ru")
    entries, translations, _, _ = read_block(out.read_bytes())
    assert [langid for langid, _, _, _ in entries] == [0]
    (russian,) = translations.values()
    assert russian.data == by_langid(all_languages)[0x0419].data


def test_shipper_catalogue_in_every_form_the_reader_takes(tmp_path, archive, all_languages):
    mine = catalogue(tmp_path, "de", SHIPPER_GERMAN, name="mine.po")
    out, _ = build(tmp_path, archive, "--languages", "fr,de", "--language-file", mine)
    carried = by_langid(out.read_bytes())
    assert sorted(carried) == [0x0407, 0x040C]
    assert carried[0x040C].data == by_langid(all_languages)[0x040C].data
    german = carried[0x0407]   # the shipper's, in place of the built-in one
    rows = list(ROWS)
    rows[11] = 'Entpacken "abbrechen"?\t\\ AB'
    rows[14] = "Fehler %5d beim Befehl %-20s"
    assert german.rows == rows
    assert german.password["title"] == CAPTION + "Kennwort \U0001F600"
    assert "\U0001F600".encode("utf-16-le") in german.password_bytes   # a surrogate pair
    assert [t for _, _, t in german.main["items"] if t] == [
        "Unzip to &folder: ", "&Browse...", "&Overwrite files without prompting", "&Unzip", "Run &Palvix",
        "&Schließen", "&About", "&Help"]
    assert german.dialog_texts.split("\n")[8] == CAPTION + "Kennwort \U0001F600"


@pytest.mark.parametrize("options,files,langids", [
    ([], [("sv", "")], [0x001D]),
    (["--languages", "de"], [("de_AT", ""), ("pt", "")], [0x0407, 0x0C07, 0x0016]),
    (["--languages", "pt_BR"], [("pt", "")], [0x0016, 0x0416]),
    (["--languages", "zh_TW"], [("zh_HK", "")], [0x0404, 0x0C04, 0x1404]),
    (["--language", "sv"], [("sv", "")], [0]),
    (["--languages", "en,de"], [], [0x0407]),
    (["--languages", "de"], [("en", "")], [0x0407, 0x0009]),
    (["--language", "en"], [("en", "")], [0]),
], ids=["file-alone", "joins", "plain-language-first", "takes-over-a-langid", "one-for-every-user",
        "english-is-built-in", "english-of-ones-own", "english-of-ones-own-for-all"])
def test_entries_a_choice_gives(tmp_path, archive, options, files, langids):
    paths = [catalogue(tmp_path, code, body) for code, body in files]
    out, _ = build(tmp_path, archive, *options, *[a for p in paths for a in ("--language-file", p)])
    entries, translations, _, _ = read_block(out.read_bytes())
    assert [langid for langid, _, _, _ in entries] == langids
    if files == [("zh_HK", "")]:
        # Hong Kong gets the shipper's (all English), Macao still zh_TW's.
        hong_kong = translations[entries[1][1]]
        assert hong_kong.rows == ROWS and translations[entries[2][1]].rows != ROWS


# --- refusals ----------------------------------------------------------------------

def refused(tmp_path, archive, *options):
    out, result = build(tmp_path, archive, *options, expect_ok=False)
    assert result.returncode == 1 and not out.exists()
    assert not list(tmp_path.glob("out.exe*"))
    return result.stderr


MALFORMED = [
    ("unterminated", 'msgid "a\nmsgstr "b"\n', 6, "closing quote"),
    ("unknown-keyword", 'msgid "a"\nmsgtext "b"\n', 7, '"msgtext" is no keyword'),
    ("no-msgstr", 'msgid "a"\n\n', 6, "msgid without msgstr"),
    ("orphan-string", '# note\n"orphan"\nmsgid "a"\nmsgstr "b"\n', 7, "a string outside an entry"),
    ("unknown-escape", 'msgid "a"\nmsgstr "b\\q"\n', 7, "unknown escape \\q"),
    ("behind-the-quote", 'msgid "a" x\nmsgstr "b"\n', 6, "behind the closing quote"),
    ("twice", 'msgid "a"\nmsgstr "b"\n\nmsgid "a"\nmsgstr "c"\n', 9, "a second time"),
    ("comment-inside", 'msgid "a"\n# note\nmsgstr "b"\n', 7, "a comment inside an entry"),
    ("not-utf8", b'msgid "\xe4"\nmsgstr "b"\n', 6, "not UTF-8"),
    ("escape-not-utf8", 'msgid "a"\nmsgstr "\\xff"\n', 6, "other than UTF-8"),
]


@pytest.mark.parametrize("body,line,words", [m[1:] for m in MALFORMED], ids=[m[0] for m in MALFORMED])
def test_malformed_catalogue_is_refused_with_its_line(tmp_path, archive, body, line, words):
    path = tmp_path / "mine.po"
    path.write_bytes(HEADER.format("sv").encode() + (body if isinstance(body, bytes) else body.encode()))
    error = refused(tmp_path, archive, "--language-file", path)
    assert f"{path}:{line}: " in error and words in error


CONVERSIONS = [
    ("swapped", "Error %d running command %s", "Befehl %s: Fehler %d"),
    ("missing", "Please insert disk %d in drive %s.", "Diskette %d einlegen."),
    ("extra", "No folder specified.", "Kein Ordner %s."),
    ("other-kind", "Unzipping %s", "Entpacke %d"),
    ("other-size", "Error %d running command %s", "Fehler %ld bei %s"),
    ("star", "Unzipping %s", "Entpacke %*s"),
    ("percent", "Unzipping %s", "Entpacke %s zu 100%"),
]


@pytest.mark.parametrize("msgid,msgstr", [c[1:] for c in CONVERSIONS], ids=[c[0] for c in CONVERSIONS])
def test_translation_with_other_conversions_is_refused(tmp_path, archive, msgid, msgstr):
    path = catalogue(tmp_path, "de", f'msgid "{msgid}"\nmsgstr "{msgstr}"\n')
    error = refused(tmp_path, archive, "--languages", "fr", "--language-file", path)
    assert f"{path}:6: the translation of \"{msgid}\" has the conversions" in error


def old_stub(tmp_path):
    data = bytearray(STUB.read_bytes())
    at = data.find(SIGNATURE) + 58
    data[at:at + 2] = struct.pack("<H", 0x0102)
    (tmp_path / "stub-1.2.exe").write_bytes(bytes(data))
    return tmp_path / "stub-1.2.exe"


def big_catalogue(folder, language, size, seed):
    """Rows of random words up to about size bytes, each keeping its English's conversions."""
    rng = random.Random(seed)
    rows = [e for e in TEMPLATE if e.msgid and any(r.startswith("tools/message_texts.h:") for r in e.references)]
    share = size // len(rows)
    body = ""
    for e in rows:
        words = "".join(rng.choice("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                        for _ in range(share))
        msgid = e.msgid.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        body += f'msgid "{msgid}"\nmsgstr "{words} {" ".join(texts.CONVERSION.findall(e.msgid))}"\n\n'
    return catalogue(folder, language, body)


def test_refusals(tmp_path, archive):
    latin1 = tmp_path / "latin1.po"
    latin1.write_bytes(HEADER.format("sv").replace("UTF-8", "ISO-8859-1").encode())
    cases = {
        "unknown code": (["--languages", "de,xx"], 'unknown language "xx"'),
        "unknown single code": (["--language", "klingon"], 'unknown language "klingon"'),
        "empty code": (["--languages", "de,"], "codes separated by commas"),
        "both": (["--languages", "de", "--language", "fr"], "--languages and --language exclude each other"),
        "old stub": (["--stub", str(old_stub(tmp_path)), "--languages", "de"], "predates 1.3"),
        "missing file": (["--language-file", str(tmp_path / "none.po")], "cannot open catalogue"),
        "no language": (["--language-file", str(catalogue(tmp_path, None, 'msgid "a"\nmsgstr "b"\n', "x.po"))],
                        "has no Language field"),
        "no code": (["--language-file", str(catalogue(tmp_path, "German", "", "g.po"))],
                    'its Language "German" is no language code'),
        "unknown country": (["--language-file", str(catalogue(tmp_path, "de_XX", "", "dx.po"))],
                            "knows no Windows language id for de_XX"),
        "unknown language": (["--language-file", str(catalogue(tmp_path, "xq", "", "xq.po"))],
                             'no language id for "xq"'),
        "other charset": (["--language-file", str(latin1)], "is in ISO-8859-1"),
        "one language, other file": (["--language", "de", "--language-file", str(catalogue(tmp_path, "fr", ""))],
                                     "is a catalogue of fr"),
        "two files of a code": (["--language-file", str(catalogue(tmp_path, "sv", "", "a.po")), "--language-file",
                                 str(catalogue(tmp_path, "sv", "", "b.po"))], "are both catalogues of sv"),
        "two files of a langid": (["--language-file", str(catalogue(tmp_path, "nb", "", "nb.po")),
                                   "--language-file", str(catalogue(tmp_path, "nb_NO", "", "nbno.po"))],
                                  "are both for the Windows language 0x0414"),
        "translation too large": (["--language-file", str(big_catalogue(tmp_path, "fi", 17000, 1))],
                                  "the fi translation takes"),
        "template too large": (["--language-file", str(catalogue(tmp_path, "et", 'msgid "OK"\nmsgstr "{}"\n'.format(
            "O" * 200)))], "the et translation's password dialog takes"),
    }
    for name, (options, words) in cases.items():
        error = refused(tmp_path, archive, *options)
        assert words in error, (name, error)


def test_block_too_large_is_refused_with_what_it_needs(tmp_path, archive):
    files = [big_catalogue(tmp_path, code, 12500, seed) for seed, code in enumerate(["sv", "fi", "da", "cs"])]
    error = refused(tmp_path, archive, "--languages", "all", *[a for p in files for a in ("--language-file", p)])
    needed = int(re.search(r"need (\d+) bytes", error).group(1))
    assert needed > LANGUAGE_BLOCK_MAX and "at most 65535" in error


# --- every kind of output ----------------------------------------------------------

def program_files(folder, kind):
    return {"one": [folder / "OUT.EXE"], "span": [folder / "disk1" / "OUT.EXE"],
            "span-exe": [folder / "disk1" / "OUT.EXE"], "volumes": [folder / "OUT.EXE"],
            "sign-room": [folder / "OUT.EXE"], "signed": [folder / "OUT.EXE"]}[kind]


KINDS = {"one": [], "span": ["--span", "120k"], "span-exe": ["--span", "120k", "--volume-exe"],
         "volumes": ["--volumes", "100k"], "sign-room": ["--sign-room", "8k"]}


@pytest.fixture(scope="module")
def signing_keys(tmp_path_factory):
    if not shutil.which("osslsigncode") or not shutil.which("openssl"):
        return None
    folder = tmp_path_factory.mktemp("keys")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=example.com", "-keyout", str(folder / "key.pem"), "-out", str(folder / "cert.pem")],
                   check=True, capture_output=True)
    return folder


@pytest.mark.parametrize("kind", list(KINDS) + ["signed"])
def test_every_kind_of_output_carries_the_block(tmp_path, archive, all_languages, signing_keys, kind):
    options = KINDS.get(kind)
    if kind == "signed":
        if not signing_keys:
            pytest.skip("osslsigncode or openssl is not installed")
        options = ["--sign", str(signing_keys / "cert.pem"), str(signing_keys / "key.pem")]
    out = tmp_path / "OUT.EXE"
    result = subprocess.run([str(SFXBUILD), "--stub", str(STUB), "-o", str(out), "--languages", "all", "-q",
                             *options, str(archive)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    _, expected_translations, _, _ = read_block(all_languages)
    for program in program_files(tmp_path, kind):
        data = program.read_bytes()
        _, translations, config, start = read_block(data)
        assert {o: t.data for o, t in translations.items()} == {o: t.data for o, t in expected_translations.items()}
        pe = Pe(data)
        assert pe.sections[-1][0] == "_palvix_" and pe.sections[-1][4] == start
        assert config["imageCrc"] == image_crc(data, config)
        if kind != "signed":
            assert pe.checksum == pe_checksum(data, pe.checksum_offset)
    if kind in ("one", "signed"):   # a room not yet filled by a signature fails the end check, as it should
        unzipped = subprocess.run([str(SFXUNZIP), str(out), str(tmp_path / "x")], capture_output=True, text=True)
        assert unzipped.returncode == 0, unzipped.stderr


# --- without the options -----------------------------------------------------------

def test_without_translations_nothing_changes(tmp_path, archive):
    plain, _ = build(tmp_path, archive, output="plain.exe")
    data = plain.read_bytes()
    config = config_of(data)
    assert struct.unpack_from("<H", data, config["base"] + LANGUAGE_BLOCK_LENGTH)[0] == 0
    assert Pe(data).sections[-1][4] == config["textBlockOffset"]
    # English is the stub's own: asking for it alone carries nothing.
    english, _ = build(tmp_path, archive, "--languages", "en", output="english.exe")
    assert english.read_bytes() == data


BASELINE = os.environ.get("SFXBUILD_BASELINE")


@pytest.mark.skipif(not BASELINE, reason="SFXBUILD_BASELINE is not set")
@pytest.mark.parametrize("kind", list(KINDS))
def test_same_bytes_as_the_builder_before_translations(tmp_path, archive, kind):
    outputs = []
    for name, builder in (("old", BASELINE), ("new", str(SFXBUILD))):
        folder = tmp_path / name
        folder.mkdir()
        result = subprocess.run([builder, "--stub", str(STUB), "-o", str(folder / "OUT.EXE"), "-q", *KINDS[kind],
                                 str(archive)], capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, result.stderr
        outputs.append({p.relative_to(folder): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()})
    assert outputs[0] == outputs[1]


@windows_builder
def test_windows_builder_carries_the_same_translations(tmp_path, archive):
    native, _ = build(tmp_path, archive, "--languages", "all", output="native.exe")
    windows = build_on_windows(tmp_path, archive, "--languages", "all")
    assert windows.read_bytes() == native.read_bytes()
