import welcome from "../assets/splash-welcome.jpg";
import options from "../assets/splash-options.jpg";
import installing from "../assets/splash-installing.jpg";
import done from "../assets/splash-done.jpg";
import installed from "../assets/splash-installed.jpg";
import notice from "../assets/splash-notice.jpg";
import uninstall from "../assets/splash-uninstall.jpg";

export const photos = { welcome, options, installing, done, installed, notice, uninstall } as const;
