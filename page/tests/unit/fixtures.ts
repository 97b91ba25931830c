import type { SetupState } from "../../src/types";

export function makeState(over: Partial<SetupState> = {}): SetupState {
  return {
    screen: "welcome",
    mode: "install",
    quick: false,
    busy: false,
    manifestVersion: "1.4.2",
    installed: null,
    storePfn: null,
    sizes: null,
    defaultLocation: "C:\\Users\\ada\\AppData\\Local\\Korvalix",
    options: {
      location: "C:\\Users\\ada\\AppData\\Local\\Korvalix",
      desktopShortcut: true,
      startMenu: true,
      autoStart: true,
      launchAfter: true,
    },
    step: "check",
    progress: null,
    retryAtMs: null,
    disk: null,
    ...over,
  };
}
