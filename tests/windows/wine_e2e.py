#!/usr/bin/env python3
"""The real KorvalixSetup.exe under Wine, end to end, with the stand-in web-view runtime playing the page.

One Wine prefix, one sequence of runs that each start from the state the previous one left:
  install        fresh install into a folder with a space, download over Schannel from the local
                 HTTPS server, the real NSIS setup, registry entries and options, doneLaunching, exit 3 s
                 later; the window, the page's files and the refusals of foreign commands, navigations
                 and new windows
  hand-over      a second start while the first shows the installed screen: exits 0, the first window
                 comes back from minimized; then an update to a newer release
  uninstall-keep from the installed screen, keeping the data; a close request while the uninstaller is
                 busy is ignored
  close-download a close request while the download hangs: cancel, partial files deleted, exit 0
  network        the download cut mid-way: network screen, automatic retry after the countdown, resumed
                 with a Range request, install done
  uninstall      the installed copy started with --uninstall (restarts from the temporary folder),
                 removing the data

  wine_e2e.py --win-build DIR --server PATH --source DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

STANDIN_CLIENT_ID = "{0D1E5C1A-57A2-4D1E-9B3A-4B0C5A11E2E5}"
APP_ORIGIN = "https://korvalix.localhost"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvalix"
RUN_KEY = r"Software\Microsoft\Windows\CurrentVersion\Run"


class Failure(Exception):
    pass


def check(cond, what, detail=None):
    if not cond:
        raise Failure(what + ("" if detail is None else f": {detail}"))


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
        self.local = self.user_dir / "AppData" / "Local"
        self.roaming = self.user_dir / "AppData" / "Roaming"
        self.temp = self.local / "Temp"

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
        subprocess.run(["wine", "regedit", "/S", str(f)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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
        while len(info) < 3:
            k, _, v = self.proc.stdout.readline().strip().partition("=")
            check(k, "the test server did not start")
            info[k] = v
        self.ca_file, self.connect_to = info["CA_FILE"], info["KORVALIX_CONNECT_TO"]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=20)
        return [line.split(" ", 2) for line in self.requests_file.read_text().splitlines()]


class Run:
    """One start of the program with a page script; the stand-in's log is read as it grows."""

    def __init__(self, e2e, name, steps, args=(), cwd=None, extra=None, program=None):
        self.e2e, self.name = e2e, name
        self.log_file = e2e.work / f"{name}.log"
        script = e2e.work / f"{name}.script"
        script.write_text("".join(json.dumps(s) + "\n" for s in steps))
        env = dict(e2e.run_env, KORVALIX_STANDIN_LOG=e2e.wine.win(self.log_file),
                   KORVALIX_STANDIN_SCRIPT=e2e.wine.win(script), **(extra or {}))
        self.output_file = e2e.work / f"{name}.out"
        self.proc = e2e.wine.start([e2e.wine.win(program or e2e.program)] + list(args), self.output_file,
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

    def wait_record(self, pred, timeout, what):
        def found():
            check(not self.errors(), f"{self.name}: the page reported", self.errors())
            return next((r for r in self.records() if pred(r)), None)

        return wait_for(found, timeout, f"{self.name}: {what}")

    def wait_marker(self, name, timeout=120):
        return self.wait_record(lambda r: r["kind"] == "marker" and r["name"] == name, timeout, f"marker {name}")

    def finish(self, timeout=120, code=0, script_end=True):
        """Waits for the program to end; checks the script ran through (unless the program ends it) and
        the exit code."""
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure(f"{self.name}: the program did not end; log tail: {self.records()[-5:]}")
        output = self.output_file.read_text(errors="replace")
        check(not self.errors(), f"{self.name}: the page reported", self.errors())
        if script_end:
            check(self.records("scriptEnd"), f"{self.name}: the script did not run to its end", self.records()[-5:])
        check(rc == code, f"{self.name}: exit code {rc}, expected {code}", output[-2000:])
        return rc

    def events(self):
        return [r["payload"] for r in self.records("event")]


def state_of_screen(screen, **more):
    return {"do": "wait", "match": dict(screen=screen, **more)}


class E2E:
    def __init__(self, a):
        self.a = a
        self.work = Path(tempfile.mkdtemp(prefix="korvalix-wine-e2e."))
        self.wine = Wine(self.work)
        cache = (a.win_build / "CMakeCache.txt").read_text()
        setting = lambda name: next(l.split("=", 1)[1] for l in cache.splitlines() if l.startswith(name + ":"))
        self.hosts = [setting("KORVALIX_DOWNLOAD_HOST_PRIMARY"), setting("KORVALIX_DOWNLOAD_HOST_SECONDARY")]
        page = a.source / "page" / "dist-setup"
        self.page_dir = page if (page / "setup.html").exists() else a.source / "tests" / "e2e" / "page"

    # ---- preparation ----

    def prepare(self):
        self.wine.boot()
        drive = self.wine.prefix / "drive_c"
        # The stand-in runtime, registered per user the way the runtime is, under a client id of its own.
        runtime = drive / "standin-runtime" / "Application"
        dll_dir = runtime / "1.0.0.0" / "EBWebView" / "x64"
        dll_dir.mkdir(parents=True)
        shutil.copy(self.a.win_build / "EmbeddedBrowserWebView.dll", dll_dir)
        loc = self.wine.win(runtime).replace("\\", "\\\\")
        self.wine.reg_import(
            f'[HKEY_CURRENT_USER\\Software\\Microsoft\\EdgeUpdate\\Clients\\{STANDIN_CLIENT_ID}]\n'
            f'"pv"="1.0.0.0"\n"location"="{loc}"\n\n', self.work)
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
        self.install_dir = drive / "Korvalix Test" / "App"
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

    def page_steps(self):
        """Loading the page and listening, as the real page does first."""
        also = sorted("/" + str(p.relative_to(self.page_dir)) for p in self.page_dir.rglob("*")
                      if p.suffix in (".jpg", ".png") and p.is_file())
        return [{"do": "load", "also": also}, {"do": "listen", "event": "setup://state"},
                {"do": "invoke", "name": "setup_state"}]

    def options(self, **over):
        o = {"location": self.wine.win(self.install_dir), "desktopShortcut": True, "startMenu": False,
             "autoStart": True, "launchAfter": True}
        o.update(over)
        return o

    def download_folder(self):
        return self.wine.temp / "Korvalix-Setup"

    # ---- the runs ----

    def install(self):
        server = self.serve("1.4.0")
        steps = self.page_steps() + [
            state_of_screen("welcome", busy=False),
            {"do": "window"},
            # What must be refused: a command from another origin (the exit would end the run), a
            # navigation away, a new window. The next command's reply shows the foreign one was dropped.
            {"do": "foreign", "name": "setup_exit", "source": "https://other.example/setup.html"},
            {"do": "invoke", "name": "setup_state"},
            {"do": "navigate", "uri": "https://other.example/"},
            {"do": "navigate", "uri": "http://korvalix.localhost/setup.html"},
            {"do": "newWindow", "uri": "https://other.example/popup"},
            {"do": "invoke", "name": "setup_install", "args": {"options": self.options(), "quick": False}},
            state_of_screen("installing", step="download", progress={"downloaded": "*"}),
            state_of_screen("doneLaunching", busy=False),
        ]
        run = Run(self, "install", steps)
        run.finish(timeout=180)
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
        for name in ("IsZoomControlEnabled", "IsStatusBarEnabled", "AreHostObjectsAllowed"):
            check(settings.get(name) is False, f"{name} off", settings)
        check(any(f["uri"] == APP_ORIGIN + "/*" for f in run.records("filter")), "resource filter on the app's origin")
        check(any("korvalixHost" in s["text"] for s in run.records("script")), "the bridge script is added")

        # The page's files: all served from the program, with their types, the policy on the HTML.
        res = run.records("resource")
        html = next(x for x in res if x["context"] == "document")
        check(html["uri"] == APP_ORIGIN + "/setup.html" and html["status"] == 200 and html["typeOk"], "the HTML", html)
        check(html["scriptsAtCreation"] >= 1, "the bridge is in place before the document is created")
        csp = html["csp"] or ""
        for d in ("default-src 'self'", "style-src 'self' 'unsafe-inline'", "font-src 'self' data:", "script-src 'self'"):
            check(d in csp, f"policy has {d}", csp)
        for x in res:
            check(x["handled"] and x["status"] == 200 and x["typeOk"] and x["allowed"], "page file served", x)
        check(any(x["context"] == "script" for x in res) and any(x["context"] == "font" for x in res),
              "script and fonts loaded", [x["uri"] for x in res])

        # Refusals.
        foreign = run.records("foreign")[0]
        replied = {r["id"] for r in run.records("reply")}
        check(foreign["id"] not in replied, "a command from another origin gets no answer")
        nav = [n for n in run.records("navigationStarting") if not n.get("initial")]
        check(len(nav) == 2 and all(n["cancelled"] for n in nav), "navigations away are cancelled", nav)
        nw = run.records("newWindow")[0]
        check(nw["handled"] and not nw["windowGiven"], "no new window", nw)

        # The install's events: check, download with progress, on to done; exit 3 s after doneLaunching.
        ev = run.events()
        steps_seen = [e["step"] for e in ev if e["screen"] == "installing"]
        for s in ("check", "download", "place", "finish"):
            check(s in steps_seen, f"installing step {s} published", steps_seen)
        progress = [e["progress"] for e in ev if e["screen"] == "installing" and e["step"] == "download" and e["progress"]]
        downloaded = [p["downloaded"] for p in progress]
        check(downloaded == sorted(downloaded) and progress[-1]["total"] == self.installer_size,
              "progress grows to the installer's size", progress)
        done_t = next(r["t"] for r in run.records("event") if r["payload"]["screen"] == "doneLaunching")
        exit_t = run.records("processExit")[-1]["t"]
        check(2900 <= exit_t - done_t <= 10000, "exit 3 s after doneLaunching", exit_t - done_t)
        check(["GET", "/stable/manifest.json"] == requests[0][:2], "manifest first", requests[:3])
        check(any(r[1] == self.installer_path and r[0] == "GET" for r in requests), "installer downloaded", requests)

        # The machine after the install.
        self.check_installed("1.4.0")
        run_value = self.wine.reg_values(RUN_KEY).get("Korvalix", "")
        exe = self.wine.win(self.install_dir / "korvalix-desktop.exe")
        check(run_value == f'"{exe}" --autostart', "autostart entry", run_value)
        check((self.wine.user_dir / "Desktop" / "Korvalix.lnk").exists(), "desktop shortcut kept")
        programs = self.wine.roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        check(not (programs / "Korvalix.lnk").exists(), "Start-menu shortcut removed")
        prefs = self.wine.roaming / "app.korvalix.desktop" / "install-prefs.json"
        check(prefs.read_bytes() == b'{"autoStart":true}', "preferences file", prefs.read_bytes() if prefs.exists() else None)
        wait_for(self.stub_record.exists, 10, "the app to be started after the install")
        check(not any(self.download_folder().glob("*.exe")), "installer deleted after the install")
        self.wine.kill_app()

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
        steps = self.page_steps() + [
            state_of_screen("installed", busy=False),
            {"do": "minimize"},
            {"do": "marker", "name": "minimized"},
            {"do": "restored", "timeout": 60},
            {"do": "invoke", "name": "setup_maintain", "args": {"mode": "update"}},
            state_of_screen("done", mode="update", busy=False),
            {"do": "invoke", "name": "setup_exit"},
        ]
        self.stub_record.unlink(missing_ok=True)
        first = Run(self, "hand-over", steps)
        first.wait_marker("minimized")
        second = Run(self, "second", [], args=["--some", "argument"], cwd=self.wine.prefix / "drive_c")
        rc = second.proc.wait(timeout=60)
        check(rc == 0, "the second start exits 0", rc)
        check(not second.records("environment"), "the second start opens no window of its own")
        first.finish()
        restored = first.records("window")[-1]
        check(not restored["iconic"] and restored["visible"], "the first window is brought back", restored)
        server.stop()
        self.check_installed("1.5.0")
        check(not self.stub_record.exists(), "an update does not start the app")

    def uninstall_keeping_data(self):
        server = self.serve("1.5.0")
        data = [self.wine.roaming / "app.korvalix.desktop", self.wine.local / "app.korvalix.desktop"]
        for d in data:
            d.mkdir(parents=True, exist_ok=True)
            (d / "user-data.txt").write_text("keep me")
        gate = self.wine.prefix / "drive_c" / "uninstall-gate"
        steps = self.page_steps() + [
            state_of_screen("installed", busy=False),
            {"do": "invoke", "name": "setup_uninstall", "args": {"keepData": True}},
            state_of_screen("uninstall", busy=True),
            {"do": "close"},
            {"do": "marker", "name": "closed"},
            state_of_screen("uninstalled", busy=False),
        ]
        run = Run(self, "uninstall-keep", steps, extra={"KORVALIX_FIXTURE_UNINSTALL_GATE": self.wine.win(gate)})
        # The uninstaller waits for the gate: the close request arrives while it is busy.
        run.wait_marker("closed")
        check(run.proc.poll() is None, "a close request during a busy uninstall is ignored")
        gate.write_text("")
        run.finish()
        server.stop()
        check(not self.wine.reg_values(UNINSTALL_KEY), "uninstall entry removed")
        check(not (self.install_dir / "korvalix-desktop.exe").exists(), "app removed")
        for d in data:
            check((d / "user-data.txt").exists(), "data kept", d)

    def close_during_download(self):
        server = self.serve("1.4.0", "--stall-once", f"{self.installer_path}:65536")
        steps = self.page_steps() + [
            state_of_screen("welcome", busy=False),
            {"do": "invoke", "name": "setup_install",
             "args": {"options": self.options(launchAfter=False), "quick": True}},
            state_of_screen("installing", step="download", progress={"downloaded": "*"}),
            {"do": "close"},
        ]
        run = Run(self, "close-download", steps)
        # The program may end before the close step has seen its request handled: the script ends there.
        run.finish(timeout=60, script_end=False)
        kinds = [r["kind"] for r in run.records()]
        after = kinds[kinds.index("close") + 1:] if "close" in kinds else []
        check(after and after[-1] == "processExit" and set(after) <= {"stepDone", "scriptEnd", "processExit"},
              "the close request ends the program", run.records()[-4:])
        server.stop()
        left = sorted(p.name for p in self.download_folder().glob("*")) if self.download_folder().exists() else []
        check(not any(n.endswith((".part", ".part.url", ".exe")) for n in left), "partial download deleted", left)
        check(not self.wine.reg_values(UNINSTALL_KEY), "nothing installed")

    def network_failure(self):
        cut = 100000
        server = self.serve("1.4.0", "--drop-once", f"{self.installer_path}:{cut}")
        steps = self.page_steps() + [
            state_of_screen("welcome", busy=False),
            {"do": "invoke", "name": "setup_install",
             "args": {"options": self.options(launchAfter=False, autoStart=False), "quick": True}},
            state_of_screen("network", busy=False, retryAtMs="*"),
            # No click: the automatic retry after the countdown resumes the download.
            state_of_screen("installing", step="download", busy=True),
            state_of_screen("done", busy=False),
            {"do": "invoke", "name": "setup_exit"},
        ]
        run = Run(self, "network", steps)
        run.finish(timeout=120)
        requests = [r for r in server.stop() if r[1] == self.installer_path and r[0] == "GET"]
        check(len(requests) == 2 and requests[0][2] == "-", "two downloads, the first from the start", requests)
        check(requests[1][2].startswith("bytes=") and int(requests[1][2][6:].split("-")[0]) > 0,
              "the second resumes with a Range request", requests)
        ev = run.records("event")
        net = next(r for r in ev if r["payload"]["screen"] == "network")
        resumed = next(r for r in ev if r["t"] > net["t"] and r["payload"]["screen"] == "installing")
        waited = resumed["t"] - net["t"]
        check(11000 <= waited <= 30000, "the retry follows the 12 s countdown", waited)
        check(net["payload"]["progress"] is not None, "the network screen keeps the download's progress", net)
        self.check_installed("1.4.0")

    def uninstall_from_app_list(self):
        server = self.serve("1.4.0")
        data = [self.wine.roaming / "app.korvalix.desktop", self.wine.local / "app.korvalix.desktop"]
        steps = self.page_steps() + [
            state_of_screen("uninstall", busy=False),
            {"do": "invoke", "name": "setup_uninstall", "args": {"keepData": False}},
            state_of_screen("uninstalled", busy=False),
        ]
        run = Run(self, "uninstall", steps, args=["--uninstall"], program=self.install_dir / "KorvalixSetup.exe")
        # The installed copy restarts from the temporary folder; that copy plays the page.
        check(run.proc.wait(timeout=60) == 0, "the installed copy hands over and exits 0")
        run.wait_record(lambda r: r["kind"] == "processExit" and run.records("scriptEnd"), 120,
                        "the restarted copy to finish")
        server.stop()
        check(not run.errors(), "the page reported", run.errors())
        check(not self.wine.reg_values(UNINSTALL_KEY), "uninstall entry removed")
        check(not self.wine.reg_values(r"Software\Korvalix\Korvalix"), "settings key removed")
        for d in data:
            check(not d.exists(), "data removed", d)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--win-build", type=Path, required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    a = ap.parse_args()
    for tool in ("wine", "wineboot", "wineserver", "makensis", "minisign"):
        if not shutil.which(tool):
            print(f"wine_e2e: {tool} is missing", file=sys.stderr)
            return 1
    e2e = E2E(a)
    runs = [e2e.install, e2e.hand_over_and_update, e2e.uninstall_keeping_data, e2e.close_during_download,
            e2e.network_failure, e2e.uninstall_from_app_list]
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
                break  # every run starts from the state the previous one left
    finally:
        subprocess.run(["wineserver", "-k"], env=e2e.wine.env, stderr=subprocess.DEVNULL)
        if a.keep or failed:
            print(f"wine_e2e: work folder {e2e.work}")
        else:
            shutil.rmtree(e2e.work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
