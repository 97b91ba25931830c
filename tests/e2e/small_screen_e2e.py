#!/usr/bin/env python3
"""Real window on a screen smaller than the window: an 800 x 500 Xvfb screen for the 880 x 560 window.

The window must stay on the screen and the page must still show all of itself: the window shrinks
with its proportions and the page is zoomed out to match, so the page keeps its 880 x 560 layout
and its title-bar buttons, step bar and footer are in view. Drives korvalix-setup through WebKit's
WebDriver (development builds, KORVALIX_AUTOMATION=1). Run it inside `dbus-run-session`.
"""
import argparse
import os
import subprocess
import tempfile
from pathlib import Path

from install_e2e import parse_e2e_args, private_folders, program_env
from webkit_window import free_port, start_webdriver, start_xvfb, stop_all, wait_for

APP_PAGE = "korvalix://localhost/setup.html"
SCREEN = (800, 500)

# Every part of the page a user needs, as the page lays it out: inside the viewport or not.
PARTS = """
const out = {viewport: [innerWidth, innerHeight], parts: {}};
const pick = {card: '[data-testid=window-card]', stepBar: '[data-testid=step-bar]', footer: '[data-testid=footer]'};
const found = Object.entries(pick).map(([name, css]) => [name, document.querySelector(css)]);
// The title bar's buttons: minimize, then close (its label follows the screen).
const buttons = document.querySelectorAll('[data-testid=title-bar] button');
if (buttons.length >= 2) found.push(["minimize", buttons[0]], ["close", buttons[buttons.length - 1]]);
for (const [name, e] of found) {
  if (!e) continue;
  const r = e.getBoundingClientRect();
  out.parts[name] = [r.left, r.top, r.right, r.bottom];
}
return out;
"""


def window_geometry(display):
    out = subprocess.run(["xdotool", "search", "--name", "^Korvalix Kurulum$", "getwindowgeometry", "--shell"],
                         capture_output=True, text=True, env={**os.environ, "DISPLAY": display}).stdout
    v = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


def main() -> int:
    a, out_dir = parse_e2e_args(argparse.ArgumentParser())
    root = Path(tempfile.mkdtemp(prefix="korvalix-small-"))
    procs = []
    try:
        folders = private_folders(root)
        display = start_xvfb(procs, f"{SCREEN[0]}x{SCREEN[1]}")
        inspector = free_port()
        # No download server: the check job ends on its network screen, which is fine here.
        env = program_env(folders, display, {"KORVALIX_CONNECT_TO": "::127.0.0.1:1"}, inspector)
        log = out_dir / "e2e-small-screen-program.log"
        with open(log, "w") as log_file:
            app = subprocess.Popen([str(a.build / "korvalix-setup")], env=env, stdout=log_file,
                                   stderr=subprocess.STDOUT)
        procs.append(app)
        driver, wd = start_webdriver(inspector)
        procs.append(driver)
        wait_for("the app's page", lambda: wd.script("return location.href") == APP_PAGE and
                 wd.script("return document.readyState") == "complete", 120)

        x, y, width, height = wait_for("the window", lambda: window_geometry(display), 60)
        assert 0 <= x and 0 <= y and x + width <= SCREEN[0] and y + height <= SCREEN[1], \
            f"the window {width}x{height}+{x}+{y} is not inside the {SCREEN[0]}x{SCREEN[1]} screen"
        # 880 x 560 on 800 x 500: the height decides.
        assert height == SCREEN[1] and abs(width - round(880 * SCREEN[1] / 560)) <= 1, (width, height)

        seen = wait_for("the page's parts", lambda: (lambda p: p if {"card", "minimize", "close"} <= p["parts"].keys()
                                                     else None)(wd.script(PARTS)), 300,
                        show=lambda: wd.script(PARTS))
        vw, vh = seen["viewport"]
        assert vw >= 880 - 1 and vh >= 560 - 1, f"the page is laid out in {vw}x{vh}, not 880x560"
        for name, (left, top, right, bottom) in seen["parts"].items():
            assert left >= -0.5 and top >= -0.5 and right <= vw + 0.5 and bottom <= vh + 0.5, \
                f"{name} {left},{top} {right},{bottom} is not inside the {vw}x{vh} view"
        assert app.poll() is None, "the program ended"
        print(f"ok: window {width}x{height}, page {vw}x{vh}, parts {sorted(seen['parts'])}", flush=True)
        return 0
    finally:
        stop_all(procs)
        subprocess.run(["rm", "-rf", str(root)])


if __name__ == "__main__":
    raise SystemExit(main())
