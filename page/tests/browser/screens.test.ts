import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { advance, alternatesOf, clearCalls, resolveHeld, commands, emit, openPage, pixels, settled, shot, startHarness, calls, type Harness, type OpenOptions } from "./harness";
import { makeState } from "./state";
import type { SetupState } from "../../src/types";

const MB = 1_048_576;
const GB = 1_073_741_824;
const LOC = "C:\\Users\\ada\\AppData\\Local\\Korvalix";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// Opens the page on one published state with reduced motion, so views settle quickly and still.
async function show(over: Partial<SetupState>, opts: OpenOptions = {}): Promise<Page> {
  const page = await openPage(h, { reducedMotion: true, ...opts });
  const state = makeState(over);
  await emit(page, state);
  await settled(page, state.screen);
  await clearCalls(page);
  return page;
}

const button = (page: Page, name: string | RegExp) => page.getByRole("button", { name, exact: typeof name === "string" });

describe("welcome", () => {
  it("installs at once with the published options and quick true", async () => {
    const options = { location: "D:\\Oyun\\Korvalix", desktopShortcut: false, startMenu: true, autoStart: false, launchAfter: true };
    const page = await show({ screen: "welcome", options, sizes: { version: "1.4.2", downloadBytes: 150 * MB, installedBytes: 420 * MB } });
    expect(await page.getByTestId("welcome-footnote").innerText()).toBe("~150 MB indirme · Vanguard uyumlu");
    await shot(page, "welcome");
    await button(page, /Hemen kur/).click();
    await button(page, "Kullanım Şartları").click();
    await button(page, "Gizlilik Politikası").click();
    expect(await commands(page)).toEqual([
      { name: "setup_install", args: { options, quick: true } },
      { name: "setup_open_link", args: { kind: "terms" } },
      { name: "setup_open_link", args: { kind: "privacy" } },
    ]);
    const steps = await page.locator("[data-step]").evaluateAll((e) => e.map((x) => `${x.getAttribute("data-state")}:${x.getAttribute("data-step")}`));
    expect(steps).toEqual(["current:Hoş geldin", "todo:Seçenekler", "todo:Kurulum", "todo:Hazır"]);
  });

  it("without sizes reads only Vanguard uyumlu; busy disables only Hemen kur", async () => {
    const page = await show({ screen: "welcome", busy: true, sizes: null });
    expect(await page.getByTestId("welcome-footnote").innerText()).toBe("Vanguard uyumlu");
    expect(await button(page, /Hemen kur/).isDisabled()).toBe(true);
    for (const name of ["Seçenekler", "Kullanım Şartları", "Gizlilik Politikası"]) expect(await button(page, name).isEnabled()).toBe(true);
    await button(page, "Seçenekler").click();
    await settled(page, "options");
  });

  it("holds an inert decoration layer hidden from assistive technology", async () => {
    const page = await show({ screen: "welcome" });
    const layer = page.getByTestId("welcome-decorations");
    expect(await layer.getAttribute("aria-hidden")).toBe("true");
    expect(await layer.evaluate((e) => (e as HTMLElement).inert && getComputedStyle(e).pointerEvents)).toBe("none");
    const slots = await page.locator("[data-widget-slot]").evaluateAll((e) => e.map((x) => x.getAttribute("data-widget-slot")));
    expect(slots).toEqual(["performanceBenchmark", "goldDiff", "questProgress"]);
  });
});

describe("welcome consent line and step bar", () => {
  it("keeps the suffix ’nı on the privacy link's word; the other pieces stay 6 px apart", async () => {
    const page = await show({ screen: "welcome" });
    const line = page.getByText("Kurarak", { exact: true }).locator("..");
    const facts = await line.evaluate((el) => {
      const privacy = [...el.querySelectorAll("button")][1];
      // The first glyph of the text that follows the link's own text.
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      walk.currentNode = privacy.lastChild!;
      const after = walk.nextNode()!;
      const glyphBox = (node: Node, at: number) => {
        const r = document.createRange();
        r.setStart(node, at);
        r.setEnd(node, at + 1);
        return r.getBoundingClientRect();
      };
      const g = glyphBox(after, 0);
      const link = privacy.getBoundingClientRect();
      const linkText = privacy.lastChild!;
      const lastOfLink = glyphBox(linkText, linkText.textContent!.length - 1);
      const pieces = [...el.children].map((c) => c.getBoundingClientRect());
      return {
        suffix: after.textContent!.slice(0, 3),
        toSuffix: g.left - link.right,
        sameLine: [g.top - lastOfLink.top, g.bottom - lastOfLink.bottom],
        between: pieces.slice(1).map((r, i) => r.left - pieces[i].right),
      };
    });
    expect(facts.suffix).toBe("’nı");
    expect(facts.toSuffix).toBeCloseTo(0, 1);
    expect(facts.sameLine).toEqual([expect.closeTo(0, 1), expect.closeTo(0, 1)]);
    expect(facts.between).toEqual([expect.closeTo(6, 1), expect.closeTo(6, 1), expect.closeTo(6, 1)]);
    // Read as text, the word and its suffix come without a break or a blank.
    expect(await line.innerText()).toContain("Gizlilik Politikası’nı kabul edersin.");
    expect(await button(page, "Gizlilik Politikası").count()).toBe(1);
  });

  it("offers the step bar to assistive technology as a list of its steps", async () => {
    const page = await show({ screen: "welcome" });
    const bar = page.getByTestId("step-bar");
    // Said outright: WebKit no longer counts an <ol> without markers as a list.
    expect(await bar.getAttribute("role")).toBe("list");
    const items = page.getByRole("list", { name: "Kurulum adımları" }).getByRole("listitem");
    expect(await items.evaluateAll((e) => e.map((x) => x.getAttribute("data-step")))).toEqual(["Hoş geldin", "Seçenekler", "Kurulum", "Hazır"]);
    expect(await items.evaluateAll((e) => e.map((x) => x.getAttribute("aria-current")))).toEqual(["step", null, null, null]);
  });
});

describe("motion preference", () => {
  const floats = (page: Page) =>
    page.locator("[data-widget-slot] > div > div").evaluateAll((e) =>
      e.map((x) => {
        const st = getComputedStyle(x);
        return `${st.animationName} ${st.animationDelay}`;
      }),
    );
  const glides = (page: Page) =>
    Promise.all([
      page.getByTestId("ring-arc").evaluate((e) => (e as SVGElement).style.transition),
      page.getByTestId("bottom-bar").evaluate((e) => (e as HTMLElement).style.transition),
    ]);
  const installing = { screen: "installing" as const, step: "download" as const, progress: { downloaded: 1, total: 4, bytesPerSec: 0 } };

  it("floats the decorations one after another and glides the ring and bar", async () => {
    const page = await show({ screen: "welcome" }, { reducedMotion: false });
    expect(await floats(page)).toEqual(["onb-float 0s", "onb-float 0.7s", "onb-float 1.4s"]);
    await emit(page, makeState(installing));
    await settled(page, "installing");
    const [ring, bar] = await glides(page);
    expect(ring).toMatch(/^stroke-dashoffset 300ms cubic-bezier\(0, 0, 0.2, 1\)/);
    expect(bar).toMatch(/^width 300ms cubic-bezier\(0, 0, 0.2, 1\)/);
  });

  it("holds the float still while the page is hidden and lets it go on when shown again", async () => {
    const page = await show({ screen: "welcome" }, { reducedMotion: false });
    const playState = () =>
      page.locator("[data-widget-slot] > div > div").evaluateAll((e) => e.map((x) => getComputedStyle(x).animationPlayState));
    const setVisibility = (v: string) =>
      page.evaluate((v) => {
        Object.defineProperty(document, "visibilityState", { value: v, configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      }, v);
    // Whatever the test browser says of its own window, the page is told it is shown first.
    await setVisibility("visible");
    expect(await playState()).toEqual(["running", "running", "running"]);
    await setVisibility("hidden");
    expect(await playState()).toEqual(["paused", "paused", "paused"]);
    await setVisibility("visible");
    expect(await playState()).toEqual(["running", "running", "running"]);
  });

  it("under reduced motion neither floats nor glides", async () => {
    const page = await show({ screen: "welcome" });
    expect(await floats(page)).toEqual(["none 0s", "none 0s", "none 0s"]);
    await emit(page, makeState(installing));
    await settled(page, "installing");
    expect(await glides(page)).toEqual(["none", "none"]);
  });
});

describe("options", () => {
  const check = (over: object = {}) => ({ path: LOC, writable: true, freeBytes: 120 * GB, totalBytes: 480 * GB, ...over });

  async function openOptions(answers: Record<string, unknown>, over: Partial<SetupState> = {}, hold: string[] = []) {
    const page = await show(
      { screen: "welcome", sizes: { version: "1.4.2", downloadBytes: 150 * MB, installedBytes: 420 * MB }, ...over },
      { answers, hold },
    );
    await button(page, "Seçenekler").click();
    await settled(page, "options");
    return page;
  }

  it("checks the published folder, shows needed and free space, and installs the edited options", async () => {
    const page = await openOptions({ setup_check_folder: check() });
    await page.getByTestId("free-space").waitFor();
    expect((await calls(page)).filter((c) => c.name === "setup_check_folder")).toEqual([{ name: "setup_check_folder", args: { path: LOC } }]);
    expect(await page.getByTestId("needed").innerText()).toBe("Gereken: ~420 MB");
    expect(await page.getByTestId("free-space").innerText()).toBe("C: 120 GB boş");
    expect(await page.getByTestId("usage-bar").locator("div").evaluate((e) => (e as HTMLElement).style.width)).toBe("195px");
    const steps = await page.locator("[data-step]").evaluateAll((e) => e.map((x) => x.getAttribute("data-state")));
    expect(steps).toEqual(["done", "current", "todo", "todo"]);
    await shot(page, "options");
    await page.getByText("Masaüstü kısayolu").click();
    await button(page, /^Kur/).click();
    expect(await commands(page)).toEqual([
      {
        name: "setup_install",
        args: { options: { location: LOC, desktopShortcut: false, startMenu: true, autoStart: true, launchAfter: true }, quick: false },
      },
    ]);
  });

  // The boxes drawn beside the hidden inputs.
  const checkBoxes = "label > input[type=checkbox] + span";

  it("rings a check box under keyboard focus with the buttons' own outline", async () => {
    const page = await openOptions({ setup_check_folder: check() });
    const outline = (sel: string) =>
      page.evaluate((sel) => {
        const st = getComputedStyle(document.querySelector(sel)!);
        return `${st.outlineStyle} ${st.outlineWidth} ${st.outlineColor} ${st.outlineOffset}`;
      }, sel);
    const boxes = page.locator(checkBoxes);
    const unfocused = await boxes.evaluateAll((b) => b.map((x) => getComputedStyle(x).outlineStyle));
    expect(unfocused).toEqual(["none", "none", "none"]);
    // Tab on to the first check box, then on to the next button.
    const focusedKind = () => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type ?? "");
    for (let i = 0; i < 12 && (await focusedKind()) !== "checkbox"; i++) await page.keyboard.press("Tab");
    expect(await focusedKind()).toBe("checkbox");
    const ring = await outline("label > input[type=checkbox]:focus-visible + span");
    for (let i = 0; i < 12 && (await focusedKind()) !== "button"; i++) await page.keyboard.press("Tab");
    expect(await focusedKind()).toBe("button");
    const buttons = await outline("button:focus-visible");
    expect(buttons).toMatch(/^solid 2px .+ 2px$/);
    expect(ring).toBe(buttons);
    // The ring appears at once: a fade of the outline would start from the text colour.
    const fading = await page.evaluate(() =>
      [...document.querySelectorAll("button, [tabindex], input + span")]
        .map((x) => getComputedStyle(x).transitionProperty)
        .filter((p) => /outline|\ball\b/.test(p)),
    );
    expect(fading).toEqual([]);
    await page.getByRole("checkbox").first().focus();
    await shot(page, "options-checkbox-focus");
  });

  it("draws the tick as a bold dark mark on the lavender box", async () => {
    const page = await openOptions({ setup_check_folder: check() });
    const box = page.locator(checkBoxes).first();
    // Counted in the picture: a tick of a thin fallback glyph leaves few pixels near its colour.
    const { data } = await pixels(page, (await box.boundingBox())!);
    let dark = 0;
    for (let i = 0; i < data.length; i += 4)
      if (Math.abs(data[i] - 20) < 24 && Math.abs(data[i + 1] - 21) < 24 && Math.abs(data[i + 2] - 43) < 24) dark++;
    // The drawn tick leaves about 29 here, the fallback glyph about 12.
    expect(dark).toBeGreaterThanOrEqual(22);
    expect(await box.evaluate((b) => b.textContent)).toBe("");
    const stroke = await box.locator("path").evaluate((p) => [getComputedStyle(p).stroke, getComputedStyle(p).strokeWidth]);
    expect(stroke).toEqual(["rgb(20, 21, 43)", "2.2px"]);
    // Unticked, the box is empty.
    await page.getByText("Masaüstü kısayolu").click();
    expect(await box.locator("svg").count()).toBe(0);
  });

  it("blocks an unwritable folder until Gözat picks a writable one", async () => {
    const picked = check({ path: "E:\\Korvalix", freeBytes: 900 * MB });
    const page = await openOptions({ setup_check_folder: check({ writable: false }), setup_choose_folder: picked });
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toBe("Bu klasöre yazılamıyor; başka bir klasör seç.");
    expect(await button(page, /^Kur/).isDisabled()).toBe(true);
    await shot(page, "options-unwritable");
    await button(page, "Gözat").click();
    await page.getByTestId("folder-text").getByText("E:\\Korvalix").waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await page.getByTestId("free-space").innerText()).toBe("E: 900 MB boş");
    await button(page, /^Kur/).click();
    const sent = await commands(page);
    expect(sent[0]).toEqual({ name: "setup_choose_folder", args: { current: LOC } });
    expect(sent[1]).toEqual({
      name: "setup_install",
      args: { options: { location: "E:\\Korvalix", desktopShortcut: true, startMenu: true, autoStart: true, launchAfter: true }, quick: false },
    });
  });

  it("keeps the folder on a cancelled dialog and shows no figures without disk counts or sizes", async () => {
    const page = await openOptions(
      { setup_check_folder: check({ path: "\\\\nas\\oyun", freeBytes: null, totalBytes: null }), setup_choose_folder: null },
      { sizes: null },
    );
    await page.getByTestId("folder-text").getByText("\\\\nas\\oyun").waitFor();
    await button(page, "Gözat").click();
    await advance(page, 50);
    expect(await page.getByTestId("folder-text").innerText()).toBe("\\\\nas\\oyun");
    expect(await page.getByTestId("needed").count()).toBe(0);
    expect(await page.getByTestId("usage-bar").count()).toBe(0);
    expect(await page.getByTestId("free-space").count()).toBe(0);
    expect(await button(page, /^Kur/).isEnabled()).toBe(true);
  });

  it("shows a network folder's free space without a drive prefix; busy disables Kur only", async () => {
    const page = await openOptions({ setup_check_folder: check({ path: "\\\\nas\\oyun", freeBytes: 2 * GB, totalBytes: 0 }) }, { busy: true });
    await page.getByTestId("free-space").waitFor();
    expect(await page.getByTestId("free-space").innerText()).toBe("2 GB boş");
    expect(await page.getByTestId("usage-bar").count()).toBe(0);
    expect(await button(page, /^Kur/).isDisabled()).toBe(true);
    expect(await button(page, "Gözat").isEnabled()).toBe(true);
    expect(await button(page, /Geri/).isEnabled()).toBe(true);
  });

  it("keeps the chosen folder when the check sent at opening answers after the choice", async () => {
    const picked = check({ path: "E:\\Oyunlar\\Korvalix", freeBytes: 900 * MB });
    const page = await openOptions({ setup_choose_folder: picked }, {}, ["setup_check_folder"]);
    expect((await calls(page)).filter((c) => c.name === "setup_check_folder")).toEqual([{ name: "setup_check_folder", args: { path: LOC } }]);
    await button(page, "Gözat").click();
    await page.getByTestId("folder-text").getByText("E:\\Oyunlar\\Korvalix").waitFor();
    // The check of the published folder comes back late, unwritable to make a stale answer plain.
    await resolveHeld(page, "setup_check_folder", check({ writable: false }));
    await advance(page, 50);
    expect(await page.getByTestId("folder-text").innerText()).toBe("E:\\Oyunlar\\Korvalix");
    expect(await page.getByTestId("folder-field").getAttribute("title")).toBe("E:\\Oyunlar\\Korvalix");
    expect(await page.getByTestId("free-space").innerText()).toBe("E: 900 MB boş");
    expect(await page.getByRole("alert").count()).toBe(0);
    await button(page, /^Kur/).click();
    expect((await commands(page)).at(-1)).toEqual({
      name: "setup_install",
      args: { options: { location: "E:\\Oyunlar\\Korvalix", desktopShortcut: true, startMenu: true, autoStart: true, launchAfter: true }, quick: false },
    });
  });

  it("shows the folder as written: the x of 800x500 stays a letter", async () => {
    const path = "D:\\Kayıt\\800x500\\Korvalix";
    const page = await openOptions({ setup_check_folder: check({ path }) });
    await page.getByTestId("folder-text").getByText(path).waitFor();
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const drawn = await alternatesOf(page.getByTestId("folder-text"));
    // The font does change this text when it may: the check below can tell the two apart.
    expect(Math.abs(drawn.alternates - drawn.written)).toBeGreaterThan(0.5);
    expect(drawn.shown).toBeCloseTo(drawn.written, 1);
  });

  it("names each check box by its title and describes it by its description", async () => {
    const page = await openOptions({ setup_check_folder: check() });
    const cdp = await page.context().newCDPSession(page);
    const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as { nodes: any[] };
    await cdp.detach();
    const boxes = nodes
      .filter((n) => n.role?.value === "checkbox" && !n.ignored)
      .map((n) => ({ name: n.name?.value ?? "", description: n.description?.value ?? "" }));
    expect(boxes).toEqual([
      { name: "Masaüstü kısayolu", description: "" },
      { name: "Windows ile başlat", description: "Tepside bekler; overlay ve görev takibi için önerilir" },
      { name: "Kurulum bitince Korvalix’ı aç", description: "" },
    ]);
  });

  it("opens from the disk screen and installs into the chosen folder", async () => {
    const picked = check({ path: "F:\\Korvalix" });
    const page = await show(
      { screen: "disk", disk: { drive: "C:", freeBytes: 200 * MB, neededBytes: 420 * MB } },
      { answers: { setup_check_folder: check(), setup_choose_folder: picked } },
    );
    await button(page, /Konumu değiştir/).click();
    await settled(page, "options");
    await button(page, "Gözat").click();
    await page.getByTestId("folder-text").getByText("F:\\Korvalix").waitFor();
    await button(page, /^Kur/).click();
    expect((await commands(page)).at(-1)).toEqual({
      name: "setup_install",
      args: { options: { location: "F:\\Korvalix", desktopShortcut: true, startMenu: true, autoStart: true, launchAfter: true }, quick: false },
    });
    await emit(page, makeState({ screen: "installing", step: "check" }));
    await settled(page, "installing");
    // Running short of space again brings the options view back at once.
    await emit(page, makeState({ screen: "disk", disk: { drive: "F:", freeBytes: 1, neededBytes: 2 } }));
    await settled(page, "options");
    await button(page, /Geri/).click();
    await settled(page, "disk");
  });
});

describe("keyboard focus across view changes", () => {
  const focused = (page: Page) =>
    page.evaluate(() => {
      const a = document.activeElement as HTMLElement | null;
      return { view: a?.closest("[data-view]")?.getAttribute("data-view") ?? null, tag: a?.tagName ?? "", text: a?.innerText?.trim() ?? "" };
    });

  it("lands on the new view's first control, not on the page's body", async () => {
    const page = await show({ screen: "welcome" }, { answers: { setup_check_folder: { path: LOC, writable: true, freeBytes: null, totalBytes: null } } });
    await button(page, "Seçenekler").focus();
    await page.keyboard.press("Enter");
    await settled(page, "options");
    expect(await focused(page)).toEqual({ view: "options", tag: "BUTTON", text: "Gözat" });
    await button(page, /Geri/).focus();
    await page.keyboard.press("Enter");
    await settled(page, "welcome");
    expect(await focused(page)).toMatchObject({ view: "welcome", tag: "BUTTON", text: expect.stringMatching(/^Hemen kur/) });
    // A screen the native side publishes after a key press takes the focus on as well.
    await page.keyboard.press("Enter");
    expect((await commands(page)).map((c) => c.name)).toEqual(["setup_install"]);
    await emit(page, makeState({ screen: "failed", mode: "install" }));
    await settled(page, "failed");
    expect(await focused(page)).toMatchObject({ view: "failed", tag: "BUTTON", text: "Kurulumu iptal et" });
  });
});

describe("drawn ticks", () => {
  // Each place's mark: its size and colour. No ✓ glyph is left for a fallback font to draw thin.
  it.each([
    [
      "done after a quick install: the badge, the done and the skipped steps",
      { screen: "done", mode: "install", quick: true },
      ["10:rgb(163, 163, 163)", "10:rgb(20, 21, 43)", "34:rgb(74, 222, 128)"],
    ],
    ["installing at the place step: the done rows and steps", { screen: "installing", step: "place" }, ["10:rgb(20, 21, 43)", "11:rgb(11, 26, 16)"]],
  ] as const)("%s", async (_name, over, marks) => {
    const page = await show(over as Partial<SetupState>);
    const drawn = await page.getByTestId("check-mark").evaluateAll((ms) =>
      ms.map((m) => `${m.getAttribute("width")}:${getComputedStyle(m.querySelector("path")!).stroke}`),
    );
    expect([...new Set(drawn)].sort()).toEqual(marks);
    expect(await page.evaluate(() => document.body.textContent!.includes("✓"))).toBe(false);
  });
});

describe("installing", () => {
  const installing = (over: Partial<SetupState>) => ({ screen: "installing" as const, ...over });

  it.each([
    ["check", { step: "check" }, "%0", "Sistem denetleniyor", null, ["current", "todo", "todo", "todo"]],
    ["download before progress", { step: "download" }, "%0", "Korvalix indiriliyor", null, ["done", "current", "todo", "todo"]],
    [
      "download",
      { step: "download", progress: { downloaded: 10 * MB, total: 40 * MB, bytesPerSec: 2 * MB } },
      "%25",
      "Korvalix indiriliyor",
      "10,0 / 40,0 MB · 2,0 MB/sn · ~15 sn kaldı",
      ["done", "current", "todo", "todo"],
    ],
    [
      "download without a total",
      { step: "download", progress: { downloaded: 5.5 * MB, total: null, bytesPerSec: 1.25 * MB } },
      "%0",
      "Korvalix indiriliyor",
      "5,5 MB · 1,3 MB/sn",
      ["done", "current", "todo", "todo"],
    ],
    [
      "more than the total",
      { step: "download", progress: { downloaded: 50 * MB, total: 40 * MB, bytesPerSec: 0 } },
      "%100",
      "Korvalix indiriliyor",
      "50,0 / 40,0 MB",
      ["done", "current", "todo", "todo"],
    ],
    ["retireStore", { step: "retireStore", storePfn: "Korvalix_abc" }, "%100", "Eski Store sürümü kaldırılıyor", null, ["done", "done", "current", "todo", "todo"]],
    ["retireStore without Store row", { step: "retireStore" }, "%100", "Eski Store sürümü kaldırılıyor", null, ["todo", "todo", "todo", "todo"]],
    ["place", { step: "place" }, "%100", "Korvalix yerleştiriliyor", null, ["done", "done", "current", "todo"]],
    ["finish", { step: "finish", storePfn: "Korvalix_abc" }, "%100", "Son ayarlar yapılıyor", null, ["done", "done", "done", "done", "current"]],
  ] as const)("%s", async (name, over, percent, title, detail, rows) => {
    const page = await show(installing(over as Partial<SetupState>));
    expect(await page.getByTestId("percent").innerText()).toBe(percent);
    expect(await page.getByTestId("step-title").innerText()).toBe(title);
    if (detail === null) expect(await page.getByTestId("download-detail").count()).toBe(0);
    else expect(await page.getByTestId("download-detail").innerText()).toBe(detail);
    expect(await page.getByTestId("install-row").evaluateAll((e) => e.map((x) => x.getAttribute("data-state")))).toEqual(rows);
    const value = Number(percent.slice(1));
    expect(await page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe(String(value));
    // Named by its step for assistive technology, its value read as shown.
    const ring = page.getByRole("progressbar", { name: title, exact: true });
    expect(await ring.count()).toBe(1);
    expect(await ring.getAttribute("aria-valuetext")).toBe(percent);
    expect(await page.getByTestId("bottom-bar").evaluate((e) => (e as HTMLElement).style.width)).toBe(`${(value / 100) * 880}px`);
    if (name === "download" || name === "finish") await shot(page, `installing-${name}`);
  });

  it("lists the Store row third only with a Store package", async () => {
    const page = await show(installing({ step: "check", storePfn: "Korvalix_abc" }));
    const labels = await page.getByTestId("install-row").allInnerTexts();
    expect(labels.map((l) => l.replace(/^✓\s*/, ""))).toEqual([
      "Sistem denetlendi · WebView2 hazır",
      "Uygulama indiriliyor",
      "Eski Store sürümü kaldırılıyor",
      "Dosyalar yerleştiriliyor",
      "Kısayollar ve başlangıç ayarı",
    ]);
  });

  it.each([
    ["quick install", { mode: "install", quick: true }, ["done:Hoş geldin", "skipped:Varsayılan", "current:Kurulum", "todo:Hazır"]],
    ["update", { mode: "update" }, []],
    ["repair", { mode: "repair" }, []],
  ] as const)("step bar for %s", async (_n, over, steps) => {
    const page = await show(installing({ step: "download", ...over }));
    expect(await page.locator("[data-step]").evaluateAll((e) => e.map((x) => `${x.getAttribute("data-state")}:${x.getAttribute("data-step")}`))).toEqual(steps);
    expect(await page.getByText("Pencereyi kapatma; kurulum arka planda sürmez").count()).toBe(1);
  });
});
