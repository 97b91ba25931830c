// The state the native side publishes with every "setup://state" event.

export type Screen =
  | "welcome"
  | "installing"
  | "done"
  | "doneLaunching"
  | "installed"
  | "network"
  | "disk"
  | "appRunning"
  | "uninstall"
  | "uninstalled"
  | "storeInstalled"
  | "newerInstalled"
  | "signature"
  | "failed";

export type Mode = "install" | "update" | "repair" | "uninstall";

export type Step = "check" | "download" | "retireStore" | "place" | "finish";

export interface InstallOptions {
  location: string;
  desktopShortcut: boolean;
  startMenu: boolean;
  autoStart: boolean;
  launchAfter: boolean;
}

export interface InstalledInfo {
  version: string;
  location: string;
}

export interface SetupInfo {
  version: string;
  downloadBytes: number;
  installedBytes: number;
}

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
  bytesPerSec: number | null;
}

export interface DiskShortage {
  drive: string;
  freeBytes: number;
  neededBytes: number;
}

export interface SetupState {
  screen: Screen;
  mode: Mode;
  quick: boolean;
  busy: boolean;
  manifestVersion: string | null;
  installed: InstalledInfo | null;
  storePfn: string | null;
  sizes: SetupInfo | null;
  defaultLocation: string;
  options: InstallOptions;
  step: Step;
  progress: DownloadProgress | null;
  retryAtMs: number | null;
  disk: DiskShortage | null;
}

export interface FolderCheck {
  path: string;
  writable: boolean;
  freeBytes: number | null;
  totalBytes: number | null;
}
