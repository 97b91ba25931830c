import { useId } from "react";
import type { SetupState } from "../types";
import { formatDownloadDetail, percentText } from "../lib/format";
import { stepBarSteps } from "../lib/steps";
import { SplashLayout } from "../ui/layouts";
import { StepBar } from "../ui/StepBar";
import { CheckMark } from "../ui/CheckMark";
import { Logo } from "../ui/Logo";
import { photos } from "../ui/photos";
import { cn, tones, useReducedMotionAtMount } from "../ui/tokens";
import { FeatureCarousel } from "../carousel/FeatureCarousel";
import { installChecklist, installFraction, installingTitle, type ChecklistRow } from "./installing";

const GLIDE = "300ms cubic-bezier(0, 0, 0.2, 1)";
const STROKE = 7.92;
const RADIUS = (132 - STROKE) / 2;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

// `label` names the ring for assistive technology (the step it measures); the value reads as on screen.
export function ProgressRing({ fraction, label }: { fraction: number; label?: string }) {
  const f = Math.min(1, Math.max(0, fraction));
  const id = `ring-${useId().replace(/:/g, "")}`;
  const reduced = useReducedMotionAtMount();
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuetext={percentText(f)}
      aria-valuenow={Math.round(f * 100)}
      aria-valuemin={0}
      aria-valuemax={100}
      className="relative h-[132px] w-[132px] shrink-0"
    >
      <svg width={132} height={132} viewBox="0 0 132 132" className="-rotate-90">
        <defs>
          <linearGradient id={id} x1="0" y1="0" x2="0" y2="132" gradientUnits="userSpaceOnUse">
            <stop offset="0" stopColor="#9AA0FF" />
            <stop offset="1" stopColor="#C7CBFF" />
          </linearGradient>
        </defs>
        <circle cx={66} cy={66} r={RADIUS} fill="none" stroke="white" strokeOpacity={0.08} strokeWidth={STROKE} />
        <circle
          data-testid="ring-arc"
          cx={66}
          cy={66}
          r={RADIUS}
          fill="none"
          stroke={`url(#${id})`}
          strokeWidth={STROKE}
          strokeDasharray={CIRCUMFERENCE}
          strokeDashoffset={CIRCUMFERENCE * (1 - f)}
          style={{ transition: reduced ? "none" : `stroke-dashoffset ${GLIDE}` }}
        />
      </svg>
      <Logo height={30} className="absolute left-[39.21px] top-[51px]" />
    </div>
  );
}

const rowCircle: Record<ChecklistRow["state"], string> = {
  done: "bg-[#4ade80] text-[#0b1a10]",
  current: "border border-[#b5baff]/80 bg-[#b5baff]/20",
  todo: "bg-white/6",
};

export function InstallChecklistRow({ row }: { row: Pick<ChecklistRow, "label" | "state"> }) {
  const reduced = useReducedMotionAtMount();
  return (
    <div data-testid="install-row" data-state={row.state} className="flex items-center gap-[10px]">
      <span
        aria-hidden
        className={cn(
          "flex h-[20px] w-[20px] shrink-0 items-center justify-center rounded-full text-[11px] font-extrabold leading-none",
          rowCircle[row.state],
        )}
      >
        {row.state === "done" ? <CheckMark size={11} /> : null}
        {row.state === "current" ? (
          <span
            className="h-[8px] w-[8px] rounded-full bg-[#b5baff]"
            style={reduced ? undefined : { animation: "kv-pulse 2s cubic-bezier(0.4, 0, 0.6, 1) infinite" }}
          />
        ) : null}
      </span>
      <span
        className={cn(
          "whitespace-nowrap text-[13px]",
          row.state === "done" && "font-medium text-white",
          row.state === "current" && "font-semibold text-white",
          row.state === "todo" && "font-medium text-[#737373]",
        )}
      >
        {row.label}
      </span>
    </div>
  );
}

export function InstallingScreen({ state }: { state: SetupState }) {
  const reduced = useReducedMotionAtMount();
  const fraction = installFraction(state);
  const showDetail = state.step === "download" && state.progress !== null;
  const footer = (
    <>
      <StepBar steps={stepBarSteps(null, state)} />
      <div className="flex-1" />
      <span className="whitespace-nowrap text-[11.5px] text-[#737373]">Pencereyi kapatma; kurulum arka planda sürmez</span>
    </>
  );
  return (
    <SplashLayout splash={photos.installing} light={tones.blue} footer={footer}>
      <div className="absolute left-[48px] top-[90px] flex w-[400px] flex-col items-start gap-[16px]">
        <div className="flex items-center gap-[20px]">
          <ProgressRing fraction={fraction} label={installingTitle(state.step)} />
          <div className="flex flex-col gap-[4px] whitespace-nowrap">
            <span data-testid="percent" className="text-[40px] font-extrabold leading-none tracking-[-0.8px] text-white tabular-nums">
              {percentText(fraction)}
            </span>
            <span data-testid="step-title" className="text-[14px] font-semibold text-white">
              {installingTitle(state.step)}
            </span>
            {showDetail && state.progress ? (
              <span data-testid="download-detail" className="text-[12px] text-[#a3a3a3] tabular-nums">
                {formatDownloadDetail(state.progress)}
              </span>
            ) : null}
          </div>
        </div>
        <div className="flex w-full flex-col gap-[10px] rounded-[12px] border border-white/8 bg-white/3 p-[16px]">
          {installChecklist(state.step, state.storePfn !== null).map((row) => (
            <InstallChecklistRow key={row.label} row={row} />
          ))}
        </div>
      </div>
      <FeatureCarousel />
      {/* Along the card's bottom edge, cut by its rounded corners. */}
      <div className="pointer-events-none absolute inset-0 overflow-hidden rounded-[16px]">
        <div className="absolute left-0 top-[557px] h-[3px] w-[880px] bg-white/6">
          <div
            data-testid="bottom-bar"
            className="h-full bg-linear-to-r from-[#9aa0ff] to-[#c7cbff]"
            style={{ width: fraction * 880, transition: reduced ? "none" : `width ${GLIDE}` }}
          />
        </div>
      </div>
    </SplashLayout>
  );
}
