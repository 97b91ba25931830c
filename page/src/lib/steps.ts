import type { Screen, SetupState } from "../types";

export type StepState = "current" | "todo" | "done" | "skipped";

export interface StepItem {
  label: string;
  state: StepState;
}

export const stepLabels = ["Hoş geldin", "Seçenekler", "Kurulum", "Hazır"] as const;

export const installStepScreens: readonly Screen[] = ["installing", "network", "disk", "appRunning", "signature", "failed"];

function withLabels(states: StepState[]): StepItem[] {
  return states.map((state, i) => ({ state, label: state === "skipped" ? "Varsayılan" : stepLabels[i] }));
}

export function stepBarSteps(view: "welcome" | "options" | null, state: SetupState): StepItem[] {
  if (view === "welcome") return withLabels(["current", "todo", "todo", "todo"]);
  if (view === "options") return withLabels(["done", "current", "todo", "todo"]);
  if (state.mode !== "install") return [];
  const second: StepState = state.quick ? "skipped" : "done";
  if (state.screen === "done" || state.screen === "doneLaunching") return withLabels(["done", second, "done", "current"]);
  if (installStepScreens.includes(state.screen)) return withLabels(["done", second, "current", "todo"]);
  return [];
}
