#!/usr/bin/env python3
"""End-to-end: the Linux program installs from a local HTTPS server in a real window.

Starts an X server (Xvfb), the local download server with a signed release, and korvalix-setup
with a private HOME; drives the page through WebKit's WebDriver (WebKitWebDriver attached to the
program's automation session): the welcome screen renders, a second start hands over and leaves
the first alone, "Hemen kur" installs (the states the program publishes, in order, recorded in the
page), the app runs from the install folder and the program exits by itself with code 0 after the
done screen; started again, it shows the installed app and ends on a close request.
Screenshots go to <build>/test-output/. Run it inside `dbus-run-session`.
"""
import argparse
import atexit
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from webkit_window import (PublishedStates, XScreen, check_heading_coloured, check_heading_painted, free_port,
                           screens_of, start_webdriver, start_xvfb, still_picture, stop_all, view_heading, view_key,
                           wait_for, window_id)

# What "Hemen kur" publishes on its way to the done screen.
INSTALL_SCREENS = ["installing/check", "installing/download", "installing/place", "installing/finish"]
HELD_AT = "installing/place"  # while the app's setup waits for the test
DONE_HEADING = "Her şey hazır!"

def window_position(display, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(wid)], capture_output=True, text=True,
                         env={**os.environ, "DISPLAY": display}, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], check=True, env={**os.environ, "DISPLAY": display})


def send_close_request(display, wid):
    """What a window manager sends for Alt+F4 or the taskbar's close: WM_DELETE_WINDOW."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x.XOpenDisplay(display.encode())
    assert dpy, f"cannot open {display}"
    ev = Event()
    ev.client.type = 33  # ClientMessage
    ev.client.window = int(wid)
    ev.client.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.client.format = 32
    ev.client.l[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.client.l[1] = 0  # CurrentTime
    x.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(ev))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


def read_server_vars(proc):
    values = {}
    while len(values) < 3:
        line = proc.stdout.readline()
        if not line:
            raise AssertionError("the download server ended before it was ready")
        m = re.match(r"^(\w+)=(.*)$", line.strip())
        if m:
            values[m.group(1)] = m.group(2)
    return values


def cache_value(build, name):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise AssertionError(f"{name} not in the CMake cache")


def parse_e2e_args(ap: argparse.ArgumentParser):
    """Parses an end-to-end script's arguments, `--build` added (resolved): returns them and the build
    tree's test-output folder. These scripts run inside dbus-run-session."""
    ap.add_argument("--build", type=Path, required=True)
    a = ap.parse_args()
    a.build = a.build.resolve()
    out_dir = a.build / "test-output"
    out_dir.mkdir(parents=True, exist_ok=True)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        raise AssertionError("run this test inside dbus-run-session")
    # The session's accessibility bus puts its socket in the user's runtime folder, which without
    # XDG_RUNTIME_DIR is ~/.cache/at-spi, the same for every session of the user: a window test
    # running meanwhile (in another tree) would take that bus over. This session gets its own.
    runtime = Path(tempfile.mkdtemp(prefix="korvalix-e2e-runtime-"))
    atexit.register(shutil.rmtree, runtime, ignore_errors=True)
    os.environ["XDG_RUNTIME_DIR"] = str(runtime)
    subprocess.run(["dbus-update-activation-environment", f"XDG_RUNTIME_DIR={runtime}"], check=True)
    return a, out_dir


def private_folders(root: Path) -> dict:
    """The user's folders and the stand-in stores of the Windows parts, made under `root`: the
    variables that point the program at them."""
    home = root / "home"
    folders = {
        "HOME": home,
        "XDG_CONFIG_HOME": home / ".config",
        "XDG_DATA_HOME": home / ".local" / "share",
        "XDG_CACHE_HOME": home / ".cache",
        "XDG_DESKTOP_DIR": home / "Desktop",
        "TMPDIR": root / "tmp",
        "KORVALIX_REGISTRY_ROOT": root / "registry",
        "KORVALIX_CREDENTIALS_ROOT": root / "credentials",
        "KORVALIX_STORE_ROOT": root / "store",
    }
    for d in folders.values():
        d.mkdir(parents=True, exist_ok=True)
    (home / ".local" / "share" / "applications").mkdir(parents=True, exist_ok=True)
    return folders


def serve_release(build, source, root, procs, *release_args):
    """Signs a release of the stand-in installer under `root` and serves it on both download hosts
    from the local HTTPS server; returns the server's variables (CA_FILE, KORVALIX_CONNECT_TO)."""
    host1 = cache_value(build, "KORVALIX_DOWNLOAD_HOST_PRIMARY")
    host2 = cache_value(build, "KORVALIX_DOWNLOAD_HOST_SECONDARY")
    served = root / "served"
    subprocess.run([sys.executable, str(source / "tests/e2e/make_release.py"), str(served),
                    "--installer", str(build / "korvalix-standin-setup"), "--host", host1,
                    "--key", str(source / "tests/fixtures/keys/demo.key"), *release_args], check=True)
    server = subprocess.Popen([str(build / "korvalix-test-server"), "--root", str(served), "--host", host1,
                               "--host", host2, "--until-stdin-eof"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    procs.append(server)
    return read_server_vars(server)


def program_env(folders, display, server_vars, inspector, **extra):
    """The environment of the program under automation: its private folders, the X display, the
    download hosts mapped (and the local server's authority trusted, when it has one), and WebKit's
    inspector on the given port."""
    env = dict(os.environ)
    env.update({k: str(v) for k, v in folders.items()})
    env.update({
        "DISPLAY": display,
        "KORVALIX_CONNECT_TO": server_vars["KORVALIX_CONNECT_TO"],
        "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{inspector}",
        "KORVALIX_AUTOMATION": "1",
    })
    if "CA_FILE" in server_vars:
        env["SSL_CERT_FILE"] = server_vars["CA_FILE"]
    env.update(extra)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def running_from(folder: Path):
    """The processes whose program lies in `folder`: {pid: program}."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if Path(exe).is_relative_to(folder):
            found[int(pid)] = exe
    return found


def remove_private_folders(root: Path):
    """Ends whatever still runs from our private folders (the app the install launched keeps running),
    then removes them."""
    for pid in running_from(root):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    subprocess.run(["rm", "-rf", str(root)])


def ended_by_itself(app, within=60):
    """Whether the program ends within `within` seconds (it is not asked to)."""
    try:
        app.wait(timeout=within)
        return True
    except subprocess.TimeoutExpired:
        return False


def before_exit(app, what, check, timeout=120):
    """What `check` finds before the program ends by itself; fails at once when it has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if app.poll() is not None:
            raise AssertionError(f"the program ended (code {app.returncode}) before {what}")
        try:
            if found := check():
                return found
        except Exception:  # not yet, or the window went as the program ends
            pass
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True)
    a, out_dir = parse_e2e_args(ap)
    build, source = a.build, a.source.resolve()

    root = Path(tempfile.mkdtemp(prefix="korvalix-e2e-"))
    procs = []
    display = None
    try:
        folders = private_folders(root)
        standin_log = root / "standin.log"
        server_vars = serve_release(build, source, root, procs)
        display = start_xvfb(procs)
        inspector = free_port()
        release_setup = root / "let-the-setup-go"
        env = program_env(folders, display, server_vars, inspector, KORVALIX_STANDIN_LOG=str(standin_log),
                          KORVALIX_STANDIN_WAIT_FOR=str(release_setup))
        program = build / "korvalix-setup"
        app_log = open(out_dir / "e2e-install-program.log", "w")
        app = subprocess.Popen([str(program)], env=env, stdout=app_log, stderr=subprocess.STDOUT)
        procs.append(app)

        driver, wd = start_webdriver(inspector)
        procs.append(driver)
        wid = wait_for("the window", lambda: window_id(display), 120)
        # With no window manager nothing has the focus, and an unfocused WebKit view draws about
        # once a second, and on a loaded machine may not for minutes; focused, at the display's pace.
        xdotool(display, "windowfocus", str(wid))
        screen = XScreen(display)

        welcome = view_heading(wd, ["welcome"], 120)
        install = wait_for("an enabled 'Hemen kur' button",
                           lambda: wd.find("//button[contains(., 'Hemen kur') and not(@disabled)]"), 60)
        check_heading_painted(wd, screen, wid, welcome)
        screen.capture(wid).save_png(out_dir / "e2e-welcome.png")

        # The served page carries the policy. An inline script that may run has run once it is
        # added, so a page without the policy fails here at once; then a request to another origin
        # is refused (its report comes at once too; the bound is only for a page that has none). The
        # inline script's own report is dispatched later, maybe after the request: only the request's
        # report counts.
        inline_ran = wd.script("const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true';"
                               "document.head.append(s); s.remove(); return window.__inlineRan === true")
        assert inline_ran is False, "the page has no policy: an inline script ran"
        violated = wd.script(
            "return new Promise(done => {"
            "  document.addEventListener('securitypolicyviolation', e => {"
            "    if (e.blockedURI.startsWith('https://outside.invalid')) done(e.effectiveDirective);"
            "  });"
            "  fetch('https://outside.invalid/x').catch(() => {});"
            "  setTimeout(() => done(null), 60000);"
            "});", timeout=120)
        assert violated in ("connect-src", "default-src"), f"an outside request was not refused by the policy: {violated}"

        # A second start hands over to this one and ends with code 0; the first goes on.
        second_env = {k: v for k, v in env.items() if k not in ("WEBKIT_INSPECTOR_SERVER", "KORVALIX_AUTOMATION")}
        second = subprocess.run([str(program)], env=second_env, capture_output=True, timeout=120)
        assert second.returncode == 0, f"second start: exit {second.returncode}: {second.stderr.decode()}"
        assert app.poll() is None, "the first instance ended when a second start handed over"
        assert view_key(wd) == "welcome"

        # The page records what the program publishes as it comes. The app's setup waits for the
        # test's word: the install stays at its place step until the page has had every state up to
        # there, so those cannot be missed. Then the program ends by itself 3 s after doneLaunching,
        # and its last states may not reach the test before it does; its exit code stands for them
        # (0 by itself only after doneLaunching).
        states = PublishedStates(wd)
        wd.click(install)
        ended_on_own = lambda seen: seen[-1]["screen"] not in ("welcome", "installing")
        states.collect(lambda seen: screens_of(seen)[-1] == HELD_AT or ended_on_own(seen), 300, lambda: False)
        # The picture the last screen replaces: the installing screen, once it is alone in the page.
        if screens_of(states.seen)[-1] == HELD_AT:
            wait_for("the installing screen alone", lambda: wd.script(
                "const v = document.querySelectorAll('[data-view]');"
                "return v.length === 1 && v[0].getAttribute('data-view') === 'installing'"), 120)
            time.sleep(0.5)  # its entry's 320 ms fade
        before = screen.capture(wid)
        release_setup.touch()
        recorded = states.collect(ended_on_own, 300, lambda: ended_by_itself(app))
        seen = screens_of(states.seen)
        if not recorded:
            print(f"e2e install: the program ended after publishing {seen}; the page's last answer: {states.lost}",
                  file=sys.stderr)
        final = states.seen[-1]["screen"] if recorded else None
        expected = INSTALL_SCREENS + [final] if recorded else INSTALL_SCREENS
        got = seen[1:] if seen[:1] == ["welcome"] else seen  # the first look may come before the install
        held = INSTALL_SCREENS[:INSTALL_SCREENS.index(HELD_AT) + 1]
        assert final in (None, "done", "doneLaunching"), f"the install ended on the {final} screen: {seen}"
        assert got[:len(held)] == held and (got == expected if recorded else expected[:len(got)] == got), \
            f"published {seen}, expected {expected}"
        location = next(s["options"]["location"] for s in states.seen if s["screen"] == "installing")

        log = standin_log.read_text() if standin_log.exists() else ""
        assert re.search(r"^setup /S /D=", log, re.M), f"the app's setup did not run silently: {log!r}"

        if final == "done":
            # The app was not launched: the done screen stays until its close button ends the program.
            done = view_heading(wd, ["done"], 120)
            assert done["text"] == DONE_HEADING, done["text"]
            check_heading_coloured(screen, wid, done)
            screen.capture(wid).save_png(out_dir / "e2e-install-done.png")
            wd.click(wait_for("the close button", lambda: wd.find("//button[@aria-label='Kapat']"), 60))
        else:
            # doneLaunching stays 3 s from when the page has drawn it, however loaded the machine: the
            # window's picture must show its heading, in its colours and plainly not the installing
            # screen's picture there, before the program ends by itself.
            try:
                shown = view_heading(wd, ["doneLaunching"], 120)
            except Exception as e:
                raise AssertionError(f"the program ended before its doneLaunching screen was shown: {e}") from None
            assert shown["text"] == DONE_HEADING, shown["text"]
            box = tuple(shown["box"])
            before_exit(app, "the window drew its doneLaunching screen",
                        still_picture(screen, wid, box, unlike=before.crop(*box), colours=shown["colours"]))
            try:
                screen.capture(wid).save_png(out_dir / "e2e-install-done.png")
            except RuntimeError:  # the program has ended meanwhile, as it does 3 s on
                pass
            wait_for("the app to run from the install folder", lambda: running_from(Path(location)), 60,
                     lambda: f"processes from {root}: {running_from(root)}")
        code = app.wait(timeout=60)
        assert code == 0, f"the program ended with {code}"
        driver.terminate()
        driver.wait(timeout=10)

        # Started again, the program finds the installed app; a close request from the system on
        # that screen ends it with code 0.
        app2 = subprocess.Popen([str(program)], env=env, stdout=app_log, stderr=subprocess.STDOUT)
        procs.append(app2)
        driver, wd = start_webdriver(inspector)
        procs.append(driver)
        wid = wait_for("the window", lambda: window_id(display), 120)
        xdotool(display, "windowfocus", str(wid))
        installed = view_heading(wd, ["installed"], 120)
        check_heading_painted(wd, screen, wid, installed)
        screen.capture(wid).save_png(out_dir / "e2e-installed.png")

        # (Last, as WebKit's automation loses track of the mouse button once the X server has
        # taken the drag.) The title bar moves the window: a real press and move through the X server.
        # The shell starts the move from where the pointer is when the page's request reaches it, so
        # the pointer stays on the press until the move is under way.
        x0, y0 = window_position(display, wid)
        assert not screen.moving(), "a window move is under way before the press"
        xdotool(display, "mousemove", str(x0 + 440), str(y0 + 22))
        xdotool(display, "mousedown", "1")
        wait_for("the shell to start moving the window", screen.moving, 60, poll=0.05)
        for step in range(1, 7):
            xdotool(display, "mousemove", str(x0 + 440 + 20 * step), str(y0 + 22 + 10 * step))
        xdotool(display, "mouseup", "1")
        wait_for("the window to follow the drag", lambda: window_position(display, wid) == (x0 + 120, y0 + 60), 60,
                 lambda: f"from {(x0, y0)} to {window_position(display, wid)}, expected +120,+60")

        send_close_request(display, wid)
        code = app2.wait(timeout=60)
        assert code == 0, f"the program ended with {code} after a close request"
        print("e2e install: published", " → ".join(seen), "| screenshots in", out_dir)
        return 0
    except Exception:
        if display:
            try:
                failed = XScreen(display)
                failed.capture().save_png(out_dir / "e2e-failure.png")
                # Without a compositing manager the screen may not show a transparent window's picture.
                if window := window_id(display):
                    failed.capture(window).save_png(out_dir / "e2e-failure-window.png")
            except Exception as e:
                print("no failure screenshot:", e, file=sys.stderr)
        raise
    finally:
        stop_all(procs)
        remove_private_folders(root)


if __name__ == "__main__":
    sys.exit(main())
