#!/usr/bin/env python3
"""Writes __CRT_UUID_DECL lines for every interface a COM header declares, so that __uuidof works
with mingw (which ignores the uuid attached by MIDL_INTERFACE).

    uuid_decls.py HEADER OUT.h
"""
import re
import sys

header, out = sys.argv[1], sys.argv[2]
text = open(header, encoding="utf-8", errors="replace").read()
pattern = re.compile(r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*\n\s*(\w+)\s*:')
lines = ["// Generated from " + header.replace("\\", "/").split("/")[-1] + ". Do not edit.", "#pragma once"]
for guid, name in pattern.findall(text):
    g = guid.replace("-", "")
    parts = ["0x" + g[0:8], "0x" + g[8:12], "0x" + g[12:16]] + ["0x" + g[i:i + 2] for i in range(16, 32, 2)]
    lines.append("__CRT_UUID_DECL(%s, %s)" % (name, ", ".join(parts)))
if len(lines) < 3:
    sys.exit("no interfaces found in " + header)
open(out, "w").write("\n".join(lines) + "\n")
