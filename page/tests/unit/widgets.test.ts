import { describe, expect, it } from "vitest";
import { formatClock, formatGoldThousands, formatOneDecimal, formatPercent, formatStat, formatWhole, signed } from "../../src/widgets/numbers";
import { activeQuestsHeight, benchmarkHeight, goldDiffHeight, questSegments, splitShares } from "../../src/widgets/samples";
import { caps, verdictColour } from "../../src/widgets/palette";
import { barWidth } from "../../src/widgets/parts";
import { gameImages } from "../../src/widgets/images";
import { OverlayWidgetRegistry } from "../../src/widgets/registry";
import { carouselSlides, nextSlide } from "../../src/carousel/slides";
import { insightBadgeSize } from "../../src/postmatch/content";

describe("widget number texts", () => {
  it.each([
    [formatWhole(2850), "2.850"],
    [formatWhole(1234567), "1.234.567"],
    [formatWhole(452), "452"],
    [formatOneDecimal(7.1), "7,1"],
    [formatOneDecimal(6), "6,0"],
    [formatPercent(37), "%37"],
    [formatPercent(59.6), "%60"],
    [signed(640), "+640"],
    [signed(-640), "\u2212640"],
    [signed(0), "0"],
    [signed(2100, formatGoldThousands), "+2,1"],
    [signed(-2100, formatGoldThousands), "\u22122,1"],
    [signed(20, formatGoldThousands), "0,0"],
    [formatGoldThousands(19600), "19,6"],
    [formatClock(101), "1:41"],
    [formatClock(27), "0:27"],
    [formatClock(494), "8:14"],
    [formatStat(37, "percent"), "%37"],
    [formatStat(7.2, "decimal"), "7,2"],
    [formatStat(6, "integer"), "6"],
  ])("%s is %s", (got, want) => {
    expect(got).toBe(want);
  });

  it("upper-cases labels by the Turkish rules", () => {
    expect([caps("Mavi"), caps("Kırmızı"), caps("Seviye 6"), caps("Güçlü yön")]).toEqual(["MAVİ", "KIRMIZI", "SEVİYE 6", "GÜÇLÜ YÖN"]);
  });

  it("maps verdicts to colours", () => {
    expect([verdictColour("good"), verdictColour("bad"), verdictColour("neutral")]).toEqual(["#34d399", "#ff6b6b", "#f5f7fa"]);
  });
});

describe("widget geometry", () => {
  it("sizes follow from the records", () => {
    expect(benchmarkHeight(6)).toBe(244);
    expect(goldDiffHeight(true)).toBe(120);
    expect(goldDiffHeight(false)).toBe(2 * 13 + 44 + 4 + 9);
    expect(activeQuestsHeight(3)).toBe(199);
    expect(benchmarkHeight(OverlayWidgetRegistry.performanceBenchmark.sample.rows.length)).toBe(244);
  });

  it.each([
    [19600, 17500, [19600 / 37100, 17500 / 37100]],
    [0, 0, [0.5, 0.5]],
    [-5, -1, [0.5, 0.5]],
    [-5, 100, [0, 1]],
  ])("split bar %d : %d", (blue, red, want) => {
    const [b, r] = splitShares(blue, red);
    expect(b).toBeCloseTo(want[0], 9);
    expect(r).toBeCloseTo(want[1], 9);
  });

  it.each([
    [5, 10, 10, 5],
    [7, 10, 10, 7],
    [1, 3, 3, 1],
    [2, 3, 3, 2],
    [30, 25, 10, 10],
    [5, 0.2, 1, 1],
    [-1, 4, 4, 0],
    [99, 4, 4, 4],
  ])("quest %d of %d: %d segments, %d filled", (current, target, count, filled) => {
    expect(questSegments(current, target)).toEqual({ count, filled });
  });

  it.each([
    [0.7, "70%"],
    [1 / 3, "33.3%"],
    [25 / 20, "100%"],
    [-0.2, "0%"],
    [Number.NaN, "0%"],
  ])("bar value %d fills %s", (v, w) => {
    expect(barWidth(v)).toBe(w);
  });

  it("shrinks the insight badge with its length", () => {
    expect(["%59", "3×", "≤0,35", "1234"].map(insightBadgeSize)).toEqual([16, 16, 11.5, 13]);
  });
});

describe("game pictures", () => {
  it("are addressed on the two image hosts", () => {
    expect(gameImages.championSplash("Seraphine", 0)).toBe("https://img1.korvalix.example/cdn/img/champion/splash/Seraphine_0.jpg");
    expect(gameImages.championIcon(103)).toBe(
      "https://img2.korvalix.example/latest/plugins/rcp-be-lol-game-data/global/default/v1/champion-icons/103.png",
    );
    expect(gameImages.ability("AhriW.png")).toBe("https://img1.korvalix.example/cdn/16.20.1/img/spell/AhriW.png");
    expect(gameImages.item(6655)).toBe("https://img1.korvalix.example/cdn/16.20.1/img/item/6655.png");
  });
});

describe("registry and slides", () => {
  it("holds the eight widgets; only the notification cards carry a remaining share", () => {
    const remaining = Object.fromEntries(
      Object.entries(OverlayWidgetRegistry).map(([id, e]) => [id, (e as { sampleRemaining?: number }).sampleRemaining ?? null]),
    );
    expect(remaining).toEqual({
      performanceBenchmark: null,
      goldDiff: null,
      objectivePills: null,
      skillSuggestion: null,
      itemSuggestions: 187 / 340,
      activeQuests: null,
      questProgress: 204 / 340,
      questComplete: 272 / 340,
    });
  });

  it("wraps from the fourth slide to the first", () => {
    expect(carouselSlides).toHaveLength(4);
    expect([0, 1, 2, 3].map((i) => nextSlide(i))).toEqual([1, 2, 3, 0]);
  });
});
