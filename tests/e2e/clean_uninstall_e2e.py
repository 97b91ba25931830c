#!/usr/bin/env python3
"""End-to-end: after an uninstall from the app list, the machine is as it was, but for the data the
user kept and what the program keeps on purpose, each named below.

In the real window of the Linux program (Xvfb, WebKit's WebDriver), twice: "Hemen kur" installs with
every option (both shortcuts, autostart with the autostart approval key present, the app started
after the install); the app then leaves its data and sign-in tokens; the install's own copy is
started with --uninstall from inside the install folder, as the app list starts it, restarts from
the temporary folder, and that copy uninstalls: first removing the data, then keeping it. After each
uninstall every file, folder, registry key and value and credential of the user's that was not
there before the first install is listed, and each must be one of the named ones. The restarted
copy must not work in the install folder (Windows cannot remove a process's working folder).
Screenshots go to <build>/test-output/. Run it inside `dbus-run-session`.
"""
import argparse
import fnmatch
import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from install_e2e import remove_private_folders, parse_e2e_args, private_folders, program_env, running_from, serve_release, xdotool
from webkit_window import XScreen, free_port, page_summary, start_webdriver, start_xvfb, stop_all, wait_for, window_id

# Keys a Windows profile has, which the stand-in registry starts without: the autostart key, and
# the autostart approvals' key, which the program writes to only where it exists.
PRESENT_KEYS = [r"Software\Microsoft\Windows\CurrentVersion\Run",
                r"Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"]
TOKENS = ["access_token.app.korvalix.desktop", "refresh_token.app.korvalix.desktop"]

# What stays after every uninstall, relative to the test's root ("*" for anything below).
KEPT = {
    "the copy that ran the uninstall, in the temporary folder: a running program cannot remove its own file, "
    "and nothing runs after it": ["tmp/Korvalix-Setup/", "tmp/Korvalix-Setup/KorvalixSetup.exe"],
    "the settings key's parent key: the clean-up deletes the settings key alone": ["registry/Software/Korvalix/"],
    "the app list's key, the uninstall entry's parent: the uninstaller deletes the entry alone":
        ["registry/Software/Microsoft/Windows/CurrentVersion/Uninstall/"],
    # (The program's web view keeps no data of its own: its WebKit context is ephemeral.)
    "the graphics driver's shader cache, which WebKit's drawing fills (Mesa's, not the program's)":
        ["home/.cache/mesa_shader_cache/", "home/.cache/mesa_shader_cache/*"],
}
# What stays only when the user keeps the data.
KEPT_DATA = {
    "the app's roaming data (with the finish step's install-prefs.json)":
        ["home/.config/app.korvalix.desktop/", "home/.config/app.korvalix.desktop/*"],
    "the app's local data": ["home/.local/share/app.korvalix.desktop/", "home/.local/share/app.korvalix.desktop/*"],
    "the settings key with its value": ["registry/Software/Korvalix/Korvalix/", "registry/Software/Korvalix/Korvalix/*"],
}


def snapshot(root: Path):
    """Every file and folder of the user's folders and of the stand-in stores (registry keys and
    values, credentials), relative to `root`; folders end with "/"."""
    seen = set()
    for top in ("home", "tmp", "registry", "credentials", "store"):
        for dirpath, dirnames, filenames in os.walk(root / top):
            base = Path(dirpath).relative_to(root)
            seen.add(f"{base}/")
            seen.update(str(base / f) for f in filenames)
            seen.update(f"{base / d}/" for d in dirnames if (Path(dirpath) / d).is_symlink())
    return seen


def unexplained(left, named):
    """The entries of `left` that no pattern of `named` covers."""
    patterns = [p for ps in named.values() for p in ps]
    return sorted(x for x in left if not any(fnmatch.fnmatchcase(x, p) for p in patterns))


def click_button(wd, view, text, timeout=120):
    wd.click(wait_for(f"an enabled '{text}' button on the {view} screen", lambda: wd.find(
        f"//*[@data-view='{view}']//button[contains(., '{text}') and not(@disabled)]"), timeout,
        lambda: page_summary(wd)))


def set_checked(wd, view, label, value):
    read = ("const l = [...document.querySelectorAll('[data-view=' + arguments[0] + '] label')]"
            ".find(e => e.textContent.includes(arguments[1])); return l ? l.querySelector('input').checked : null;")
    if wd.script(read, view, label) != value:
        wd.click(wd.find(f"//*[@data-view='{view}']//label[contains(., '{label}')]"))
    wait_for(f"'{label}' set to {value}", lambda: wd.script(read, view, label) == value, 60)


def gone(pid):
    return not Path(f"/proc/{pid}").exists()


class Machine:
    def __init__(self, build, source, root, out_dir):
        self.build, self.source, self.root, self.out_dir = build, source, root, out_dir
        self.procs = []
        self.folders = private_folders(root)
        for key in PRESENT_KEYS:
            (root / "registry" / Path(*key.split("\\"))).mkdir(parents=True, exist_ok=True)
        server_vars = serve_release(build, source, root, self.procs)
        self.display = start_xvfb(self.procs)
        self.inspector = free_port()
        self.env = program_env(self.folders, self.display, server_vars, self.inspector,
                               KORVALIX_STANDIN_LOG=str(root / "standin.log"))
        self.log = open(out_dir / "e2e-clean-uninstall-program.log", "w")
        self.install_dir = self.folders["XDG_DATA_HOME"] / "Korvalix"  # the default
        self.copy_dir = self.folders["TMPDIR"] / "Korvalix-Setup"
        self.baseline = snapshot(root)

    def window(self):
        driver, wd = start_webdriver(self.inspector)
        self.procs.append(driver)
        wid = wait_for("the window", lambda: window_id(self.display), 120)
        # An unfocused WebKit view draws about once a second; focused, at the display's pace.
        xdotool(self.display, "windowfocus", str(wid))
        return driver, wd, wid

    def install(self):
        app = subprocess.Popen([str(self.build / "korvalix-setup")], env=self.env, cwd=self.root,
                               stdout=self.log, stderr=subprocess.STDOUT)
        self.procs.append(app)
        driver, wd, _ = self.window()
        click_button(wd, "welcome", "Hemen kur")
        # Every option is on: the app is started after the install and the program ends by itself.
        code = app.wait(timeout=600)
        assert code == 0, f"the install ended with {code}"
        driver.terminate()
        entry = self.root / "registry" / Path(*r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvalix".split("\\"))
        assert (entry / "=UninstallString").exists(), "no uninstall entry after the install"
        for value in (r"Software\Microsoft\Windows\CurrentVersion\Run\=Korvalix",
                      r"Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run\=Korvalix"):
            assert (self.root / "registry" / Path(*value.split("\\"))).exists(), f"the install wrote no {value}"
        for shortcut in (self.folders["XDG_DESKTOP_DIR"], self.folders["XDG_DATA_HOME"] / "applications"):
            assert (shortcut / "Korvalix.lnk").exists(), f"no shortcut in {shortcut}"
        # The app the install started ends before the uninstall, as a user closes it.
        wait_for("the app to run from the install folder", lambda: running_from(self.install_dir), 60)
        for pid in running_from(self.install_dir):
            os.kill(pid, signal.SIGKILL)
        wait_for("the app to end", lambda: not running_from(self.install_dir), 60)

    def use_app(self):
        """What the app leaves of its own: data in both data folders and its two sign-in tokens."""
        for d in (self.folders["XDG_CONFIG_HOME"], self.folders["XDG_DATA_HOME"]):
            (d / "app.korvalix.desktop").mkdir(exist_ok=True)
            (d / "app.korvalix.desktop" / "user-data.txt").write_text("the user's own")
        for t in TOKENS:
            (self.root / "credentials" / t).write_text("secret")

    def uninstall_from_app_list(self, keep_data, shot):
        installed_copy = self.install_dir / "KorvalixSetup.exe"
        first = subprocess.Popen([str(installed_copy), "--uninstall"], env=self.env, cwd=self.install_dir,
                                 stdout=self.log, stderr=subprocess.STDOUT)
        self.procs.append(first)
        assert first.wait(timeout=120) == 0, "the installed copy did not hand over to its copy"
        # The copy from the temporary folder shows the uninstall screen; it is no child of ours.
        copy = wait_for("the copy in the temporary folder to run", lambda: running_from(self.copy_dir), 120)
        pid = next(iter(copy))
        cwd = Path(os.readlink(f"/proc/{pid}/cwd"))
        assert not cwd.is_relative_to(self.install_dir), f"the copy works in the install folder: {cwd}"
        assert cwd == self.copy_dir, f"the copy works in {cwd}, not in its own folder"
        driver, wd, wid = self.window()
        wait_for("the uninstall screen", lambda: wd.find("//*[@data-view='uninstall']//button[contains(., 'Kaldır')]"),
                 120, lambda: page_summary(wd))
        set_checked(wd, "uninstall", "Ayarlarımı ve yerel maç arşivimi sakla", keep_data)
        XScreen(self.display).capture(wid).save_png(self.out_dir / f"e2e-clean-uninstall-{shot}.png")
        try:
            click_button(wd, "uninstall", "Kaldır")
        except RuntimeError:
            pass  # the program may end on the uninstalled screen before WebDriver has its answer to the click
        # The program ends at once on the uninstalled screen; what it left is checked next.
        wait_for("the copy to end after the uninstall", lambda: gone(pid), 300)
        driver.terminate()

    def check_left(self, keep_data):
        left = snapshot(self.root) - self.baseline
        named = dict(KEPT, **(KEPT_DATA if keep_data else {}))
        stray = unexplained(left, named)
        assert not stray, f"left after the uninstall{' keeping the data' if keep_data else ''}: {stray}"
        for what, patterns in named.items():
            print(f"  {'keeping' if keep_data else 'removing'} the data, kept {what}: "
                  f"{sorted(x for x in left if any(fnmatch.fnmatchcase(x, p) for p in patterns))}")
        # The kept data is really there; the tokens never are.
        for d in ("home/.config/app.korvalix.desktop/user-data.txt", "home/.local/share/app.korvalix.desktop/user-data.txt",
                  "registry/Software/Korvalix/Korvalix/="):
            assert ((self.root / d).exists()) == keep_data, f"{d} {'lost' if keep_data else 'left'}"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True)
    a, out_dir = parse_e2e_args(ap)
    root = Path(tempfile.mkdtemp(prefix="korvalix-e2e-clean-"))
    m = None
    try:
        m = Machine(a.build, a.source.resolve(), root, out_dir)
        for keep_data, shot in ((False, "remove-data"), (True, "keep-data")):
            m.install()
            m.use_app()
            m.uninstall_from_app_list(keep_data, shot)
            m.check_left(keep_data)
        print("e2e clean uninstall: nothing left but the named entries; screenshots in", out_dir)
        return 0
    except Exception:
        if m and m.display:
            try:
                XScreen(m.display).capture().save_png(out_dir / "e2e-clean-uninstall-failure.png")
            except Exception as e:
                print("no failure screenshot:", e, file=sys.stderr)
        raise
    finally:
        if m:
            stop_all(m.procs)
        remove_private_folders(root)


if __name__ == "__main__":
    sys.exit(main())
