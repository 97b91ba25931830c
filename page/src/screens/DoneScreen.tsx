import { motion } from "motion/react";
import type { Mode, SetupState } from "../types";
import { send, setupCommands } from "../commands";
import { stepBarSteps } from "../lib/steps";
import { SplashLayout } from "../ui/layouts";
import { PrimaryButton } from "../ui/controls";
import { StepBar } from "../ui/StepBar";
import { CheckMark } from "../ui/CheckMark";
import { photos } from "../ui/photos";
import { icon, type IconName } from "../ui/icons";
import { EASE, motionTimings, tones, useReducedMotionAtMount } from "../ui/tokens";

export const confettiPieces = [
  { x: 125, y: 143, w: 10, h: 6, r: 0, color: "rgba(181,186,255,0.9)" },
  { x: 207.4, y: 93.2, w: 8, h: 14, r: -37, color: "rgba(250,204,21,0.9)" },
  { x: 704.3, y: 116, w: 10, h: 6, r: -74, color: "rgba(74,222,128,0.9)" },
  { x: 765.1, y: 193.8, w: 8, h: 14, r: -111, color: "rgba(244,114,182,0.9)" },
  { x: 637.4, y: 74.8, w: 10, h: 6, r: -148, color: "rgba(181,186,255,0.9)" },
  { x: 85.4, y: 293.4, w: 8, h: 14, r: 175, color: "rgba(96,165,250,0.9)" },
  { x: 784.3, y: 321.1, w: 10, h: 6, r: 138, color: "rgba(250,204,21,0.9)" },
  { x: 152.4, y: 422.6, w: 8, h: 14, r: 101, color: "rgba(74,222,128,0.9)" },
] as const;

export function doneMessage(mode: Mode, launching: boolean): string {
  if (mode === "update") return "Korvalix güncellendi; ayarların, overlay konumların ve maç arşivin korundu.";
  if (mode === "repair") return "Korvalix onarıldı; ayarların ve maç arşivin korundu.";
  if (launching) return "Korvalix açılıyor. Giriş yapınca birkaç adımda overlay’lerin hazır.";
  return "Korvalix kuruldu. Uygulamayı aç ve giriş yap; birkaç adımda overlay’lerin hazır.";
}

export function doneFootnote(state: SetupState): string | null {
  if (state.screen === "doneLaunching") return "Bu pencere 3 sn içinde kendiliğinden kapanır.";
  if (state.mode !== "install") return null;
  if (state.options.startMenu) return "Pencereyi kapatırsan Korvalix’ı Başlat menüsünden açabilirsin.";
  if (state.options.desktopShortcut) return "Pencereyi kapatırsan Korvalix’ı masaüstü kısayolundan açabilirsin.";
  return null;
}

export function doneChips(state: SetupState): { label: string; icon: IconName }[] {
  const chips: { label: string; icon: IconName }[] = [];
  if (state.options.desktopShortcut) chips.push({ label: "Masaüstü kısayolu", icon: "monitor" });
  if (state.options.autoStart) chips.push({ label: "Windows ile başlar", icon: "clock" });
  chips.push({ label: "Vanguard uyumlu", icon: "shieldTick" });
  return chips;
}

function Confetti() {
  const reduced = useReducedMotionAtMount();
  return (
    <div aria-hidden data-testid="confetti" className="pointer-events-none absolute inset-0">
      {confettiPieces.map((p, i) => (
        <motion.span
          key={i}
          className="absolute rounded-[2px]"
          style={{ left: p.x - p.w / 2, top: p.y - p.h / 2, width: p.w, height: p.h, background: p.color }}
          initial={reduced ? { opacity: 0, rotate: p.r } : { opacity: 0, y: -24, rotate: p.r - 90, scale: 0.6 }}
          animate={reduced ? { opacity: 1, rotate: p.r } : { opacity: 1, y: 0, rotate: p.r, scale: 1 }}
          transition={
            reduced
              ? { duration: motionTimings.reduced / 1000, ease: "linear" }
              : { duration: 0.7, ease: EASE, delay: (120 + i * 40) / 1000 }
          }
        />
      ))}
    </div>
  );
}

export function DoneScreen({ state }: { state: SetupState }) {
  const reduced = useReducedMotionAtMount();
  const launching = state.screen === "doneLaunching";
  const install = state.mode === "install";
  const footnote = doneFootnote(state);
  const footer = install ? <StepBar steps={stepBarSteps(null, state)} /> : undefined;
  return (
    <SplashLayout splash={photos.done} light={tones.green} footer={footer}>
      <Confetti />
      <div className="absolute left-[180px] top-[135px] flex w-[520px] flex-col items-center gap-[14px]">
        <motion.div
          className="flex h-[76px] w-[76px] items-center justify-center rounded-full border border-[#4ade80]/60 bg-[#4ade80]/16 text-[34px] font-extrabold leading-none text-[#4ade80]"
          initial={reduced ? { opacity: 0 } : { opacity: 0, scale: 0.6 }}
          animate={reduced ? { opacity: 1 } : { opacity: 1, scale: 1 }}
          transition={
            reduced ? { duration: motionTimings.reduced / 1000, ease: "linear" } : { type: "spring", stiffness: 320, damping: 18 }
          }
        >
          <CheckMark size={34} />
        </motion.div>
        <h1 className="m-0 whitespace-nowrap text-center text-[30px] font-extrabold leading-normal tracking-[-0.6px] text-white">
          Her şey hazır!
        </h1>
        <p data-testid="done-message" className="m-0 w-[460px] text-center text-[13.5px] leading-[20px] text-[#d4d4d4]">
          {doneMessage(state.mode, launching)}
        </p>
        {install ? (
          <div data-testid="done-chips" className="flex items-center gap-[10px]">
            {doneChips(state).map((chip) => (
              <span
                key={chip.label}
                className="flex items-center gap-[6px] rounded-[99px] border border-white/10 bg-white/5 px-[10px] py-[6px] text-[11.5px] text-[#d4d4d4]"
              >
                <img src={icon(chip.icon, "#A3A3A3", 12)} alt="" width={12} height={12} draggable={false} />
                {chip.label}
              </span>
            ))}
          </div>
        ) : null}
        <PrimaryButton
          size="lg"
          className="px-[30px] disabled:opacity-60"
          disabled={launching}
          onClick={() => send(setupCommands.launchApp())}
        >
          {launching ? (
            "Korvalix açılıyor…"
          ) : (
            <>
              Korvalix’ı aç
              <span aria-hidden>→</span>
            </>
          )}
        </PrimaryButton>
        {footnote ? (
          <p data-testid="done-footnote" className="m-0 whitespace-nowrap text-[11.5px] text-[#737373]">
            {footnote}
          </p>
        ) : null}
      </div>
    </SplashLayout>
  );
}
