#!/usr/bin/env python3
"""The setup page in the real window of the Linux program (WebKitGTK under Xvfb), through WebKit's
WebDriver:

- a view that has left is gone from the page 1 s after the switch at the latest (loading → welcome,
  welcome → options, options → installing, installing → done), measured by the page's own clock;
- each carousel slide draws its previews at their zoom of their full size (no text raised to a
  minimum font size), screenshots in <build>/test-output/page-window-slide-<n>.png;
- started again after the install, the program shows the installed release without offering it
  again.

The app's stand-in setup holds the install at its place step until the test lets it go, so the
carousel can be looked at. Run it inside `dbus-run-session`.
"""
import argparse
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from install_e2e import remove_private_folders, parse_e2e_args, private_folders, program_env, serve_release, xdotool
from webkit_window import free_port, page_summary, start_webdriver, start_xvfb, stop_all, wait_for, window_id


def screenshot(display, path: Path):
    """The whole X screen as it is now (kept when the run fails)."""
    subprocess.run(["import", "-display", display, "-window", "root", str(path)], check=True)

# Each carousel widget's zoom, and the full size its drawing has (width, height; None where the
# content decides).
ZOOMS = {"activeQuests": 0.72, "questComplete": 0.58, "goldDiff": 0.72, "objectivePills": 0.62,
         "itemSuggestions": 0.58, "skillSuggestion": 0.62}
WIDGET_SIZES = {
    "activeQuests": (264, 199),
    "questComplete": (340, None),
    "goldDiff": (272, 120),
    "objectivePills": (None, 42),
    "itemSuggestions": (340, None),
    "skillSuggestion": (None, 71),
}

# Records the mounted views, with the page's clock, whenever they change; and the stretches in
# which the page's script thread was held up (a 10 ms timer late by more than 50 ms), which on a
# loaded machine WebKit spends drawing the views that cross-fade.
WATCH_VIEWS = """
const w = window;
if (!w.__viewLog) {
  const views = () => [...document.querySelectorAll('[data-view]')].map(e => e.getAttribute('data-view'));
  w.__viewLog = [{t: performance.now(), views: views()}];
  new MutationObserver(() => {
    const now = views();
    if (now.join() !== w.__viewLog[w.__viewLog.length - 1].views.join())
      w.__viewLog.push({t: performance.now(), views: now});
  }).observe(document.documentElement, {childList: true, subtree: true});
  w.__stalls = [];
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    if (now - last > 60) w.__stalls.push([last + 10, now]);
    last = now;
    setTimeout(beat, 10);
  };
  beat();
}
return true;
"""

# Resolves once the carousel's photo is decoded, its dots have ended their glide and two animation
# frames have passed: the window shows what the page holds now. (The game pictures come from
# outside hosts that the test machine may not reach.)
PAINTED = """
const carousel = document.querySelector('[data-testid=feature-carousel]');
return carousel.querySelector('img').decode().catch(() => {})
  .then(() => Promise.all(carousel.querySelector('[role=tablist][aria-label=Tanıtım]').getAnimations({subtree: true}).map(a => a.finished)))
  .then(() => new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))));
"""

# The current slide, the carousel's preview layers, whether the post-match panel is still sliding
# in, and for the shown slide each widget's drawn size against its
# laid-out size, the frame's box, the post-match panel's cut.
PREVIEW_FACTS = """
const layers = [...document.querySelectorAll('[data-testid=carousel-preview]')];
const frame = document.querySelector('[data-testid=carousel-frame]').getBoundingClientRect();
const box = e => { const r = e.getBoundingClientRect(); return {x: r.x, y: r.y, w: r.width, h: r.height}; };
const widgets = [...(layers[0] ? layers[0].querySelectorAll('[data-widget]') : [])].map(w => {
  const panel = w.firstElementChild;
  return {id: w.getAttribute('data-widget'), drawn: box(panel), laid: {w: panel.offsetWidth, h: panel.offsetHeight}};
});
const q = s => document.querySelector(s);
const panel = q('[data-testid=post-match-panel]');
return {
  selected: [...document.querySelectorAll('[role=tablist][aria-label=Tanıtım] [role=tab]')].findIndex(t => t.getAttribute('aria-selected') === 'true'),
  slides: layers.map(l => l.getAttribute('data-slide')),
  panelMoving: panel ? new DOMMatrix(getComputedStyle(panel).transform).m41 !== 0 : false,
  frame: {x: frame.x, y: frame.y, w: frame.width, h: frame.height},
  widgets,
  lastInsight: q('[data-insight=next]') ? box(q('[data-insight=next]')) : null,
  coins: q('[data-testid=coin-summary]') ? box(q('[data-testid=coin-summary]')) : null,
};
"""


# The carousel moves on by itself 5 s after a slide is chosen (one page timer per slide); a loaded
# machine may take longer than that to look at a slide and photograph it. With `hold`, such timers
# started from then on wait an hour instead; without, they are the page's own again.
HOLD_SLIDES = """
const [hold] = arguments;
if (!window.__pageSetTimeout) window.__pageSetTimeout = window.setTimeout;
const own = window.__pageSetTimeout;
window.setTimeout = hold ? (fn, ms, ...rest) => own.call(window, fn, ms === 5000 ? 3600000 : ms, ...rest) : own;
return true;
"""


def only_view(wd, key):
    return wd.script("const v = [...document.querySelectorAll('[data-view]')];"
                     "return v.length === 1 && v[0].getAttribute('data-view') === arguments[0];", key)


def click_button(wd, text):
    button = wait_for(f"an enabled '{text}' button",
                      lambda: wd.find(f"//button[contains(., \"{text}\") and not(@disabled)]"), 60)
    wd.click(button)


def close_with_button(wd, app):
    """The title bar's close button ends the program with code 0."""
    button = wait_for("the close button", lambda: wd.find("//button[@aria-label='Kapat']"), 60)
    try:
        wd.click(button)
    except RuntimeError:
        pass  # the program may end before WebDriver has its answer to the click
    code = app.wait(timeout=60)
    assert code == 0, f"the program ended with {code}"


def overlaps(log, stalls, limit_ms):
    """The stretches in which more than one view was mounted for longer than limit_ms of the page's
    own time: the time its script thread was held up does not count, as no page can act then."""
    def stalled(a, b):
        return sum(max(0, min(b, e) - max(a, s)) for s, e in stalls)

    long = []
    start = None
    for entry in log:
        if len(entry["views"]) > 1 and start is None:
            start = entry
        elif len(entry["views"]) <= 1 and start is not None:
            took, held = entry["t"] - start["t"], stalled(start["t"], entry["t"])
            if took - held > limit_ms:
                long.append((start["views"], f"{round(took)} ms, {round(held)} ms of it held up"))
            start = None
    if start is not None:
        long.append((start["views"], "still mounted at the end"))
    return long


def check_slide(facts, slide):
    frame = facts["frame"]
    for w in facts["widgets"]:
        zoom = ZOOMS[w["id"]]
        drawn, laid = w["drawn"], w["laid"]
        # The drawing is the laid-out widget at its zoom, and that layout has the widget's own size.
        assert abs(drawn["w"] - laid["w"] * zoom) < 1 and abs(drawn["h"] - laid["h"] * zoom) < 1, (slide, w)
        width, height = WIDGET_SIZES[w["id"]]
        if width is not None:
            assert abs(laid["w"] - width) < 1, f"slide {slide}: {w['id']} is {laid['w']} wide, not {width}"
        if height is not None:
            assert abs(laid["h"] - height) < 1, f"slide {slide}: {w['id']} is {laid['h']} high, not {height}"
        assert drawn["x"] + drawn["w"] <= frame["x"] + frame["w"], f"slide {slide}: {w['id']} leaves the frame"
    if slide == 4:
        bottom = frame["y"] + frame["h"]
        assert facts["lastInsight"]["y"] + facts["lastInsight"]["h"] <= bottom, facts
        assert abs(facts["coins"]["y"] - bottom) < 12, f"the frame does not cut the panel at the coin summary: {facts}"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True)
    a, out_dir = parse_e2e_args(ap)
    build, source = a.build, a.source.resolve()

    root = Path(tempfile.mkdtemp(prefix="korvalix-page-window-"))
    procs = []
    display = None
    try:
        folders = private_folders(root)
        release_setup = root / "let-the-setup-go"
        server_vars = serve_release(build, source, root, procs, "--version", "1.4.0")
        display = start_xvfb(procs)
        inspector = free_port()
        env = program_env(folders, display, server_vars, inspector, KORVALIX_STANDIN_WAIT_FOR=str(release_setup))
        program = build / "korvalix-setup"
        app_log = open(out_dir / "page-window-program.log", "w")

        def start_program():
            app = subprocess.Popen([str(program)], env=env, stdout=app_log, stderr=subprocess.STDOUT)
            procs.append(app)
            driver, wd = start_webdriver(inspector)
            procs.append(driver)
            return app, wd

        app, wd = start_program()
        wait_for("the page", lambda: wd.script(WATCH_VIEWS), 120)

        # loading → welcome → options (page-only) → installing.
        wait_for("the welcome screen alone", lambda: only_view(wd, "welcome"), 120, lambda: page_summary(wd))
        click_button(wd, "Seçenekler")
        wait_for("the options view alone", lambda: only_view(wd, "options"), 60, lambda: page_summary(wd))
        # Without launching the app the install ends on done, which stays, rather than on doneLaunching.
        wd.click(wait_for("the launch-after choice", lambda: wd.find("//label[contains(., 'Kurulum bitince')]"), 60))
        wait_for("launch-after unticked", lambda: wd.script(
            "const l = [...document.querySelectorAll('label')].find(e => e.textContent.includes('Kurulum bitince'));"
            "return l.querySelector('input').checked === false;"), 60)
        click_button(wd, "Kur")
        wait_for("the installing screen alone", lambda: only_view(wd, "installing"), 120, lambda: page_summary(wd))

        # Each slide: its dot makes it current (and restarts the 5 s timer); once its preview
        # stands alone and still, the window is drawn and photographed. With no window manager the
        # window has no focus, and unfocused WebKit draws about once a second (the view switches
        # above ran so); focused, it draws at the display's pace and the screenshots show the slide.
        xdotool(display, "windowfocus", str(wait_for("the window", lambda: window_id(display), 60)))
        slides = wd.script("return document.querySelectorAll('[role=tablist][aria-label=Tanıtım] [role=tab]').length")
        assert slides == 4, f"{slides} carousel dots"
        wd.script(HOLD_SLIDES, True)
        for n in range(1, 5):
            # The slide timer may have moved on before it was held: choose the slide again until
            # one look and screenshot find it still there.
            deadline = time.monotonic() + 90
            while True:
                facts = wd.script(PREVIEW_FACTS)
                if facts["selected"] != n - 1:
                    wd.script("document.querySelectorAll('[role=tablist][aria-label=Tanıtım] [role=tab]')[arguments[0]].click()", n - 1)
                elif facts["slides"] == [str(n - 1)] and not facts["panelMoving"]:
                    check_slide(facts, n)
                    wd.script(PAINTED, timeout=300)
                    subprocess.run(["import", "-display", display, "-window", "root",
                                    str(out_dir / f"page-window-slide-{n}.png")], check=True)
                    after = wd.script(PREVIEW_FACTS)
                    if after["selected"] == n - 1 and after["slides"] == [str(n - 1)]:
                        break
                assert time.monotonic() < deadline, f"slide {n} never stayed for a look: {facts}"
                time.sleep(0.1)

        wd.script(HOLD_SLIDES, False)

        release_setup.touch()
        wait_for("the done screen alone", lambda: only_view(wd, "done"), 120, lambda: page_summary(wd))
        heading = wd.script("return document.querySelector('[data-view=done] h1').textContent")
        assert heading == "Her şey hazır!", heading
        log, stalls = wd.script("return [window.__viewLog, window.__stalls]")
        seen = [e["views"] for e in log]
        for key in ("welcome", "options", "installing", "done"):
            assert any(key in v for v in seen), f"the {key} view was never seen: {seen}"
        late = overlaps(log, stalls, 1000)
        assert late == [], f"views stayed after their exit: {late} in {log}"

        close_with_button(wd, app)

        # Started again, it finds the release it installed and does not offer it once more.
        app, wd = start_program()
        wait_for("the installed screen", lambda: only_view(wd, "installed"), 120, lambda: page_summary(wd))
        header = wd.script("return document.querySelector('[data-testid=installed-header]').textContent")
        assert header.startswith("Kurulu sürüm v1.4.0"), header
        text = wd.script("return document.body.innerText")
        assert "güncelle" not in text and "yeni sürüm" not in text, f"the installed release is offered again: {text}"
        close_with_button(wd, app)
        print("page window: views leave on time, slides drawn at their zoom, screenshots in", out_dir)
        return 0
    except Exception:
        if display:
            screenshot(display, out_dir / "page-window-failure.png")
        raise
    finally:
        stop_all(procs)
        remove_private_folders(root)


if __name__ == "__main__":
    sys.exit(main())
