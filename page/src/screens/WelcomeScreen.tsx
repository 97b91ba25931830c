import type { SetupState } from "../types";
import { send, setupCommands } from "../commands";
import { formatApproxMegabytes } from "../lib/format";
import { stepBarSteps } from "../lib/steps";
import { SplashLayout } from "../ui/layouts";
import { LinkButton, Pill, PrimaryButton, SecondaryButton } from "../ui/controls";
import { Logo } from "../ui/Logo";
import { StepBar } from "../ui/StepBar";
import { photos } from "../ui/photos";
import { icon } from "../ui/icons";
import { WelcomeDecorations } from "../widgets/WelcomeDecorations";

export function WelcomeScreen({ state, onOptions }: { state: SetupState; onOptions: () => void }) {
  const sizePart = state.sizes ? `${formatApproxMegabytes(state.sizes.downloadBytes)} indirme · ` : "";
  const footer = (
    <>
      <StepBar steps={stepBarSteps("welcome", state)} />
      <div className="flex-1" />
      <span data-testid="welcome-footnote" className="whitespace-nowrap text-[11.5px] text-[#737373]">
        {sizePart}Vanguard uyumlu
      </span>
    </>
  );
  return (
    <SplashLayout splash={photos.welcome} footer={footer}>
      <div className="absolute left-[48px] top-[108px] flex w-[440px] flex-col items-start gap-[18px]">
        <Pill className="px-[9px] py-[3px] text-[10px] tracking-[0.8px]">WINDOWS 10/11 · 64-BİT</Pill>
        <Logo height={56} alt="Korvalix" />
        <h1 className="m-0 flex flex-col gap-[8px] whitespace-nowrap text-[30px] font-extrabold leading-none tracking-[-0.6px]">
          <span className="text-white">Oyunun içinde rehberin,</span>
          <span className="text-[#facc15]">dışında kazancın.</span>
        </h1>
        <p className="m-0 w-[420px] text-[13.5px] leading-[20px] text-[#d4d4d4]">
          Draft asistanı, oyun içi overlay’ler ve otomatik görev takibi tek uygulamada. Kurulum yaklaşık 1 dakika sürer.
        </p>
        <div className="flex items-center gap-[12px]">
          <PrimaryButton size="lg" disabled={state.busy} onClick={() => send(setupCommands.install(state.options, true))}>
            Hemen kur
            <span aria-hidden>→</span>
          </PrimaryButton>
          <SecondaryButton icon={<img src={icon("cog", "#ffffff", 14)} alt="" width={14} height={14} />} onClick={onOptions}>
            Seçenekler
          </SecondaryButton>
        </div>
        <div className="flex items-center gap-[6px] whitespace-nowrap text-[11.5px] text-[#737373]">
          <span>Kurarak</span>
          <LinkButton onClick={() => send(setupCommands.openLink("terms"))}>Kullanım Şartları</LinkButton>
          <span>ve</span>
          {/* The suffix is part of the word: it follows the link's text with no gap. */}
          <span>
            <LinkButton onClick={() => send(setupCommands.openLink("privacy"))}>Gizlilik Politikası</LinkButton>’nı kabul edersin.
          </span>
        </div>
      </div>
      <WelcomeDecorations />
    </SplashLayout>
  );
}
