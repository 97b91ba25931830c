#!/usr/bin/env python3
"""End-to-end: what users get. The Linux program of the release tree (KORVALIX_DEV_BUILD off, the
tests' release settings: hosts that are not the defaults, a key made for the tree) installs one
release in a real window, driven as a user drives it: a click on "Hemen kur".

A release build has no host mapping and no WebDriver automation, so the release is served as the
release's own hosts would serve it, through the HTTPS proxy the environment names (the test server's
--proxy) and the test authority the environment trusts. The release is signed with the tree's secret
key. Passes when the app's setup ran silently, the app runs from the install folder and the program
ended by itself with code 0. Screenshots go to <build>/test-output/. Run it inside dbus-run-session.

  release_install_e2e.py --build DEV_TREE --release RELEASE_TREE --source DIR
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from install_e2e import remove_private_folders, parse_e2e_args, private_folders, running_from, xdotool
from webkit_window import XScreen, start_xvfb, stop_all, wait_for, window_id

# Where "Hemen kur" lies in the 880 x 560 window: the welcome screen's layout is fixed. A press there
# while the button is still disabled (the check runs) does nothing, so the click is repeated until
# the install has started.
INSTALL_BUTTON = (130, 396)


class Server:
    """The test server for the release's hosts, its proxy and a live log of what it answers."""

    def __init__(self, binary, root, hosts, work):
        self.log = work / f"requests-{time.monotonic_ns()}.txt"
        args = [str(binary), "--root", str(root), "--until-stdin-eof", "--proxy", "--requests-out", str(self.log)]
        for h in hosts:
            args += ["--host", h]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        info = {}
        while "KORVALIX_CONNECT_TO" not in info:
            k, _, v = self.proc.stdout.readline().strip().partition("=")
            assert k, "the test server did not start"
            info[k] = v
        self.proxy, self.ca_file = info["HTTPS_PROXY"], info["CA_FILE"]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=20)
        return [line.split(" ") for line in self.log.read_text().splitlines()]


def release(source, standin, out, host, key, version):
    subprocess.run([sys.executable, str(source / "tests/e2e/make_release.py"), str(out), "--installer", str(standin),
                    "--host", host, "--key", str(key), "--version", version], check=True)
    return out


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--release", type=Path, required=True)
    a, out_dir = parse_e2e_args(ap)
    build, source, tree = a.build, a.source.resolve(), a.release.resolve()
    settings = json.loads((build / "release-settings.json").read_text())
    hosts = [settings["KORVALIX_DOWNLOAD_HOST_PRIMARY"], settings["KORVALIX_DOWNLOAD_HOST_SECONDARY"]]
    program = tree / "korvalix-setup"
    assert program.exists(), f"{program} is not built (the release tree, cmake/release-tree.cmake)"

    root = Path(tempfile.mkdtemp(prefix="korvalix-release-e2e-"))
    procs = []
    try:
        folders = private_folders(root)
        standin = build / "korvalix-standin-setup"
        good = release(source, standin, root / "served", hosts[0], settings["secretKey"], "1.4.0")
        server = Server(build / "korvalix-test-server", good, hosts, root)
        procs.append(server.proc)
        display = start_xvfb(procs)
        standin_log = root / "standin.log"
        env = dict(os.environ)
        env.update({k: str(v) for k, v in folders.items()})
        env.update({"DISPLAY": display, "HTTPS_PROXY": server.proxy, "SSL_CERT_FILE": server.ca_file,
                    "KORVALIX_STANDIN_LOG": str(standin_log)})
        for k in ("WAYLAND_DISPLAY", "KORVALIX_CONNECT_TO", "http_proxy", "https_proxy", "ALL_PROXY", "all_proxy",
                  "NO_PROXY", "no_proxy"):
            env.pop(k, None)
        app_log = open(out_dir / "e2e-release-program.log", "w")
        app = subprocess.Popen([str(program)], env=env, stdout=app_log, stderr=subprocess.STDOUT)
        procs.append(app)
        wid = wait_for("the window", lambda: window_id(display), 120)
        xdotool(display, "windowfocus", str(wid))
        screen = XScreen(display)

        def started():
            if app.poll() is not None:
                raise AssertionError(f"the program ended with {app.returncode} before the install started")
            return standin_log.exists() and "setup /S /D=" in standin_log.read_text()

        # A click, then a wait for the app's setup to run; one more click only where none came (the
        # button was still disabled). Where the install screen is already up the spot holds nothing
        # a click changes.
        deadline = time.monotonic() + 600
        while True:
            xdotool(display, "mousemove", "--window", str(wid), *map(str, INSTALL_BUTTON), "click", "1")
            try:
                wait_for("the app's setup to run", started, 10)
                break
            except AssertionError:
                if time.monotonic() > deadline or app.poll() is not None:
                    raise
        try:
            screen.capture(wid).save_png(out_dir / "e2e-release-installing.png")
        except Exception:
            pass  # the window may already be gone: the program ends 3 s after its done screen
        code = app.wait(timeout=300)
        assert code == 0, f"the program ended with {code}"
        requests = server.stop()
        asked = {(m, p) for m, p, *_ in requests}
        assert ("GET", "/stable/manifest.json") in asked and ("GET", "/stable/Korvalix-Setup-1.4.0.exe") in asked, \
            f"the release was not fetched through the proxy: {requests}"
        log = standin_log.read_text()
        m = re.search(r"^setup /S /D=(.*)$", log, re.M)
        assert m, f"the app's setup did not run silently: {log!r}"
        location = Path(m.group(1).strip())
        wait_for("the app to run from the install folder", lambda: running_from(location), 60,
                 lambda: f"processes from {root}: {running_from(root)}")
        print(f"e2e release install: installed into {location} through {server.proxy}, requests {sorted(asked)}")
        return 0
    finally:
        stop_all(procs)
        remove_private_folders(root)


if __name__ == "__main__":
    sys.exit(main())
