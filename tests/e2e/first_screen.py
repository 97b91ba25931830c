#!/usr/bin/env python3
"""Waits until korvalix-setup's window shows its first screen (started with KORVALIX_AUTOMATION=1 and
WEBKIT_INSPECTOR_SERVER=127.0.0.1:PORT), checks that the picture shows its heading and writes the
window's picture to SHOT, with the page's animations stopped: the same page makes the same picture, so
that the suite can tell when the README's picture is out of date (tests/e2e/demo_picture). Exits 1 with the reason when that does not happen within the time given.

  first_screen.py --display :N --inspector PORT --shot SHOT [--timeout SECONDS]
"""
import argparse
import signal
import sys
import time

from webkit_window import XScreen, check_heading_painted, start_webdriver, view_heading, wait_for, window_id

# Endless animations (the floating cards) are held at their start, the others run to their end.
STILL = """for (const a of document.getAnimations()) {
  const timing = a.effect ? a.effect.getComputedTiming() : null;
  if (timing && timing.iterations === Infinity) { a.pause(); a.currentTime = 0; } else { a.finish(); }
}"""


def still_picture(screen, wid):
    """A check that is the window's picture once two reads in a row are the same."""
    previous = [None]

    def check():
        pic = screen.capture(wid)
        same = previous[0] is not None and pic.rgb == previous[0].rgb
        previous[0] = pic
        return pic if same else None

    return check


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--display", required=True)
    ap.add_argument("--inspector", type=int, required=True)
    ap.add_argument("--shot", required=True)
    ap.add_argument("--timeout", type=float, default=90)
    a = ap.parse_args()
    # Ended by the demo's clean-up: the WebDriver started here goes too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    deadline = time.monotonic() + a.timeout
    left = lambda: max(1.0, deadline - time.monotonic())
    driver = None
    try:
        driver, wd = start_webdriver(a.inspector, timeout=left())
        wid = wait_for("the window", lambda: window_id(a.display), left())
        heading = view_heading(wd, None, left())
        screen = XScreen(a.display)
        check_heading_painted(wd, screen, wid, heading, timeout=left())
        wd.script(STILL)
        wait_for("a still picture of the window", still_picture(screen, wid), left(), poll=0.2).save_png(a.shot)
        print(f"first screen: {heading['view']} ({heading['text']})")
        return 0
    except Exception as e:
        print(f"the window did not show its first screen within {a.timeout:.0f} s: {e}", file=sys.stderr)
        return 1
    finally:
        if driver:
            driver.terminate()
            driver.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
