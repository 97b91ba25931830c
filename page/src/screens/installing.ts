import type { SetupState, Step } from "../types";

export type ChecklistState = "done" | "current" | "todo";

export interface ChecklistRow {
  step: Step;
  label: string;
  state: ChecklistState;
}

const rows: { step: Step; label: string }[] = [
  { step: "check", label: "Sistem denetlendi · WebView2 hazır" },
  { step: "download", label: "Uygulama indiriliyor" },
  { step: "retireStore", label: "Eski Store sürümü kaldırılıyor" },
  { step: "place", label: "Dosyalar yerleştiriliyor" },
  { step: "finish", label: "Kısayollar ve başlangıç ayarı" },
];

export function installChecklist(step: Step, withStoreRow: boolean): ChecklistRow[] {
  const shown = rows.filter((r) => withStoreRow || r.step !== "retireStore");
  const at = shown.findIndex((r) => r.step === step);
  return shown.map((r, i) => ({
    ...r,
    state: at < 0 ? "todo" : i < at ? "done" : i === at ? "current" : "todo",
  }));
}

const titles: Record<Step, string> = {
  check: "Sistem denetleniyor",
  download: "Korvalix indiriliyor",
  retireStore: "Eski Store sürümü kaldırılıyor",
  place: "Korvalix yerleştiriliyor",
  finish: "Son ayarlar yapılıyor",
};

export function installingTitle(step: Step): string {
  return titles[step];
}

export function installFraction(state: SetupState): number {
  if (state.step === "retireStore" || state.step === "place" || state.step === "finish") return 1;
  const p = state.progress;
  if (state.step === "download" && p && p.total != null && p.total !== 0) return Math.min(1, p.downloaded / p.total);
  return 0;
}
