#!/usr/bin/env python3
"""Real program, started more than once: one setup per user, whatever the timing.

Starts Xvfb and korvalix-setup with a private HOME (no download server: the check job ends on its
network screen, which is fine here). Checks:

- pairs started at the same moment: in each pair one start goes on as the setup and shows its
  window, the other hands over to it and ends with code 0; never two setups;
- a first instance that has stopped (SIGSTOP) does not answer: a second start gives up waiting for
  it and ends quietly with code 0 (no abort, no core); the first goes on once continued and takes
  the next start's hand-over;
- a first instance that ends while a second start waits for its answer: the second goes on as the
  setup, holding the guard itself, and the next start hands over to it.

Run it inside `dbus-run-session`. `--only NAME` runs one check.
"""
import argparse
import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from install_e2e import parse_e2e_args, private_folders
from webkit_window import XScreen, start_xvfb, stop_all, wait_for

APP_ID = "app.korvalix.setup"
PAIRS = 20
# Far beyond what a hand-over takes (at most a few bounded waits of 10 s): only a hang reaches it.
SECOND_START_BOUND = 180


def windows(display):
    out = subprocess.run(["xdotool", "search", "--name", "^Korvalix Kurulum$"], capture_output=True, text=True,
                         env={**os.environ, "DISPLAY": display}).stdout.split()
    return [int(w) for w in out]


def bus(method, *args, check=True):
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", f"org.freedesktop.DBus.{method}", *args],
                          capture_output=True, text=True, check=check).stdout


def name_has_owner():
    return "boolean true" in bus("NameHasOwner", f"string:{APP_ID}")


def pid_of_connection(name):
    out = bus("GetConnectionUnixProcessID", f"string:{name}", check=False).split()
    return int(out[-1]) if out and out[-2:-1] == ["uint32"] else None


def on_the_bus(pid):
    """Whether the process has a connection to the session bus."""
    names = [w.strip('"') for w in bus("ListNames").split() if w.startswith('":')]
    return any(pid_of_connection(n) == pid for n in names)


def name_owner_pid():
    out = bus("GetNameOwner", f"string:{APP_ID}", check=False).split()
    return pid_of_connection(out[-1].strip('"')) if out and out[-2:-1] == ["string"] else None


def windows_of(display, pid):
    out = subprocess.run(["xdotool", "search", "--all", "--pid", str(pid), "--name", "^Korvalix Kurulum$"],
                         capture_output=True, text=True, env={**os.environ, "DISPLAY": display}).stdout.split()
    return [int(w) for w in out]


class Starts:
    def __init__(self, build: Path, env, display, log_dir: Path):
        self.program = str(build / "korvalix-setup")
        self.env = env
        self.display = display
        self.log_dir = log_dir
        self.count = 0

    def start(self):
        self.count += 1
        log = open(self.log_dir / f"start-{self.count}.log", "wb")
        p = subprocess.Popen([self.program], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        p.log_path = log.name
        log.close()
        return p

    def end(self, *ps):
        for p in ps:
            if p.poll() is None:
                p.kill()
            p.wait()
        # Killed, its name is released by the bus; the next start must not find it.
        wait_for("the guard's name released", lambda: not name_has_owner(), 60)


def log_of(p):
    return Path(p.log_path).read_text(errors="replace")[-2000:]


def check_simultaneous_pairs(s: Starts):
    for i in range(PAIRS):
        pair = [s.start(), s.start()]
        try:
            ended = wait_for(f"pair {i + 1}: one start handing over",
                             lambda: [p for p in pair if p.poll() is not None] or (len(windows(s.display)) > 1 and "two"),
                             SECOND_START_BOUND)
            assert ended != "two", f"pair {i + 1}: both starts went on as setups with windows {windows(s.display)}"
            assert len(ended) == 1, f"pair {i + 1}: both starts ended ({[p.returncode for p in pair]}): " \
                                    f"{log_of(pair[0])} | {log_of(pair[1])}"
            handed = ended[0]
            setup = pair[1] if handed is pair[0] else pair[0]
            assert handed.returncode == 0, f"pair {i + 1}: the handing-over start ended with {handed.returncode}: " \
                                           f"{log_of(handed)}"
            # The one left is the setup: it shows its window and stays.
            wait_for(f"pair {i + 1}: the setup's window", lambda: windows(s.display) or setup.poll() is not None,
                     SECOND_START_BOUND)
            assert setup.poll() is None, f"pair {i + 1}: the setup ended with {setup.returncode}: {log_of(setup)}"
            assert len(windows(s.display)) == 1, f"pair {i + 1}: windows {windows(s.display)}"
        finally:
            s.end(*pair)


def check_stopped_first_instance(s: Starts):
    first = s.start()
    try:
        wait_for("the first instance's window", lambda: windows(s.display) or first.poll() is not None, 120)
        assert first.poll() is None, f"the first instance ended with {first.returncode}: {log_of(first)}"
        os.kill(first.pid, signal.SIGSTOP)
        try:
            second = s.start()
            try:
                code = second.wait(timeout=SECOND_START_BOUND)
            except subprocess.TimeoutExpired:
                second.kill()
                second.wait()
                raise AssertionError("a second start beside a stopped first instance never ended")
            assert code == 0, f"a second start beside a stopped first instance ended with {code}: {log_of(second)}"
            assert len(windows(s.display)) == 1, f"the second start opened a window: {windows(s.display)}"
        finally:
            os.kill(first.pid, signal.SIGCONT)
        # Continued, the first instance is the setup still and takes the next start's hand-over.
        third = s.start()
        code = third.wait(timeout=SECOND_START_BOUND)
        assert code == 0, f"a start after the first instance continued ended with {code}: {log_of(third)}"
        assert first.poll() is None, f"the first instance ended with {first.returncode}: {log_of(first)}"
        assert len(windows(s.display)) == 1, f"windows {windows(s.display)}"
    finally:
        s.end(first)


def check_first_instance_ending_meanwhile(s: Starts):
    """The first instance ends while a second start waits for its answer: the second goes on as the
    setup and holds the guard itself, so the next start hands over to it."""
    first = s.start()
    second = third = None
    try:
        wait_for("the first instance's window", lambda: windows(s.display) or first.poll() is not None, 120)
        assert first.poll() is None, f"the first instance ended with {first.returncode}: {log_of(first)}"
        os.kill(first.pid, signal.SIGSTOP)
        second = s.start()
        # Once it is on the bus it finds the name held and asks the stopped instance (or is about to).
        wait_for("the second start on the bus", lambda: on_the_bus(second.pid) or second.poll() is not None, 120)
        first.kill()
        first.wait()
        wait_for("the second start's window", lambda: windows_of(s.display, second.pid) or second.poll() is not None,
                 SECOND_START_BOUND)
        assert second.poll() is None, f"the second start ended with {second.returncode}: {log_of(second)}"
        wait_for("the second start holding the guard", lambda: name_owner_pid() == second.pid, 60)
        third = s.start()
        code = third.wait(timeout=SECOND_START_BOUND)
        assert code == 0, f"a start beside the new setup ended with {code}: {log_of(third)}"
        assert second.poll() is None, f"the setup ended with {second.returncode}: {log_of(second)}"
        assert len(windows(s.display)) == 1, f"windows {windows(s.display)}"
    finally:
        s.end(*[p for p in (first, second, third) if p])


CHECKS = {
    "first_instance_ending_meanwhile": check_first_instance_ending_meanwhile,
    "simultaneous_pairs": check_simultaneous_pairs,
    "stopped_first_instance": check_stopped_first_instance,
}


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", choices=sorted(CHECKS))
    a, out_dir = parse_e2e_args(ap)

    root = Path(tempfile.mkdtemp(prefix="korvalix-second-start-"))
    procs = []
    try:
        folders = private_folders(root)
        display = start_xvfb(procs)
        # The X server resets when its last client leaves, and refuses connections for a moment while
        # it does: between two starts here that would fail a start for a reason of the test's own.
        keep_display = XScreen(display)  # noqa: F841 (held open for the whole run)
        env = dict(os.environ)
        env.update({k: str(v) for k, v in folders.items()})
        env["DISPLAY"] = display
        env["KORVALIX_CONNECT_TO"] = "::127.0.0.1:1"  # no download server, and nothing leaves this machine
        env.pop("WAYLAND_DISPLAY", None)
        log_dir = out_dir / "e2e-second-start"
        log_dir.mkdir(exist_ok=True)
        starts = Starts(a.build, env, display, log_dir)
        assert not name_has_owner(), f"{APP_ID} is already held on this session bus"
        for name in [a.only] if a.only else list(CHECKS):
            began = time.monotonic()
            CHECKS[name](starts)
            print(f"ok: {name} ({time.monotonic() - began:.1f} s)", flush=True)
        return 0
    finally:
        stop_all(procs)
        subprocess.run(["rm", "-rf", str(root)])


if __name__ == "__main__":
    raise SystemExit(main())
