"""The dialog in the user's language: a file built with --languages shows the
main dialog, its boxes and the password dialog in the language Wine gives the
user (from LANG), English where that language is not carried, and on the 95
family only a translation its ANSI code page holds whole. Every expected text
comes from the catalogue under translations/, not from a copy here. Every
carried translation fits the controls it is shown in, measured in the stub
with the fonts its dialogs draw with.

Run: SFX_WINE=emulated10 /usr/bin/python3 -m pytest -q tests/e2e/test_languages.py
"""
import sys
import types
from pathlib import Path

import pytest

from dialog_support import CAPTION, dialog_title, files_unzipped, prompt_text
from test_encrypted_spanned import ENCRYPTED_FILES, PASSWORD_PROMPT
from test_names import windows_95  # noqa: F401 (fixture)
from text_log import text_log  # noqa: F401 (fixture)

ROOT = Path(__file__).resolve().parents[2]
UNZIP, CLOSE, OK = 1, 2, 1
PROMPT, FOLDER_LABEL, FOLDER, OVERWRITE = 101, 105, 106, 102
PASSWORD_TEXT, PASSWORD_FIELD = 401, 402


def _texts_script():
    script = ROOT / "scripts" / "extract-texts"
    module = types.ModuleType("extract_texts")
    module.__file__ = str(script)
    sys.modules.setdefault(module.__name__, module)
    exec(compile(script.read_text(encoding="utf-8"), str(script), "exec"), module.__dict__)
    return module


_read_po = _texts_script().read_po


def translator(code):
    """English -> what the stub shows in that language (None: English)."""
    if code is None:
        return lambda english: english
    entries = _read_po((ROOT / "translations" / f"{code}.po").read_text(encoding="utf-8"))
    table = {e.msgid: e.msgstr for e in entries if e.msgid and e.msgstr and "fuzzy" not in e.flags}
    return lambda english: table.get(english, english)


def expected_dialog(t, exe_name):
    return {
        PROMPT: t("To unzip all files in %s to the specified folder press the Unzip button.").replace("%s", exe_name),
        FOLDER_LABEL: t("Unzip to &folder: "),
        OVERWRITE: t("&Overwrite files without prompting"),
        UNZIP: t("&Unzip"),
        CLOSE: t("&Close"),
    }


@pytest.fixture
def secret_zip(make_zip, tmp_path):
    return make_zip(tmp_path / "secret.zip", ENCRYPTED_FILES, "-P", "secret", "-n", ".txt")


def run_in_language(wine, start_stub, wait_exit, wine_path, exe, lang, t, target):
    """Opens the dialog under LANG, checks its texts, unzips through the
    password dialog and checks the count box: every text in the language t."""
    process = start_stub(exe, env={"LANG": lang})
    dialog = wine.wait_window(dialog_title(exe.name))   # the caption's form never changes
    texts = wine.window_texts(dialog)
    for control, text in expected_dialog(t, exe.name).items():
        assert texts[control].text == text, control
    wine.set_text(dialog, FOLDER, wine_path(target))
    wine.click(dialog, UNZIP)

    password_title = f"{CAPTION} - {t('Password')}"
    password = wine.wait_window(password_title)
    shown = wine.window_texts(password)
    assert shown.title == password_title
    assert shown[PASSWORD_TEXT].text == t(PASSWORD_PROMPT)
    assert (shown[OK].text, shown[2].text) == (t("OK"), t("Cancel"))
    wine.set_text(password, PASSWORD_FIELD, "secret")
    wine.click(password, OK)
    wine.wait_gone(password)

    count = sum(1 for content in ENCRYPTED_FILES.values() if content is not None)
    box, text, buttons = wine.message_box()
    assert text == t("%d file(s) unzipped successfully").replace("%d", str(count))
    wine.click(box, OK)
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0


@pytest.mark.parametrize("lang, code", [
    pytest.param("de_DE.UTF-8", "de", id="de"),
    pytest.param("ja_JP.UTF-8", "ja", id="ja"),
    pytest.param("ru_RU.UTF-8", "ru", id="ru"),
])
def test_dialog_box_and_password_dialog_in_the_users_language(lang, code, wine, secret_zip, build_sfx,
                                                             start_stub, wait_exit, wine_path, tmp_path):
    exe = build_sfx(secret_zip, None, "--languages", "all")
    run_in_language(wine, start_stub, wait_exit, wine_path, exe, lang, translator(code), tmp_path / "out")


def test_a_language_not_carried_shows_english(wine, secret_zip, build_sfx, start_stub, wait_exit, wine_path,
                                              tmp_path):
    exe = build_sfx(secret_zip, None, "--languages", "de,ru")
    run_in_language(wine, start_stub, wait_exit, wine_path, exe, "ja_JP.UTF-8", translator(None), tmp_path / "out")


# The 95 family shows ANSI texts only: Russian in code page 1251 (ru_RU) is
# whole, in 1252 (de_DE) it is not, and English is shown instead.
@pytest.mark.parametrize("lang, code", [
    pytest.param("ru_RU.UTF-8", "ru", id="code-page-holds-it"),
    pytest.param("de_DE.UTF-8", None, id="code-page-lacks-it"),
])
def test_windows_95_shows_a_translation_only_whole(lang, code, windows_95, wine, secret_zip, build_sfx,
                                                   start_stub, wait_exit, wine_path, tmp_path):
    exe = build_sfx(secret_zip, tmp_path / windows_95, "--language", "ru")
    run_in_language(wine, start_stub, wait_exit, wine_path, exe, lang, translator(code), tmp_path / "out")


CATALOGUES = sorted(path.stem for path in (ROOT / "translations").glob("*.po"))
# The dialogs' own controls; the main dialog's field and the meter hold no text of ours.
MEASURED = {PROMPT, FOLDER_LABEL, OVERWRITE, UNZIP, CLOSE, PASSWORD_TEXT, OK}


# Every catalogue, shown to a Western user (a file built with --language shows
# it to everyone), and Japanese as a Japanese system shows it, in the
# far-eastern dialog font.
@pytest.mark.parametrize("code, lang", [pytest.param(code, "en_US.UTF-8", id=code) for code in CATALOGUES] +
                         [pytest.param("ja", "ja_JP.UTF-8", id="ja-on-ja_JP")])
def test_every_translation_fits_its_controls(code, lang, wine, secret_zip, build_sfx, start_stub, wait_exit,
                                             wine_path, text_log, tmp_path):
    exe = build_sfx(secret_zip, None, "--language", code)
    text_log.watch_all()   # the dialogs' set-up is measured as it happens
    t = translator(code)
    process = start_stub(exe, env={"LANG": lang, **text_log.environment()})
    dialog = wine.wait_window(dialog_title(exe.name))
    assert wine.window_texts(dialog)[UNZIP].text == t("&Unzip")   # the translation is the one shown
    wine.set_text(dialog, FOLDER, wine_path(tmp_path / "out"))
    wine.click(dialog, UNZIP)
    password = wine.wait_window(f"{CAPTION} - {t('Password')}")
    wine.set_text(password, PASSWORD_FIELD, "secret")
    wine.click(password, OK)
    wine.wait_gone(password)
    box, _, _ = wine.message_box()
    wine.click(box, OK)
    wine.click(dialog, CLOSE)
    assert wait_exit(process) == 0

    fits = [[int(field) for field in row] for row in text_log.lines("fit")]
    assert {row[0] for row in fits} >= MEASURED
    too_small = [row for row in fits if row[1] > row[3] or row[2] > row[4]]
    assert not too_small, f"controls too small for their text (id, needed w h, has w h): {too_small}"
