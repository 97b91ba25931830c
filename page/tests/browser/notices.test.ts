import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { clearCalls, commands, emit, openPage, settled, shot, startHarness, type Harness } from "./harness";
import { makeState } from "./state";
import type { SetupState } from "../../src/types";

const MB = 1_048_576;
const GB = 1_073_741_824;

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

async function show(over: Partial<SetupState>): Promise<Page> {
  const page = await openPage(h, { reducedMotion: true });
  const state = makeState(over);
  await emit(page, state);
  await settled(page, state.screen);
  await clearCalls(page);
  return page;
}

const noticeButtons = (page: Page) => page.getByTestId("notice").getByRole("button");
const body = (page: Page) => page.getByTestId("notice").locator("p").innerText();
const title = (page: Page) => page.getByTestId("notice").locator("h1").innerText();
const chip = (page: Page) => page.getByTestId("info-chip");

// Clicks the notice's secondary then primary button and returns the commands they sent.
async function pressBoth(page: Page) {
  await noticeButtons(page).nth(0).click();
  await noticeButtons(page).nth(1).click();
  return (await commands(page)).map((c) => c.name);
}

describe("notice screens: texts, buttons and commands", () => {
  it.each([
    ["appRunning install", { screen: "appRunning", mode: "install" }, "Korvalix şu anda açık",
      "Kurulumu tamamlamak için uygulamanın kapanması gerekiyor. Maçtaysan maç bitince devam edebilirsin.",
      "Korvalix çalışıyor", ["Vazgeç", "Kapat ve devam et"], ["setup_exit", "setup_close_app_and_continue"]],
    ["appRunning update", { screen: "appRunning", mode: "update" }, "Korvalix şu anda açık",
      "Güncellemeyi tamamlamak için uygulamanın kapanması gerekiyor. Maçtaysan maç bitince devam edebilirsin.",
      "Korvalix çalışıyor", ["Vazgeç", "Kapat ve devam et"], ["setup_exit", "setup_close_app_and_continue"]],
    ["appRunning repair", { screen: "appRunning", mode: "repair" }, "Korvalix şu anda açık",
      "Onarımı tamamlamak için uygulamanın kapanması gerekiyor. Maçtaysan maç bitince devam edebilirsin.",
      "Korvalix çalışıyor", ["Vazgeç", "Kapat ve devam et"], ["setup_exit", "setup_close_app_and_continue"]],
    ["appRunning uninstall", { screen: "appRunning", mode: "uninstall" }, "Korvalix şu anda açık",
      "Kaldırmak için uygulamanın kapanması gerekiyor. Maçtaysan maç bitince devam edebilirsin.",
      "Korvalix çalışıyor", ["Vazgeç", "Kapat ve devam et"], ["setup_exit", "setup_close_app_and_continue"]],
    ["signature", { screen: "signature" }, "İndirilen dosya doğrulanamadı",
      "Dosya bozuk ya da değiştirilmiş olabilir; güvenliğin için silindi ve hiçbir şey kurulmadı. Yine olursa kurulum programını korvalix.example’dan yeniden indir.",
      "Dijital imza eşleşmedi", ["Kurulumu iptal et", "Yeniden indir"], ["setup_cancel", "setup_retry"]],
    ["storeInstalled", { screen: "storeInstalled" }, "Eski Store sürümü kaldırılamadı",
      "Yeni sürümü kurmadan önce Microsoft Store’dan kurulan Korvalix’ı kaldırmamız gerekiyor. Ayarlar › Uygulamalar’dan kaldırıp tekrar dene.",
      "Microsoft Store sürümü", ["Ayarlar’ı aç", "Tekrar dene"], ["setup_open_apps_settings", "setup_retry"]],
    ["failed install", { screen: "failed", mode: "install" }, "Kurulum tamamlanamadı",
      "Korvalix yerleştirilirken bir sorun oldu. Tekrar dene; sorun sürerse kurulum programını korvalix.example’dan yeniden indir.",
      null, ["Kurulumu iptal et", "Tekrar dene"], ["setup_cancel", "setup_retry"]],
    ["failed repair", { screen: "failed", mode: "repair" }, "Kurulum tamamlanamadı",
      "Korvalix yerleştirilirken bir sorun oldu. Tekrar dene; sorun sürerse kurulum programını korvalix.example’dan yeniden indir.",
      null, ["Kurulumu iptal et", "Tekrar dene"], ["setup_cancel", "setup_retry"]],
    ["failed uninstall", { screen: "failed", mode: "uninstall" }, "Kaldırma tamamlanamadı",
      "Korvalix kaldırılırken bir sorun oldu. Tekrar dene; sorun sürerse Korvalix’ı Windows Ayarlar › Uygulamalar’dan kaldır.",
      null, ["Vazgeç", "Tekrar dene"], ["setup_exit", "setup_retry"]],
    ["newerInstalled", { screen: "newerInstalled", installed: { version: "2.1.0", location: "C:\\K" }, manifestVersion: "1.4.2" },
      "Daha yeni bir sürüm zaten kurulu",
      "Bu bilgisayarda v2.1.0 kurulu, bu kurulum v1.4.2 getiriyor. Eski sürüme dönülmez; Korvalix’ı olduğu gibi açabilirsin.",
      "Kurulu: v2.1.0 · Bu paket: v1.4.2", ["Kapat", "Korvalix’ı aç"], ["setup_exit", "setup_launch_app"]],
  ] as const)("%s", async (name, over, t, b, chipText, labels, sent) => {
    const page = await show(over as Partial<SetupState>);
    expect(await title(page)).toBe(t);
    expect(await body(page)).toBe(b);
    if (chipText === null) expect(await chip(page).count()).toBe(0);
    else expect(await chip(page).innerText()).toBe(chipText);
    expect((await noticeButtons(page).allInnerTexts()).map((l) => l.replace(/\s*→$/, ""))).toEqual(labels);
    if (!name.includes(" ") || name === "failed install" || name === "failed uninstall" || name === "appRunning install")
      await shot(page, name.replace(" ", "-"));
    expect(await pressBoth(page)).toEqual(sent);
  });

  it.each([
    ["appRunning", { screen: "appRunning" }],
    ["signature", { screen: "signature" }],
    ["storeInstalled", { screen: "storeInstalled" }],
    ["failed", { screen: "failed" }],
  ] as const)("%s: busy disables only the primary button", async (_n, over) => {
    const page = await show({ ...over, busy: true });
    expect(await noticeButtons(page).nth(0).isEnabled()).toBe(true);
    expect(await noticeButtons(page).nth(1).isDisabled()).toBe(true);
  });

  it("newerInstalled keeps Korvalix’ı aç enabled while busy", async () => {
    const page = await show({ screen: "newerInstalled", busy: true, installed: { version: "2.0.0", location: "C:\\K" } });
    await noticeButtons(page).nth(1).click();
    expect((await commands(page)).map((c) => c.name)).toEqual(["setup_launch_app"]);
  });
});

describe("disk", () => {
  it("names the shortage and opens the options view", async () => {
    const page = await show({ screen: "disk", disk: { drive: "C:", freeBytes: 1.5 * GB, neededBytes: 2100 * MB } });
    expect(await title(page)).toBe("Yeterli disk alanı yok");
    expect(await body(page)).toBe("Kurulum için ~2100 MB gerekiyor. Yer aç ya da başka bir sürücü seç.");
    expect(await chip(page).innerText()).toBe("C: · 2 GB boş · 2100 MB gerekli");
    await shot(page, "disk");
    await noticeButtons(page).nth(0).click();
    expect((await commands(page)).map((c) => c.name)).toEqual(["setup_retry"]);
    await noticeButtons(page).nth(1).click();
    await settled(page, "options");
  });

  it("without a shortage record shows the short body and no chip; busy disables both buttons", async () => {
    const page = await show({ screen: "disk", disk: null, busy: true });
    expect(await body(page)).toBe("Yer aç ya da başka bir sürücü seç.");
    expect(await chip(page).count()).toBe(0);
    expect(await noticeButtons(page).nth(0).isDisabled()).toBe(true);
    expect(await noticeButtons(page).nth(1).isDisabled()).toBe(true);
  });
});

describe("network", () => {
  // The network screen with a retry 12 s on. The page's clock stands still and moves only by runFor,
  // so the countdown reads exactly however long the machine takes.
  async function showCountdown() {
    const page = await show({ screen: "network", retryAtMs: null, progress: null });
    const now = await page.evaluate(() => Date.now() + 500);
    await page.clock.pauseAt(now);
    await emit(page, makeState({ screen: "network", retryAtMs: now + 12_000, progress: null }));
    return { page, now, p: page.getByTestId("notice").locator("p") };
  }

  it("counts down to the retry time on its own clock and retries or cancels", async () => {
    const { page, now, p } = await showCountdown();
    await p.getByText("· 12 sn içinde tekrar.").waitFor();
    expect(await title(page)).toBe("İnternet bağlantısı koptu");
    expect(await body(page)).toBe("Korvalix sunucusuna ulaşılamadı. Bağlantı gelince otomatik denenir · 12 sn içinde tekrar.");
    expect(await page.getByTestId("paused-panel").count()).toBe(0);
    await shot(page, "network");
    // A new retry time on the same screen: the running clock counts it down to the retry phrase.
    await emit(page, makeState({ screen: "network", retryAtMs: now + 1_900, progress: null }));
    await p.getByText("· 2 sn içinde tekrar.").waitFor();
    await page.clock.runFor(1_000);
    await p.getByText("· 1 sn içinde tekrar.").waitFor();
    await page.clock.runFor(1_000);
    await p.getByText("· şimdi yeniden deneniyor.").waitFor();
    expect(await page.locator("[data-view]").count()).toBe(1);
    await pressBoth(page);
    expect((await commands(page)).map((c) => c.name)).toEqual(["setup_cancel", "setup_retry"]);
  });

  it("keeps the seconds and sn on one line at every width the body may take", async () => {
    const page = await show({ screen: "network", retryAtMs: null, progress: null });
    const now = await page.evaluate(() => Date.now() + 500);
    await page.clock.pauseAt(now);
    for (const [progress, left] of [[null, 12], [{ downloaded: 5 * MB, total: 40 * MB, bytesPerSec: 0 }, 10]] as const) {
      await emit(page, makeState({ screen: "network", retryAtMs: now + left * 1000 - 1, progress }));
      await page.getByTestId("notice").locator("p").getByText(`${left} sn içinde tekrar.`).waitFor();
      // The lines the figure and its unit fall on, for each width from 120 px to the body's own.
      const parted = await page.getByTestId("notice").locator("p").evaluate((p: HTMLElement) => {
        const texts: Text[] = [];
        const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        while (walk.nextNode()) texts.push(walk.currentNode as Text);
        const at = (i: number): [Text, number] => {
          for (const t of texts) {
            if (i < t.length) return [t, i];
            i -= t.length;
          }
          throw new Error("past the end");
        };
        const line = (from: number, to: number) => {
          const r = document.createRange();
          r.setStart(...at(from));
          r.setEnd(...at(to - 1));
          r.setEnd(r.endContainer, r.endOffset + 1);
          return Math.round(r.getClientRects()[0].top);
        };
        const m = /(\d+) sn/.exec(p.textContent!)!;
        const widths: number[] = [];
        // The page's reduced-motion rule gives every property a transition of an instant, which
        // the test's stopped clock would never end.
        p.style.transition = "none";
        for (let w = 120; w <= 470; w++) {
          p.style.width = `${w}px`;
          if (line(m.index, m.index + m[1].length) !== line(m.index + m[1].length + 1, m.index + m[0].length)) widths.push(w);
        }
        p.style.width = p.style.transition = "";
        return widths;
      });
      expect(parted).toEqual([]);
    }
  });

  it("after an automatic retry counts the new wait from its arrival, never above the 12 s the job waits", async () => {
    const { page, now, p } = await showCountdown();
    // 1.25 s on, whatever the phase of its 250 ms ticks, the last one came after the first second.
    await page.clock.runFor(1_250);
    await p.getByText("· 11 sn içinde tekrar.").waitFor();
    // The retry runs and fails again between two ticks of the screen's clock: the job waits 12 s
    // from the failure, which comes 100 ms or more after the last tick.
    await emit(page, makeState({ screen: "network", busy: true, retryAtMs: null, progress: null }));
    await p.getByText("· şimdi yeniden deneniyor.").waitFor();
    // The page's time moves on with no tick.
    await page.clock.setSystemTime(now + 1_250 + 100);
    const failedAt = await page.evaluate(() => Date.now());
    await emit(page, makeState({ screen: "network", retryAtMs: failedAt + 12_000, progress: null }));
    await p.getByText(/sn içinde tekrar\.$/).waitFor();
    expect(await body(page)).toBe("Korvalix sunucusuna ulaşılamadı. Bağlantı gelince otomatik denenir · 12 sn içinde tekrar.");
    await page.clock.runFor(1_250);
    await p.getByText("· 11 sn içinde tekrar.").waitFor();
  });

  it.each([
    ["no retry time", { retryAtMs: null, progress: null }, "Korvalix sunucusuna ulaşılamadı. Bağlantı gelince otomatik denenir · şimdi yeniden deneniyor.", false],
    ["busy", { retryAtMs: Date.now() + 60_000, busy: true, progress: null }, "Korvalix sunucusuna ulaşılamadı. Bağlantı gelince otomatik denenir · şimdi yeniden deneniyor.", false],
    ["progress without total", { retryAtMs: null, progress: { downloaded: 5 * MB, total: null, bytesPerSec: 0 } }, "İndirme kaldığı yerden devam edecek. Bağlantı gelince otomatik denenir · şimdi yeniden deneniyor.", false],
  ] as const)("%s", async (_n, over, text, panel) => {
    const page = await show({ screen: "network", ...(over as Partial<SetupState>) });
    expect(await body(page)).toBe(text);
    expect(await page.getByTestId("paused-panel").count()).toBe(panel ? 1 : 0);
    if ("busy" in over) expect(await noticeButtons(page).nth(1).isDisabled()).toBe(true);
  });

  it.each([
    [42, "İndirilen: 42,0 / 100,0 MB", "%42’de durdu", "176.4px"],
    [10, "İndirilen: 10,0 / 100,0 MB", "%10’da durdu", "42px"],
    [0, "İndirilen: 0,0 / 100,0 MB", "%0’da durdu", "0px"],
    [40, "İndirilen: 40,0 / 100,0 MB", "%40’ta durdu", "168px"],
  ])("paused panel at %s %%", async (pct, left, right, width) => {
    const page = await show({ screen: "network", retryAtMs: null, progress: { downloaded: pct * MB, total: 100 * MB, bytesPerSec: 0 } });
    const texts = await page.getByTestId("paused-panel").locator("span").allInnerTexts();
    expect(texts).toEqual([left, right]);
    expect(await page.getByTestId("paused-panel").locator("div > div").last().evaluate((e) => (e as HTMLElement).style.width)).toBe(width);
    if (pct === 42) await shot(page, "network-paused");
  });
});
