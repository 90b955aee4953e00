"""What sfxbuild carries, as the stub shows it: one language for every user
(--language), the user's own language or English (--languages), a shipper's
catalogue reaching the users of its language through the primary-language
match, and the password dialog's translated caption and buttons. The
session's Windows is en-US; the expected texts come from the catalogues.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_carried_translations.py
"""
import sys
import types
from pathlib import Path

import pytest

from dialog_support import CAPTION, IDCANCEL, IDOK, dialog_title, folders, temp_variables  # noqa: F401 (fixtures)

ROOT = Path(__file__).resolve().parents[2]
UNZIP, CLOSE, PROMPT, FOLDER_LABEL, FOLDER = 1, 2, 101, 105, 106
PASSWORD_TEXT, PASSWORD_FIELD = 401, 402


def load_script():
    script = ROOT / "scripts" / "extract-texts"
    module = types.ModuleType("extract_texts")
    module.__file__ = str(script)
    sys.modules[module.__name__] = module
    exec(compile(script.read_text(encoding="utf-8"), str(script), "exec"), module.__dict__)
    return module


texts = load_script()


def german(english):
    entries = texts.read_po((ROOT / "translations" / "de.po").read_text(encoding="utf-8"))
    (entry,) = [e for e in entries if e.msgid == english]
    assert entry.msgstr
    return entry.msgstr


@pytest.fixture
def small_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "small.zip", {"a.txt": b"first file\r\n", "sub/b.txt": b"second file\r\n"})


def open_dialog(wine, start_stub, exe):
    process = start_stub(exe)
    return process, wine.wait_window(dialog_title(exe.name))


def test_one_language_for_every_user(wine, small_zip, build_sfx, start_stub, wait_exit, message_box,
                                     temp_variables, folders):
    temp_variables(TMP=None, TEMP=None)
    out, out_name = folders()
    exe = build_sfx(small_zip, None, "--language", "de")
    process, dialog = open_dialog(wine, start_stub, exe)
    shown = wine.window_texts(dialog)
    assert shown[FOLDER_LABEL].text == german("Unzip to &folder: ")
    assert (shown[UNZIP].text, shown[CLOSE].text) == (german("&Unzip"), german("&Close"))
    wine.set_text(dialog, FOLDER, out_name)
    wine.click(dialog, UNZIP)
    box, text, buttons = message_box()
    assert (text, buttons) == (german("%d file(s) unzipped successfully").replace("%d", "2"), [IDOK])
    wine.click(box, IDOK)
    wine.wait_gone(box)
    assert (out / "sub" / "b.txt").read_bytes() == b"second file\r\n"
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0


@pytest.mark.xfail(strict=True, reason="the stub hands a translated row's UTF-8 to the ANSI calls on the NT "
                   "family, so what lies beyond ASCII comes out as the ANSI code page reads those bytes")
def test_translated_rows_beyond_ascii(wine, small_zip, build_sfx, start_stub, wait_exit):
    exe = build_sfx(small_zip, None, "--language", "de")
    process, dialog = open_dialog(wine, start_stub, exe)
    shown = wine.window_texts(dialog)
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0
    prompt = german("To unzip all files in %s to the specified folder press the Unzip button.")
    assert not prompt.isascii()
    assert shown[PROMPT].text == prompt.replace("%s", exe.name)


ENGLISH_CATALOGUE = """msgid ""
msgstr ""
"Language: en\\n"
"Content-Type: text/plain; charset=UTF-8\\n"

msgid "&Unzip"
msgstr "&Extract"
"""


@pytest.mark.parametrize("options, unzip", [
    (["--languages", "all"], "&Unzip"),          # no German, French ... for an en-US user: English
    (["--languages", "de", "--language-file", "en.po"], "&Extract"),   # en reaches en-US
], ids=["english", "primary-language"])
def test_the_users_language_or_english(options, unzip, wine, small_zip, build_sfx, start_stub, wait_exit,
                                       tmp_path):
    (tmp_path / "en.po").write_text(ENGLISH_CATALOGUE, encoding="utf-8")
    exe = build_sfx(small_zip, None, *[tmp_path / o if o.endswith(".po") else o for o in options])
    process, dialog = open_dialog(wine, start_stub, exe)
    shown = wine.window_texts(dialog)
    assert (shown[UNZIP].text, shown[CLOSE].text) == (unzip, "&Close")
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0


def test_password_dialog_is_translated(wine, make_zip, build_sfx, start_stub, wait_exit, message_box,
                                      temp_variables, folders, tmp_path):
    temp_variables(TMP=None, TEMP=None)
    out, out_name = folders()
    secret = make_zip(tmp_path / "secret.zip", {"a.txt": b"hidden\r\n"}, "-P", "secret")
    exe = build_sfx(secret, None, "--language", "de")
    process, dialog = open_dialog(wine, start_stub, exe)
    wine.set_text(dialog, FOLDER, out_name)
    wine.click(dialog, UNZIP)
    title = f"{CAPTION} - {german('Password')}"
    password = wine.wait_window(title)
    shown = wine.window_texts(password)
    assert shown.title == title
    assert shown[PASSWORD_TEXT].text == german(
        "This self-extracting Zip file is password protected.\n\nPlease type the &password:")
    assert (shown[IDOK].text, shown[IDCANCEL].text) == (german("OK"), german("Cancel"))
    wine.set_text(password, PASSWORD_FIELD, "secret")
    wine.click(password, IDOK)
    wine.wait_gone(password)
    box, text, _ = message_box()
    assert text == german("%d file(s) unzipped successfully").replace("%d", "1")
    wine.click(box, IDOK)
    wine.wait_gone(box)
    assert (out / "a.txt").read_bytes() == b"hidden\r\n"
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0
