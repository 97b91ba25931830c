"""Drives korvalix-setup's window from outside, for the end-to-end test and the demo.

WebDriver talks to WebKitWebDriver attached to the program's automation session (the program runs
with KORVALIX_AUTOMATION=1 and WEBKIT_INSPECTOR_SERVER). Pictures are read straight from the X
server, so a check needs no helper process and stays quick next to a window that is about to end.
"""
import ctypes
import ctypes.util
import json
import os
import socket
import struct
import subprocess
import time
import urllib.error
import urllib.request
import zlib

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout, show=None, poll=0.2):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            value = check()
            if value:
                return value
        except Exception as e:  # not ready yet
            last = e
        time.sleep(poll)
    seen = ""
    if show:
        try:
            seen = f" (seen: {show()})"
        except Exception as e:
            seen = f" (seen: {e})"
    raise AssertionError(f"timed out waiting for {what}{seen}" + (f" (last error: {last})" if last else ""))


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}") from None

    def start(self):
        # Scripts may wait in the page for as long as their callers allow.
        self.session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "timeouts": {"script": 600_000}}}})["sessionId"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def script(self, source, *args, timeout=30):
        return self.call("POST", self.s("/execute/sync"), {"script": source, "args": list(args)}, timeout=timeout)

    def find(self, xpath):
        found = self.call("POST", self.s("/elements"), {"using": "xpath", "value": xpath})
        return found[0][ELEMENT] if found else None

    def element(self, css):
        """The first element `css` selects (the command fails when there is none)."""
        return self.call("POST", self.s("/element"), {"using": "css selector", "value": css})[ELEMENT]

    def click(self, element):
        self.call("POST", self.s(f"/element/{element}/click"), {})

    def frame(self, element):
        """Scripts run in the frame `element` from now on; None: in the top document again."""
        self.call("POST", self.s("/frame"), {"id": {ELEMENT: element} if element else None})


def stop_all(procs):
    """Ends the processes of `procs`, the last started first: asked to end, then killed after 10 s."""
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()


def start_xvfb(procs, size="1280x800"):
    """Starts a virtual display (appended to `procs`) and returns its name, e.g. ":3"."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{size}x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(w)
    with os.fdopen(r) as f:
        return ":" + f.readline().strip()


def start_webdriver(inspector_port, timeout=120):
    """Starts WebKitWebDriver on the program's inspector port and opens a session; returns both."""
    port = free_port()
    proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}", f"--target=127.0.0.1:{inspector_port}"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wd = WebDriver(port)
    try:
        wait_for("the WebDriver session", lambda: wd.start() or True, timeout)
    except BaseException:  # an interrupt or a termination too: the driver must not outlive its caller
        proc.kill()
        proc.wait()
        raise
    return proc, wd


def window_id(display):
    """The program's window on `display`, or None while it has none."""
    out = subprocess.run(["xdotool", "search", "--name", "^Korvalix Kurulum$"], capture_output=True, text=True,
                         env={**os.environ, "DISPLAY": display}).stdout.split()
    return int(out[0]) if out else None


def view_key(wd):
    """The newest mounted view (during a transition the leaving one is still in the document)."""
    return wd.script("const v = document.querySelectorAll('[data-view]');"
                     "return v.length ? v[v.length - 1].getAttribute('data-view') : null;")


def page_summary(wd):
    return wd.script("return JSON.stringify({view: [...document.querySelectorAll('[data-view]')]"
                     ".map(e => e.getAttribute('data-view')), text: document.body.innerText.slice(0, 300)})")


# Resolves, in the page, once the newest view is one of `views` (null: any) and has a heading.
# With `settled`, only once that view has ended its transition as well: it is the only view mounted,
# the fonts are in, nothing around its heading is still fading and the heading's box is the same
# twice in a row. Resolves with the view, the heading's text, its box in window pixels and its text
# colours, or with null after `timeoutMs`. Watching from inside the page answers at once, without a
# round trip per look, before a screen that stays 3 s is gone.
_HEADING = """
const [views, settled, timeoutMs] = arguments;
return new Promise(resolve => {
  const end = Date.now() + timeoutMs;
  let last = null;
  const look = () => {
    const all = document.querySelectorAll('[data-view]');
    const view = settled ? (all.length === 1 ? all[0] : null) : all[all.length - 1];
    let h = view && (!views || views.includes(view.getAttribute('data-view'))) ? view.querySelector('h1') : null;
    if (h && settled) {
      if (document.fonts.status !== 'loaded') h = null;
      for (let e = h; e; e = e.parentElement) if (parseFloat(getComputedStyle(e).opacity) < 1) { h = null; break; }
    }
    const r = h && h.getBoundingClientRect();
    const key = r && r.width >= 1 && r.height >= 1 ? [r.left, r.top, r.width, r.height].join() : null;
    if (key && (key === last || !settled)) {
      const s = devicePixelRatio;
      const colours = [...new Set([h, ...h.querySelectorAll('*')].map(e => getComputedStyle(e).color))];
      return resolve({view: view.getAttribute('data-view'), text: h.textContent,
                      box: [r.left, r.top, r.width, r.height].map(v => Math.round(v * s)),
                      colours: colours.map(c => c.match(/[\\d.]+/g).slice(0, 3).map(Number))});
    }
    last = key;
    if (Date.now() > end) return resolve(null);
    setTimeout(look, 25);
  };
  look();
});
"""


# Records in the page every state the program publishes to it, as the bridge hands it over and
# before the page has drawn any of it, and wakes a waiting _NEXT_STATES.
_RECORD_STATES = """
if (!window.__e2eStates) {
  const states = window.__e2eStates = [];
  document.addEventListener('korvalix-bridge:message', e => {
    let m;
    try { m = JSON.parse(e.detail); } catch { return; }
    if (!m || m.kind !== 'event' || m.event !== 'setup://state') return;
    states.push(m.payload);
    const wake = window.__e2eWake;
    window.__e2eWake = null;
    if (wake) wake();
  }, true);
}
return true;
"""

# Resolves with the recorded states from index `from` on, as soon as there is one, or with none
# after `timeoutMs`.
_NEXT_STATES = """
const [from, timeoutMs] = arguments;
const states = window.__e2eStates;
return new Promise(resolve => {
  if (states.length > from) return resolve(states.slice(from));
  const timer = setTimeout(() => { window.__e2eWake = null; resolve([]); }, timeoutMs);
  window.__e2eWake = () => { clearTimeout(timer); resolve(states.slice(from)); };
});
"""


class PublishedStates:
    """The states the program publishes to the page from now on, in order. The page records them as
    they come, so none is missed between two looks; only the last few may not reach the test when
    the program ends right after publishing them."""

    def __init__(self, wd):
        self.wd = wd
        self.seen = []
        self.lost = None  # why the page stopped answering
        wd.script(_RECORD_STATES)

    def collect(self, until, timeout, ended):
        """Collects states until `until(states)` holds (returns True) or the page stops answering
        because the program has ended (`ended()` is true; returns False)."""
        deadline = time.monotonic() + timeout
        while not (self.seen and until(self.seen)):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for the states; published: {screens_of(self.seen)}")
            look = min(left, 30)
            try:
                self.seen += self.wd.script(_NEXT_STATES, len(self.seen), int(look * 1000), timeout=look + 60)
            except Exception as e:
                if ended():
                    self.lost = e
                    return False
                raise
        return True


def screens_of(states):
    """The screens (with the step on the installing screen) in order, repeats left out."""
    out = []
    for s in states:
        key = f"{s['screen']}/{s['step']}" if s["screen"] == "installing" else s["screen"]
        if not out or out[-1] != key:
            out.append(key)
    return out


def view_heading(wd, views, timeout, settled=True):
    """Waits for the newest view to be one of `views` (None: any) with its heading; with `settled`,
    for that view to have ended its transition with its heading shown and still as well.
    Returns {view, text, box, colours}."""
    what = f"the {' or '.join(views)} screen" if views else "a screen"
    deadline = time.monotonic() + timeout
    error = None
    while (left := deadline - time.monotonic()) > 0:
        try:
            found = wd.script(_HEADING, views, settled, int(left * 1000), timeout=left + 30)
            if found:
                return found
        except RuntimeError as e:  # no page yet, or it was replaced while we looked
            if "invalid session id" in str(e):
                raise  # the program has ended
            error = e
            time.sleep(0.2)
    try:
        seen = page_summary(wd)
    except Exception as e:
        seen = error or e
    raise AssertionError(f"timed out waiting for {what} with its heading" + (" shown" if settled else "")
                         + f" (seen: {seen})")


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def crop(self, x, y, w, h):
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.width - x), min(h, self.height - y)
        rows = [self.rgb[(y + r) * self.width * 3 + x * 3:(y + r) * self.width * 3 + (x + w) * 3] for r in range(h)]
        return Picture(w, h, b"".join(rows))

    def pixels_near(self, colours, threshold=40):
        """Pixels within `threshold` in every channel of one of `colours` ([r, g, b] each)."""
        a = self.rgb
        return sum(1 for i in range(0, len(a), 3)
                   if any(abs(a[i] - r) <= threshold and abs(a[i + 1] - g) <= threshold and abs(a[i + 2] - b) <= threshold
                          for r, g, b in colours))

    def differing_pixels(self, other, threshold=48):
        """Pixels whose colour differs from `other`'s (same size) by more than `threshold` in a channel."""
        a, b = self.rgb, other.rgb
        return sum(1 for i in range(0, len(a), 3)
                   if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > threshold)

    def save_png(self, path):
        row = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * row:(y + 1) * row] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XScreen:
    """Reads pixels of a window (or the whole screen) from an X server, and whether a window move is
    under way."""

    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on an error, such as a window that has just closed.
        self._on_error = self._ERROR_HANDLER(lambda _dpy, _event: 0)
        x.XSetErrorHandler(self._on_error)
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open the X display {display}")

    def _attributes(self, window):
        attrs = _XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            raise RuntimeError(f"window {window:#x} is gone")
        return attrs

    def size(self, window):
        attrs = self._attributes(window)
        return attrs.width, attrs.height

    def moving(self):
        """Whether GTK moves a window with the pointer. Without a window manager GTK does that itself
        and holds the pointer for it on a small input-only window of its own, shown at -100,-100
        until the button is released."""
        root = self.x.XDefaultRootWindow(self.dpy)
        root_out, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, root, ctypes.byref(root_out), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return False
        try:
            for i in range(count.value):
                try:
                    a = self._attributes(children[i])
                except RuntimeError:
                    continue
                if a.c_class == 2 and a.map_state == 2 and (a.x, a.y, a.width, a.height) == (-100, -100, 10, 10):
                    return True  # InputOnly, IsViewable
            return False
        finally:
            if children:
                self.x.XFree(children)

    def capture(self, window=None, box=None):
        """The pixels of `window` (default: the whole screen), or of the box (x, y, w, h) within it."""
        window = window or self.x.XDefaultRootWindow(self.dpy)
        x, y, w, h = box if box else (0, 0, *self.size(window))
        img = self.x.XGetImage(self.dpy, window, x, y, w, h, ~0, 2)  # all planes, ZPixmap
        if not img:
            raise RuntimeError(f"cannot read the pixels of window {window:#x}")
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError(f"unexpected {im.bits_per_pixel} bits per pixel")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            if im.bytes_per_line != 4 * im.width:
                raw = b"".join(raw[r * im.bytes_per_line:r * im.bytes_per_line + 4 * im.width] for r in range(im.height))
            rgb = bytearray(im.width * im.height * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = raw[2::4], raw[1::4], raw[0::4]  # little-endian BGRX
            return Picture(im.width, im.height, bytes(rgb))
        finally:
            self.x.XDestroyImage(img)


def still_picture(screen, window, box, unlike=None, colours=None, without=None):
    """A check that reads the box until two reads in a row agree (the window has finished drawing it;
    a slowly moving background may change a few pixels) and, with `unlike`, the picture is plainly
    not that one any more, with `colours`, a good part of it has those colours, with `without`,
    next to none of it has those colours."""
    previous = [None]
    area = box[2] * box[3]

    def check():
        pic = screen.capture(window, box)
        still = previous[0] is not None and pic.differing_pixels(previous[0]) < 0.01 * area
        previous[0] = pic
        return pic if (still and (unlike is None or pic.differing_pixels(unlike) >= 0.03 * area)
                       and (colours is None or pic.pixels_near(colours) >= 0.03 * area)
                       and (without is None or pic.pixels_near(without) < 0.01 * area)) else None

    return check


# Glyphs cover a fifth or more of a heading's box: 3 % of it in the heading's colours, or changed,
# is far above what a moving background does and far below what a drawn heading does.

# A new window's first picture can come a minute and more after its page is ready when the machine
# is loaded (WebKit's accessibility set-up alone may wait out D-Bus time-outs of 25 s).
PAINT_TIMEOUT = 300


def check_heading_coloured(screen, window, heading, timeout=PAINT_TIMEOUT, wd=None):
    """Waits (a loaded machine draws a new window late) until the window's picture shows the
    heading's text colours in a good part of its box, where the card's dark background has none."""
    box = tuple(heading["box"])
    return wait_for(f"the window to draw the heading {heading['text']!r} in its colours {heading['colours']}",
                    still_picture(screen, window, box, colours=heading["colours"]), timeout,
                    (lambda: "page " + wd.script("return document.visibilityState")) if wd else None, poll=0.05)


def check_heading_painted(wd, screen, window, heading, timeout=PAINT_TIMEOUT):
    """check_heading_coloured, and then that the heading's box turns into the card's background once
    the heading is hidden, and back when it is shown again. Leaves the heading shown."""
    text = heading["text"]
    box = tuple(heading["box"])
    shown = check_heading_coloured(screen, window, heading, timeout, wd)
    toggle = ("const h = document.querySelectorAll('[data-view]')[0].querySelector('h1');"
              "h.style.visibility = arguments[0];")
    wd.script(toggle, "hidden")
    try:
        # Gone means its colours are gone too: a background that drifts while the machine is slow
        # must not pass for a hidden heading, nor the heading shown again for one still hidden.
        wait_for(f"the heading {text!r} to leave the picture once hidden",
                 still_picture(screen, window, box, unlike=shown, without=heading["colours"]), timeout, poll=0.05)
    finally:
        wd.script(toggle, "")
    wait_for(f"the heading {text!r} to come back into the picture",
             still_picture(screen, window, box, colours=heading["colours"]), timeout, poll=0.05)
