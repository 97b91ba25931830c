import { motion } from "motion/react";
import type { ReactNode } from "react";
import { Logo } from "./Logo";
import { Pill } from "./controls";
import { asWritten, cn, motionTimings } from "./tokens";
import { useReducedMotionAtMount } from "./tokens";
import { minimizeWindow, send, setupCommands } from "../commands";
import type { CloseMode } from "../view";

export function WindowCard({ version, close, children }: { version: string | null; close: CloseMode; children?: ReactNode }) {
  const reduced = useReducedMotionAtMount();
  return (
    <motion.div
      data-testid="window-card"
      className="relative h-[560px] w-[880px] select-none rounded-[16px] bg-[#0b0b10] text-white [font-optical-sizing:none]"
      initial={reduced ? { opacity: 0 } : { opacity: 0, scale: 0.96 }}
      animate={reduced ? { opacity: 1 } : { opacity: 1, scale: 1 }}
      transition={
        reduced
          ? { duration: motionTimings.reduced / 1000, ease: "linear" }
          : { type: "spring", stiffness: 220, damping: 26 }
      }
    >
      {/* Each view cuts itself to the card (SetupRoot), and the card's rounded corners are cut by
          what reaches them (the photo layer, the installing bar), not by a rounded clip around the
          whole card: a compositor without a GPU draws every moving layer under such a clip into a
          picture of the whole card first, on every frame. */}
      {children}
      <TitleBar version={version} close={close} />
      <CardFrame />
    </motion.div>
  );
}

// The card's 1 px frame, drawn above everything as four thin pieces rather than one box over the
// whole card: a box over moving content would have to be composited with it on every frame.
function CardFrame() {
  const piece = "pointer-events-none absolute z-30 border-white/8";
  return (
    <div aria-hidden data-testid="card-frame">
      <div className={`${piece} left-0 right-0 top-0 h-[16px] rounded-t-[16px] border border-b-0`} />
      <div className={`${piece} bottom-0 left-0 right-0 h-[16px] rounded-b-[16px] border border-t-0`} />
      <div className={`${piece} left-0 top-[16px] bottom-[16px] border-l`} />
      <div className={`${piece} right-0 top-[16px] bottom-[16px] border-r`} />
    </div>
  );
}

export function TitleBar({ version, close }: { version: string | null; close: CloseMode }) {
  const closeLabel = close === "cancel" ? "Kurulumu iptal et ve kapat" : "Kapat";
  const onClose = () => {
    if (close === "cancel") send(setupCommands.cancel());
    else if (close === "exit") send(setupCommands.exit());
  };
  // The bar's free area, the logo, the title and the spacer drag the window; a press on the version
  // chip or a button lands outside every drag region, since the shell looks up the nearest marked ancestor.
  return (
    <div data-testid="title-bar" className="absolute left-0 top-0 z-20 h-[48px] w-[880px]">
      <div data-drag-region className="absolute inset-0" />
      <div className="pointer-events-none relative flex h-full w-full items-center gap-[10px] pl-[20px] pr-[14px]">
        <Logo height={18} dragRegion />
        <span data-drag-region className="pointer-events-auto text-[12px] font-semibold text-[#a3a3a3]">
          Korvalix Kurulum
        </span>
        <div data-drag-region className="pointer-events-auto flex-1 self-stretch" />
        {version ? <Pill className={cn("pointer-events-auto px-[8px] py-[2px] text-[10.5px]", asWritten)}>v{version}</Pill> : null}
        <TitleBarButton label="Küçült" onClick={minimizeWindow}>
          —
        </TitleBarButton>
        <TitleBarButton label={closeLabel} onClick={onClose} disabled={close === "disabled"}>
          ✕
        </TitleBarButton>
      </div>
    </div>
  );
}

export function TitleBarButton({
  label,
  onClick,
  disabled,
  children,
}: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
      className={cn(
        "pointer-events-auto flex h-[30px] w-[30px] shrink-0 items-center justify-center rounded-[8px] text-[12px] leading-none text-[#a3a3a3] transition-[color,background-color,border-color]",
        disabled ? "cursor-not-allowed opacity-35" : "hover:bg-white/6 hover:text-white",
      )}
    >
      {children}
    </button>
  );
}
