#!/usr/bin/env python3
"""Lays out what a download server offers for one release, signed with the demo key:

  OUT/stable/manifest.json   version, and the installer's address and minisign signature
  OUT/stable/setup.json      version, download and installed sizes
  OUT/stable/<installer>     the app's setup (here the stand-in setup program, carrying the
                             release's version on a last line, which it records when it installs);
                             with --size it is padded with zeros before that line to the size of a
                             real installer (the program runs the same: nothing reads past its code)

Used by scripts/demo and the end-to-end test.
"""
import argparse
import base64
import json
import shutil
import subprocess
import sys
from pathlib import Path


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("out", type=Path)
    ap.add_argument("--installer", type=Path, required=True, help="program to offer as the app's setup")
    ap.add_argument("--host", required=True, help="download host named in the installer's address")
    ap.add_argument("--key", type=Path, required=True, help="minisign secret key (no password)")
    ap.add_argument("--version", default="1.4.0")
    ap.add_argument("--size", type=int, help="the installer's size in bytes (at least the program's own)")
    a = ap.parse_args()

    stable = a.out / "stable"
    stable.mkdir(parents=True, exist_ok=True)
    name = f"Korvalix-Setup-{a.version}.exe"
    installer = stable / name
    shutil.copyfile(a.installer, installer)
    version_line = f"\nKORVALIX-STANDIN-VERSION={a.version}\n".encode()
    with installer.open("r+b") as f:
        end = f.seek(0, 2)
        if a.size is not None:
            if a.size < end + len(version_line):
                ap.error(f"--size {a.size} is smaller than the program and its version line")
            # Extending the file leaves a hole that reads as zeros: no time spent writing them.
            f.truncate(a.size - len(version_line))
            f.seek(0, 2)
        f.write(version_line)
    installer.chmod(0o755)

    sig = installer.with_name(name + ".minisig")
    sig.unlink(missing_ok=True)
    subprocess.run(["minisign", "-S", "-s", str(a.key), "-m", str(installer), "-x", str(sig)],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    signature = base64.b64encode(sig.read_bytes()).decode()

    size = installer.stat().st_size
    manifest = {
        "version": a.version,
        "platforms": {
            "windows-x86_64": {
                "signature": signature,
                "url": f"https://{a.host}/stable/{name}",
            }
        },
    }
    (stable / "manifest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    sizes = {"version": a.version, "downloadBytes": size, "installedBytes": size * 3}
    (stable / "setup.json").write_text(json.dumps(sizes, indent=2) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
