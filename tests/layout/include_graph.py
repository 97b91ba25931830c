#!/usr/bin/env python3
"""Checks the source tree's include graph.

A file pair (x.h with x.cpp) is one room. The rooms must include each other without a circle, and the
layers only downwards: the OS primitives (src/platform/os) include nothing of the engine or the shells; the
engine (src/ outside base/, platform/ and shell/) reaches the OS primitives only through the platform
layer; the portable helpers (src/base) include nothing of the program.

    include_graph.py [SRC_DIR]     exits 1 and names every offending arrow and circle
    include_graph.py --self-test   checks the rules themselves on small made-up trees
"""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".c", ".inc"}


def layer(room: str) -> str:
    if room.startswith("platform/os/"):
        return "os"
    if room.startswith("platform/"):
        return "platform"
    if room.startswith("shell/"):
        return "shell"
    if room.startswith("base/"):
        return "base"
    return "engine"


# Which layers a layer must not include. The OS primitives sit below everything but the portable
# helpers and the platform layer's records; the engine reaches them only through the platform layer.
FORBIDDEN = {
    "base": {"os", "platform", "engine", "shell"},
    "os": {"engine", "shell"},
    "engine": {"os"},
}


def rooms_and_arrows(src: pathlib.Path):
    files = [p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()]
    known = {p.relative_to(src).as_posix() for p in files}
    arrows = {}
    for path in files:
        rel = path.relative_to(src).as_posix()
        room = rel.rsplit(".", 1)[0]
        arrows.setdefault(room, {})
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            # Quoted includes name a path below src/ or one beside the including file.
            beside = (path.parent / target).resolve()
            if target in known:
                resolved = target
            elif beside.is_file() and src.resolve() in beside.parents:
                resolved = beside.relative_to(src.resolve()).as_posix()
            else:
                continue  # generated or outside src/ (configuration, SDK headers)
            other = resolved.rsplit(".", 1)[0]
            if other != room:
                arrows[room].setdefault(other, rel)
    return arrows


def circles(arrows):
    """Tarjan's strongly connected components with more than one room."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in arrows.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(arrows):
        if v not in index:
            visit(v)
    return found


def layer_faults(arrows):
    faults = []
    for room, targets in sorted(arrows.items()):
        mine = layer(room)
        for other, via in sorted(targets.items()):
            theirs = layer(other)
            if theirs in FORBIDDEN.get(mine, set()):
                faults.append(f"{via} includes {other} ({mine} -> {theirs})")
    return faults


def faults_of(src: pathlib.Path):
    arrows = rooms_and_arrows(src)
    return layer_faults(arrows) + ["circle: " + " -> ".join(c) for c in circles(arrows)]


# Made-up trees: each file with what it includes, and the faults the check must name (by a piece of
# their text); none for a tree that keeps the rules.
SELF_TEST_CASES = [
    ("own header and layers downwards", {
        "flow.h": ["state.h"], "flow.cpp": ["flow.h", "platform/files.h"], "state.h": [],
        "platform/files.h": ["platform/os/os.h"], "platform/files.cpp": ["platform/files.h"],
        "platform/os/os.h": ["platform/types.h", "base/text.h"], "platform/types.h": ["state.h"],
        "base/text.h": [], "shell/gtk/shell.cpp": ["platform/os/os.h", "flow.h"]}, []),
    ("a circle through a source file", {
        "flow.h": [], "flow.cpp": ["flow.h", "install.h"], "install.h": ["flow.h"],
        "install.cpp": ["install.h"]}, ["circle: flow -> install"]),
    ("a circle of three headers", {
        "a.h": ["b.h"], "b.h": ["c.h"], "c.h": ["a.h"]}, ["circle: a -> b -> c"]),
    ("a header and a source file each way", {
        "flow.h": [], "flow.cpp": ["install.h"], "install.h": [], "install.cpp": ["flow.h"]},
     ["circle: flow -> install"]),
    ("the OS layer includes the engine", {
        "platform/os/win32/dialogs.h": ["bootstrap.h"], "bootstrap.h": []}, ["(os -> engine)"]),
    ("the OS layer includes a shell", {
        "platform/os/win32/files.cpp": ["shell/shell.h"], "shell/shell.h": []}, ["(os -> shell)"]),
    ("the engine reaches past the platform layer", {
        "install.cpp": ["platform/os/os.h"], "platform/os/os.h": []}, ["install.cpp includes platform/os/os"]),
    ("a portable helper includes the engine", {
        "base/text.cpp": ["state.h"], "state.h": []}, ["(base -> engine)"]),
    ("an include beside the file", {
        "platform/os/posix/files.cpp": ["standin.h"], "platform/os/posix/standin.h": ["../../../state.h"],
        "state.h": []}, ["(os -> engine)"]),
]


def self_test() -> int:
    failed = 0
    for name, files, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            for path, includes in files.items():
                (src / path).parent.mkdir(parents=True, exist_ok=True)
                (src / path).write_text("".join(f'#include "{i}"\n' for i in includes) + "#include <vector>\n")
            got = faults_of(src)
        ok = len(got) == len(expected) and all(any(e in g for g in got) for e in expected)
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {got}")
        failed += not ok
    print(f"self-test: {len(SELF_TEST_CASES) - failed} of {len(SELF_TEST_CASES)} cases hold")
    return 1 if failed else 0


def main() -> int:
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
    arrows = rooms_and_arrows(src)
    faults = faults_of(src)
    for fault in faults:
        print(fault)
    rooms = len(arrows)
    count = sum(len(t) for t in arrows.values())
    print(f"include graph: {rooms} rooms, {count} arrows, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
