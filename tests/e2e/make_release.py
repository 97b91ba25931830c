#!/usr/bin/env python3
"""Lays out what a download server offers for one release, signed with the demo key:

  OUT/stable/manifest.json   version, and the installer's address and minisign signature
  OUT/stable/setup.json      version, download and installed sizes
  OUT/stable/<installer>     the app's setup (here the stand-in setup program, carrying the
                             release's version on a last line, which it records when it installs)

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
    a = ap.parse_args()

    stable = a.out / "stable"
    stable.mkdir(parents=True, exist_ok=True)
    name = f"Korvalix-Setup-{a.version}.exe"
    installer = stable / name
    shutil.copyfile(a.installer, installer)
    with installer.open("ab") as f:
        f.write(f"\nKORVALIX-STANDIN-VERSION={a.version}\n".encode())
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
