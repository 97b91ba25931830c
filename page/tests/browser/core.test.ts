import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { advance, calls, clearCalls, commands, emit, openPage, settled, shot, startHarness, type Harness } from "./harness";
import { makeState } from "./state";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

const closeButton = (page: Page) => page.locator("[data-testid=title-bar] button").nth(1);

describe("loading and the first state", () => {
  it("shows the loading view with an exit close button until a state arrives", async () => {
    const page = await openPage(h);
    await settled(page, "loading");
    expect(await page.title()).toBe("Korvalix Kurulum");
    expect(await page.locator("html").getAttribute("lang")).toBe("tr");
    expect(await page.locator("html").getAttribute("class")).toBe("dark");
    await expect.poll(() => calls(page).then((c) => c.map((x) => x.name))).toEqual(["listen:setup://state", "setup_state"]);
    expect(await closeButton(page).getAttribute("aria-label")).toBe("Kapat");
    expect(await page.locator("[data-testid=title-bar] >> text=/^v/").count()).toBe(0);
    await shot(page, "loading");
    await closeButton(page).click();
    expect((await commands(page)).map((c) => c.name)).toEqual(["setup_exit"]);
  });

  it("shows the state that setup_state answers when no event follows", async () => {
    const page = await openPage(h, { answers: { setup_state: makeState({ screen: "installed", installed: { version: "1.0.0", location: "C:\\K" } }) } });
    await settled(page, "installed");
  });

  it("lets an event that beats the answer win and drops the older answer", async () => {
    const page = await openPage(h, { deferState: true });
    await expect.poll(() => calls(page).then((c) => c.some((x) => x.name === "setup_state"))).toBe(true);
    await emit(page, makeState({ screen: "network", retryAtMs: null }));
    await settled(page, "network");
    await page.evaluate((s) => (window as any).__resolve("setup_state", s), makeState({ screen: "welcome" }));
    // One more round trip through the page's task queue before looking again.
    await advance(page, 50);
    expect(await page.locator("[data-view]").getAttribute("data-view")).toBe("network");
  });

  it("never loads the design-preview module", async () => {
    const page = await openPage(h);
    await emit(page, makeState());
    await settled(page, "welcome");
    expect(h.served.requested.some((p) => p.includes("SetupGallery"))).toBe(false);
    const scripts = [...new Set(h.served.requested.filter((p) => p.endsWith(".js")))];
    expect(scripts).toHaveLength(1);
    expect(scripts[0]).toMatch(/^\/assets\/setup-[A-Za-z0-9_-]{8}\.js$/);
  });
});

describe("title bar", () => {
  it.each([
    ["network", { screen: "network" }, "Kurulumu iptal et ve kapat", "setup_cancel"],
    ["checking", { screen: "installing", step: "check" }, "Kurulumu iptal et ve kapat", "setup_cancel"],
    ["downloading", { screen: "installing", step: "download" }, "Kurulumu iptal et ve kapat", "setup_cancel"],
    ["welcome", { screen: "welcome" }, "Kapat", "setup_exit"],
    ["uninstall not busy", { screen: "uninstall", busy: false }, "Kapat", "setup_exit"],
  ] as const)("%s: the close button reads its mode and sends its command", async (_n, over, label, command) => {
    const page = await openPage(h);
    await emit(page, makeState(over as any));
    await settled(page, over.screen);
    await clearCalls(page);
    const button = closeButton(page);
    expect(await button.getAttribute("aria-label")).toBe(label);
    expect(await button.getAttribute("title")).toBe(label);
    await button.click();
    expect(await commands(page)).toEqual([{ name: command, args: {} }]);
  });

  it.each([
    ["retireStore", { screen: "installing", step: "retireStore" }],
    ["place", { screen: "installing", step: "place" }],
    ["finish", { screen: "installing", step: "finish" }],
    ["uninstall busy", { screen: "uninstall", busy: true }],
  ] as const)("%s: the close button is disabled at 35 %% opacity", async (_n, over) => {
    const page = await openPage(h);
    await emit(page, makeState(over as any));
    await settled(page, over.screen);
    await clearCalls(page);
    const button = closeButton(page);
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute("aria-label")).toBe("Kapat");
    expect(await button.evaluate((b) => getComputedStyle(b).opacity)).toBe("0.35");
    await button.click({ force: true });
    expect(await commands(page)).toEqual([]);
  });

  it("minimizes through the shell; the bar, logo, title and spacer drag the window, the chip and buttons do not", async () => {
    const page = await openPage(h);
    await emit(page, makeState({ manifestVersion: "1.4.2" }));
    await settled(page, "welcome");
    await clearCalls(page);
    await page.getByRole("button", { name: "Küçült" }).click();
    expect((await calls(page)).map((c) => c.name)).toEqual(["minimize"]);
    // What the shell sees on a press at a point: the nearest marked ancestor of the element hit.
    const dragsAt = (sel: string | null, x = 0, y = 0) =>
      page.evaluate(
        ({ sel, x, y }) => {
          let px = x, py = y;
          if (sel) {
            const r = document.querySelector(sel)!.getBoundingClientRect();
            px = r.left + r.width / 2;
            py = r.top + r.height / 2;
          }
          const hit = document.elementFromPoint(px, py)!;
          return hit.closest("[data-drag-region]") !== null && hit.closest("button") === null;
        },
        { sel, x, y },
      );
    const bar = "[data-testid=title-bar]";
    expect(await dragsAt(`${bar} span[data-drag-region]`)).toBe(true); // the title text
    expect(await dragsAt(`${bar} svg`)).toBe(true); // the logo
    expect(await dragsAt(null, 420, 24)).toBe(true); // the spacer
    expect(await dragsAt(null, 8, 6)).toBe(true); // the bar's padding
    expect(await dragsAt(`${bar} span.rounded-\\[999px\\]`)).toBe(false); // the version chip
    expect(await dragsAt(`${bar} button[aria-label=Küçült]`)).toBe(false);
    expect(await dragsAt(`${bar} button[aria-label=Kapat]`)).toBe(false);
    // Below the bar the screen's own content takes the press.
    expect(await dragsAt(null, 420, 60)).toBe(false);
  });

  it.each([
    [null, false],
    ["", false],
    ["2.0.1", true],
  ])("version %j shows the chip: %s", async (version, shown) => {
    const page = await openPage(h);
    await emit(page, makeState({ manifestVersion: version }));
    await settled(page, "welcome");
    expect(await page.locator("[data-testid=title-bar]").getByText(/^v/).count()).toBe(shown ? 1 : 0);
    if (shown) expect(await page.locator("[data-testid=title-bar]").getByText(`v${version}`).count()).toBe(1);
  });
});

// Records the mounted views after every change of the card's content, so a fade shows as an overlap.
async function watchOverlap(page: Page) {
  await page.evaluate(() => {
    const w = window as any;
    const views = () => [...document.querySelectorAll("[data-view]")].map((e) => e.getAttribute("data-view"));
    w.__snapshots = [views()];
    new MutationObserver(() => w.__snapshots.push(views())).observe(document.querySelector("[data-testid=window-card]")!, {
      childList: true,
    });
  });
}

async function snapshots(page: Page): Promise<string[][]> {
  return page.evaluate(() => (window as any).__snapshots);
}

describe("view switching", () => {
  it("cross-fades: the old view stays until its exit ends, both are shown together", async () => {
    const page = await openPage(h);
    await emit(page, makeState({ screen: "welcome" }));
    await settled(page, "welcome");
    await watchOverlap(page);
    await emit(page, makeState({ screen: "installing", step: "check" }));
    await settled(page, "installing");
    expect(await snapshots(page)).toEqual([["welcome"], ["welcome", "installing"], ["installing"]]);
  });

  it("does not fade between states with the same view key", async () => {
    const page = await openPage(h);
    const progress = (d: number) =>
      makeState({ screen: "installing", step: "download", progress: { downloaded: d, total: 100 * 1048576, bytesPerSec: 1048576 } });
    await emit(page, progress(0));
    await settled(page, "installing");
    await page.evaluate(() => ((window as any).__node = document.querySelector("[data-view]")));
    await watchOverlap(page);
    for (const d of [10, 20, 30]) await emit(page, progress(d * 1048576));
    await page.waitForFunction(() => document.querySelector("[data-testid=percent]")?.textContent === "%30");
    expect(await snapshots(page)).toEqual([["installing"]]);
    expect(await page.evaluate(() => (window as any).__node === document.querySelector("[data-view]"))).toBe(true);
  });

  it("follows the last of two quick events", async () => {
    const page = await openPage(h);
    await emit(page, makeState({ screen: "welcome" }));
    await settled(page, "welcome");
    await emit(page, makeState({ screen: "installing" }));
    await emit(page, makeState({ screen: "failed" }));
    await settled(page, "failed");
  });

  it("shows an empty view for an unknown screen while the title bar still works", async () => {
    const page = await openPage(h);
    await emit(page, makeState({ screen: "somethingElse" as any }));
    await settled(page, "somethingElse");
    expect(await page.locator("[data-view=somethingElse]").innerHTML()).toBe("");
    await closeButton(page).click();
    expect((await commands(page)).map((c) => c.name)).toEqual(["setup_exit"]);
  });

  it("keeps the options override across other screens and applies it again on return", async () => {
    const page = await openPage(h, { answers: { setup_check_folder: null } });
    await emit(page, makeState({ screen: "welcome" }));
    await settled(page, "welcome");
    await page.getByRole("button", { name: "Seçenekler" }).click();
    await settled(page, "options");
    await emit(page, makeState({ screen: "installing" }));
    await settled(page, "installing");
    await emit(page, makeState({ screen: "welcome" }));
    await settled(page, "options");
    await page.getByRole("button", { name: "Geri" }).click();
    await settled(page, "welcome");
  });

  it("keeps the uninstall view mounted with its choice when the backend publishes uninstall", async () => {
    const page = await openPage(h);
    const installed = makeState({ screen: "installed", installed: { version: "1.4.2", location: "C:\\K" } });
    await emit(page, installed);
    await settled(page, "installed");
    await page.getByRole("radio", { name: "Kaldır" }).click();
    await page.getByRole("button", { name: "Kaldır" }).click();
    await settled(page, "uninstall");
    await page.getByText("Ayarlarımı ve yerel maç arşivimi sakla").click();
    await page.evaluate(() => ((window as any).__node = document.querySelector("[data-view]")));
    await watchOverlap(page);
    await clearCalls(page);
    await page.getByRole("button", { name: "Kaldır" }).click();
    expect(await commands(page)).toEqual([{ name: "setup_uninstall", args: { keepData: false } }]);
    await emit(page, makeState({ screen: "uninstall", mode: "uninstall", busy: true }));
    await page.getByText("Kaldırılıyor…").waitFor();
    expect(await page.evaluate(() => (window as any).__node === document.querySelector("[data-view]"))).toBe(true);
    expect(await snapshots(page)).toEqual([["uninstall"]]);
    expect(await page.getByRole("checkbox").isChecked()).toBe(false);
  });
});

describe("reduced motion", () => {
  it("fades views without sliding or zooming", async () => {
    const page = await openPage(h, { reducedMotion: true });
    await emit(page, makeState({ screen: "welcome" }));
    await settled(page, "welcome");
    // Sample transforms while the next view enters; only opacity may change.
    await page.evaluate(() => {
      const w = window as any;
      w.__transforms = new Set<string>();
      const tick = () => {
        document.querySelectorAll("[data-view] *").forEach((e) => {
          const t = getComputedStyle(e).transform;
          if (t !== "none" && (e as HTMLElement).closest("[data-testid=welcome-decorations]") === null) w.__transforms.add(t);
        });
        requestAnimationFrame(tick);
      };
      tick();
    });
    await emit(page, makeState({ screen: "installed", installed: { version: "1.0.0", location: "C:\\K" } }));
    await settled(page, "installed");
    const transforms: string[] = await page.evaluate(() => [...(window as any).__transforms]);
    expect(transforms.filter((t) => t !== "matrix(1, 0, 0, 1, 0, 0)")).toEqual([]);
  });
});
