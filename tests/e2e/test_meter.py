"""The meter control on its own (meter_probe.exe runs ui/meter.cpp in a plain
window): the words it keeps, and how much of it each position paints in the
done colour. The bar is read from the control's bottom pixel row, below the
text."""
import pytest


@pytest.fixture(scope="module")
def probe(wine, win32_program):
    code, text, err = wine.run(win32_program("meter_probe.exe"))
    assert code == 0, text + err
    lines = {}
    for line in text.splitlines():
        key, _, value = line.strip().partition(" ")
        lines[key] = value
    assert lines.get("created") == "1"
    return lines


def test_words_kept_and_message_results(probe):
    # A fresh control holds 50 of 100; only the low 16 bits of a set value
    # are kept; the dialog manager is told to treat it as a static control.
    assert probe["initial"] == "50/100"
    assert probe["stored"] == "0xbcde/0x2345"
    assert probe["dialogcode"] == "0x100"


@pytest.mark.parametrize("case, done", [
    ("fresh", 50),        # half filled until someone sets other values
    ("third", 33),        # 1 of 3 in 100 pixels, truncated
    ("empty-range", 0),   # range 0 paints as range 1, position 0
    ("full", 100),
    ("beyond", 100),      # 150 of 100 paints as a full bar, nothing outside
    ("zero", 0),
])
def test_bar_width(probe, case, done):
    assert probe[case] == f"done={done} rest={100 - done} other=0 split=0"


def test_text_is_inverted_where_the_bar_reaches_it(probe):
    # At 50 of 100 the centred text straddles the edge: its left half is drawn
    # in the highlight-text colour on the bar, its right half in the highlight
    # colour on the rest.
    fields = dict(item.split("=") for item in probe["text"].split())
    assert int(fields["left"]) > 0
    assert int(fields["right"]) > 0
