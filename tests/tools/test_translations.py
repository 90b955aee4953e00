"""The catalogues under translations/: the template is what the stub's
sources give, and every translation keeps what the stub needs to show it in
place of the English: the same printf conversions in the same order (the stub
formats with wsprintf, which cannot reorder its arguments), the same line
breaks (the boxes and the prompt are laid out for them), an accelerator
where the English has one, and accelerators unique within each dialog.

The catalogues are read with the extraction script's own reader.

Run: /usr/bin/python3 -m pytest -q tests/tools/test_translations.py
"""
import re
import shutil
import subprocess
import sys
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "extract-texts"
CATALOGUES = sorted((ROOT / "translations").glob("*.po"))


def load_script():
    """The script as a module (its file name has no .py, so it is run into one)."""
    module = types.ModuleType("extract_texts")
    module.__file__ = str(SCRIPT)
    sys.modules[module.__name__] = module
    exec(compile(SCRIPT.read_text(encoding="utf-8"), str(SCRIPT), "exec"), module.__dict__)
    return module


texts = load_script()
TEMPLATE = texts.extract()
TEMPLATE_KEYS = {entry.key for entry in TEMPLATE}


def read_catalogue(path):
    entries = texts.read_po(path.read_text(encoding="utf-8"))
    return texts.header_fields(entries), [e for e in entries if e.msgid]


def test_template_is_what_the_sources_give():
    result = subprocess.run([sys.executable, str(SCRIPT), "--check"], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


# A copy of the sources with one change, and what extraction makes of it:
# the entries it adds to the template, or the error that stops it. A changed
# text changes the template; a text shown without a note stops extraction
# instead of going missing from the catalogues.
SOURCE_CHANGES = {
    "changed English": ("tools/message_texts.h", '"Abort unzip operation?"', '"Stop unzipping?"',
                        {("", "Stop unzipping?")}),
    "one text in two roles": ("tools/message_texts.h", '/*  8 */ "Setup"', '/*  8 */ "Password"',
                              {("caption", "Password"), ("message", "Password")}),
    "new defined text": ("ui/installer.cpp", "#define NOT_STARTED_TEXT",
                         '#define NEW_TEXT "Something new"\n#define NOT_STARTED_TEXT',
                         "NEW_TEXT holds a text but has no note"),
    "literal shown as it is": ("ui/main_dialog.cpp", 'showText(dialog, IDC_STATUS, "");',
                               'showText(dialog, IDC_STATUS, "Ready");', '"Ready" is shown'),
    "row newly used": ("ui/status_line.cpp", "messageText(MSG_UNZIPPING)", "messageText(MSG_NAME_TOO_LONG)",
                       "MSG_NAME_TOO_LONG is used by the stub but has no note"),
}


@pytest.mark.parametrize("path, old, new, expected", SOURCE_CHANGES.values(), ids=SOURCE_CHANGES)
def test_extraction_follows_the_sources(tmp_path, path, old, new, expected):
    for folder in texts.STUB_FOLDERS:
        shutil.copytree(ROOT / folder, tmp_path / folder)
    (tmp_path / "tools").mkdir()
    for name in (texts.MESSAGE_TEXTS, texts.DIALOG_TEMPLATES):
        shutil.copy(ROOT / name, tmp_path / name)
    source = (tmp_path / path).read_text()
    assert old in source
    (tmp_path / path).write_text(source.replace(old, new, 1))
    if isinstance(expected, str):
        with pytest.raises(texts.SourceError, match=re.escape(expected)):
            texts.extract(tmp_path)
    else:
        assert {e.key for e in texts.extract(tmp_path)} - TEMPLATE_KEYS == expected


def test_reader_takes_the_subset_and_refuses_the_rest():
    entries = texts.read_po(
        '#. a note\n#: a.h:1\n#, c-format\nmsgctxt "button"\nmsgid ""\n"Two\\n"\n"lines \\"%s\\""\n'
        'msgstr "Zwei\\nZeilen"\n\n#~ msgid "gone"\n#~ msgstr "weg"\n')
    assert [(e.msgctxt, e.msgid, e.msgstr, e.references, e.flags) for e in entries] == [
        ("button", 'Two\nlines "%s"', "Zwei\nZeilen", ["a.h:1"], ["c-format"])]
    for broken in ('msgid "a"\nmsgid_plural "b"\nmsgstr[0] "c"\n', 'msgid "a"b"\nmsgstr ""\n',
                   '"orphan"\nmsgid "a"\nmsgstr ""\n', 'msgid "a"\n'):
        with pytest.raises(ValueError):
            texts.read_po(broken)


@pytest.mark.parametrize("path", CATALOGUES, ids=lambda p: p.name)
def test_catalogue_translates_the_template(path):
    header, entries = read_catalogue(path)
    assert "charset=UTF-8" in header.get("Content-Type", "")
    assert header.get("Language") == path.stem
    assert "nplurals=" in header.get("Plural-Forms", "")
    obsolete = [e.msgid for e in entries if e.key not in TEMPLATE_KEYS]
    assert not obsolete, "the English of these changed; merge the catalogue with the template"


def conversions(text):
    return texts.CONVERSION.findall(text)


# What each translated text must keep of its English, and how a text shows it.
KEPT = [
    ("printf conversions in order", conversions),
    ("line breaks", lambda text: text.count("\n")),
    ("accelerators", lambda text: len(texts.accelerators(text))),
]


@pytest.mark.parametrize("path", CATALOGUES, ids=lambda p: p.name)
def test_translations_keep_what_the_stub_needs(path):
    _, entries = read_catalogue(path)
    faults = [f"{what}: {e.msgid!r} -> {e.msgstr!r}"
              for e in entries if e.msgstr for what, shown in KEPT if shown(e.msgid) != shown(e.msgstr)]
    assert not faults, "\n".join(faults)


@pytest.mark.parametrize("path", CATALOGUES, ids=lambda p: p.name)
def test_accelerators_are_unique_in_each_dialog(path):
    translated = {e.key: e.msgstr for e in read_catalogue(path)[1] if e.msgstr}
    dialogs = {}
    for entry in TEMPLATE:
        for key in texts.accelerators(translated.get(entry.key, entry.msgid)) if entry.dialog else ():
            dialogs.setdefault(entry.dialog, []).append(key.casefold())
    clashes = {dialog: keys for dialog, keys in dialogs.items() if len(set(keys)) != len(keys)}
    assert not clashes


@pytest.mark.skipif(not shutil.which("msgfmt"), reason="msgfmt is not installed")
@pytest.mark.parametrize("path", CATALOGUES, ids=lambda p: p.name)
def test_msgfmt_accepts_catalogue(path):
    result = subprocess.run(["msgfmt", "--check", "-o", "/dev/null", str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
