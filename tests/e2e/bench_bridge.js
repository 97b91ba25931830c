// The shell's bridge as the setup page sees it, for the page opened outside the program (in a plain
// browser window or a bare web view, by scripts/bench-page): commands answered at once, states
// published as the program would publish them. "Hemen kur" runs a short pretend install that ends
// on the opening screen and tells the bench when that screen was published (POST /__bench/report,
// {published: "doneLaunching"}). With ?probe in the address the page also walks itself through
// welcome, options and an install once and reports where its headings and controls are
// ({welcome: ...} first, then {layout: ...}), so the measured windows need nothing but real clicks
// and pixels. With ?screen=NAME it opens on that screen at rest instead (installed, done, network
// with its countdown running, installing between two progress events), for the idle figures.
(() => {
  const MB = 1048576;
  const options = { location: "/home/ada/.local/share/Korvalix", desktopShortcut: true, startMenu: true, autoStart: true, launchAfter: true };
  const state = (over) => ({
    screen: "welcome", mode: "install", busy: false, quick: false, step: "check", progress: null, storePfn: null, retryAtMs: null,
    disk: null, installed: null, manifestVersion: "1.4.2", defaultLocation: options.location, options,
    sizes: { version: "1.4.2", downloadBytes: 150 * MB, installedBytes: 420 * MB },
    ...over,
  });
  const check = { path: options.location, writable: true, freeBytes: 120 * 1024 * MB, totalBytes: 480 * 1024 * MB };
  const report = (body) => fetch("/__bench/report", { method: "POST", body: JSON.stringify(body) }).catch(() => {});

  const handlers = [];
  const publish = (s) => handlers.forEach((h) => h(s));
  let installing = false;
  async function install() {
    if (installing) return;
    installing = true;
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    publish(state({ screen: "installing", busy: true, step: "check" }));
    await wait(600);
    for (let i = 0; i <= 4; i++) {
      publish(state({ screen: "installing", busy: true, step: "download", progress: { downloaded: i * 30 * MB, total: 150 * MB, bytesPerSec: 30 * MB } }));
      await wait(300);
    }
    publish(state({ screen: "installing", busy: true, step: "place" }));
    await wait(600);
    publish(state({ screen: "installing", busy: true, step: "finish" }));
    await wait(600);
    publish(state({ screen: "doneLaunching" }));
    report({ published: "doneLaunching" });
  }

  const MIN = 60000;
  const atRest = {
    installed: { screen: "installed", installed: { version: "1.4.1", location: options.location } },
    done: { screen: "done" },
    network: { screen: "network", step: "download", retryAtMs: Date.now() + 30 * MIN },
    installing: { screen: "installing", busy: true, step: "download", progress: { downloaded: 60 * MB, total: 150 * MB, bytesPerSec: 3 * MB } },
  };
  const first = atRest[new URLSearchParams(location.search).get("screen")] ?? {};

  window.korvalixHost = {
    invoke: (name) => {
      if (name === "setup_state") return Promise.resolve(state(first));
      if (name === "setup_check_folder") return Promise.resolve(check);
      if (name === "setup_install") install();
      return Promise.resolve(null);
    },
    listen: (_event, h) => (handlers.push(h), () => {}),
    minimize() {},
  };

  if (!new URLSearchParams(location.search).has("probe")) return;

  // The newest view's heading once the view is alone, its fonts in, nothing around the heading
  // fading and its box the same twice in a row: {box, colours} in window pixels.
  const settled = (view) => new Promise((resolve) => {
    let last = null;
    const look = () => {
      const all = document.querySelectorAll("[data-view]");
      let h = all.length === 1 && all[0].getAttribute("data-view") === view ? all[0].querySelector("h1") : null;
      if (h && document.fonts.status !== "loaded") h = null;
      for (let e = h; e; e = e.parentElement) if (parseFloat(getComputedStyle(e).opacity) < 1) { h = null; break; }
      const r = h && h.getBoundingClientRect();
      const key = r && r.width >= 1 ? [r.left, r.top, r.width, r.height].join() : null;
      if (key && key === last) {
        const colours = [...new Set([h, ...h.querySelectorAll("*")].map((e) => getComputedStyle(e).color))];
        return resolve({ box: [r.left, r.top, r.width, r.height].map((v) => Math.round(v * devicePixelRatio)),
                         colours: colours.map((c) => c.match(/[\d.]+/g).slice(0, 3).map(Number)) });
      }
      last = key;
      setTimeout(look, 50);
    };
    look();
  });
  const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent.includes(text) && !b.disabled);
  const centre = (e) => {
    const r = e.getBoundingClientRect();
    return [Math.round((r.left + r.width / 2) * devicePixelRatio), Math.round((r.top + r.height / 2) * devicePixelRatio)];
  };
  (async () => {
    const layout = { viewport: [innerWidth, innerHeight], outer: [outerWidth, outerHeight] };
    layout.welcome = await settled("welcome");
    // The bench takes the settled welcome screen's picture meanwhile.
    report({ welcome: layout.welcome });
    await new Promise((r) => setTimeout(r, 10000));
    layout.optionsButton = centre(button("Seçenekler"));
    layout.installButton = centre(button("Hemen kur"));
    button("Seçenekler").click();
    layout.options = await settled("options");
    layout.backButton = centre(button("Geri"));
    const label = [...document.querySelectorAll("label")].find((l) => l.textContent.includes("Masaüstü kısayolu"));
    const tick = label.querySelector("span[aria-hidden]").getBoundingClientRect();
    layout.tick = [tick.left, tick.top, tick.width, tick.height].map((v) => Math.round(v * devicePixelRatio));
    button("Geri").click();
    await settled("welcome");
    button("Hemen kur").click();
    layout.done = await settled("doneLaunching");
    report({ layout });
  })();
})();
