import { gameImages } from "../widgets/images";
import type { OverlayTone } from "../widgets/palette";

export interface PostMatchInsight {
  kind: "strength" | "breakpoint" | "next";
  label: string;
  tone: OverlayTone;
  badge: string;
  text: string;
}

export interface CoinSummaryRow {
  title: string;
  condition: string;
  current: number;
  target: number;
}

const two = (n: number) => String(n).padStart(2, "0");

// The one sample game the preview shows, with every value as displayed.
export const postMatchSampleContent = {
  meta: `ARAM · Şamata · ${two(17)}:${two(47)}`,
  splashUrl: gameImages.championSplash("Seraphine", 0),
  win: false,
  score: [8, 14, 25].join(" / "),
  line: `KP %59 · ${"16.274"} hasar · takımda ${3}.`,
  tabs: ["Koç", "Görevler", "Analiz"],
  selectedTab: "Koç",
  grade: "B",
  gradeSentence: "Takım savaşına iyi girdin" + ", " + "ölümler maçı kopardı" + ".",
  insights: [
    { kind: "strength", label: "Güçlü yön", tone: "success", badge: "%59", text: "Takım savaşı katılımı" + " takımın " + "en iyi 2’si" },
    { kind: "breakpoint", label: "Kırılma anı", tone: "error", badge: "3×", text: `11:40 · ${90} sn içinde ${3} ölüm` },
    { kind: "next", label: "Sonraki maç", tone: "blue", badge: "≤0,35", text: "Hedef: " + "ölüm/dk" + " " + "≤" + " " + "0,35" + " · Koç odak hedefin" },
  ] as PostMatchInsight[],
  coinTotal: 35,
  phase: { text: "Doğrulanıyor", tone: "risk" as OverlayTone },
  coinRows: [
    { title: "Görünmez Kahraman", condition: "20+ asist", current: 25, target: 20 },
    { title: "Av Sezonu Açıldı", condition: "10+ kill", current: 8, target: 10 },
  ] as CoinSummaryRow[],
  coinNote: "Riot maç verisi bekleniyor · genelde 1 dk",
  primaryAction: "Maç analizini aç",
  secondaryAction: "Paylaş",
};

// The badge of an insight shrinks with its length.
export function insightBadgeSize(badge: string): number {
  const n = [...badge].length;
  return n <= 3 ? 16 : n === 4 ? 13 : 11.5;
}
