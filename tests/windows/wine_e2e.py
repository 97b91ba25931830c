#!/usr/bin/env python3
"""The real KorvalixSetup.exe under Wine, end to end: the stand-in web-view runtime hands the web view's
work to a headless Chromium (webview_relay.mjs), so the real page runs with the program's own bridge,
files and policy, and the runs click its buttons. Screenshots of the page go to test-output/windows/.

Two sequences of runs, in which each run starts from the state the previous one left: "installed",
from install to clean-machine, and "fresh", from process-failed on, which starts on a machine where
nothing is installed. CTest runs each in a Wine prefix of its own, side by side (--sequence); without
it both run in one prefix, one after the other:
  -- installed --
  install        welcome -> options -> install into a folder with a space, download over Schannel from
                 the local HTTPS server, the real NSIS setup, registry entries and options, doneLaunching,
                 exit 3 s later; the window, the page's files, the policy as the engine enforces it, and
                 the refusals of navigations, new windows and a command from another origin
  hand-over      a second start while the first shows the installed screen minimized: exits 0, the first
                 window comes back; then an update to a newer release
  double-start   two starts at the same moment, twenty times: one setup each time, the other hands over
  uninstall-keep from the installed screen, keeping the data; a close request while the uninstaller is
                 busy is ignored
  close-download a close request while the download hangs: cancel, partial files deleted, exit 0
  idn-redirect   the installer address always redirected to an international (xn--) host, which Wine
                 cannot convert (no icu.dll): refused, network screen, the program alive until closed
  network        the download cut mid-way: network screen, automatic retry after the countdown, resumed
                 with a Range request, install done
  uninstall      the installed copy started with --uninstall (restarts from the temporary folder),
                 removing the data
  clean-machine  twice an install with every option, then the installed copy started with --uninstall
                 from inside the install folder, as the app list starts it: removing the data, then
                 keeping it; what is left in the user's profile and under HKCU is listed, and only the
                 kept data and what the program keeps on purpose, each named, may be there
  -- fresh --
  process-failed the runtime reports a failed page process (the page is reloaded and asks for its
                 state again), then a failed browser process (the window goes, a native dialog says so)
  release        the release build, on the stand-in named as a fixed runtime folder: the browser's
                 tools off, the host mapping ignored (its hosts do not resolve: the network screen)
  release-old-runtime  the release build on a runtime without the newer settings interface: the
                 browser's keys (F5, Ctrl+R, Ctrl+P, Ctrl+F, F12) are still kept from the browser
  small-screen   desktops of 1024 x 700 and 1280 x 720 at 150 %, the real page: the window shrinks
                 into each and the page is zoomed out to show all of itself (its picture holds the
                 whole card); both title-bar buttons take a click made on the window where they are
                 seen (minimize, restore, close); another program posts the window a scale change
                 whose pointer is junk, and nothing moves
  release-install  the release build with settings of its own installs through the proxy the
                 environment names: the demo key's signature refused (the notice names the configured
                 website), the tree's key's accepted, the page's pictures on hosts its policy admits

  wine_e2e.py --win-build DIR --server PATH --source DIR [--sequence installed|fresh]
"""
import argparse
import fnmatch
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

STANDIN_CLIENT_ID = "{0D1E5C1A-57A2-4D1E-9B3A-4B0C5A11E2E5}"
APP_ORIGIN = "https://korvalix.localhost"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvalix"
RUN_KEY = r"Software\Microsoft\Windows\CurrentVersion\Run"
STARTUP_APPROVED_KEY = r"Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"


# Every wait below is for something the program does; it gives up only after this long, which only a
# hung program takes, also on a slow machine under load (a cold Wine start alone can take a minute).
HANG = 600


class Failure(Exception):
    pass


def check(cond, what, detail=None):
    if not cond:
        raise Failure(what + ("" if detail is None else f": {detail}"))


def contains(value, pattern):
    """Does every value of the pattern appear in the value? "*" stands for any value but None."""
    if pattern == "*":
        return value is not None
    if not isinstance(pattern, dict):
        return value == pattern
    return isinstance(value, dict) and all(k in value and contains(value[k], v) for k, v in pattern.items())


def wait_for(pred, timeout, what):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = pred()
        if v:
            return v
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}")


class Wine:
    def __init__(self, work: Path):
        self.prefix = work / "prefix"
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), HOME=str(work / "home"), WINEDEBUG="-all",
                        WINEARCH="win64", WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
        (work / "home").mkdir()

    def boot(self):
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["wineserver", "-w"], env=self.env, check=True)
        user = os.environ.get("USER") or "root"
        self.user_dir = self.prefix / "drive_c" / "users" / user
        # The local application data under a path with a space (as under a user name "Ada Yılmaz"): the
        # default install folder is there, and NSIS gets it in /D=.
        self.local = self.user_dir / "App Data" / "Local"
        self.local.mkdir(parents=True)
        value = self.win(self.local).replace("\\", "\\\\")
        self.reg_import('[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n'
                        f'"Local AppData"="{value}"\n\n', self.prefix.parent)
        self.roaming = self.user_dir / "AppData" / "Roaming"
        # %TEMP% as Wine gives it to programs (Wine 8: C:\users\<user>\Temp, not under AppData).
        self.temp = self.unix(self.expand("%TEMP%"))
        check(self.temp.is_dir(), "the prefix's %TEMP% exists", self.temp)

    def expand(self, text):
        r = subprocess.run(["wine", "cmd", "/c", "echo", text], env=self.env, capture_output=True, text=True,
                           errors="replace", check=True)
        return r.stdout.strip()

    def unix(self, windows_path) -> Path:
        r = subprocess.run(["winepath", "-u", windows_path], env=self.env, capture_output=True, text=True,
                           errors="replace", check=True)
        return Path(r.stdout.strip())

    def win(self, p: Path) -> str:
        p = Path(p)
        drive_c = self.prefix / "drive_c"
        if not p.is_relative_to(drive_c):
            return "Z:" + str(p).replace("/", "\\")  # Wine's drive for the whole file system
        return "C:\\" + str(p.relative_to(drive_c)).replace("/", "\\")

    def start(self, args, output: Path, cwd=None, extra=None):
        """Output goes to a file: a pipe would stay open as long as any program started from it runs."""
        env = dict(self.env, **(extra or {}))
        with open(output, "wb") as out:
            return subprocess.Popen(["wine"] + [str(a) for a in args], env=env, cwd=cwd, stdout=out,
                                    stderr=subprocess.STDOUT)

    def reg_import(self, text: str, work: Path):
        f = work / "import.reg"
        f.write_text("Windows Registry Editor Version 5.00\n\n" + text, encoding="utf-16")
        # On a loaded machine a Wine program started just after the prefix's boot now and then fails
        # without a word (as winepath does in run-wine-suite): asked again, and shown when it never works.
        for _ in range(3):
            r = subprocess.run(["wine", "regedit", "/S", str(f)], env=self.env, capture_output=True, text=True,
                               errors="replace")
            if r.returncode == 0:
                return
            time.sleep(2)
        raise AssertionError(f"regedit did not import {f} (exit code {r.returncode}): {r.stdout}{r.stderr}"[-2000:])

    def reg_values(self, key: str) -> dict:
        """The string values of an HKCU key ({} when it is missing), read through reg.exe."""
        r = subprocess.run(["wine", "reg", "query", "HKCU\\" + key], env=self.env, capture_output=True, text=True,
                           errors="replace")
        values = {}
        for line in r.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    def set_dpi(self, dpi):
        """The scale programs started from now on get (None: Wine's default)."""
        key = "HKCU\\Control Panel\\Desktop"
        if dpi is None:
            cmd = ["wine", "reg", "delete", key, "/v", "LogPixels", "/f"]
        else:
            cmd = ["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"]
        subprocess.run(cmd, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill_app(self):
        subprocess.run(["wine", "taskkill", "/F", "/IM", "korvalix-desktop.exe"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Server:
    """korvalix-test-server for the two download hosts; requests are read once it has stopped."""

    def __init__(self, binary, root: Path, hosts, work: Path, faults=()):
        self.requests_file = work / f"requests-{time.monotonic_ns()}.txt"
        args = [binary, "--root", str(root), "--until-stdin-eof", "--ca-out", str(work / "ca.pem"),
                "--requests-out", str(self.requests_file)]
        for h in hosts:
            args += ["--host", h]
        args += list(faults)
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        info = {}
        while "KORVALIX_CONNECT_TO" not in info:
            k, _, v = self.proc.stdout.readline().strip().partition("=")
            check(k, "the test server did not start")
            info[k] = v
        self.ca_file, self.connect_to = info["CA_FILE"], info["KORVALIX_CONNECT_TO"]
        self.proxy = info.get("HTTPS_PROXY")  # with --proxy

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=20)
        return [line.split(" ", 2) for line in self.requests_file.read_text().splitlines()]


class Relay:
    """The headless Chromium behind the stand-in's web views (webview_relay.mjs), one page per web view."""

    def __init__(self, source: Path, work: Path):
        home = work / "relay-home"  # Chromium writes under $HOME
        home.mkdir()
        self.stderr = work / "relay.err"
        with open(self.stderr, "wb") as err:
            self.proc = subprocess.Popen(["node", str(source / "tests/windows/webview_relay.mjs")],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err, text=True,
                                         env=dict(os.environ, HOME=str(home)))
        first = self.proc.stdout.readline()
        check(first.startswith("{"), "the relay did not start", self.stderr.read_text(errors="replace")[-2000:])
        self.address = f"127.0.0.1:{json.loads(first)['port']}"
        self.lock = threading.Condition()
        self.replies, self.notes, self.last_id = {}, [], 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            m = json.loads(line)
            with self.lock:
                if "note" in m:
                    self.notes.append(m["note"])
                else:
                    self.replies[m["id"]] = m
                self.lock.notify_all()

    def views(self):
        with self.lock:
            return [n["view"] for n in self.notes if n.get("connected")]

    def call(self, view, op, timeout=HANG, **args):
        with self.lock:
            self.last_id += 1
            rid = self.last_id
        self.proc.stdin.write(json.dumps(dict(args, id=rid, op=op, view=view, timeout=timeout * 1000)) + "\n")
        self.proc.stdin.flush()
        with self.lock:
            check(self.lock.wait_for(lambda: rid in self.replies, timeout + 15), f"the relay did not answer {op}")
            reply = self.replies.pop(rid)
        check(reply["ok"], f"view {view}: {op} {args}", reply.get("error"))
        return reply["value"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class PageView:
    """The real page of one run's web view, as a user sees and clicks it."""

    def __init__(self, run, view):
        self.run, self.view, self.relay = run, view, run.e2e.relay

    def call(self, op, timeout=HANG, **args):
        return self.relay.call(self.view, op, timeout, **args)

    def show(self, key, timeout=HANG):
        """Waits for the view with this key (a screen, "options" or "uninstall") to be on the page."""
        self.call("wait", timeout, selector=f'[data-view="{key}"]')

    def click(self, key, selector, timeout=HANG):
        self.call("click", timeout, selector=f'[data-view="{key}"] >> {selector}')

    def button(self, key, name, timeout=HANG):
        self.click(key, f'role=button[name="{name}"s]', timeout)

    def set_checked(self, key, label, value):
        self.call("setChecked", selector=f'[data-view="{key}"] label:has-text("{label}")', value=value)

    def title_button(self, name):
        self.call("click", selector=f'[data-testid=window-card] >> role=button[name="{name}"s]')

    def shot(self, name):
        path = self.run.e2e.a.source / "test-output" / "windows" / f"page-{name}.png"
        self.call("screenshot", path=str(path))

    def show_while(self, key, still, shot=None):
        """Waits for the view `key` as show() does, for as long as still() holds, and takes its shot
        there: True once done, False when the program has moved on (or ended) first, as it may on a
        loaded machine from a screen that stays only a few seconds."""
        while True:
            try:
                self.show(key, timeout=5)
                if shot:
                    self.shot(shot)
                return True
            except Failure:
                if not still():
                    print(f"{self.run.name}: the {key} view went before the page had shown it", flush=True)
                    return False

    def evaluate(self, expression):
        return self.call("evaluate", expression=expression)

    def runtime(self, **call):
        """What only the runtime can do: the host window's facts, a close request, a forged message."""
        return self.call("runtime", call=call)


class Run:
    """One start of the program, its web view the real page in the relay's Chromium. The stand-in's log
    is read as it grows."""

    def __init__(self, e2e, name, args=(), cwd=None, extra=None, program=None):
        self.e2e, self.name = e2e, name
        self.log_file = e2e.work / f"{name}.log"
        env = dict(e2e.run_env, KORVALIX_STANDIN_LOG=e2e.wine.win(self.log_file),
                   KORVALIX_STANDIN_RELAY=e2e.relay.address)
        env.update(extra or {})
        self.views_before = len(e2e.relay.views())
        self._page = None
        self.output_file = e2e.work / f"{name}.out"
        # A program named by text is Wine's own (explorer starting the program in a desktop of its own).
        command = program if isinstance(program, str) else e2e.wine.win(program or e2e.program)
        self.proc = e2e.wine.start([command] + list(args), self.output_file,
                                   cwd=cwd or e2e.downloads, extra=env)

    def records(self, kind=None):
        if not self.log_file.exists():
            return []
        out = []
        for line in self.log_file.read_text(encoding="utf-8", errors="replace").splitlines():
            try:
                r = json.loads(line)
            except ValueError:
                continue  # a line being written
            if kind is None or r["kind"] == kind:
                out.append(r)
        return out

    def errors(self):
        return self.records("error")

    def wait_until(self, cond, what):
        """Waits for cond() to hold; a page that reports a failure ends the wait."""
        def met():
            check(not self.errors(), f"{self.name}: the page reported", self.errors())
            return cond()

        try:
            return wait_for(met, HANG, f"{self.name}: {what}")
        except Failure as f:
            raise Failure(f"{f}; log tail: {self.records()[-5:]}") from None

    def wait_record(self, pred, what):
        return self.wait_until(lambda: next((r for r in self.records() if pred(r)), None), what)

    def page(self):
        """The real page of this run's web view (the first that connected since the run started)."""
        if self._page is None:
            views = self.wait_until(lambda: self.e2e.relay.views()[self.views_before:], "the web view to reach the relay")
            self._page = PageView(self, views[0])
        return self._page

    def wait_state(self, **match):
        """The first published state (an event, or the reply to setup_state) holding these values."""
        return self.wait_record(lambda r: (r["kind"] == "event" and contains(r["payload"], match)) or
                                (r["kind"] == "reply" and r.get("ok") and contains(r.get("value"), match)),
                                f"a state with {match}")

    def window(self, pred, what):
        """The host window's facts, once they satisfy pred."""
        return self.wait_until(lambda: (lambda f: f if pred(f) else None)(self.page().runtime(t="window")), what)

    def running(self):
        return self.proc.poll() is None

    def finish(self, code=0):
        """Waits for the program to end; checks that nothing failed on the way and the exit code."""
        try:
            self.wait_until(lambda: not self.running(), "the program to end")
        finally:
            if self.running():
                self.proc.kill()
        output = self.output_file.read_text(errors="replace")
        check(not self.errors(), f"{self.name}: the page reported", self.errors())
        self.check_page_faults()
        check(self.proc.returncode == code, f"{self.name}: exit code {self.proc.returncode}, expected {code}",
              output[-2000:])

    def check_page_faults(self):
        """No uncaught error in the real page, no fault in the relay."""
        if self._page:
            faults = [n for n in self.e2e.relay.notes if n.get("view") == self._page.view and
                      ("pageError" in n or "relayError" in n or "unknownCall" in n)]
            check(not faults, f"{self.name}: the page or the relay failed", faults)

    def events(self):
        return [r["payload"] for r in self.records("event")]


class E2E:
    def __init__(self, a):
        self.a = a
        self.work = Path(tempfile.mkdtemp(prefix="korvalix-wine-e2e."))
        self.wine = Wine(self.work)
        cache = (a.win_build / "CMakeCache.txt").read_text()
        setting = lambda name: next(l.split("=", 1)[1] for l in cache.splitlines() if l.startswith(name + ":"))
        self.hosts = [setting("KORVALIX_DOWNLOAD_HOST_PRIMARY"), setting("KORVALIX_DOWNLOAD_HOST_SECONDARY")]
        self.relay = None

    # ---- preparation ----

    def prepare(self):
        # The runs click the real page: the program must embed it.
        check((self.a.source / "page" / "dist-setup" / "setup.html").exists(),
              "the page is built (page/dist-setup, scripts/prepare builds it)")
        self.relay = Relay(self.a.source, self.work)
        self.wine.boot()
        drive = self.wine.prefix / "drive_c"
        # The stand-in runtime, registered per user the way the runtime is, under a client id of its own.
        runtime = drive / "standin-runtime" / "Application"
        dll_dir = runtime / "120.0.2210.91" / "EBWebView" / "x64"
        dll_dir.mkdir(parents=True)
        shutil.copy(self.a.win_build / "EmbeddedBrowserWebView.dll", dll_dir)
        loc = self.wine.win(runtime).replace("\\", "\\\\")
        self.wine.reg_import(
            f'[HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients\\{STANDIN_CLIENT_ID}]\n'
            f'"pv"="120.0.2210.91"\n"location"="{loc}"\n\n', self.work)
        # The program, as downloaded by a user.
        self.downloads = drive / "users" / "Public" / "Downloads"
        self.downloads.mkdir(parents=True, exist_ok=True)
        self.program = self.downloads / "KorvalixSetup.exe"
        shutil.copy(self.a.win_build / "KorvalixSetup.exe", self.program)
        # Releases 1.4.0 and 1.5.0 of the app: the real NSIS setup, signed with the demo key.
        self.releases = {}
        for version in ("1.4.0", "1.5.0"):
            setup = self.work / f"app-setup-{version}.exe"
            subprocess.run(["makensis", "-V1", f"-DAPP_EXE={self.a.win_build / 'korvalix_app_stub.exe'}",
                            f"-DOUTFILE={setup}", f"-DVERSION={version}",
                            str(self.a.source / "tests/windows/fixtures/app-setup.nsi")], check=True)
            root = self.work / f"release-{version}"
            subprocess.run([sys.executable, str(self.a.source / "tests/e2e/make_release.py"), str(root),
                            "--installer", str(setup), "--host", self.hosts[0], "--version", version,
                            "--key", str(self.a.source / "tests/fixtures/keys/demo.key")], check=True)
            self.releases[version] = root
        self.installer_path = "/stable/Korvalix-Setup-1.4.0.exe"
        self.installer_size = (self.releases["1.4.0"] / "stable" / "Korvalix-Setup-1.4.0.exe").stat().st_size
        self.install_dir = self.wine.local / "Korvalix"  # the default
        self.stub_record = drive / "stub-record.txt"

    def serve(self, version, *faults):
        server = Server(self.a.server, self.releases[version], self.hosts, self.work, faults)
        self.run_env = {
            "KORVALIX_WEBVIEW2_CLIENT_ID": STANDIN_CLIENT_ID,
            "KORVALIX_CONNECT_TO": server.connect_to,
            "SSL_CERT_FILE": self.wine.win(self._ca_in_prefix(server.ca_file)),
            "KORVALIX_STUB_RECORD": self.wine.win(self.stub_record),
        }
        return server

    def _ca_in_prefix(self, ca):
        dest = self.wine.prefix / "drive_c" / "test-ca.pem"
        shutil.copy(ca, dest)
        return dest

    def options(self, **over):
        o = {"location": self.wine.win(self.install_dir), "desktopShortcut": True, "startMenu": False,
             "autoStart": True, "launchAfter": True}
        o.update(over)
        return o

    def download_folder(self):
        return self.wine.temp / "Korvalix-Setup"

    # ---- what the real engine shows of the host ----

    def check_policy(self, run, page):
        """The policy as the program serves it, then as the engine enforces it: another origin's script,
        an inline script and another origin's image are refused, the page's own files are not. What can
        be judged at once is judged first, so a missing or wrong policy fails here and now rather than
        after a wait for refusals that would never come."""
        html = next((x for x in run.records("resource") if x["context"] == "document" and
                     x["uri"] == APP_ORIGIN + "/setup.html" and x.get("status") == 200), None)
        check(html, "the page's HTML was served", run.records("resource")[-5:])
        policy = {}
        for directive in (html.get("csp") or "").split(";"):
            if directive.split():
                name, *sources = directive.split()
                policy.setdefault(name, sources)
        check(policy.get("default-src") == ["'self'"], "the HTML carries the policy: default-src 'self'", html.get("csp"))
        check(policy.get("script-src", [None])[0] == "'self'" and "'unsafe-inline'" not in policy["script-src"],
              "script-src: the page's own files and the shell's scripts by hash", html.get("csp"))
        images = policy.get("img-src", [])
        check(images[:2] == ["'self'", "data:"] and
              all(x.startswith("https://") and "other.example" not in x for x in images[2:]),
              "img-src: the page's own, data: and the artwork hosts", html.get("csp"))
        before = len(page.call("violations"))
        inline_ran = page.evaluate("""(() => {
          const add = (tag, props) => document.head.append(Object.assign(document.createElement(tag), props));
          add("script", { src: "https://other.example/x.js" });
          add("script", { textContent: "window.__inlineRan = true" });
          add("img", { src: "https://other.example/x.png" });
          return window.__inlineRan === true;
        })()""")
        # An inline script that may run has run when it is added.
        check(not inline_ran, "the policy refuses an inline script")
        wanted = {("script-src-elem", "https://other.example/x.js"), ("script-src-elem", "inline"),
                  ("img-src", "https://other.example/x.png")}
        def refused():
            v = page.call("violations")[before:]
            return v if wanted <= {(x["directive"], x["blocked"]) for x in v} else None

        seen = wait_for(refused, HANG, "the policy to refuse another origin's files and inline script")
        check(page.evaluate("window.__inlineRan === undefined"), "the inline script did not run", seen)
        own = page.call("violations")[:before]
        check(not own, "the page's own files are within the policy", own)

    def check_refusals(self, run, page):
        """Navigations away and new windows from the page are refused and leave the page as it was; a
        command from another origin's document (which only the runtime can forge) gets no answer."""
        # Also the program's own origin where it serves no page: the page's script file, an address
        # it does not have.
        own_script = page.evaluate("document.querySelector('script[type=module]').src")
        check(own_script.startswith(APP_ORIGIN + "/assets/"), "the page's module script", own_script)
        for uri in ("https://other.example/", "http://korvalix.localhost/setup.html", own_script,
                    APP_ORIGIN + "/nonexistent.html"):
            page.evaluate(f"location.href = {json.dumps(uri)}")
            r = run.wait_record(lambda r: r["kind"] == "navigationStarting" and r["uri"] == uri,
                                f"NavigationStarting for {uri}")
            check(r["cancelled"], "a navigation away is cancelled", r)
        # A frame inside the page is held to the same rule. (The policy already keeps frames off other
        # origins; what it lets through, the page's origin where it serves no page, is the host's to refuse.)
        for uri in (own_script, APP_ORIGIN + "/nonexistent.html"):
            page.evaluate("(() => { const f = document.createElement('iframe'); f.dataset.refusal = '1'; f.src = " +
                          json.dumps(uri) + "; document.body.append(f); return true; })()")
            r = run.wait_record(lambda r: r["kind"] == "frameNavigationStarting" and r["uri"] == uri,
                                f"FrameNavigationStarting for {uri}")
            check(r["cancelled"], "a frame's navigation away is cancelled", r)
        page.evaluate("(() => { document.querySelectorAll('iframe[data-refusal]').forEach((f) => f.remove()); return true; })()")
        page.evaluate("String(window.open('https://other.example/popup'))")
        page.call("clickNewLink", href="https://other.example/blank")
        for uri in ("https://other.example/popup", "https://other.example/blank"):
            r = run.wait_record(lambda r: r["kind"] == "newWindow" and r["uri"] == uri, f"a new window for {uri}")
            check(r["handled"] and not r["windowGiven"], "no new window", r)
        wait_for(lambda: page.call("pages") == [APP_ORIGIN + "/setup.html"], HANG, "only the program's page to be open")
        page.show("welcome")
        # The same forged message from the page's own address is answered: the other one was refused
        # for its origin, not for its form.
        forged, control = 900001, 900002
        for source, rid, name in (("https://other.example/setup.html", forged, "setup_exit"),
                                  (APP_ORIGIN + "/setup.html", control, "setup_state")):
            page.runtime(t="forge", source=source, json=json.dumps({"kind": "invoke", "id": rid, "name": name, "args": {}}))
        run.wait_record(lambda r: r["kind"] == "reply" and r["id"] == control, "the answer to the page's own message")
        return forged

    def check_deep_message(self, run, page):
        """A message nested 200,000 deep, sent as the page's own web message: refused with an answer, and
        the program goes on."""
        ids = {"arrays": 900011, "objects": 900012}
        page.evaluate("""(() => {
          const deep = (n, open, close) => open.repeat(n) + "1" + close.repeat(n);
          const send = (id, value) => window.__korvalixRelayPost('{"kind":"invoke","id":' + id +
            ',"name":"setup_install","args":{"quick":true,"options":' + value + '}}');
          send(%d, deep(200000, "[", "]"));
          send(%d, deep(200000, '{"a":', "}"));
          return true;
        })()""" % (ids["arrays"], ids["objects"]))
        replies = lambda: {r["id"]: r for r in run.records("reply") if r["id"] in ids.values()}
        run.wait_until(lambda: len(replies()) == len(ids) or not run.running(), "the answers to the deep messages")
        check(run.running(), "the program is still running after the deep messages", run.output_file.read_text(errors="replace")[-2000:])
        for what, rid in ids.items():
            check(replies().get(rid, {}).get("ok") is False, f"a message nested deep in {what} is refused", replies())
        check(page.evaluate("window.korvalixHost.invoke('setup_state', {}).then(() => true)"), "the page's commands still answered")

    # ---- the runs ----

    def install(self):
        server = self.serve("1.4.0")
        run = Run(self, "install")
        page = run.page()
        page.show("welcome")
        run.window(lambda f: f["visible"], "the window to be shown")
        page.shot("welcome")
        self.check_policy(run, page)
        forged = self.check_refusals(run, page)
        self.check_deep_message(run, page)
        page.button("welcome", "Seçenekler")
        page.show("options")
        # The desktop shortcut off: the setup makes it and the program removes it.
        page.set_checked("options", "Masaüstü kısayolu", False)
        page.set_checked("options", "Windows ile başlat", True)
        page.set_checked("options", "Kurulum bitince", True)
        run.wait_record(lambda r: r["kind"] == "reply" and r.get("ok") and isinstance(r.get("value"), dict)
                        and "writable" in r["value"], "the options' folder check")
        page.call("wait", selector='[data-testid="free-space"]')
        page.shot("options")
        page.button("options", "Kur")
        run.wait_state(screen="installing", step="download", progress={"downloaded": "*"})
        run.wait_state(screen="doneLaunching", busy=False)
        # doneLaunching stays 3 s and the page goes with the program: where the page is too slow to
        # show it first, the state the runtime logged and the exit code stand for it.
        page.show_while("doneLaunching", run.running)
        run.finish()
        requests = server.stop()

        # The host's window and web view, as recorded by the runtime.
        env = run.records("environment")[0]
        check(env["sta"], "the environment is created on an STA thread")
        check(env["userDataFolder"].lower() == self.wine.win(self.wine.local / "app.korvalix.setup").lower(),
              "user data folder under the local application data", env["userDataFolder"])
        c = run.records("controller")[0]
        WS_CAPTION, WS_THICKFRAME, WS_MAXIMIZEBOX, WS_EX_TOOLWINDOW = 0xC00000, 0x40000, 0x10000, 0x80
        check(c["style"] & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX) == 0, "frameless, fixed size", hex(c["style"]))
        check(c["exStyle"] & WS_EX_TOOLWINDOW == 0 and not c["owner"], "shown in the taskbar")
        check(c["title"] == "Korvalix Kurulum" and c["icon"], "title and icon", c)
        win = run.records("window")[0]
        l, t, r, b = win["windowRect"]
        scale = win["dpi"] / 96
        check((r - l, b - t) == (round(880 * scale), round(560 * scale)), "880x560 logical pixels", win)
        ml, mt, mr, mb = win["workRect"]
        check(abs((l - ml) - (mr - r)) <= 1 and abs((t - mt) - (mb - b)) <= 1, "centred", win)
        check(run.records("background")[-1]["argb"][0] == 0, "transparent default background")
        settings = {s["name"]: s["value"] for s in run.records("setting")}
        for name in ("IsZoomControlEnabled", "IsPinchZoomEnabled", "IsStatusBarEnabled", "AreHostObjectsAllowed"):
            check(settings.get(name) is False, f"{name} off", settings)
        for name in DEVELOPER_SETTINGS:
            check(settings.get(name) is True, f"{name} on in a development build", settings)
        check(any(f["uri"] == APP_ORIGIN + "/*" for f in run.records("filter")), "resource filter on the app's origin")

        # The page's files: all served from the program, the policy on the HTML.
        res = [x for x in run.records("resource") if x["uri"].startswith(APP_ORIGIN + "/")]
        html = next(x for x in res if x["context"] == "document")
        check(html["uri"] == APP_ORIGIN + "/setup.html" and html["status"] == 200, "the HTML", html)
        csp = html["csp"] or ""
        for d in ("default-src 'self'", "style-src 'self' 'unsafe-inline'", "font-src 'self' data:", "script-src 'self'"):
            check(d in csp, f"policy has {d}", csp)
        # Each with the type its use asks for (the engine only enforces it for scripts and style sheets).
        types = {"document": ("text/html",), "script": ("text/javascript", "application/javascript"),
                 "stylesheet": ("text/css",), "font": ("font/",), "image": ("image/",)}
        for x in res:
            check(x["handled"] and x["status"] == 200, "page file served", x)
            check(x["contentType"].split(";")[0].strip().startswith(types.get(x["context"], ("",))),
                  "content type fits the file's use", x)
        for kind in ("script", "stylesheet", "font", "image"):
            check(any(x["context"] == kind for x in res), f"the page loaded a {kind}", [x["uri"] for x in res])
        check(not any(x["uri"].startswith("https://other.example/") and x["handled"] for x in run.records("resource")),
              "nothing of another origin is served")
        replied = {r["id"] for r in run.records("reply")}
        check(run.records("foreign") and forged not in replied, "a command from another origin gets no answer")

        # The install's events: check, download with progress, on to done; exit 3 s after doneLaunching.
        ev = run.events()
        steps_seen = [e["step"] for e in ev if e["screen"] == "installing"]
        for s in ("check", "download", "place", "finish"):
            check(s in steps_seen, f"installing step {s} published", steps_seen)
        progress = [e["progress"] for e in ev if e["screen"] == "installing" and e["step"] == "download" and e["progress"]]
        downloaded = [p["downloaded"] for p in progress]
        check(downloaded == sorted(downloaded) and progress[-1]["total"] == self.installer_size,
              "progress grows to the installer's size", progress)
        # The page gets the state a little after it is published, and a loaded machine may hold that
        # up: a second of it is allowed for; the exit itself may take long, but not a minute.
        done_t = next(r["t"] for r in run.records("event") if r["payload"]["screen"] == "doneLaunching")
        exit_t = run.records("processExit")[-1]["t"]
        check(2000 <= exit_t - done_t <= 60000, "exit 3 s after doneLaunching", exit_t - done_t)
        check(["GET", "/stable/manifest.json"] == requests[0][:2], "manifest first", requests[:3])
        check(any(r[1] == self.installer_path and r[0] == "GET" for r in requests), "installer downloaded", requests)

        # The machine after the install.
        self.check_installed("1.4.0")
        run_value = self.wine.reg_values(RUN_KEY).get("Korvalix", "")
        exe = self.wine.win(self.install_dir / "korvalix-desktop.exe")
        check(run_value == f'"{exe}" --autostart', "autostart entry", run_value)
        check(not (self.wine.user_dir / "Desktop" / "Korvalix.lnk").exists(), "desktop shortcut removed")
        programs = self.wine.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        check((programs / "Korvalix.lnk").exists(), "Start-menu shortcut kept")
        prefs = self.wine.roaming / "app.korvalix.desktop" / "install-prefs.json"
        check(prefs.read_bytes() == b'{"autoStart":true}', "preferences file", prefs.read_bytes() if prefs.exists() else None)
        wait_for(self.stub_record.exists, HANG, "the app to be started after the install")
        self.check_temp_clean("installer deleted after the install")
        self.wine.kill_app()

    def check_temp_clean(self, what):
        """Nothing of the download is left in %TEMP%: the folder the program used, asked of Wine."""
        folder = self.download_folder()
        left = sorted(p.name for p in folder.glob("*")) if folder.exists() else []
        check(not any(n.endswith((".part", ".part.url", ".exe")) for n in left), what, left)

    def check_installed(self, version):
        entry = self.wine.reg_values(UNINSTALL_KEY)
        check(entry.get("DisplayVersion") == version, f"version {version} recorded", entry)
        check(entry.get("InstallLocation", "").lower() == self.wine.win(self.install_dir).lower(), "install folder", entry)
        copy = self.wine.win(self.install_dir / "KorvalixSetup.exe")
        check(entry.get("UninstallString") == f'"{copy}" --uninstall', "uninstaller registered", entry)
        check((self.install_dir / "KorvalixSetup.exe").exists(), "setup copy in the install folder")
        check((self.install_dir / "korvalix-desktop.exe").exists(), "the app's executable")

    def hand_over_and_update(self):
        server = self.serve("1.5.0")
        self.stub_record.unlink(missing_ok=True)
        first = Run(self, "hand-over")
        page = first.page()
        page.show("installed")
        page.shot("installed")
        page.title_button("Küçült")
        first.window(lambda f: f["iconic"], "the window to be minimized")
        second = Run(self, "second", args=["--some", "argument"], cwd=self.wine.prefix / "drive_c")
        rc = second.proc.wait(timeout=HANG)
        check(rc == 0, "the second start exits 0", rc)
        check(not second.records("environment"), "the second start opens no window of its own")
        first.window(lambda f: not f["iconic"] and f["visible"], "the first window to be brought back")
        page.button("installed", "Güncelle")
        first.wait_state(screen="done", mode="update", busy=False)
        page.show("done")
        page.title_button("Kapat")
        first.finish()
        server.stop()
        self.check_installed("1.5.0")
        check(not self.stub_record.exists(), "an update does not start the app")

    def double_start(self):
        """Two starts at the same moment, twenty times: one goes on as the setup with its window, the
        other hands over to it and ends with 0, without a window."""
        server = self.serve("1.5.0")
        two = []
        for i in range(20):
            pair = [Run(self, f"pair-{i}-a"), Run(self, f"pair-{i}-b")]
            try:
                wait_for(lambda: any(not r.running() for r in pair) or all(r.records("environment") for r in pair),
                         HANG, f"pair {i}: one start handing over")
                if all(r.records("environment") for r in pair):
                    two.append(i)
                    continue
                handed = next(r for r in pair if not r.running())
                setup = pair[1] if handed is pair[0] else pair[0]
                check(handed.proc.returncode == 0, f"pair {i}: the start that handed over exits 0",
                      handed.proc.returncode)
                check(not handed.records("environment"), f"pair {i}: the start that handed over opens no window")
                page = setup.page()
                page.show("installed")
                page.title_button("Kapat")
                setup.finish()
            finally:
                for r in pair:
                    if r.running():
                        r.proc.kill()
                        r.proc.wait()
        server.stop()
        check(not two, "pairs in which both starts went on as setups", two)

    def uninstall_keeping_data(self):
        server = self.serve("1.5.0")
        data = [self.wine.roaming / "app.korvalix.desktop", self.wine.local / "app.korvalix.desktop"]
        for d in data:
            d.mkdir(parents=True, exist_ok=True)
            (d / "user-data.txt").write_text("keep me")
        gate = self.wine.prefix / "drive_c" / "uninstall-gate"
        run = Run(self, "uninstall-keep", extra={"KORVALIX_FIXTURE_UNINSTALL_GATE": self.wine.win(gate)})
        page = run.page()
        page.show("installed")
        page.click("installed", 'role=radio[name="Kaldır"]')
        page.button("installed", "Kaldır")
        page.show("uninstall")
        page.set_checked("uninstall", "Ayarlarımı ve yerel maç arşivimi sakla", True)
        page.shot("uninstall")
        page.button("uninstall", "Kaldır")
        # The uninstaller waits for the gate: the close request arrives while it is busy.
        run.wait_state(screen="uninstall", busy=True)
        page.runtime(t="close")
        check(run.proc.poll() is None, "a close request during a busy uninstall is ignored")
        gate.write_text("")
        run.wait_state(screen="uninstalled", busy=False)
        run.finish()
        server.stop()
        check(not self.wine.reg_values(UNINSTALL_KEY), "uninstall entry removed")
        check(not (self.install_dir / "korvalix-desktop.exe").exists(), "app removed")
        for d in data:
            check((d / "user-data.txt").exists(), "data kept", d)

    def quick_install(self, name, *faults):
        """A run whose user clicks "Hemen kur" on the welcome screen, the server given these faults."""
        server = self.serve("1.4.0", *faults)
        run = Run(self, name)
        page = run.page()
        page.show("welcome")
        page.button("welcome", "Hemen kur")
        return server, run, page

    def close_during_download(self):
        server, run, page = self.quick_install("close-download", "--stall-once", f"{self.installer_path}:65536")
        run.wait_state(screen="installing", step="download", progress={"downloaded": "*"})
        # The download hangs here: its partial file is in the folder the later check looks at.
        wait_for(lambda: any(self.download_folder().glob("*.part")), HANG,
                 f"the partial download in {self.download_folder()}")
        page.show("installing")
        page.shot("installing")
        page.runtime(t="close")
        run.finish()
        kinds = [r["kind"] for r in run.records()]
        check("close" in kinds and kinds[-1] == "processExit", "the close request ends the program", run.records()[-4:])
        server.stop()
        self.check_temp_clean("partial download deleted")
        check(not self.wine.reg_values(UNINSTALL_KEY), "nothing installed")

    def idn_redirect(self):
        server, run, page = self.quick_install("idn-redirect", "--redirect",
                                               f"{self.installer_path}=https://xn--bcher-kva.example/setup.exe")
        run.wait_state(screen="network", busy=False, retryAtMs="*")
        page.show("network")
        page.shot("network-idn-redirect")
        page.runtime(t="close")
        run.finish()
        requests = server.stop()
        check(any(r[1] == self.installer_path for r in requests), "the installer address was asked for", requests)
        check(not self.wine.reg_values(UNINSTALL_KEY), "nothing installed")

    def network_failure(self):
        cut = 100000
        server = self.serve("1.4.0", "--drop-once", f"{self.installer_path}:{cut}")
        run = Run(self, "network")
        page = run.page()
        page.show("welcome")
        page.button("welcome", "Seçenekler")
        page.show("options")
        page.set_checked("options", "Windows ile başlat", False)
        page.set_checked("options", "Kurulum bitince", False)
        page.button("options", "Kur")
        run.wait_state(screen="network", busy=False, retryAtMs="*")
        # No click: the automatic retry after the countdown resumes the download; the page is looked
        # at until then.
        net = run.wait_record(lambda r: r["kind"] == "event" and r["payload"]["screen"] == "network", "network")
        resumed = lambda r: r["kind"] == "event" and r["t"] > net["t"] and r["payload"]["screen"] == "installing"
        page.show_while("network", lambda: not any(resumed(r) for r in run.records()), shot="network")
        run.wait_record(resumed, "the download to resume")
        run.wait_state(screen="done", busy=False)
        page.show("done")
        page.shot("done")
        page.title_button("Kapat")
        run.finish()
        requests = [r for r in server.stop() if r[1] == self.installer_path and r[0] == "GET"]
        check(len(requests) == 2 and requests[0][2] == "-", "two downloads, the first from the start", requests)
        check(requests[1][2].startswith("bytes=") and int(requests[1][2][6:].split("-")[0]) > 0,
              "the second resumes with a Range request", requests)
        # The network screen counts down 12 s (a loaded machine may hand the page the state a little
        # late), and the retry comes once the countdown's end, as the program published it, has
        # passed: not before, and not only long after.
        back = next(r for r in run.records() if resumed(r))
        retry_at = net["payload"]["retryAtMs"]
        check(10000 <= retry_at - net["wall"] <= 12000, "a countdown of 12 s", retry_at - net["wall"])
        check(0 <= back["wall"] - retry_at <= 60000, "the retry follows the countdown",
              f"{back['wall'] - retry_at} ms after its end")
        check(net["payload"]["progress"] is not None, "the network screen keeps the download's progress", net)
        # The figure it shows is what the cut download kept: the second download resumes from it.
        check(net["payload"]["progress"]["downloaded"] == int(requests[1][2][6:].split("-")[0]),
              "the network screen shows the bytes the retry resumes from", (net["payload"]["progress"], requests))
        self.check_installed("1.4.0")

    def uninstall_through_restart(self, name, keep_data, cwd=None):
        """The installed copy started with --uninstall, as the app list starts it: it restarts from the
        temporary folder, and that copy shows the page and uninstalls."""
        server = self.serve("1.4.0")
        run = Run(self, name, args=["--uninstall"], program=self.install_dir / "KorvalixSetup.exe", cwd=cwd)
        check(run.proc.wait(timeout=HANG) == 0, f"{name}: the installed copy hands over and exits 0")
        page = run.page()
        page.show("uninstall")
        page.set_checked("uninstall", "Ayarlarımı ve yerel maç arşivimi sakla", keep_data)
        page.button("uninstall", "Kaldır")
        run.wait_state(screen="uninstalled", busy=False)
        # That copy is no child of ours: every program of the prefix has ended once Wine's server has.
        server_gone = subprocess.Popen(["wineserver", "-w"], env=self.wine.env)
        try:
            run.wait_until(lambda: server_gone.poll() is not None, "the restarted copy to end")
        finally:
            if server_gone.poll() is None:
                server_gone.kill()
        check(run.records("processExit"), f"{name}: the restarted copy ended", run.records()[-5:])
        server.stop()
        check(not run.errors(), f"{name}: the page reported", run.errors())
        run.check_page_faults()

    def uninstall_from_app_list(self):
        data = [self.wine.roaming / "app.korvalix.desktop", self.wine.local / "app.korvalix.desktop"]
        self.uninstall_through_restart("uninstall", keep_data=False)
        check(not self.wine.reg_values(UNINSTALL_KEY), "uninstall entry removed")
        check(not self.wine.reg_values(r"Software\Korvalix\Korvalix"), "settings key removed")
        for d in data:
            check(not d.exists(), "data removed", d)


    # ---- a clean machine after an uninstall ----

    def profile_snapshot(self):
        """Every file and folder of the user's profile, relative to it (folders end with "/"), and every
        key ("HKCU\\key\\") and value name ("HKCU\\key\\ = name") under HKCU, as reg.exe exports them."""
        seen = set()
        for dirpath, dirnames, filenames in os.walk(self.wine.user_dir):
            base = Path(dirpath).relative_to(self.wine.user_dir)
            seen.add(f"{base.as_posix()}/")
            seen.update((base / f).as_posix() for f in filenames)
        export = self.work / "hkcu.reg"
        subprocess.run(["wine", "reg", "export", "HKCU", self.wine.win(export), "/y"], env=self.wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        key = None
        for line in export.read_text(encoding="utf-16", errors="replace").splitlines():
            if line.startswith("[") and line.endswith("]"):
                key = "HKCU" + line[1:-1].removeprefix("HKEY_CURRENT_USER") + "\\"
                seen.add(key)
            elif key and line.startswith("@="):
                seen.add(key + " = (default)")
            elif key and line.startswith('"'):
                name, i = "", 1
                while i < len(line) and line[i] != '"':
                    i += line[i] == "\\"
                    name += line[i]
                    i += 1
                seen.add(key + " = " + name)
        return seen

    def in_profile(self, folder):
        """A folder of the user's profile as profile_snapshot() names it (Wine may give it through
        dosdevices)."""
        return folder.resolve().relative_to(self.wine.user_dir.resolve()).as_posix()

    def kept_on_purpose(self):
        """What stays after every uninstall from the app list, by why it stays."""
        temp, local = self.in_profile(self.wine.temp), self.in_profile(self.wine.local)
        return {
            "the copy that ran the uninstall, in %TEMP%\\Korvalix-Setup: a running program cannot remove its own "
            "file, and nothing runs after it": [f"{temp}/Korvalix-Setup/", f"{temp}/Korvalix-Setup/KorvalixSetup.exe"],
            "the setup program's own web-view data (its user data folder, never beside the program)":
                [f"{local}/app.korvalix.setup/", f"{local}/app.korvalix.setup/*"],
            "the settings key's parent key: the clean-up deletes the settings key alone": ["HKCU\\Software\\Korvalix\\"],
            "the app list's key, the uninstall entry's parent: the uninstaller deletes the entry alone":
                ["HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"],
            # Wine's own, where Windows has them from the start.
            "Wine's certificate stores and URL cache, made when a program first checks a certificate":
                ["HKCU\\Software\\Microsoft\\SystemCertificates\\*", "AppData/LocalLow/Microsoft/",
                 "AppData/LocalLow/Microsoft/CryptnetUrlCache/*"],
            "Wine's Credential Manager key (empty), made when the uninstall deletes the sign-in tokens":
                ["HKCU\\Software\\Wine\\Credential Manager\\"],
            "Wine's console settings, first written during the install (the stand-in app it starts is a "
            "console program)": ["HKCU\\Console\\*"],
        }

    def kept_data(self):
        """What stays only when the user keeps the app's data."""
        roaming, local = self.in_profile(self.wine.roaming), self.in_profile(self.wine.local)
        return {
            "the app's roaming data (with the finish step's install-prefs.json)":
                [f"{roaming}/app.korvalix.desktop/", f"{roaming}/app.korvalix.desktop/*"],
            "the app's local data": [f"{local}/app.korvalix.desktop/", f"{local}/app.korvalix.desktop/*"],
            "the settings key with its value": ["HKCU\\Software\\Korvalix\\Korvalix\\*"],
        }

    def clean_install(self, name):
        """"Hemen kur": every option on (both shortcuts, autostart, the app started after the install)."""
        server = self.serve("1.4.0")
        self.stub_record.unlink(missing_ok=True)
        run = Run(self, name)
        page = run.page()
        page.show("welcome")
        page.button("welcome", "Hemen kur")
        run.wait_state(screen="doneLaunching", busy=False)
        run.finish()
        server.stop()
        self.check_installed("1.4.0")
        check(self.wine.reg_values(RUN_KEY).get("Korvalix"), f"{name}: autostart entry")
        check(self.wine.reg_values(STARTUP_APPROVED_KEY).get("Korvalix"), f"{name}: autostart approved")
        programs = self.wine.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        for shortcut in (self.wine.user_dir / "Desktop" / "Korvalix.lnk", programs / "Korvalix.lnk"):
            check(shortcut.exists(), f"{name}: shortcut made", shortcut)
        wait_for(self.stub_record.exists, HANG, "the app to be started after the install")
        self.wine.kill_app()
        # The app leaves data of its own in both data folders.
        for d in (self.wine.roaming / "app.korvalix.desktop", self.wine.local / "app.korvalix.desktop"):
            d.mkdir(parents=True, exist_ok=True)
            (d / "user-data.txt").write_text("the user's own")

    def clean_machine(self):
        # A profile as Windows has it: the autostart approvals' key exists. The program's own folders
        # go, as on a machine it never ran on, so that what it leaves there shows.
        subprocess.run(["wine", "reg", "add", "HKCU\\" + STARTUP_APPROVED_KEY, "/f"], env=self.wine.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for folder in (self.download_folder(), self.wine.local / "app.korvalix.setup"):
            shutil.rmtree(folder, ignore_errors=True)
        before = self.profile_snapshot()
        for keep_data in (False, True):
            tag = "keep" if keep_data else "remove"
            self.clean_install(f"clean-install-{tag}")
            # Started inside the install folder, as the app list starts it.
            self.uninstall_through_restart(f"clean-uninstall-{tag}", keep_data, cwd=self.install_dir)
            left = self.profile_snapshot() - before
            named = dict(self.kept_on_purpose(), **(self.kept_data() if keep_data else {}))
            patterns = [p for ps in named.values() for p in ps]
            stray = sorted(x for x in left if not any(fnmatch.fnmatchcase(x, p) for p in patterns))
            check(not stray, f"clean-uninstall-{tag}: left behind", stray)
            for what, ps in named.items():
                kept = sorted(x for x in left if any(fnmatch.fnmatchcase(x, p) for p in ps))
                print(f"clean-uninstall-{tag}: kept {what}: {kept[:3]}{f' and {len(kept) - 3} more' if len(kept) > 3 else ''}",
                      flush=True)
            for d in (self.wine.roaming / "app.korvalix.desktop", self.wine.local / "app.korvalix.desktop"):
                check((d / "user-data.txt").exists() == keep_data, f"clean-uninstall-{tag}: data kept" if keep_data
                      else f"clean-uninstall-{tag}: data removed", d)

    def scripted(self, name, steps, extra=None, **run):
        """A run whose page is the stand-in's scripted one: for what only the runtime can do, such as
        reporting a failed process."""
        script = self.work / f"{name}.script"
        script.write_text("".join(json.dumps(s) + "\n" for s in steps))
        env = dict(extra or {}, KORVALIX_STANDIN_SCRIPT=self.wine.win(script), KORVALIX_STANDIN_RELAY="")
        return Run(self, name, extra=env, **run)

    def process_failures(self):
        server = self.serve("1.4.0")
        steps = SCRIPTED_START + [
            state_of_screen("welcome", busy=False),
            {"do": "processFailed", "kind": "render"},
            # The reloaded page starts over: it loads, listens and asks for the state.
            *SCRIPTED_START,
            state_of_screen("welcome", busy=False),
            {"do": "processFailed", "kind": "browser"},
            {"do": "dialog"},
        ]
        run = self.scripted("process-failed", steps)
        try:
            rc = run.proc.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            run.proc.kill()
            raise Failure(f"process-failed: the program did not end after the browser process; {run.records()[-5:]}")
        server.stop()
        check(not run.errors(), "process-failed: the page reported", run.errors())
        check(len(run.records("reload")) == 1, "a failed page process reloads the page once", run.records("reload"))
        reloaded = run.records("reload")[0]["t"]
        check(any(r["t"] >= reloaded and r.get("ok") and isinstance(r.get("value"), dict) for r in run.records("reply")),
              "the reloaded page got the state again", run.records("reply")[-3:])
        dialog = run.records("dialog")
        check(dialog and dialog[0]["title"] == "Korvalix Kurulum" and "Kurulum penceresi kapandı" in dialog[0]["texts"],
              "a native dialog says the window closed", dialog)
        check(not dialog[0]["mainVisible"], "the dead window is not left on screen", dialog)
        check(rc != 0, "the program ends after the dialog with a failure code", rc)
        output = run.output_file.read_text(errors="replace")
        check("WebView2 tarayıcı süreci sona erdi" in output, "the reason on standard error", output[-500:])

    def release_program(self):
        """The release build as downloaded, and the stand-in as a fixed-version runtime folder, which
        the loader takes in every build; its development client id stays registered, and the host
        mapping stays set."""
        fixed = self.wine.prefix / "drive_c" / "fixed-runtime"
        (fixed / "EBWebView" / "x64").mkdir(parents=True, exist_ok=True)
        shutil.copy(self.a.win_build / "EmbeddedBrowserWebView.dll", fixed / "EBWebView" / "x64")
        folder = self.downloads / "release"
        folder.mkdir(exist_ok=True)
        program = folder / "KorvalixSetup.exe"
        shutil.copy(self.a.win_build / "KorvalixSetupRelease.exe", program)
        return fixed, program

    def release(self):
        server = self.serve("1.4.0")
        fixed, program = self.release_program()
        steps = SCRIPTED_START + [
            state_of_screen("network", busy=False),
            {"do": "invoke", "name": "setup_exit"},
        ]
        run = self.scripted("release", steps, program=program,
                            extra={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.wine.win(fixed)})
        run.finish()
        check(run.records("scriptEnd"), "release: the script ran to its end", run.records()[-5:])
        requests = server.stop()
        env = run.records("environment")[0]
        check(env["runtimeType"] == 1 and "fixed-runtime" in env["module"], "the fixed runtime folder is used", env)
        settings = {s["name"]: s["value"] for s in run.records("setting")}
        for name in DEVELOPER_SETTINGS + ("IsPinchZoomEnabled", "IsZoomControlEnabled"):
            check(settings.get(name) is False, f"{name} off in a release build", settings)
        check(not requests, "the host mapping is ignored: the local server is never asked", requests[:3])


    def release_old_runtime(self):
        server = self.serve("1.4.0")
        fixed, program = self.release_program()
        keys = [dict(vk=vk, ctrl=ctrl, shift=shift, alt=alt, blocked=blocked) for vk, ctrl, shift, alt, blocked in (
            (0x74, False, False, False, True),   # F5
            (ord("R"), True, False, False, True),
            (ord("P"), True, False, False, True),
            (ord("F"), True, False, False, True),
            (0x7B, False, False, False, True),   # F12
            (ord("I"), True, True, False, True),  # the developer tools
            (0x25, False, False, True, True),    # Alt+Left: back
            (ord("C"), True, False, False, False),  # copy stays the page's
            (ord("A"), True, False, False, False),  # select all
            (ord("R"), False, False, False, False),  # a letter typed
        )]
        steps = SCRIPTED_START + [state_of_screen("network", busy=False)]
        steps += [{"do": "key", **{k: v for k, v in key.items() if k != "blocked"}} for key in keys]
        steps += [{"do": "invoke", "name": "setup_exit"}]
        run = self.scripted("release-old-runtime", steps, program=program,
                            extra={"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.wine.win(fixed),
                                   "KORVALIX_STANDIN_SETTINGS": "1"})
        run.finish()
        server.stop()
        check(run.records("scriptEnd"), "release-old-runtime: the script ran to its end", run.records()[-5:])
        settings = {s["name"]: s["value"] for s in run.records("setting")}
        check("AreBrowserAcceleratorKeysEnabled" not in settings, "the runtime offered no newer settings", settings)
        check(settings.get("AreDevToolsEnabled") is False, "the developer tools off", settings)
        pressed = run.records("key")
        check(len(pressed) == len(keys), "every key was pressed", pressed)
        for key, r in zip(keys, pressed):
            check(r["handlers"] >= 1, "the release build listens to the keys", r)
            check(r["handled"] == key["blocked"],
                  "kept from the browser" if key["blocked"] else "left to the page", r)

    def release_install(self):
        """What users get: the release program with the tests' release settings (hosts that are not the
        defaults, a key made for the tree), which has no host mapping, reaches the release's hosts
        through the proxy the environment names. A release signed with the demo key is refused, and
        the notice names the configured website; the same release signed with the tree's key then
        installs, and the game pictures the page asks for are on the hosts its policy admits."""
        rel = json.loads((self.a.win_build / "release-settings.json").read_text())
        hosts = [rel["KORVALIX_DOWNLOAD_HOST_PRIMARY"], rel["KORVALIX_DOWNLOAD_HOST_SECONDARY"]]
        served = self.work / "release-served"

        def offer(key):
            shutil.rmtree(served, ignore_errors=True)
            subprocess.run([sys.executable, str(self.a.source / "tests/e2e/make_release.py"), str(served),
                            "--installer", str(self.work / "app-setup-1.4.0.exe"), "--host", hosts[0],
                            "--version", "1.4.0", "--key", str(key)], check=True)

        offer(self.a.source / "tests/fixtures/keys/demo.key")
        server = Server(self.a.server, served, hosts, self.work, ["--proxy"])
        self.run_env = {"KORVALIX_WEBVIEW2_CLIENT_ID": STANDIN_CLIENT_ID, "KORVALIX_STUB_RECORD": self.wine.win(self.stub_record)}
        fixed, program = self.release_program()
        extra = {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": self.wine.win(fixed), "HTTPS_PROXY": server.proxy,
                 "SSL_CERT_FILE": self.wine.win(self._ca_in_prefix(server.ca_file)), "KORVALIX_CONNECT_TO": ""}
        run = Run(self, "release-refused", program=program, extra=extra)
        page = run.page()
        page.show("welcome")
        page.button("welcome", "Hemen kur")
        page.show("signature")
        text = page.evaluate("document.querySelector('[data-view=\"signature\"]').innerText")
        check(f"{rel['KORVALIX_WEBSITE_HOST']}’dan yeniden indir" in text,
              "the signature notice names the configured website", text)
        page.title_button("Kapat")
        run.finish()
        check(not self.wine.reg_values(UNINSTALL_KEY), "nothing installed from the refused release")

        # The program reads the manifest when it starts: the next start gets the release signed right.
        offer(rel["secretKey"])
        run = Run(self, "release-install", program=program, extra=extra)
        page = run.page()
        page.show("welcome")
        page.button("welcome", "Hemen kur")
        run.wait_state(screen="installing", step="download", progress={"downloaded": "*"})
        page.show("installing")
        # The game pictures the page asked for (the relay serves nothing outside the program's files and
        # notes each such request), against the policy the page was served with: a picture the policy
        # refuses is never asked for and shows as a violation instead.
        def asked():
            return {"/".join(n["unserved"].split("/")[:3]) for n in self.relay.notes
                    if n.get("view") == page.view and n.get("unserved", "").startswith("https://")}

        def refused():
            return [v for v in page.call("violations") if v.get("directive", "").startswith("img-src")]

        wait_for(lambda: asked() or refused(), HANG, "the page to ask for a game picture")
        check(not refused(), "no picture of the page is refused by its policy", refused())
        origins = asked()
        html = next(x for x in run.records("resource") if x["context"] == "document" and x.get("csp"))
        img_src = next(d.split()[1:] for d in html["csp"].split(";") if d.split()[:1] == ["img-src"])
        expected = {"https://" + rel["KORVALIX_IMAGE_HOST_PRIMARY"], "https://" + rel["KORVALIX_IMAGE_HOST_SECONDARY"]}
        check(origins <= expected, "the page's pictures are on the configured hosts", sorted(origins))
        check(origins <= set(img_src), "the policy admits every origin the page's pictures come from", img_src)
        run.wait_state(screen="doneLaunching", busy=False)
        run.finish()
        requests = server.stop()
        check(["GET", "/stable/Korvalix-Setup-1.4.0.exe"] in [r[:2] for r in requests],
              "the installer came through the proxy", requests)
        check(self.wine.reg_values(UNINSTALL_KEY), "the release program installed the app")

    def small_screen(self):
        """Wine desktops of 1024 x 700 and 1280 x 720 at 150 %, the program in each with the real page."""
        server = self.serve("1.4.0")
        self.wine.set_dpi(144)
        try:
            self.small_screen_at(1024, 700, poke=True)
            self.small_screen_at(1280, 720)
        finally:
            self.wine.set_dpi(None)
        server.stop()

    def small_screen_at(self, width, height, poke=False):
        """The window shrinks into the desktop and the page is zoomed out to show all of itself: the
        picture holds the whole card, and both title-bar buttons take a click made on the window at the
        place they are seen. With poke, another program first posts the window a scale change whose
        pointer is junk, and nothing moves."""
        name = f"small-screen-{width}x{height}"
        desktop = ["explorer", f"/desktop={name},{width}x{height}"]
        run = Run(self, name, program="explorer", args=desktop[1:] + [self.wine.win(self.program)])
        page = run.page()
        state = run.wait_state(busy=False)
        page.show((state.get("payload") or state.get("value"))["screen"])
        first = run.window(lambda f: f["visible"], "the window to be shown")
        after = first
        if poke:
            refits = len(run.records("zoom"))
            poker = self.wine.start(desktop + [self.wine.win(self.a.win_build / "korvalix_window_poker.exe"),
                                               "KorvalixSetupWindow"], self.work / "window-poker.out")
            check(poker.wait(timeout=HANG) == 0, "the other program found the window and posted to it",
                  (self.work / "window-poker.out").read_text(errors="replace")[-500:])
            # The window refits itself once for each of the three messages; its facts are read after.
            run.wait_until(lambda: len(run.records("zoom")) >= refits + 3, "the window to handle the messages")
            after = page.runtime(t="window")
            check(after["windowRect"] == first["windowRect"], "the junk message moved nothing", (first, after))
        zoom = run.records("zoom")
        check(zoom and 0.25 <= zoom[-1]["value"] < 1, f"{name}: the page is zoomed out", zoom)
        zoom = zoom[-1]["value"]
        check(first["dpi"] == 144, "150 %", first)
        for facts in (first, after):
            l, t, r, b = facts["windowRect"]
            ml, mt, mr, mb = facts["workRect"]
            check(ml <= l and mt <= t and r <= mr and b <= mb, "the window inside the work area", facts)
            cl, ct, cr, cb = facts["clientRect"]
            scale = facts["dpi"] / 96 * zoom
            w, h = (cr - cl) / scale, (cb - ct) / scale
            check(w >= 880 - 0.01 and h >= 560 - 0.01, "the whole 880 x 560 page in view", (w, h))
            check(min(w - 880, h - 560) < 1, "the page fills the window", (w, h))
        ratio = first["dpi"] / 96 * zoom

        # What the page lays out and draws. The card's entry (a spring from 96 %) is waited out first.
        run.wait_until(lambda: page.evaluate(CARD_GEOMETRY)["card"] == [0, 0, 880, 560], "the card at its full size")
        self.check_card_in_view(name, page.evaluate(CARD_GEOMETRY), ratio)
        bounds = run.records("bounds")[-1]["rect"]
        picture = self.a.source / "test-output" / "windows" / f"page-{name}.png"
        page.call("screenshot", path=str(picture))
        pw, ph, pixel = read_png(picture)
        bw, bh = bounds[2] - bounds[0], bounds[3] - bounds[1]
        check(abs(pw - bw) <= 1 and abs(ph - bh) <= 1, f"{name}: the picture has the view's own pixels",
              ((pw, ph), bounds))
        # The whole card: its four rounded corners (16 px, cut out of the picture a few pixels in from
        # each of its corners) and, along each edge, the card itself.
        for x, y in ((3, 3), (pw - 4, 3), (3, ph - 4), (pw - 4, ph - 4)):
            check(pixel(x, y)[3] == 0, f"{name}: a rounded corner of the card in the picture", (x, y, pixel(x, y)))
        for x, y in ((pw // 2, 2), (pw // 2, ph - 3), (2, ph // 2), (pw - 3, ph // 2)):
            check(pixel(x, y)[3] == 255, f"{name}: an edge of the card in the picture", (x, y, pixel(x, y)))

        # Clicks on the window where the buttons are seen, through Wine's desktop on the X screen.
        origin = self.desktop_origin(name, width, height)
        page.evaluate(RECORD_CLICKS)

        def click(label):
            geometry = page.evaluate(CARD_GEOMETRY)
            button = next((b for b in geometry["buttons"] if b["label"] == label), None)
            check(button, f"{name}: the title bar has {label}", geometry["buttons"])
            l, t, r, b = button["rect"]
            facts = page.runtime(t="window")
            x = origin[0] + facts["clientOrigin"][0] + bounds[0] + round((l + r) / 2 * ratio)
            y = origin[1] + facts["clientOrigin"][1] + bounds[1] + round((t + b) / 2 * ratio)
            ups = len([m for m in run.records("mouse") if m["event"] == "up"])
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
            run.wait_until(lambda: len([m for m in run.records("mouse") if m["event"] == "up"]) > ups,
                           f"the click on {label} to reach the view")

        click("Küçült")
        clicks = run.wait_until(lambda: page.evaluate("window.__korvalixClicks"), "the page to get the click")
        check(clicks == ["Küçült"], f"{name}: the click landed on the minimize button", clicks)
        run.window(lambda f: f["iconic"], "the window to be minimized")
        page.runtime(t="restore")
        restored = run.window(lambda f: not f["iconic"] and f["visible"], "the window to be restored")
        check(restored["windowRect"] == first["windowRect"], f"{name}: restored where it was", (first, restored))
        check(run.records("zoom")[-1]["value"] == zoom, f"{name}: restored at the same zoom", run.records("zoom"))
        self.check_card_in_view(name + " restored", page.evaluate(CARD_GEOMETRY), ratio)
        click("Kapat")
        run.wait_until(lambda: run.records("processExit"), "the program to end after the close button")
        check(not run.records("close"), f"{name}: the program ended by the button alone", run.records("close"))
        subprocess.run(["wineserver", "-w"], env=self.wine.env, timeout=HANG)
        check(not run.errors(), f"{name}: the page reported", run.errors())
        run.check_page_faults()

    @staticmethod
    def check_card_in_view(name, geometry, ratio):
        """The card and its title-bar buttons lie inside the page's viewport, at the window's scale
        times the zoom, and nothing covers the buttons' centres."""
        vw, vh = geometry["viewport"]
        l, t, r, b = geometry["card"]
        check(0 <= l and 0 <= t and r <= vw and b <= vh, f"{name}: the whole card in the viewport", geometry)
        check(len(geometry["buttons"]) == 2, f"{name}: two title-bar buttons", geometry["buttons"])
        for button in geometry["buttons"]:
            l, t, r, b = button["rect"]
            check(0 <= l and 0 <= t and r <= vw and b <= vh and button["hit"],
                  f"{name}: the title-bar button {button['label']} in view and on top", geometry)
        check(abs(geometry["ratio"] - ratio) < 0.01, f"{name}: the page is drawn at the scale times the zoom",
              (geometry["ratio"], ratio))

    def desktop_origin(self, name, width, height):
        """Where Wine's desktop window of that name lies on the X screen."""
        found = subprocess.run(["xdotool", "search", "--name", name], capture_output=True, text=True).stdout.split()
        for window in found:
            shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                   text=True).stdout
            g = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
            if (int(g.get("WIDTH", 0)), int(g.get("HEIGHT", 0))) == (width, height):
                return int(g["X"]), int(g["Y"])
        raise Failure(f"no X window of Wine's desktop {name} ({width} x {height}) among {found}")


# The card, its title-bar buttons and whether each button is what the page finds at its centre, in
# CSS pixels of the viewport.
CARD_GEOMETRY = """(() => {
  const box = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom]; };
  const card = document.querySelector('[data-testid="window-card"]');
  const buttons = [...card.querySelectorAll('[data-testid="title-bar"] button')].map((b) => {
    const [l, t, r, bottom] = box(b);
    const hit = document.elementFromPoint((l + r) / 2, (t + bottom) / 2);
    return { label: b.getAttribute("aria-label"), rect: [l, t, r, bottom], hit: !!hit && b.contains(hit) };
  });
  return { viewport: [innerWidth, innerHeight], ratio: devicePixelRatio, card: box(card), buttons };
})()"""

# What the page's clicks land on: the button's label, or the element's tag.
RECORD_CLICKS = """(() => {
  window.__korvalixClicks = [];
  document.addEventListener("click", (e) => {
    const button = e.target.closest("button");
    window.__korvalixClicks.push(button ? button.getAttribute("aria-label") : e.target.tagName);
  }, true);
  return true;
})()"""


def read_png(path):
    """The width, the height and a reader of (r, g, b, a) by (x, y) of an 8-bit RGBA PNG picture."""
    data = Path(path).read_bytes()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG picture", path)
    at, header, compressed = 8, None, b""
    while at + 8 <= len(data):
        n, kind = int.from_bytes(data[at:at + 4], "big"), data[at + 4:at + 8]
        if kind == b"IHDR":
            header = data[at + 8:at + 8 + n]
        elif kind == b"IDAT":
            compressed += data[at + 8:at + 8 + n]
        at += 12 + n
    w, h = int.from_bytes(header[0:4], "big"), int.from_bytes(header[4:8], "big")
    check(header[8] == 8 and header[9] == 6 and header[12] == 0, "an 8-bit RGBA picture", path)
    raw, stride, rows, prev = zlib.decompress(compressed), w * 4, [], bytearray(w * 4)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a, b, c = (line[i - 4] if i >= 4 else 0), prev[i], (prev[i - 4] if i >= 4 else 0)
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, lambda x, y: tuple(rows[y][x * 4:x * 4 + 4])


# The scripted page's start, as the real page starts: its files, listening, the state.
SCRIPTED_START = [{"do": "load"}, {"do": "listen", "event": "setup://state"}, {"do": "invoke", "name": "setup_state"}]


def state_of_screen(screen, **more):
    return {"do": "wait", "match": dict(screen=screen, **more)}


# What a development build leaves on and a release build turns off.
DEVELOPER_SETTINGS = ("AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "AreBrowserAcceleratorKeysEnabled")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--win-build", type=Path, required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--sequence", choices=("installed", "fresh"), help="one sequence of runs (default: both)")
    ap.add_argument("--only", help="comma-separated runs to make (by their method names), for working on them")
    a = ap.parse_args()
    for tool in ("wine", "wineboot", "wineserver", "makensis", "minisign", "node", "xdotool"):
        if not shutil.which(tool):
            print(f"wine_e2e: {tool} is missing", file=sys.stderr)
            return 1
    e2e = E2E(a)
    sequences = {
        "installed": [e2e.install, e2e.hand_over_and_update, e2e.double_start, e2e.uninstall_keeping_data,
                      e2e.close_during_download, e2e.idn_redirect, e2e.network_failure,
                      e2e.uninstall_from_app_list, e2e.clean_machine],
        "fresh": [e2e.process_failures, e2e.release, e2e.release_old_runtime, e2e.small_screen,
                  e2e.release_install],
    }
    runs = sequences[a.sequence] if a.sequence else sequences["installed"] + sequences["fresh"]
    if a.only:
        runs = [r for r in runs if r.__name__ in a.only.split(",")]
    failed = 0
    try:
        e2e.prepare()
        for r in runs:
            start = time.monotonic()
            try:
                r()
                print(f"PASS {r.__name__} ({time.monotonic() - start:.1f} s)", flush=True)
            except Failure as f:
                failed += 1
                print(f"FAIL {r.__name__}: {f}", flush=True)
                if e2e.relay:
                    print("relay notes:", *e2e.relay.notes[-15:], sep="\n  ", flush=True)
                break  # every run starts from the state the previous one left
    finally:
        subprocess.run(["wineserver", "-k"], env=e2e.wine.env, stderr=subprocess.DEVNULL)
        if e2e.relay:
            e2e.relay.stop()
        if a.keep or failed:
            print(f"wine_e2e: work folder {e2e.work}")
        else:
            shutil.rmtree(e2e.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
