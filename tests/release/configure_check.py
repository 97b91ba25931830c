#!/usr/bin/env python3
"""A release configuration (KORVALIX_DEV_BUILD off) stops at configure, naming what to set, while the
key or any host setting is a test value: the development defaults, the demo key (by its key id), a
placeholder host (.example, .test, .invalid, .localhost, example.com). Each case configures a fresh
tree; one that passes the check is left to the release tree, which is configured and built with the
tests' release settings.

  configure_check.py --source DIR --settings RELEASE_SETTINGS_JSON
"""
import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

HOSTS = ["KORVALIX_DOWNLOAD_HOST_PRIMARY", "KORVALIX_DOWNLOAD_HOST_SECONDARY", "KORVALIX_WEB_APP_HOST",
         "KORVALIX_WEBSITE_HOST", "KORVALIX_IMAGE_HOST_PRIMARY", "KORVALIX_IMAGE_HOST_SECONDARY",
         "KORVALIX_MICROSOFT_DOMAIN"]
ALL = HOSTS + ["KORVALIX_WEBVIEW2_BOOTSTRAPPER_URL", "KORVALIX_MINISIGN_PUBLIC_KEY"]


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--settings", type=Path, required=True)
    a = ap.parse_args()
    good = {k: v for k, v in json.loads(a.settings.read_text()).items() if k in ALL}
    demo = (a.source / "tests/fixtures/keys/demo.pub").read_text().splitlines()[1]

    # (what is given, the settings the message must name)
    cases = [
        ({}, ALL),
        ({**good, "KORVALIX_MINISIGN_PUBLIC_KEY": demo}, ["KORVALIX_MINISIGN_PUBLIC_KEY"]),
        ({**good, "KORVALIX_MINISIGN_PUBLIC_KEY": "RWQ" + "A" * 20}, ["KORVALIX_MINISIGN_PUBLIC_KEY"]),
        ({**good, "KORVALIX_WEBSITE_HOST": "korvalix.example"}, ["KORVALIX_WEBSITE_HOST"]),
        ({**good, "KORVALIX_DOWNLOAD_HOST_SECONDARY": "DL2.Korvalix.TEST"}, ["KORVALIX_DOWNLOAD_HOST_SECONDARY"]),
        ({**good, "KORVALIX_IMAGE_HOST_PRIMARY": "img.example.com", "KORVALIX_WEB_APP_HOST": ""},
         ["KORVALIX_IMAGE_HOST_PRIMARY", "KORVALIX_WEB_APP_HOST"]),
        ({**good, "KORVALIX_WEBVIEW2_BOOTSTRAPPER_URL": "https://go.microsoft.invalid/fwlink/p/?LinkId=2124703"},
         ["KORVALIX_WEBVIEW2_BOOTSTRAPPER_URL"]),
        ({**good, "KORVALIX_MICROSOFT_DOMAIN": "localhost"}, ["KORVALIX_MICROSOFT_DOMAIN"]),
    ]
    failed = 0
    for given, named in cases:
        with tempfile.TemporaryDirectory(prefix="korvalix-release-configure-") as tree:
            args = ["cmake", "-S", str(a.source), "-B", tree, "-G", "Ninja", "-DKORVALIX_DEV_BUILD=OFF"]
            args += [f"-D{k}={v}" for k, v in given.items()]
            r = subprocess.run(args, capture_output=True, text=True)
        out = r.stdout + r.stderr
        listed = [line.split(":")[0].strip() for line in out.splitlines() if line.strip().startswith("KORVALIX_")]
        what = ", ".join(f"{k}={v!r}" for k, v in given.items() if good.get(k) != v) or "the defaults"
        if r.returncode == 0 or "needs the maker's own values" not in out or sorted(listed) != sorted(named):
            failed += 1
            print(f"FAIL with {what}: exit {r.returncode}, named {listed}, expected {named}\n{out[-1500:]}")
        else:
            print(f"ok: with {what} the configure stops and names {', '.join(named)}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
