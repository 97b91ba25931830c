import type { SetupState } from "./types";

// A page-only view shown over one backend screen; it outlives other screens and applies again on return.
export interface LocalView {
  from: "welcome" | "disk" | "installed";
  view: "options" | "uninstall";
}

export function viewKey(state: SetupState | null, local: LocalView | null): string {
  if (!state) return "loading";
  if (local && local.from === state.screen) return local.view;
  return state.screen;
}

export type CloseMode = "exit" | "cancel" | "disabled";

// Mirrors the native rule for a close request from the system.
export function closeButtonMode(state: SetupState | null): CloseMode {
  if (!state) return "exit";
  if (state.screen === "network") return "cancel";
  if (state.screen === "installing") {
    return state.step === "check" || state.step === "download" ? "cancel" : "disabled";
  }
  if (state.screen === "uninstall" && state.busy) return "disabled";
  return "exit";
}
