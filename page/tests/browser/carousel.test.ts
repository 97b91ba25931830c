import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { advance, commands, emit, openPage, settled, shot, startHarness, type Harness } from "./harness";
import { makeState } from "./state";
import { carouselSlides } from "../../src/carousel/slides";
import { welcomeDecorationSlots } from "../../src/widgets/WelcomeDecorations";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// Game pictures come from outside hosts the test machine cannot reach: refuse them at once and
// remember what was asked for.
async function blockGameImages(page: Page): Promise<string[]> {
  const asked: string[] = [];
  await page.route(/^https:\/\//, (route) => {
    asked.push(route.request().url());
    return route.abort();
  });
  return asked;
}

// These tests drive a browser through many slide changes on a shared machine.
const SLOW = 120_000;

// The page's clock stands still and moves only by advance, so the slide timer is driven exactly.
async function showScreen(page: Page, state: ReturnType<typeof makeState>) {
  await emit(page, state);
  await settled(page, state.screen);
}

async function openInstalling(opts: { reducedMotion?: boolean } = {}) {
  const page = await openPage(h, opts);
  const asked = await blockGameImages(page);
  await showScreen(page, makeState({ screen: "installing", step: "download" }));
  return { page, asked };
}

async function openWelcome(opts: { reducedMotion?: boolean } = {}) {
  const page = await openPage(h, opts);
  const asked = await blockGameImages(page);
  await showScreen(page, makeState({ screen: "welcome" }));
  return { page, asked };
}

const dots = (page: Page) => page.locator("[role=tablist][aria-label='Tanıtım'] [role=tab]");

const selectedDot = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("[role=tablist][aria-label='Tanıtım'] [role=tab]")].findIndex(
      (t) => t.getAttribute("aria-selected") === "true",
    ),
  );

// Titles of the text layers on screen (during a fade, the leaving one and the entering one).
const shownTitles = (page: Page) =>
  page.locator("[data-testid=carousel-text] > div:first-child").evaluateAll((els) => els.map((e) => e.textContent));

// Lets a slide change finish its fade so that only the new slide is mounted.
async function afterFade(page: Page) {
  for (let i = 0; i < 20; i++) {
    if ((await page.locator("[data-testid=carousel-preview]").count()) === 1) return;
    await advance(page, 100);
  }
  throw new Error("the old slide never left");
}

// The full sizes the widgets' drawings have (0 where the content decides).
const fullSizes: Record<string, [number, number]> = {
  activeQuests: [264, 199],
  questComplete: [340, 0],
  goldDiff: [272, 120],
  objectivePills: [0, 42],
  itemSuggestions: [340, 0],
  skillSuggestion: [0, 71],
};

const dotLook = (page: Page) =>
  dots(page).evaluateAll((d) => d.map((x) => [getComputedStyle(x).width, getComputedStyle(x).backgroundColor]));
const currentDot = ["20px", "rgb(181, 186, 255)"];
const otherDot = ["6px", "rgba(255, 255, 255, 0.25)"];

describe("feature carousel timer and dots", () => {
  it("starts at the first slide without a fade and, left alone, shows 2, 3, 4 and then 1 again every 5 s", async () => {
    const { page } = await openInstalling();
    expect(await page.locator("[role=tablist]").getAttribute("aria-label")).toBe("Tanıtım");
    expect(await dots(page).evaluateAll((d) => d.map((x) => x.getAttribute("aria-label")))).toEqual(carouselSlides.map((s) => s.title));
    expect(await selectedDot(page)).toBe(0);
    expect(await shownTitles(page)).toEqual([carouselSlides[0].title]);
    expect(await page.locator("[data-testid=carousel-preview]").evaluate((e) => getComputedStyle(e).opacity)).toBe("1");
    expect(await dotLook(page)).toEqual([currentDot, otherDot, otherDot, otherDot]);
    for (const expected of [1, 2, 3, 0, 1]) {
      await advance(page, 5000);
      expect(await selectedDot(page)).toBe(expected);
      // The old slide fades out within 400 ms.
      await advance(page, 400);
      expect(await page.locator("[data-testid=carousel-preview]").count()).toBe(1);
      expect(await shownTitles(page)).toEqual([carouselSlides[expected].title]);
    }
    await advance(page, 300);
    expect(await dotLook(page)).toEqual([otherDot, currentDot, otherDot, otherDot]);
  }, SLOW);

  it("a dot shows its slide at once and restarts the 5 s wait; the current slide's dot changes nothing", async () => {
    const { page } = await openInstalling();
    await page.clock.runFor(3000);
    await dots(page).nth(2).click();
    expect(await selectedDot(page)).toBe(2);
    expect(await shownTitles(page)).toContain(carouselSlides[2].title);
    await page.clock.runFor(4999);
    expect(await selectedDot(page)).toBe(2);
    await page.clock.runFor(1);
    expect(await selectedDot(page)).toBe(3);

    await page.clock.runFor(3000);
    await dots(page).nth(3).click();
    await page.clock.runFor(2000);
    expect(await selectedDot(page)).toBe(0);
  }, SLOW);

  it("the dots are one Tab stop; arrows, Home and End move along them, show their slide and restart the wait", async () => {
    const { page } = await openInstalling();
    const stops = () => dots(page).evaluateAll((d) => d.map((x) => (x as HTMLElement).tabIndex));
    const focused = () =>
      page.evaluate(() => [...document.querySelectorAll("[role=tablist][aria-label='Tanıtım'] [role=tab]")].indexOf(document.activeElement!));
    expect(await stops()).toEqual([0, -1, -1, -1]);
    // Tab reaches the current dot, and the next Tab leaves the list.
    for (let i = 0; i < 8 && (await focused()) < 0; i++) await page.keyboard.press("Tab");
    expect(await focused()).toBe(0);
    await page.keyboard.press("Tab");
    expect(await focused()).toBe(-1);
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe(0);
    await page.clock.runFor(3000);
    for (const [key, slide] of [["ArrowRight", 1], ["ArrowRight", 2], ["End", 3], ["ArrowRight", 0], ["ArrowLeft", 3], ["Home", 0], ["ArrowLeft", 3]] as const) {
      await page.keyboard.press(key);
      expect([key, await selectedDot(page), await focused()]).toEqual([key, slide, slide]);
      expect(await stops()).toEqual([0, 1, 2, 3].map((i) => (i === slide ? 0 : -1)));
    }
    // Other keys leave the slide alone; the last key's slide holds for the full 5 s.
    await page.keyboard.press("ArrowDown");
    await page.clock.runFor(4999);
    expect(await selectedDot(page)).toBe(3);
    await page.clock.runFor(1);
    expect(await selectedDot(page)).toBe(0);
    expect(await stops()).toEqual([0, -1, -1, -1]);
  }, SLOW);

  it("draws every slide (screenshots); slide 4 shows the panel down to the insights and the frame cuts it at the coin summary", async () => {
    const { page } = await openInstalling();
    for (let i = 0; i < carouselSlides.length; i++) {
      if (i > 0) await dots(page).nth(i).click();
      await afterFade(page);
      await advance(page, 1400);
      await shot(page, `carousel-slide-${i + 1}`);
      // Each widget is drawn at its zoom of its own full size, in its place in the frame.
      const slide = carouselSlides[i].preview;
      if (slide.kind === "widgets") {
        const frameBox = (await page.locator("[data-testid=carousel-frame]").boundingBox())!;
        for (const w of slide.widgets) {
          const drawn = (await page.locator(`[data-testid=carousel-preview] [data-widget=${w.id}] > *`).boundingBox())!;
          const [width, height] = fullSizes[w.id];
          expect([drawn.x - frameBox.x - 1, drawn.y - frameBox.y - 1]).toEqual([
            expect.closeTo(w.left, 0), expect.closeTo(w.top, 0)]);
          if (width) expect(drawn.width).toBeCloseTo(width * w.zoom, 0);
          if (height) expect(drawn.height).toBeCloseTo(height * w.zoom, 0);
        }
      }
    }
    const frame = (await page.locator("[data-testid=carousel-frame]").boundingBox())!;
    const lastInsight = (await page.locator("[data-insight=next]").boundingBox())!;
    const coins = (await page.locator("[data-testid=coin-summary]").boundingBox())!;
    const bottom = frame.y + frame.height;
    expect(lastInsight.y + lastInsight.height).toBeLessThanOrEqual(bottom);
    expect(Math.abs(coins.y - bottom)).toBeLessThan(12);
    const text = await page.locator("[data-testid=post-match-panel]").innerText();
    for (const part of ["MAÇ SONU", "ARAM · Şamata · 17:47", "Bozgun", "8 / 14 / 25", "KP %59 · 16.274 hasar · takımda 3.", "Maç notun: B",
      "GÜÇLÜ YÖN", "Takım savaşı katılımı takımın en iyi 2’si", "11:40 · 90 sn içinde 3 ölüm", "Hedef: ölüm/dk ≤ 0,35 · Koç odak hedefin"]) {
      expect(text).toContain(part);
    }
  }, SLOW);
});

const layerFacts = (page: Page, selector: string) =>
  page.locator(selector).evaluateAll((layers) =>
    layers.map((layer) => {
      const hits = [...layer.querySelectorAll("[data-widget], [data-testid=post-match-panel]")].map((w) => {
        const r = w.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return hit !== null && layer.contains(hit);
      });
      return {
        hidden: layer.getAttribute("aria-hidden"),
        inert: layer.hasAttribute("inert"),
        pointer: getComputedStyle(layer).pointerEvents,
        widgets: hits.length,
        hitInside: hits.some(Boolean),
      };
    }),
  );

// Tries to focus every button inside an inert layer and reports whether one took the focus.
const focusReachesLayer = (page: Page) =>
  page.evaluate(() => {
    for (const b of document.querySelectorAll<HTMLElement>("[inert] button")) b.focus();
    return document.activeElement !== null && document.activeElement.closest("[inert]") !== null;
  });

const floats = (page: Page) =>
  page
    .locator("[data-testid=welcome-decorations] [data-widget-slot] > div > div")
    .evaluateAll((els) => els.map((e) => [getComputedStyle(e).animationName, getComputedStyle(e).animationDelay]));

describe("welcome decorations", () => {
  it("float in a layer that takes no pointer or focus, draw the fixed samples and ask only the two image hosts", async () => {
    const { page, asked } = await openWelcome();
    await advance(page, 1000);
    expect(await layerFacts(page, "[data-testid=welcome-decorations]")).toEqual([
      { hidden: "true", inert: true, pointer: "none", widgets: 3, hitInside: false },
    ]);
    expect(await focusReachesLayer(page)).toBe(false);
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => document.activeElement?.closest("[inert]") ?? null)).toBeNull();
    }
    expect(await floats(page)).toEqual([["onb-float", "0s"], ["onb-float", "0.7s"], ["onb-float", "1.4s"]]);

    const text = await page.locator("[data-testid=welcome-decorations]").innerText();
    for (const part of ["KIYAS", "4/6 üstünde", "Ahri · Orta", "7,1", "6,2", "%37", "%35", "MAVİ", "KIRMIZI", "19,6", "17,5", "+2,1", "+640",
      "GÖREV İLERLEMESİ", "%50", "5/10", "+55"]) {
      expect(text).toContain(part);
    }
    expect(await page.locator("[data-widget=questProgress] [data-segment=filled]").count()).toBe(5);
    expect(await page.locator("[data-widget=questProgress] [data-segment]").count()).toBe(10);
    expect(await page.locator("[data-widget=questProgress] [data-remaining]").getAttribute("data-remaining")).toBe("0.6");
    expect([...new Set(asked)].sort()).toEqual([
      "https://img1.korvalix.example/cdn/img/champion/splash/Ahri_0.jpg",
      "https://img2.korvalix.example/latest/plugins/rcp-be-lol-game-data/global/default/v1/champion-icons/103.png",
    ]);
    await advance(page, 600);
    await shot(page, "welcome-decorations");
    // Placed as their slots say, at their zoom: rotated ones centred on their point, the others by
    // their top-left corner (measured with the float held at its start).
    await page.evaluate(() =>
      document.getAnimations().forEach((a) => {
        if ((a as CSSAnimation).animationName === "onb-float") (a.pause(), (a.currentTime = 0));
      }),
    );
    const card = (await page.locator("[data-testid=window-card]").boundingBox())!;
    for (const slot of welcomeDecorationSlots) {
      const box = (await page.locator(`[data-widget-slot=${slot.id}] [data-widget] > *`).boundingBox())!;
      const [x, y] = slot.centred ? [box.x + box.width / 2, box.y + box.height / 2] : [box.x, box.y];
      expect([x - card.x, y - card.y]).toEqual([expect.closeTo(slot.x, 0), expect.closeTo(slot.y, 0)]);
    }
    const quest = (await page.locator("[data-widget-slot=questProgress] [data-widget] > *").boundingBox())!;
    expect(quest.width).toBeCloseTo(340 * 0.7, 0);
  }, SLOW);
});

describe("welcome decorations at twice the scale", () => {
  let h2: Harness;
  beforeAll(async () => {
    h2 = await startHarness(2);
  });
  afterAll(async () => {
    await h2?.close();
  });

  it("keep each benchmark row's value and baseline apart", async () => {
    const page = await openPage(h2);
    await blockGameImages(page);
    await showScreen(page, makeState({ screen: "welcome" }));
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    // Measured in the widget's own pixels: its slot's turn and zoom and the float are taken off.
    const gaps = await page.evaluate(() => {
      const widget = document.querySelector<HTMLElement>("[data-widget=performanceBenchmark]")!;
      for (let e: HTMLElement | null = widget; e && !e.matches("[data-testid=welcome-decorations]"); e = e.parentElement) {
        Object.assign(e.style, { transform: "none", rotate: "none", animation: "none", zoom: "1" });
      }
      const text = (e: Element) => {
        const r = document.createRange();
        r.selectNodeContents(e);
        return r.getBoundingClientRect();
      };
      return [...widget.querySelectorAll("[data-stat]")].map((row) => {
        const value = row.querySelector("[data-stat-value]")!;
        return [row.getAttribute("data-stat"), +(text(value.nextElementSibling!).left - text(value).right).toFixed(1)];
      });
    });
    expect(gaps).toHaveLength(6);
    // The narrowest pair the table was drawn with, 452 and 392, stands about 8 px apart.
    for (const [row, gap] of gaps) expect({ row, gap: (gap as number) >= 7 }).toEqual({ row, gap: true });
  });
});

describe("welcome glass surfaces", () => {
  it("each panel shows its whole surface as one picture behind it, over the panel and its shadow, and paints none itself", async () => {
    const { page } = await openWelcome();
    await advance(page, 1000);
    await page.waitForFunction(() => {
      const pics = [...document.querySelectorAll<HTMLImageElement>("[data-widget-slot] img[data-glass-surface]")];
      // Drawn first without the blurred picture, then again once it has been decoded.
      return pics.length === 3 && pics.every((p) => p.dataset.glassBackdrop === "drawn" && p.complete && p.naturalWidth > 0);
    });
    const facts = await page.evaluate(async (slots) => {
      const out = [];
      for (const slot of slots) {
        const root = document.querySelector(`[data-widget-slot=${slot.id}]`)!;
        const panel = root.querySelector<HTMLElement>("[data-widget-panel]")!;
        const pic = root.querySelector<HTMLImageElement>("img[data-glass-surface]")!;
        const css = getComputedStyle(panel);
        // The picture's own pixels: opaque over the panel (the blurred background under the fill),
        // shadow just below it, nothing far outside.
        const c = document.createElement("canvas");
        [c.width, c.height] = [pic.naturalWidth, pic.naturalHeight];
        const ctx = c.getContext("2d")!;
        ctx.drawImage(pic, 0, 0);
        const k = pic.naturalWidth / parseFloat(pic.style.width);
        const alpha = (x: number, y: number) => ctx.getImageData(Math.round(x * k), Math.round(y * k), 1, 1).data[3];
        const [w, h] = [panel.offsetWidth, panel.offsetHeight];
        out.push({
          place: [parseFloat(pic.style.left) - panel.offsetLeft, parseFloat(pic.style.top) - panel.offsetTop],
          grown: [Math.round(parseFloat(pic.style.width) - w), Math.round(parseFloat(pic.style.height) - h)],
          scale: Math.round((k / slot.zoom / devicePixelRatio) * 100) / 100,
          centre: alpha(48 + w / 2, 34 + h / 2),
          belowPanel: alpha(48 + w / 2, 34 + h + 16) > 20,
          farCorner: alpha(1, 1),
          own: [css.boxShadow, css.backgroundImage, getComputedStyle(panel, "::after").content],
        });
      }
      return out;
    }, welcomeDecorationSlots as unknown as { id: string; zoom: number }[]);
    for (const f of facts) {
      expect(f).toEqual({
        place: [-48, -34],
        grown: [96, 96],
        scale: expect.closeTo(1, 1),
        centre: 255,
        belowPanel: true,
        farCorner: 0,
        own: ["none", "none", "none"],
      });
    }
  }, SLOW);
});

describe("carousel previews take no pointer and no focus", () => {
  it("on every slide; clicks on the post-match miniature's tabs and buttons do nothing", async () => {
    const { page } = await openInstalling();
    for (let i = 0; i < carouselSlides.length; i++) {
      if (i > 0) await dots(page).nth(i).click();
      await afterFade(page);
      const facts = await layerFacts(page, "[data-testid=carousel-preview]");
      expect(facts).toEqual([{ hidden: "true", inert: true, pointer: "none", widgets: i === 3 ? 1 : 2, hitInside: false }]);
    }
    await advance(page, 1000);
    expect(await focusReachesLayer(page)).toBe(false);
    const before = await commands(page);
    for (const name of ["Görevler", "Analiz"]) {
      const box = (await page.locator("[data-testid=post-match-panel] [role=tab]", { hasText: name }).boundingBox())!;
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    const pin = page.locator("[data-testid=post-match-panel] button[aria-label='Paneli sabitle']");
    const pinBox = (await pin.boundingBox())!;
    await page.mouse.click(pinBox.x + pinBox.width / 2, pinBox.y + pinBox.height / 2);
    expect(await pin.getAttribute("aria-pressed")).toBe("false");
    expect(
      await page.locator("[data-testid=post-match-panel] [role=tab]").evaluateAll((t) => t.map((x) => x.getAttribute("aria-selected"))),
    ).toEqual(["true", "false", "false"]);
    expect(await commands(page)).toEqual(before);
    expect(await selectedDot(page)).toBe(3);
  }, SLOW);
});

describe("motion and reduced motion", () => {
  const animationOf = (page: Page, selector: string) =>
    page.locator(selector).evaluateAll((els) => els.map((e) => getComputedStyle(e).animationName));

  it.each([false, true])("reduced motion %s: pulses, flights, sweeps, the panel's entrance, the count-up and the float play only with motion", async (reducedMotion) => {
    const { page } = await openInstalling({ reducedMotion });
    // Slide 1: the completed quest's coins and sweep.
    expect(await page.locator("[data-flying-coin]").count()).toBe(reducedMotion ? 0 : 3);
    expect(await page.locator("[data-shimmer]").count()).toBe(reducedMotion ? 0 : 1);
    // Slide 2: only the imminent void-grubs timer pulses.
    await dots(page).nth(1).click();
    await afterFade(page);
    expect(await animationOf(page, "[data-timer]")).toEqual(["none", reducedMotion ? "none" : "ov-pulse", "none"]);
    expect(await page.locator("[data-timer][data-imminent=yes]").getAttribute("data-timer")).toBe("voidgrubs");
    // Slide 3: the suggested ability pulses once.
    await dots(page).nth(2).click();
    await afterFade(page);
    expect(await animationOf(page, "[data-skill=W] > span:first-child")).toEqual([reducedMotion ? "none" : "ov-skill-pulse"]);
    expect(await animationOf(page, "[data-skill=Q] > span:first-child")).toEqual(["none"]);

    // Slide 4: the page clock has not moved since the click, so the count-up has not begun.
    await dots(page).nth(3).click();
    const panel = page.locator("[data-testid=post-match-panel]");
    const total = page.locator("[data-testid=coin-total]");
    const offset = () => panel.evaluate((e) => new DOMMatrix(getComputedStyle(e).transform).m41);
    if (reducedMotion) {
      expect(await total.textContent()).toBe("+35");
      expect(await panel.getAttribute("style")).not.toContain("translate");
      expect(await offset()).toBe(0);
    } else {
      expect(await total.textContent()).toBe("0");
      expect(await panel.getAttribute("style")).toContain("translateX(24px)");
      const seen = new Set<string>();
      for (let i = 0; i < 8; i++) {
        await advance(page, 100);
        seen.add((await total.textContent())!);
      }
      expect([...seen].filter((t) => !/^(0|\+([1-9]|[12][0-9]|3[0-5]))$/.test(t))).toEqual([]);
      expect(seen.size).toBeGreaterThan(2);
      // The last step is drawn on the next frame, which a loaded machine may deliver after the last look.
      await advance(page, 100);
      await expect.poll(() => total.textContent()).toBe("+35");
      await expect.poll(offset).toBe(0);
    }

    await showScreen(page, makeState({ screen: "welcome" }));
    await advance(page, 1000);
    const float = await floats(page);
    expect(float.map((f) => f[0])).toEqual(reducedMotion ? ["none", "none", "none"] : ["onb-float", "onb-float", "onb-float"]);
  }, SLOW);
});
