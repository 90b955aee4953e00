"""What the dialog tests share: the texts the user sees, the registry changes
(Wine takes TMP and TEMP for its programs from the registry, never from the
Unix environment), and small waits."""
import pytest

CAPTION = "Palvix Self-Extractor"
PASSWORD_TITLE = "Palvix Self-Extractor - Password"

USER_ENVIRONMENT = r"HKCU\Environment"
SYSTEM_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
WINE_SETTINGS = r"HKCU\Software\Wine"
ARCHIVER_KEY = r"HKCR\palvix"
ARCHIVER_COMMAND = r"HKCR\palvix\shell\open\command"

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
VK_RETURN = 13


def dialog_title(name):
    return f"{CAPTION} - {name}"


def prompt_text(name):
    return f"To unzip all files in {name} to the specified folder press the Unzip button."


def files_unzipped(count):
    return f"{count} file(s) unzipped successfully"


def unzip_and_close(wine, dialog, count):
    """Presses Unzip, checks the count box for count files, takes its OK and
    closes the dialog, as a user does after one run."""
    wine.click(dialog, IDOK)         # Unzip
    box, text, _ = wine.message_box()
    assert text == files_unzipped(count)
    wine.click(box, IDOK)
    wine.click(dialog, IDCANCEL)     # Close


def reg(wine, *args, env=None):
    """Runs Wine's reg; (exit code, output)."""
    code, out, err = wine.run("reg", *args, env=env)
    return code, out + err


def reg_values(wine, key):
    """{name: (type, data)} of the values directly under key."""
    code, text = reg(wine, "query", key)
    values = {}
    if code != 0:
        return values
    for line in text.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def reg_set(wine, key, name, data, kind="REG_SZ"):
    where = ["/ve"] if name is None else ["/v", name]
    # Wine reads the arguments in the charset of the Unix locale: ASCII data
    # goes through any locale, other characters need one that is installed.
    env = None if data.isascii() else {"LANG": "ja_JP.UTF-8"}
    code, text = reg(wine, "add", key, *where, "/t", kind, "/d", data, "/f", env=env)
    assert code == 0, text


def reg_delete(wine, key, name=None):
    where = [] if name is None else ["/v", name]
    reg(wine, "delete", key, *where, "/f")


@pytest.fixture
def temp_variables(wine):
    """temp_variables(TMP=..., TEMP=...) makes the stub's environment hold
    exactly these (None: unset). Everything is put back afterwards."""
    saved = {key: reg_values(wine, key) for key in (USER_ENVIRONMENT, SYSTEM_ENVIRONMENT)}

    def apply(**variables):
        for name in ("TMP", "TEMP"):
            reg_delete(wine, SYSTEM_ENVIRONMENT, name)
            value = variables.get(name)
            if value is None:
                reg_delete(wine, USER_ENVIRONMENT, name)
            else:
                reg_set(wine, USER_ENVIRONMENT, name, value)

    yield apply
    for key, values in saved.items():
        for name in ("TMP", "TEMP"):
            if name in values:
                kind, data = values[name]
                reg_set(wine, key, name, data, kind)
            else:
                reg_delete(wine, key, name)


@pytest.fixture
def folders(tmp_path, wine_path):
    """A fresh target folder and its Windows name."""
    def make(name="out"):
        path = tmp_path / name
        return path, wine_path(path)
    return make


def still_there(wine, hwnd, ms=1500):
    """True when the window is still up after ms milliseconds."""
    return wine.driver("gone", hwnd, timeout_ms=ms, check=False) is None
