import { motion, useIsPresent } from "motion/react";
import { createContext, useContext, useState, type ReactNode } from "react";
import { EASE, SLIDE, motionTimings, screenTween, toneTile, tones, useReducedMotionAtMount } from "./tokens";
import { PrimaryButton, SecondaryButton } from "./controls";
import { blurredDiscStops } from "./glow";
import { hexAt } from "../widgets/palette";

// Set by the view switch: the view on screen at the page's first render plays no entry and no photo zoom.
export const FirstViewContext = createContext(false);

const GLOW = { size: 700, radius: 210, sigma: 70, opacity: 0.16 };
// Out to the box's corners, which the blur reaches too.
const glowStops = blurredDiscStops(GLOW.radius, GLOW.sigma, (GLOW.size / 2) * Math.SQRT2, 8);

// A tone's light blurred into a soft glow behind the heading.
export function GlowBlob({ color }: { color: string }) {
  const stops = glowStops.map(([at, cover]) => `${hexAt(color, +(GLOW.opacity * cover).toFixed(5))} ${at.toFixed(1)}px`);
  return (
    <div
      aria-hidden
      className="pointer-events-none absolute left-[-280px] top-[-300px] h-[700px] w-[700px]"
      style={{ background: `radial-gradient(circle ${glowStops[glowStops.length - 1][0]}px at 50% 50%, ${stops.join(", ")})` }}
    />
  );
}

export function SplashLayout({
  splash,
  splashOpacity = 0.8,
  light = tones.lavender,
  footer,
  children,
}: {
  splash: string;
  splashOpacity?: number;
  light?: string;
  footer?: ReactNode;
  children?: ReactNode;
}) {
  const reduced = useReducedMotionAtMount();
  const first = useContext(FirstViewContext);
  const [zoom] = useState(() => !reduced && !first);
  const fade = screenTween(reduced);
  // A leaving view must not take clicks meant for the one fading in.
  const present = useIsPresent();
  return (
    <>
      <motion.div
        aria-hidden
        className="pointer-events-none absolute inset-0 overflow-hidden rounded-[16px]"
        initial={{ opacity: 0 }}
        animate={{ opacity: 1 }}
        exit={{ opacity: 0 }}
        transition={fade}
      >
        <motion.img
          src={splash}
          alt=""
          draggable={false}
          className="absolute left-0 top-0 h-[560px] w-[880px] max-w-none object-fill"
          style={{ opacity: splashOpacity }}
          initial={zoom ? { scale: 1.04 } : false}
          animate={{ scale: 1 }}
          transition={{ duration: motionTimings.splash / 1000, ease: EASE }}
        />
        <div
          className="absolute inset-0"
          style={{ background: "linear-gradient(90deg, #0b0b10 0%, rgba(11,11,16,0.92) 42%, rgba(11,11,16,0.35) 100%)" }}
        />
        <div
          className="absolute inset-0"
          style={{ background: "linear-gradient(180deg, rgba(11,11,16,0) 0%, rgba(11,11,16,0) 55%, rgba(11,11,16,0.95) 100%)" }}
        />
        <GlowBlob color={light} />
      </motion.div>
      <motion.div
        className="absolute inset-0"
        style={{ pointerEvents: present ? undefined : "none" }}
        initial={reduced ? { opacity: 0 } : { opacity: 0, x: SLIDE }}
        animate={reduced ? { opacity: 1 } : { opacity: 1, x: 0 }}
        exit={reduced ? { opacity: 0 } : { opacity: 0, x: -SLIDE }}
        transition={fade}
      >
        {children}
        {footer ? (
          <div data-testid="footer" className="absolute left-[48px] top-[500px] flex h-[44px] w-[784px] items-center gap-[12px]">
            {footer}
          </div>
        ) : null}
      </motion.div>
    </>
  );
}

export interface NoticeAction {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export function NoticeLayout({
  splash,
  top = 130,
  tone,
  icon,
  title,
  body,
  children,
  secondary,
  primary,
}: {
  splash: string;
  top?: number;
  tone: "lavender" | "amber" | "red";
  icon: ReactNode;
  title: string;
  body: ReactNode;
  children?: ReactNode;
  secondary: NoticeAction;
  primary: NoticeAction;
}) {
  const reduced = useReducedMotionAtMount();
  return (
    <SplashLayout splash={splash} splashOpacity={0.5} light={tones[tone]}>
      <div data-testid="notice" className="absolute left-[180px] flex w-[520px] flex-col items-center gap-[14px]" style={{ top }}>
        <motion.div
          data-testid="notice-tile"
          className="flex h-[64px] w-[64px] items-center justify-center rounded-[19.2px]"
          style={toneTile(tone)}
          initial={reduced ? { opacity: 0 } : { opacity: 0, scale: 0.8 }}
          animate={reduced ? { opacity: 1 } : { opacity: 1, scale: 1 }}
          transition={screenTween(reduced, "standard")}
        >
          {icon}
        </motion.div>
        <h1 className="text-center text-[24px] font-extrabold leading-normal text-white">{title}</h1>
        <p className="w-[470px] text-center text-[13.5px] leading-[20px] text-[#d4d4d4]">{body}</p>
        {children}
        <div className="flex items-center gap-[10px]">
          <SecondaryButton onClick={secondary.onClick} disabled={secondary.disabled}>
            {secondary.label}
          </SecondaryButton>
          <PrimaryButton className="px-[24px] py-[12px]" onClick={primary.onClick} disabled={primary.disabled}>
            {primary.label}
            <span aria-hidden>→</span>
          </PrimaryButton>
        </div>
      </div>
    </SplashLayout>
  );
}

export function NoticeIcon({ src, width, height }: { src: string; width: number; height: number }) {
  return <img src={src} alt="" draggable={false} width={width} height={height} className="shrink-0" />;
}
