#!/usr/bin/env python3
"""Checks the source tree's include graph.

A file pair (x.h with x.cpp) is one room. The rooms must include each other without a circle, and the
layers only downwards: the OS primitives (src/platform/os) include nothing of the engine or the shells; the
engine (src/ outside base/, platform/ and shell/) reaches the OS primitives only through the platform
layer; the portable helpers (src/base) include nothing of the program.

    include_graph.py [SRC_DIR]     exits 1 and names every offending arrow and circle
"""
import pathlib
import re
import sys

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


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
    arrows = rooms_and_arrows(src)
    faults = layer_faults(arrows)
    for component in circles(arrows):
        faults.append("circle: " + " -> ".join(component))
    for fault in faults:
        print(fault)
    rooms = len(arrows)
    count = sum(len(t) for t in arrows.values())
    print(f"include graph: {rooms} rooms, {count} arrows, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
