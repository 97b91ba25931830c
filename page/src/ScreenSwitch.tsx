import type { SetupState } from "./types";
import type { LocalView } from "./view";
import { send, setupCommands } from "./commands";
import { SplashLayout } from "./ui/layouts";
import { photos } from "./ui/photos";
import { WelcomeScreen } from "./screens/WelcomeScreen";
import { OptionsScreen } from "./screens/OptionsScreen";
import { InstallingScreen } from "./screens/InstallingScreen";
import { DoneScreen } from "./screens/DoneScreen";
import { InstalledScreen } from "./screens/InstalledScreen";
import { UninstallScreen } from "./screens/UninstallScreen";
import {
  AppRunningScreen,
  DiskScreen,
  FailedScreen,
  NetworkScreen,
  NewerInstalledScreen,
  SignatureScreen,
  StoreInstalledScreen,
} from "./screens/notices";

export function ScreenSwitch({
  state,
  view,
  setLocal,
}: {
  state: SetupState | null;
  view: LocalView["view"] | null;
  setLocal: (local: LocalView | null) => void;
}) {
  if (!state) return <SplashLayout splash={photos.welcome} />;
  if (view === "options") return <OptionsScreen state={state} onBack={() => setLocal(null)} />;
  if (view === "uninstall") return <UninstallScreen state={state} onCancel={() => setLocal(null)} />;
  switch (state.screen) {
    case "welcome":
      return <WelcomeScreen state={state} onOptions={() => setLocal({ from: "welcome", view: "options" })} />;
    case "installing":
      return <InstallingScreen state={state} />;
    case "done":
    case "doneLaunching":
      return <DoneScreen state={state} />;
    case "installed":
      return <InstalledScreen state={state} onUninstall={() => setLocal({ from: "installed", view: "uninstall" })} />;
    case "network":
      return <NetworkScreen state={state} />;
    case "disk":
      return <DiskScreen state={state} onChangeLocation={() => setLocal({ from: "disk", view: "options" })} />;
    case "appRunning":
      return <AppRunningScreen state={state} />;
    case "uninstall":
      return <UninstallScreen state={state} onCancel={() => send(setupCommands.exit())} />;
    case "storeInstalled":
      return <StoreInstalledScreen state={state} />;
    case "newerInstalled":
      return <NewerInstalledScreen state={state} />;
    case "signature":
      return <SignatureScreen state={state} />;
    case "failed":
      return <FailedScreen state={state} />;
    case "uninstalled":
      return <SplashLayout splash={photos.welcome} />;
    default:
      return null;
  }
}
