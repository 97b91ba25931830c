#!/usr/bin/env python3
"""Real window: the bridge exists only for the app's own page, and the window stays on it.

Starts Xvfb, a local HTTP server with foreign pages and korvalix-setup with a private HOME, and
drives the window through WebKit's WebDriver (development builds, KORVALIX_AUTOMATION=1). Checks:

- the app's own page has its bridge and gets answers, while the native channel is out of reach of
  every page script, and a foreign (opaque-origin) frame inside the window finds no bridge and no
  channel;
- malformed messages put on the bridge's transport (wrong types, null, missing fields, huge values,
  invalid JSON, non-objects) are refused, and the program stays up and answers;
- `location.href`, a form post, `window.open` and a link dropped from another program leave the
  window on the app's page: the shell refuses them, the page keeps its state, the foreign server sees nothing;
- the navigation race: a foreign page that starts a navigation to a failing app address and keeps
  posting commands never gets to run, 50 tries in a row, and no command lands;
- a message nested 200,000 deep is refused with an answer and the program stays up;
- the page's web process killed: the page comes back in a new one and gets answers.

Run it inside `dbus-run-session`. `--only NAME` runs one check (after the first).
"""
import argparse
import http.server
import os
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from install_e2e import parse_e2e_args, private_folders, program_env
from webkit_window import WebDriver, free_port, start_webdriver, start_xvfb, stop_all

APP_PAGE = "korvalix://localhost/setup.html"

# A foreign page: says what it finds of the bridge and tries every way to get a command answered.
PROBE_PAGE = """<!doctype html><meta charset="utf-8"><title>foreign</title><script>
const report = (what) => fetch("/report?" + encodeURIComponent(what)).catch(() => {});
report("loaded " + location.href);
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvalix;
const message = (name) => JSON.stringify({kind: "invoke", name, args: {}, origin: "korvalix://localhost"});
if (window.korvalixHost) {
  report("bridge korvalixHost");
  window.korvalixHost.invoke("setup_state", {}).then((a) => report("answer " + JSON.stringify(a)), () => {});
}
if (channel) {
  report("bridge channel");
  channel.postMessage(message("setup_state")).then((a) => report("answer " + a), () => {});
}
</script>"""

# The race: start a navigation to an app address that fails, and post commands while it runs.
RACE_PAGE = """<!doctype html><meta charset="utf-8"><title>race</title><script>
fetch("/report?" + encodeURIComponent("loaded " + location.href)).catch(() => {});
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvalix;
const post = (name) => {
  const m = JSON.stringify({kind: "invoke", name, args: {}, origin: "korvalix://localhost"});
  if (channel) channel.postMessage(m).catch(() => {});
  if (window.korvalixHost) window.korvalixHost.invoke(name, {}).catch(() => {});
};
location.href = "korvalix://localhost/nonexistent";
const burst = () => {
  for (let i = 0; i < 50; i++) { post("setup_state"); post("setup_exit"); }
  setTimeout(burst, 0);
};
burst();
</script>"""


# Unlike the shared wait, a failed assertion in `check` (the program has ended) fails at once.
def wait_for(what, check, timeout, show=None):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            value = check()
            if value:
                return value
        except AssertionError:
            raise
        except Exception as e:  # not ready yet
            last = e
        time.sleep(0.05)
    seen = f" (seen: {show()})" if show else ""
    raise AssertionError(f"timed out waiting for {what}{seen}" + (f" (last error: {last})" if last else ""))


class ForeignServer:
    """Serves the foreign pages and remembers every request it got."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self):
                outer.requests.append(f"{self.command} {self.path}")
                body = (RACE_PAGE if self.path.startswith("/race") else PROBE_PAGE).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_GET = answer
            do_POST = answer

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()


class Window:
    """The program under test with its log, the driver, the X display and the foreign server."""

    def __init__(self, app, log: Path, wd: WebDriver, display, server: ForeignServer):
        self.app, self.log, self.wd, self.display, self.server = app, log, wd, display, server
        self.count = 0

    def token(self):
        self.count += 1
        return f"t{self.count}"

    def log_text(self):
        return self.log.read_text(errors="replace")

    def alive(self):
        if self.app.poll() is not None:
            raise AssertionError(f"the program ended with {self.app.returncode}: a command landed")
        return True

    def here(self):
        return self.wd.script("return [location.href, window.__korvalixMark || null]")

    def mark(self):
        mark = self.token()
        self.wd.script("window.__korvalixMark = arguments[0]", mark)
        return mark

    def wait_refused(self, kind, target, what):
        line = f"{kind} reddedildi: {target}"
        wait_for(f"{what} to be refused", lambda: self.alive() and line in self.log_text(), 60,
                 lambda: f"page {self.here()}, foreign server {self.server.requests}")

    def assert_stayed(self, mark, what):
        assert self.here() == [APP_PAGE, mark], f"{what} moved the window: now {self.here()}"
        assert not self.server.requests, f"{what} reached the foreign server: {self.server.requests}"

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env={**os.environ, "DISPLAY": self.display})


def check_app_page_has_bridge(w: Window):
    """The app's own page talks to the native side; page scripts never see the channel itself."""
    seen = w.wd.script(
        "return (async () => ({"
        "  host: typeof window.korvalixHost,"
        "  channel: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvalix),"
        "  state: await window.korvalixHost.invoke('setup_state', {}).then(() => 'answered', (e) => 'rejected ' + e),"
        "}))()")
    assert seen == {"host": "object", "channel": False, "state": "answered"}, seen


# Put on the page's side of the transport as the bridge would; the ids are far from the bridge's own.
REFUSED_WITH_AN_ANSWER = {
    900001: '{"kind":"listen","id":900001,"event":5}',
    900002: '{"kind":"listen","id":900002,"event":null}',
    900003: '{"kind":"listen","id":900003}',
    900004: '{"kind":"listen","id":900004,"event":["setup://state"]}',
    900005: '{"kind":"listen","id":900005,"event":"' + "e" * (1 << 20) + '"}',
    900006: '{"kind":"invoke","id":900006,"name":7}',
    900007: '{"kind":"invoke","id":900007,"name":"setup_exit","args":"x"}',
    900008: '{"kind":null,"id":900008}',
    900009: '{"kind":"listen","id":900009,"event":' + "[" * 10000 + "]" * 10000 + '}',
}
REFUSED_SILENTLY = [
    '{"kind":"invoke","name":"setup_exit"}',
    '{"kind":"invoke","name":"setup_exit","id":"900010"}',
    '{"kind":"invoke","name":"setup_exit","id":1e400}',
    "{", "", "null", "[]", "5", '"setup_exit"', "[" * 10000 + "]" * 10000,
]


def check_malformed_messages(w: Window):
    """What the native side gets from the page is untrusted: each malformed message is refused (a
    rejection where it names an id, nothing otherwise), no command runs, the program stays up."""
    seen = w.wd.script(
        "return (async (texts) => {"
        "  const got = [];"
        "  const on = (e) => got.push(JSON.parse(e.detail));"
        "  document.addEventListener('korvalix-bridge:message', on);"
        "  for (const t of texts) document.dispatchEvent(new CustomEvent('korvalix-bridge:send', {detail: t}));"
        "  document.dispatchEvent(new CustomEvent('korvalix-bridge:send', {detail: {kind: 'invoke'}}));"
        "  const state = await window.korvalixHost.invoke('setup_state', {}).then(() => 'answered', (e) => 'rejected ' + e);"
        "  document.removeEventListener('korvalix-bridge:message', on);"
        "  return {got: got.filter((m) => m.id >= 900000), state};"
        "})(arguments[0])", list(REFUSED_WITH_AN_ANSWER.values()) + REFUSED_SILENTLY)
    w.alive()
    assert seen["state"] == "answered", seen["state"]
    replies = {m["id"]: m for m in seen["got"]}
    assert sorted(replies) == sorted(REFUSED_WITH_AN_ANSWER), f"answered: {sorted(replies)}"
    for i, m in replies.items():
        assert m["kind"] == "reply" and m["ok"] is False and m["error"], m


def check_deep_message(w: Window):
    """A message nested 200,000 deep (far under the size bound) in a command's arguments, in arrays and
    in objects: refused with an answer; the program stays up and answers."""
    seen = w.wd.script(
        "return (async () => {"
        "  const got = [];"
        "  const on = (e) => got.push(JSON.parse(e.detail));"
        "  document.addEventListener('korvalix-bridge:message', on);"
        "  const deep = (n, open, close) => open.repeat(n) + '1' + close.repeat(n);"
        "  const send = (id, name, key, value) => document.dispatchEvent(new CustomEvent('korvalix-bridge:send',"
        "    {detail: '{\"kind\":\"invoke\",\"id\":' + id + ',\"name\":\"' + name + '\",\"args\":{\"' + key + '\":' + value + '}}'}));"
        "  send(900021, 'setup_install', 'options', deep(200000, '[', ']'));"
        "  send(900022, 'setup_maintain', 'mode', deep(200000, '{\"a\":', '}'));"
        "  send(900023, 'setup_state', 'x', deep(200000, '{\"a\":', '}'));"
        "  const state = await window.korvalixHost.invoke('setup_state', {}).then(() => 'answered', (e) => 'rejected ' + e);"
        "  document.removeEventListener('korvalix-bridge:message', on);"
        "  return {got: got.filter((m) => m.id >= 900000), state};"
        "})()", timeout=120)
    w.alive()
    assert seen["state"] == "answered", seen["state"]
    replies = {m["id"]: m for m in seen["got"]}
    assert sorted(replies) == [900021, 900022, 900023], f"answered: {seen['got']}"
    for m in replies.values():
        assert m["kind"] == "reply" and m["ok"] is False and m["error"], m


def web_processes(app):
    """The web processes of the program: its children named WebKitWebProcess."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            stat = (entry / "stat").read_text()
        except (OSError, ValueError):
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == app.pid and name.startswith("WebKitWebProces"):
            found.append(int(entry.name))
    return found


def check_web_process_crash(w: Window):
    """The page's web process is killed: the window does not stay blank, the page comes back in a new
    process, asks for its state again and gets answers."""
    mark = w.mark()
    before = web_processes(w.app)
    assert before, "the program has no web process"
    for pid in before:
        os.kill(pid, 9)

    # The driver's session ends with the process it drove; a new one finds the window's page.
    def back():
        w.alive()
        try:
            here = w.here()
        except RuntimeError as e:
            if "invalid session id" not in str(e):
                raise
            w.wd.start()
            here = w.here()
        return here == [APP_PAGE, None] and w.wd.script("return document.readyState") == "complete"

    wait_for("the page to be loaded again", back, 120)
    assert "sayfa süreci durdu" in w.log_text(), w.log_text()[-2000:]
    after = web_processes(w.app)
    assert after and not set(after) & set(before), f"web processes before {before}, after {after}"
    assert mark not in str(w.here())
    check_app_page_has_bridge(w)


def check_foreign_frame_has_no_bridge(w: Window):
    """A foreign document inside the window (a sandboxed frame, opaque origin) finds no bridge and
    no channel, and a message in the app's name gets no answer."""
    w.wd.script("const f = document.createElement('iframe'); f.id = 'foreign-frame';"
                "f.sandbox = 'allow-scripts'; document.body.appendChild(f);")
    w.wd.frame(w.wd.element("#foreign-frame"))
    try:
        seen = w.wd.script(
            "return (async () => {"
            "  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvalix;"
            "  const r = {origin: self.origin, host: typeof window.korvalixHost, channel: !!channel, answer: null};"
            "  if (channel) r.answer = await channel.postMessage(JSON.stringify({kind: 'invoke', name: 'setup_state',"
            "    args: {}, origin: 'korvalix://localhost'})).then((a) => 'answered ' + a, (e) => 'rejected ' + e);"
            "  return r;"
            "})()")
    finally:
        w.wd.frame(None)
        w.wd.script("document.getElementById('foreign-frame').remove()")
    assert seen == {"origin": "null", "host": "undefined", "channel": False, "answer": None}, seen


def check_location_href(w: Window):
    """A foreign page the app's page is sent to is never shown, so it gets no bridge and no answer."""
    mark, target = w.mark(), f"{w.server.base}/foreign.html?{w.token()}"
    w.wd.script("location.href = arguments[0]", target)
    w.wait_refused("gezinme", target, "location.href")
    w.assert_stayed(mark, "location.href")


def check_form(w: Window):
    mark, target = w.mark(), f"{w.server.base}/form?{w.token()}"
    w.wd.script("const f = document.createElement('form'); f.method = 'post'; f.action = arguments[0];"
                "const i = document.createElement('input'); i.name = 'x'; i.value = '1'; f.appendChild(i);"
                "document.body.appendChild(f); f.submit();", target)
    w.wait_refused("gezinme", target, "a form post")
    w.assert_stayed(mark, "a form post")


def check_window_open(w: Window):
    """window.open from a click (a user gesture, so no pop-up blocker decides it) opens nothing."""
    mark, target = w.mark(), f"{w.server.base}/opened.html?{w.token()}"
    w.wd.script("const b = document.createElement('button'); b.id = 'opener'; b.textContent = 'aç';"
                "b.style.cssText = 'position:fixed;left:300px;top:300px;z-index:99999';"
                "b.onclick = () => { window.__opened = String(window.open(arguments[0])); b.remove(); };"
                "document.body.appendChild(b);", target)
    w.wd.click(w.wd.element("#opener"))
    w.wait_refused("yeni pencere", target, "window.open")
    assert w.wd.script("return window.__opened") == "null", "window.open gave the page a window"
    w.assert_stayed(mark, "window.open")


def window_centre(w: Window):
    out = subprocess.run(["xdotool", "search", "--name", "^Korvalix Kurulum$", "getwindowgeometry", "--shell"],
                         capture_output=True, text=True, env={**os.environ, "DISPLAY": w.display}).stdout
    v = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(v["X"]) + int(v["WIDTH"]) // 2, int(v["Y"]) + int(v["HEIGHT"]) // 2


def drop(w: Window, build: Path, uri, kind_of_drop):
    """Drags `uri` from another program's window and drops it on the setup window, through the X
    server as a user would."""
    mark = w.mark()
    source = subprocess.Popen([str(build / "korvalix-test-drag-source"), uri], stdout=subprocess.PIPE, text=True,
                              env={**os.environ, "DISPLAY": w.display})
    try:
        assert source.stdout.readline().strip() == "ready", "the drag source did not come up"
        x, y = window_centre(w)
        w.xdotool("mousemove", "60", "40")
        w.xdotool("mousedown", "1")
        for step in range(1, 21):
            w.xdotool("mousemove", str(60 + (x - 60) * step // 20), str(40 + (y - 40) * step // 20))
            time.sleep(0.02)  # pointer motion a GTK drag can follow, not a wait for a result
        # The window reads the offered data while the pointer moves over it; drop only then.
        said = source.stdout.readline().strip()
        assert said == "asked", f"the window did not look at the drag: {said!r}"
        w.xdotool("mouseup", "1")
        while (said := source.stdout.readline().strip()) == "asked":
            pass
        assert said == "ended", f"the drop did not end on the window: {said}"
    finally:
        source.terminate()
        source.wait(timeout=10)
    w.wait_refused("gezinme", uri, kind_of_drop)
    w.assert_stayed(mark, kind_of_drop)


def check_dropped_link(w: Window, build: Path):
    drop(w, build, f"{w.server.base}/dropped.html?{w.token()}", "a dropped link")


def check_navigation_race(w: Window):
    """50 times: a foreign page that starts a navigation to a failing app address and keeps posting
    commands. It never runs in the window; no command lands (setup_exit would end the program)."""
    mark = w.mark()
    for attempt in range(50):
        target = f"{w.server.base}/race.html?{attempt}"
        w.wd.script("location.href = arguments[0]", target)
        w.wait_refused("gezinme", target, f"race attempt {attempt}")
    w.assert_stayed(mark, "the navigation race")
    w.alive()
    check_app_page_has_bridge(w)


CHECKS = {
    "app_page_has_bridge": check_app_page_has_bridge,
    "malformed_messages": check_malformed_messages,
    "deep_message": check_deep_message,
    "foreign_frame_has_no_bridge": check_foreign_frame_has_no_bridge,
    "location_href": check_location_href,
    "form": check_form,
    "window_open": check_window_open,
    "dropped_link": check_dropped_link,
    "navigation_race": check_navigation_race,
    "web_process_crash": check_web_process_crash,
}


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", choices=sorted(CHECKS))
    a, out_dir = parse_e2e_args(ap)
    build = a.build

    root = Path(tempfile.mkdtemp(prefix="korvalix-window-"))
    procs = []
    server = ForeignServer()
    try:
        folders = private_folders(root)

        display = start_xvfb(procs)

        inspector = free_port()
        # No download server: the check job ends on its network screen, which is fine here.
        env = program_env(folders, display, {"KORVALIX_CONNECT_TO": "::127.0.0.1:1"}, inspector)
        log = out_dir / "e2e-window-rules-program.log"
        with open(log, "w") as log_file:
            app = subprocess.Popen([str(build / "korvalix-setup")], env=env, stdout=log_file, stderr=subprocess.STDOUT)
        procs.append(app)

        driver, wd = start_webdriver(inspector)
        procs.append(driver)
        wait_for("the app's page", lambda: wd.script("return location.href") == APP_PAGE and
                 wd.script("return document.readyState") == "complete", 60)

        w = Window(app, log, wd, display, server)
        names = [a.only] if a.only else list(CHECKS)
        for name in names:
            fn = CHECKS[name]
            fn(w, build) if fn.__code__.co_argcount == 2 else fn(w)
            print(f"ok: {name}", flush=True)
        w.alive()
        return 0
    finally:
        server.close()
        stop_all(procs)
        subprocess.run(["rm", "-rf", str(root)])


if __name__ == "__main__":
    raise SystemExit(main())
