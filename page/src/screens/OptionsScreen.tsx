import { useEffect, useRef, useState } from "react";
import type { FolderCheck, InstallOptions, SetupState } from "../types";
import { send, setupCommands } from "../commands";
import { diskUsageFraction, driveLabel, formatApproxMegabytes, formatFreeSpace } from "../lib/format";
import { stepBarSteps } from "../lib/steps";
import { SplashLayout } from "../ui/layouts";
import { Checkbox, OptionCard, PrimaryButton, SecondaryButton } from "../ui/controls";
import { StepBar } from "../ui/StepBar";
import { photos } from "../ui/photos";
import { icon } from "../ui/icons";
import { asWritten, cn } from "../ui/tokens";

export function OptionsScreen({ state, onBack }: { state: SetupState; onBack: () => void }) {
  const [edited, setEdited] = useState<InstallOptions>(() => ({ ...state.options }));
  const [folderCheck, setFolderCheck] = useState<FolderCheck | null>(null);
  const checkRun = useRef(0);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The folder the field shows and "Kur" installs into; read by answers that arrive later.
  const shown = useRef(edited.location);
  shown.current = folderCheck ? folderCheck.path : edited.location;

  // Checks the published folder. The answer is dropped when the view has gone, when a newer check
  // or a choice in the dialog has come since, or when the field now shows another folder.
  const publishedLocation = state.options.location;
  useEffect(() => {
    const run = ++checkRun.current;
    let live = true;
    setupCommands
      .checkFolder(publishedLocation)
      .then((check) => {
        if (live && run === checkRun.current && check && publishedLocation === shown.current) setFolderCheck(check);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [publishedLocation]);

  const browse = () => {
    setupCommands
      .chooseFolder(edited.location)
      .then((check) => {
        if (!check || !mounted.current) return;
        ++checkRun.current;
        setFolderCheck(check);
        setEdited((o) => ({ ...o, location: check.path }));
      })
      .catch(() => {});
  };

  const notWritable = folderCheck !== null && !folderCheck.writable;
  const fraction = folderCheck ? diskUsageFraction(folderCheck) : null;
  const drive = driveLabel(shown.current);
  const flag = (key: "desktopShortcut" | "autoStart" | "launchAfter") => (value: boolean) =>
    setEdited((o) => ({ ...o, [key]: value }));

  const install = () =>
    send(setupCommands.install({ ...edited, location: shown.current }, false));

  const footer = (
    <>
      <StepBar steps={stepBarSteps("options", state)} />
      <div className="flex-1" />
      <SecondaryButton icon={<span aria-hidden className="text-[14px] font-normal leading-none">←</span>} onClick={onBack}>
        Geri
      </SecondaryButton>
      <PrimaryButton disabled={notWritable || state.busy} onClick={install}>
        Kur
        <span aria-hidden>→</span>
      </PrimaryButton>
    </>
  );

  return (
    <SplashLayout splash={photos.options} footer={footer}>
      <div className="absolute left-[48px] top-[72px] flex w-[784px] flex-col gap-[16px]">
        <h1 className="m-0 whitespace-nowrap text-[24px] font-extrabold leading-normal text-white">Kurulum seçenekleri</h1>
        <p className="m-0 whitespace-nowrap text-[13px] text-[#a3a3a3]">
          Varsayılanlar çoğu kullanıcı için uygundur. Hepsini daha sonra Ayarlar’dan değiştirebilirsin.
        </p>
        <div className="flex w-full flex-col gap-[8px] rounded-[12px] border border-white/10 bg-white/4 p-[16px]">
          <span className="text-[12px] font-semibold text-[#a3a3a3]">Kurulum konumu</span>
          <div className="flex items-center gap-[10px]">
            <div
              data-testid="folder-field"
              data-writable={notWritable ? "false" : "true"}
              title={edited.location}
              className={cn(
                "flex min-w-0 flex-1 items-center gap-[8px] rounded-[10px] border bg-black/30 px-[12px] py-[10px]",
                notWritable ? "border-[#ff6b6b]/60" : "border-white/12",
              )}
            >
              <img src={icon("pin", "#A3A3A3", 14)} alt="" width={14} height={14} className="shrink-0" />
              <span data-testid="folder-text" className={cn("truncate text-[13px] text-white", asWritten)}>
                {shown.current}
              </span>
            </div>
            <SecondaryButton icon={<img src={icon("pin", "#ffffff", 14)} alt="" width={14} height={14} />} onClick={browse}>
              Gözat
            </SecondaryButton>
          </div>
          {notWritable ? (
            <div role="alert" className="text-[11.5px] text-[#ff6b6b]">
              Bu klasöre yazılamıyor; başka bir klasör seç.
            </div>
          ) : null}
          <div className="flex items-center gap-[10px]">
            {state.sizes ? (
              <span data-testid="needed" className="text-[11.5px] text-[#d4d4d4]">
                Gereken: {formatApproxMegabytes(state.sizes.installedBytes)}
              </span>
            ) : null}
            {fraction !== null ? (
              <div data-testid="usage-bar" className="h-[5px] w-[260px] overflow-hidden rounded-[2.5px] bg-white/8">
                <div className="h-full bg-[#b5baff]" style={{ width: fraction * 260 }} />
              </div>
            ) : null}
            {folderCheck && folderCheck.freeBytes != null ? (
              <span data-testid="free-space" className="text-[11.5px] text-[#a3a3a3]">
                {drive ? `${drive} ` : ""}
                {formatFreeSpace(folderCheck.freeBytes)}
              </span>
            ) : null}
          </div>
        </div>
        <div className="flex w-full gap-[12px]">
          <OptionCard className="flex-1 gap-[14px]">
            <Checkbox checked={edited.desktopShortcut} onChange={flag("desktopShortcut")} label="Masaüstü kısayolu" />
            <Checkbox
              checked={edited.autoStart}
              onChange={flag("autoStart")}
              label="Windows ile başlat"
              description="Tepside bekler; overlay ve görev takibi için önerilir"
            />
          </OptionCard>
          <OptionCard className="flex-1 gap-[14px]">
            <Checkbox checked={edited.launchAfter} onChange={flag("launchAfter")} label="Kurulum bitince Korvalix’ı aç" />
          </OptionCard>
        </div>
      </div>
    </SplashLayout>
  );
}
