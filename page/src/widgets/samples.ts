import { gameImages } from "./images";
import type { Verdict } from "./palette";
import type { StatFormat } from "./numbers";
import fireDragon from "../assets/obj-dragon-fire.png";
import voidGrubs from "../assets/obj-voidgrub.png";
import baron from "../assets/obj-baron.png";

// Fixed sample content of the widget previews; nothing here comes from a real game.

export interface BenchmarkRow {
  id: string;
  label: string;
  value: number;
  baseline: number | null;
  format: StatFormat;
  tone: Verdict;
}

export const performanceBenchmarkSample = {
  champion: {
    name: "Ahri",
    iconUrl: gameImages.championIcon(103),
    splashUrl: gameImages.championSplash("Ahri", 0),
  },
  roleLabel: "Orta",
  baselineLabel: "Zümrüt ortalamasına göre",
  summary: { above: 4, total: 6, tone: "good" as Verdict },
  showBaseline: true,
  rows: [
    { id: "cs", label: "CS/dk", value: 7.1, baseline: 6.2, format: "decimal", tone: "good" },
    { id: "gold", label: "Altın/dk", value: 452, baseline: 392, format: "integer", tone: "good" },
    { id: "kda", label: "KDA", value: 7.2, baseline: 2.8, format: "decimal", tone: "good" },
    { id: "kp", label: "KP", value: 37, baseline: 35, format: "percent", tone: "good" },
    { id: "vision", label: "Görüş/dk", value: 1.4, baseline: 1.8, format: "decimal", tone: "bad" },
    { id: "level", label: "Seviye", value: 6, baseline: 6, format: "integer", tone: "neutral" },
  ] as BenchmarkRow[],
};

export const goldDiffSample = {
  blueGold: 19600,
  redGold: 17500,
  lane: { championIconUrl: gameImages.championIcon(103), diff: 640, base: 5360 } as
    | { championIconUrl: string; diff: number; base: number }
    | null,
};

export interface ObjectiveTimer {
  id: string;
  label: string;
  iconUrl: string;
  secsUntil: number;
  imminent: boolean;
}

export const objectivePillsSample = {
  timers: [
    { id: "dragon", label: "Ejderha", iconUrl: fireDragon, secsUntil: 101, imminent: false },
    { id: "voidgrubs", label: "Boşluk Böcekleri", iconUrl: voidGrubs, secsUntil: 27, imminent: true },
    { id: "baron", label: "Baron", iconUrl: baron, secsUntil: 494, imminent: false },
  ] as ObjectiveTimer[],
};

export interface SkillRank {
  key: "Q" | "W" | "E" | "R";
  iconUrl: string;
  rank: number;
  maxRank: number;
}

const ability = (key: SkillRank["key"]) => gameImages.ability(`Ahri${key}.png`);

export const skillSuggestionSample = {
  level: 6,
  skills: [
    { key: "Q", iconUrl: ability("Q"), rank: 3, maxRank: 5 },
    { key: "W", iconUrl: ability("W"), rank: 2, maxRank: 5 },
    { key: "E", iconUrl: ability("E"), rank: 1, maxRank: 5 },
    { key: "R", iconUrl: ability("R"), rank: 0, maxRank: 3 },
  ] as SkillRank[],
  suggested: "W" as SkillRank["key"],
  reason: "Hasar öncelikli",
};

export const itemSuggestionsSample = {
  item: { name: "Luden’in Yoldaşı", iconUrl: gameImages.item(6655) },
  reason: "Patlama ve büyü delme",
  alternatives: [{ name: "Gölgealev", iconUrl: gameImages.item(4645) }],
  cost: 2850,
};

export interface QuestLine {
  id: string;
  label: string;
  current: number;
  target: number;
  reward: number;
}

export const activeQuestsSample = {
  quests: [
    { id: "q-kills", label: "Kill", current: 7, target: 10, reward: 55 },
    { id: "q-assists", label: "Asist", current: 12, target: 20, reward: 90 },
    { id: "q-wins", label: "Galibiyet", current: 1, target: 3, reward: 70 },
  ] as QuestLine[],
  totalActive: 5,
  footnote: "Galibiyet maç sonunda sayılır",
};

export const questProgressSample = {
  milestonePct: 50,
  title: "Av Sezonu Açıldı",
  description: "Tek maçta 10+ kill",
  current: 5,
  target: 10,
  reward: 55,
};

export const questCompleteSample = {
  title: "Av Sezonu Açıldı",
  detail: "Maç sonunda hesabına geçer",
  reward: 55,
};

// Sizes that follow from the records.
export function benchmarkHeight(rows: number): number {
  return 86 + 18 * rows + 7 * Math.max(0, rows - 1) + 15;
}

export function goldDiffHeight(hasLane: boolean): number {
  const parts = hasLane ? [44, 4, 1, 18] : [44, 4];
  return 2 * 13 + parts.reduce((a, b) => a + b, 0) + 9 * (parts.length - 1);
}

export function activeQuestsHeight(quests: number): number {
  const parts = [15, ...Array<number>(quests).fill(33), 13];
  return 13 + parts.reduce((a, b) => a + b, 0) + 11 * (parts.length - 1) + 15;
}

// Widths of the two team parts of the split bar, as fractions.
export function splitShares(blue: number, red: number): [number, number] {
  const b = Math.max(0, blue);
  const r = Math.max(0, red);
  if (b + r <= 0) return [0.5, 0.5];
  return [b / (b + r), r / (b + r)];
}

// Segment bar of a quest: the target rounded into 1..10 segments, the reached share rounded down.
export function questSegments(current: number, target: number): { count: number; filled: number } {
  const count = Math.min(10, Math.max(1, Math.round(target)));
  const share = target > 0 ? Math.min(1, Math.max(0, current / target)) : 0;
  return { count, filled: Math.floor(share * count) };
}
