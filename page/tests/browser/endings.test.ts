import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { advance, alternatesOf, clearCalls, commands, emit, openPage, settled, shot, startHarness, type Harness } from "./harness";
import { makeState } from "./state";
import type { InstallOptions, SetupState } from "../../src/types";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

async function show(over: Partial<SetupState>, reducedMotion = true): Promise<Page> {
  const page = await openPage(h, { reducedMotion });
  const state = makeState(over);
  await emit(page, state);
  await settled(page, state.screen);
  await clearCalls(page);
  return page;
}

const opts = (o: Partial<InstallOptions>): InstallOptions => ({
  location: "C:\\K",
  desktopShortcut: true,
  startMenu: true,
  autoStart: true,
  launchAfter: true,
  ...o,
});
const stepStates = (page: Page) =>
  page.locator("[data-step]").evaluateAll((e) => e.map((x) => `${x.getAttribute("data-state")}:${x.getAttribute("data-step")}`));
const chips = (page: Page) => page.getByTestId("done-chips").locator("span").allInnerTexts();
const launch = (page: Page) => page.getByRole("button", { name: /Korvalix/ });

describe("done", () => {
  it("after a quick install: chips, Start menu footnote, step bar with Varsayılan, launch", async () => {
    const page = await show({ screen: "done", quick: true, options: opts({ launchAfter: false }) }, false);
    expect(await page.getByTestId("done-message").innerText()).toBe(
      "Korvalix kuruldu. Uygulamayı aç ve giriş yap; birkaç adımda overlay’lerin hazır.",
    );
    expect(await chips(page)).toEqual(["Masaüstü kısayolu", "Windows ile başlar", "Vanguard uyumlu"]);
    expect(await page.getByTestId("done-footnote").innerText()).toBe("Pencereyi kapatırsan Korvalix’ı Başlat menüsünden açabilirsin.");
    expect(await stepStates(page)).toEqual(["done:Hoş geldin", "skipped:Varsayılan", "done:Kurulum", "current:Hazır"]);
    expect(await page.getByTestId("confetti").locator("span").count()).toBe(8);
    // Let the confetti land before the picture is taken.
    await advance(page, 1200);
    await shot(page, "done");
    await launch(page).click();
    expect(await commands(page)).toEqual([{ name: "setup_launch_app", args: {} }]);
  });

  it.each([
    ["no shortcut, no autostart", { desktopShortcut: false, autoStart: false }, ["Vanguard uyumlu"],
      "Pencereyi kapatırsan Korvalix’ı Başlat menüsünden açabilirsin."],
    ["desktop shortcut only", { startMenu: false, autoStart: false }, ["Masaüstü kısayolu", "Vanguard uyumlu"],
      "Pencereyi kapatırsan Korvalix’ı masaüstü kısayolundan açabilirsin."],
    ["nothing to open it from", { startMenu: false, desktopShortcut: false, launchAfter: false }, ["Windows ile başlar", "Vanguard uyumlu"], null],
  ] as const)("install, %s", async (_n, o, chipTexts, footnote) => {
    const page = await show({ screen: "done", options: opts(o) });
    expect(await chips(page)).toEqual(chipTexts);
    if (footnote === null) expect(await page.getByTestId("done-footnote").count()).toBe(0);
    else expect(await page.getByTestId("done-footnote").innerText()).toBe(footnote);
  });

  it.each([
    ["update", "Korvalix güncellendi; ayarların, overlay konumların ve maç arşivin korundu."],
    ["repair", "Korvalix onarıldı; ayarların ve maç arşivin korundu."],
  ] as const)("after %s: own message, no chips, footnote or step bar", async (mode, message) => {
    const page = await show({ screen: "done", mode });
    expect(await page.getByTestId("done-message").innerText()).toBe(message);
    expect(await page.getByTestId("done-chips").count()).toBe(0);
    expect(await page.getByTestId("done-footnote").count()).toBe(0);
    expect(await page.getByTestId("step-bar").count()).toBe(0);
    if (mode === "update") await shot(page, "done-update");
  });

  it("doneLaunching: launching message, 3 s footnote and a disabled launch button", async () => {
    const page = await show({ screen: "doneLaunching", options: opts({}) });
    expect(await page.getByTestId("done-message").innerText()).toBe("Korvalix açılıyor. Giriş yapınca birkaç adımda overlay’lerin hazır.");
    expect(await page.getByTestId("done-footnote").innerText()).toBe("Bu pencere 3 sn içinde kendiliğinden kapanır.");
    expect(await chips(page)).toEqual(["Masaüstü kısayolu", "Windows ile başlar", "Vanguard uyumlu"]);
    expect(await launch(page).innerText()).toBe("Korvalix açılıyor…");
    expect(await launch(page).isDisabled()).toBe(true);
    expect(await launch(page).evaluate((e) => getComputedStyle(e).opacity)).toBe("0.6");
    await shot(page, "done-launching");
  });
});

describe("installed", () => {
  const installed = (manifestVersion: string | null, version = "1.4.0") => ({
    screen: "installed" as const,
    manifestVersion,
    installed: { version, location: "C:\\Users\\ada\\AppData\\Local\\Korvalix" },
  });
  const radios = (page: Page) =>
    page.getByRole("radio").evaluateAll((e) => e.map((x) => `${x.getAttribute("aria-checked")}:${x.getAttribute("aria-label")}`));
  const primary = (page: Page) => page.getByTestId("footer").getByRole("button").last();

  it("offers the update first when the package is newer", async () => {
    const page = await show(installed("1.4.2"));
    expect(await radios(page)).toEqual(["true:v1.4.2’ye güncelle", "false:Onar", "false:Kaldır"]);
    expect(await page.getByText("ÖNERİLEN").count()).toBe(1);
    expect(await page.getByTestId("installed-header").innerText()).toBe(
      "Kurulu sürüm v1.4.0 · yeni sürüm v1.4.2 · C:\\Users\\ada\\AppData\\Local\\Korvalix",
    );
    expect(await primary(page).innerText()).toMatch(/^Güncelle/);
    expect(await page.getByText("Korvalix çalışıyorsa güncelleme sırasında kapatılır.").count()).toBe(1);
    await shot(page, "installed-update");
    await primary(page).click();
    await page.getByRole("radio", { name: "Onar" }).click();
    expect(await page.getByText("Korvalix çalışıyorsa onarım sırasında kapatılır.").count()).toBe(1);
    await primary(page).click();
    await page.getByRole("button", { name: "Vazgeç" }).click();
    expect(await commands(page)).toEqual([
      { name: "setup_maintain", args: { mode: "update" } },
      { name: "setup_maintain", args: { mode: "repair" } },
      { name: "setup_exit", args: {} },
    ]);
  });

  it.each([
    ["same version", "1.4.0", "1.4.0"],
    ["unreadable package version", "1.4", "1.4.0"],
    ["newer installed", "1.4.0", "1.10.0"],
  ])("%s: repair only", async (_n, manifest, version) => {
    const page = await show(installed(manifest, version));
    expect(await radios(page)).toEqual(["true:Onar", "false:Kaldır"]);
    expect(await primary(page).innerText()).toMatch(/^Onar/);
    expect(await page.getByText("Korvalix çalışıyorsa onarım sırasında kapatılır.").count()).toBe(1);
  });

  it("numeric comparison: 1.10.0 over 1.9.9 is an update ending in ’a", async () => {
    const page = await show(installed("1.10.0", "1.9.9"));
    expect((await radios(page))[0]).toBe("true:v1.10.0’a güncelle");
  });

  it("shows the installed folder as written: the x of 800x500 stays a letter", async () => {
    const page = await show({ ...installed("1.4.2"), installed: { version: "1.4.0", location: "D:\\Oyun\\800x500\\Korvalix" } });
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    const drawn = await alternatesOf(page.getByTestId("installed-header"));
    // The font does change this text when it may: the check below can tell the two apart.
    expect(Math.abs(drawn.alternates - drawn.written)).toBeGreaterThan(0.5);
    expect(drawn.shown).toBeCloseTo(drawn.written, 1);
  });

  it("busy disables the primary button", async () => {
    const page = await show({ ...installed("1.4.2"), busy: true });
    expect(await primary(page).isDisabled()).toBe(true);
  });

  // What has the keyboard focus: a radio by its name, any other control by its text or name.
  const focused = (page: Page) =>
    page.evaluate(() => {
      const e = document.activeElement as HTMLElement | null;
      if (!e || e === document.body) return "body";
      return `${e.getAttribute("role") ?? e.tagName.toLowerCase()}:${e.getAttribute("aria-label") ?? e.innerText.trim()}`;
    });
  // Each stop of a full round of Tab presses through the page.
  const tabStops = async (page: Page) => {
    const stops: string[] = [];
    for (let i = 0; i < 10; i++) {
      await page.keyboard.press("Tab");
      stops.push(await focused(page));
    }
    return stops;
  };

  it("the choice is a radio group: one Tab stop on the checked card, arrow keys move and select, wrapping", async () => {
    const page = await show(installed("1.4.2"));
    expect(await page.getByRole("radiogroup", { name: "Ne yapmak istersin" }).getByRole("radio").count()).toBe(3);
    const stops = await tabStops(page);
    expect(new Set(stops.filter((s) => s.startsWith("radio:")))).toEqual(new Set(["radio:v1.4.2’ye güncelle"]));
    await page.getByRole("radio", { name: "v1.4.2’ye güncelle" }).focus();
    for (const [key, name, noun] of [
      ["ArrowDown", "Onar", "onarım"],
      ["ArrowRight", "Kaldır", "kaldırma"],
      ["ArrowDown", "v1.4.2’ye güncelle", "güncelleme"],
      ["ArrowUp", "Kaldır", "kaldırma"],
      ["ArrowLeft", "Onar", "onarım"],
    ] as const) {
      await page.keyboard.press(key);
      expect(await focused(page)).toBe(`radio:${name}`);
      expect(await radios(page)).toEqual(
        ["v1.4.2’ye güncelle", "Onar", "Kaldır"].map((n) => `${n === name}:${n}`),
      );
      expect(await page.getByText(`Korvalix çalışıyorsa ${noun} sırasında kapatılır.`).count()).toBe(1);
    }
    // The Tab stop follows the choice; Tab leaves the group for the footer's buttons.
    expect(await page.getByRole("radio").evaluateAll((e) => e.map((x) => (x as HTMLElement).tabIndex))).toEqual([-1, 0, -1]);
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("button:Vazgeç");
    await page.keyboard.press("Shift+Tab");
    expect(await focused(page)).toBe("radio:Onar");
    await page.keyboard.press("Shift+Tab");
    expect(await focused(page)).not.toMatch(/^radio:/);
    // Space on the focused card keeps it selected; the primary button carries it out.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Space");
    await primary(page).click();
    expect(await commands(page)).toEqual([{ name: "setup_maintain", args: { mode: "repair" } }]);
  });

  it("two cards without an update: the arrows move between repair and remove", async () => {
    const page = await show(installed("1.4.0"));
    const stops = await tabStops(page);
    expect(new Set(stops.filter((s) => s.startsWith("radio:")))).toEqual(new Set(["radio:Onar"]));
    await page.getByRole("radio", { name: "Onar" }).focus();
    await page.keyboard.press("ArrowDown");
    expect(await radios(page)).toEqual(["false:Onar", "true:Kaldır"]);
    await page.keyboard.press("ArrowDown");
    expect(await radios(page)).toEqual(["true:Onar", "false:Kaldır"]);
    expect(await focused(page)).toBe("radio:Onar");
  });

  it("remove opens the uninstall view; Vazgeç there returns with the offer's choice again", async () => {
    const page = await show(installed("1.4.2"));
    await page.getByRole("radio", { name: "Kaldır" }).click();
    expect(await page.getByText("Korvalix çalışıyorsa kaldırma sırasında kapatılır.").count()).toBe(1);
    await primary(page).click();
    await settled(page, "uninstall");
    expect(await commands(page)).toEqual([]);
    await page.getByRole("button", { name: "Vazgeç" }).click();
    await settled(page, "installed");
    expect((await radios(page))[0]).toBe("true:v1.4.2’ye güncelle");
    expect(await commands(page)).toEqual([]);
  });
});

describe("uninstall", () => {
  it("backend screen: keeps data by default, Vazgeç exits", async () => {
    const page = await show({ screen: "uninstall", mode: "uninstall", busy: false });
    expect(await page.getByRole("checkbox").isChecked()).toBe(true);
    await shot(page, "uninstall");
    await page.getByRole("button", { name: "Kaldır" }).click();
    await page.getByRole("button", { name: "Vazgeç" }).click();
    expect(await commands(page)).toEqual([
      { name: "setup_uninstall", args: { keepData: true } },
      { name: "setup_exit", args: {} },
    ]);
  });

  it("unticked sends keepData false; busy disables both buttons and shows the spinner", async () => {
    const page = await show({ screen: "uninstall", mode: "uninstall", busy: false });
    await page.getByText("Ayarlarımı ve yerel maç arşivimi sakla").click();
    await page.getByRole("button", { name: "Kaldır" }).click();
    expect(await commands(page)).toEqual([{ name: "setup_uninstall", args: { keepData: false } }]);
    await emit(page, makeState({ screen: "uninstall", mode: "uninstall", busy: true }));
    const danger = page.getByRole("button", { name: "Kaldırılıyor…" });
    await danger.waitFor();
    expect(await danger.isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Vazgeç" }).isDisabled()).toBe(true);
    expect(await page.getByTestId("spinner").count()).toBe(1);
    expect(await page.getByRole("checkbox").isChecked()).toBe(false);
    await shot(page, "uninstall-busy");
  });

  it("uninstalled shows the bare welcome photo", async () => {
    const page = await show({ screen: "uninstalled", mode: "uninstall" });
    expect(await page.locator("[data-view=uninstalled] img").getAttribute("src")).toMatch(/\/assets\/splash-welcome-[A-Za-z0-9_-]{8}\.jpg$/);
    expect(await page.locator("[data-view=uninstalled]").innerText()).toBe("");
    await shot(page, "uninstalled");
  });
});
