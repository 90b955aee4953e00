"""The source tree keeps its rooms: no file reaches, through its includes and
those of the files it includes, back to itself. A file and its header count
as one; a header included for a call or a type is taken as a call, which is
stricter than what the linker sees.

The stub's sources (engine/, image/, platform/ and ui/) form one graph; the
builder's folders another, judged by folder, so that a lower stage never
reaches up into a higher one.

Run: /usr/bin/python3 -m pytest tests/tools/test_rooms.py
"""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
STUB_FOLDERS = ("engine", "image", "platform", "ui")
BUILDER = Path("tools/sfxbuild")


def include_graph(folders):
    """Each source file (without its extension) and the project files it includes."""
    graph = {}
    for folder in folders:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            node = path.relative_to(ROOT).with_suffix("").as_posix()
            edges = graph.setdefault(node, set())
            for name in INCLUDE.findall(path.read_text(errors="replace")):
                target = Path(name).with_suffix("").as_posix()
                if (ROOT / name).exists() and target != node:
                    edges.add(target)
    return graph


def circles(graph):
    """The strongly connected parts of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in graph.get(node, ()):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            part = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                part.append(other)
                if other == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def test_no_file_of_the_stub_reaches_back_to_itself():
    assert circles(include_graph(STUB_FOLDERS)) == []


def test_the_builders_stages_never_reach_up():
    if not any(p.is_dir() for p in (ROOT / BUILDER).iterdir()):
        pytest.skip("the builder is not laid out in stage folders")
    by_folder = {}
    for node, edges in include_graph([BUILDER.as_posix()]).items():
        here = Path(node).parent.as_posix()
        targets = by_folder.setdefault(here, set())
        targets.update(Path(e).parent.as_posix() for e in edges if e.startswith(BUILDER.as_posix() + "/"))
        targets.discard(here)
    assert circles(by_folder) == []


def test_the_check_finds_a_circle():
    assert circles({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}) == [["a", "b", "c"]]
