import type { FolderCheck, InstallOptions, SetupState } from "./types";
import { host } from "./host";

function invoke<T = null>(name: string, args: object = {}): Promise<T> {
  try {
    return host().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Every wrapper returns the shell's promise; only three answers carry data.
export const setupCommands = {
  state: () => invoke<SetupState | null>("setup_state"),
  install: (options: InstallOptions, quick: boolean) => invoke("setup_install", { options, quick }),
  maintain: (mode: "update" | "repair") => invoke("setup_maintain", { mode }),
  uninstall: (keepData: boolean) => invoke("setup_uninstall", { keepData }),
  retry: () => invoke("setup_retry"),
  cancel: () => invoke("setup_cancel"),
  closeAppAndContinue: () => invoke("setup_close_app_and_continue"),
  chooseFolder: (current: string) => invoke<FolderCheck | null>("setup_choose_folder", { current }),
  checkFolder: (path: string) => invoke<FolderCheck>("setup_check_folder", { path }),
  launchApp: () => invoke("setup_launch_app"),
  openAppsSettings: () => invoke("setup_open_apps_settings"),
  openLink: (kind: "terms" | "privacy") => invoke("setup_open_link", { kind }),
  exit: () => invoke("setup_exit"),
};

export function minimizeWindow(): void {
  try {
    host().minimize();
  } catch {
    // No shell, no window to minimize.
  }
}

// Buttons only send: every outcome arrives as a later state, so a failed command shows nothing.
export function send(p: Promise<unknown>): void {
  p.catch(() => {});
}
