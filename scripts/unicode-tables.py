#!/usr/bin/env python3
"""Prints the lower-case, cased and case-ignorable tables of src/base/unicode_text.cpp
from the Unicode database of the running Python (3.11: Unicode 14.0)."""
import unicodedata as u

CODES = [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]


def lower_runs():
    m = [(c, ord(chr(c).lower()) - c) for c in CODES
         if len(chr(c).lower()) == 1 and chr(c).lower() != chr(c)]
    runs, i = [], 0
    while i < len(m):
        c, d = m[i]
        j = i
        while j + 1 < len(m) and m[j + 1][0] == m[j][0] + 1 and m[j + 1][1] == d:
            j += 1
        k = i
        while k + 1 < len(m) and m[k + 1][0] == m[k][0] + 2 and m[k + 1][1] == d:
            k += 1
        if k > j:
            runs.append((c, m[k][0], d, 2)); i = k + 1
        else:
            runs.append((c, m[j][0], d, 1)); i = j + 1
    return runs


def ranges(pred):
    out, start = [], None
    for c in range(0x110001):
        ok = c < 0x110000 and not 0xD800 <= c <= 0xDFFF and pred(c)
        if ok and start is None:
            start = c
        if not ok and start is not None:
            out.append((start, c - 1)); start = None
    return out


def cased(c):
    ch = chr(c)
    return (ch.islower() or ch.isupper() or u.category(ch) == 'Lt'
            or ch.lower() != ch or ch.upper() != ch)


MID = {0x27, 0x2E, 0x3A, 0x5E, 0x60, 0xA8, 0xAD, 0xAF, 0xB4, 0xB7, 0xB8, 0x2018, 0x2019,
       0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A}


def ignorable(c):
    return c in MID or u.category(chr(c)) in ('Mn', 'Me', 'Cf', 'Lm', 'Sk')


print("constexpr LowerRun kLowerRuns[] = {  // sorted by `first`")
for a, b, d, s in lower_runs():
    print(f"    {{0x{a:X}, 0x{b:X}, {d}, {s}}},")
print("};")
for name, p in (('kCased', cased), ('kCaseIgnorable', ignorable)):
    r = ranges(p)
    print(f"constexpr CodeRange {name}[] = {{  // {len(r)} ranges")
    line = '   '
    for a, b in r:
        item = f" {{0x{a:X}, 0x{b:X}}},"
        if len(line) + len(item) > 100:
            print(line); line = '   '
        line += item
    print(line)
    print("};")
