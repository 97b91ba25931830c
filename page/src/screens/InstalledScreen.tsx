import { useState } from "react";
import type { SetupState } from "../types";
import { send, setupCommands } from "../commands";
import { maintenanceOffer } from "../lib/version";
import { withDativeSuffix } from "../lib/turkish";
import { SplashLayout } from "../ui/layouts";
import { ChoiceGroup, PrimaryButton, SecondaryButton, type Choice } from "../ui/controls";
import { Logo } from "../ui/Logo";
import { photos } from "../ui/photos";
import { icon } from "../ui/icons";
import { asWritten, cn } from "../ui/tokens";

export type MaintenanceChoice = "update" | "repair" | "remove";

const choiceText: Record<MaintenanceChoice, { label: string; noun: string }> = {
  update: { label: "Güncelle", noun: "güncelleme" },
  repair: { label: "Onar", noun: "onarım" },
  remove: { label: "Kaldır", noun: "kaldırma" },
};

export function InstalledScreen({ state, onUninstall }: { state: SetupState; onUninstall: () => void }) {
  const offer = maintenanceOffer(state);
  const [choice, setChoice] = useState<MaintenanceChoice>(() => offer.initial);
  const installedVersion = state.installed?.version ?? "";
  const header = [
    installedVersion ? `Kurulu sürüm v${installedVersion}` : "",
    offer.update && state.manifestVersion ? `yeni sürüm v${state.manifestVersion}` : "",
    state.installed?.location ?? "",
  ]
    .filter(Boolean)
    .join(" · ");

  const choices: Choice<MaintenanceChoice>[] = [
    ...(offer.update && state.manifestVersion
      ? [
          {
            value: "update" as const,
            tone: "lavender" as const,
            icon: icon("trayDownload", "#B5BAFF"),
            title: `${withDativeSuffix(`v${state.manifestVersion}`)} güncelle`,
            badge: "ÖNERİLEN",
            body: "Ayarların, overlay konumların ve yerel maç arşivin korunur.",
          },
        ]
      : []),
    {
      value: "repair",
      tone: "blue",
      icon: icon("circularArrows", "#60A5FA"),
      title: "Onar",
      body: "Eksik ya da bozuk dosyaları yeniden indirir; ayarlar korunur.",
    },
    { value: "remove", tone: "red", icon: icon("cross", "#F87171"), title: "Kaldır", body: "Korvalix’ı bu bilgisayardan kaldırır." },
  ];

  const act = () => {
    if (choice === "remove") onUninstall();
    else send(setupCommands.maintain(choice));
  };

  const footer = (
    <>
      <span className="whitespace-nowrap text-[11.5px] text-[#737373]">
        Korvalix çalışıyorsa {choiceText[choice].noun} sırasında kapatılır.
      </span>
      <div className="flex-1" />
      <SecondaryButton onClick={() => send(setupCommands.exit())}>Vazgeç</SecondaryButton>
      <PrimaryButton disabled={state.busy} onClick={act}>
        {choiceText[choice].label}
        <span aria-hidden>→</span>
      </PrimaryButton>
    </>
  );

  return (
    <SplashLayout splash={photos.installed} footer={footer}>
      <div className="absolute left-[48px] top-[80px] flex w-[784px] flex-col gap-[16px]">
        <div className="flex items-center gap-[14px]">
          <Logo height={40} />
          <div className="flex min-w-0 flex-col gap-[3px] whitespace-nowrap">
            <h1 className="m-0 text-[22px] font-extrabold leading-normal text-white">Korvalix bu bilgisayarda kurulu</h1>
            <span data-testid="installed-header" className={cn("max-w-[690px] truncate text-[12px] text-[#a3a3a3]", asWritten)}>
              {header}
            </span>
          </div>
        </div>
        <ChoiceGroup
          label="Ne yapmak istersin"
          className="flex w-full flex-col gap-[16px]"
          choices={choices}
          value={choice}
          onChange={setChoice}
        />
      </div>
    </SplashLayout>
  );
}
