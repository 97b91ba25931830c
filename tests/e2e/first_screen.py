#!/usr/bin/env python3
"""Waits until korvalix-setup's window shows its first screen (started with KORVALIX_AUTOMATION=1 and
WEBKIT_INSPECTOR_SERVER=127.0.0.1:PORT), checks that the picture shows its heading and writes the
window's picture to SHOT. Exits 1 with the reason when that does not happen within the time given.

  first_screen.py --display :N --inspector PORT --shot SHOT [--timeout SECONDS]
"""
import argparse
import signal
import sys
import time

from webkit_window import XScreen, check_heading_painted, start_webdriver, view_heading, wait_for, window_id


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
        screen.capture(wid).save_png(a.shot)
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
