import { useState } from "react";
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export const tones = {
  lavender: "#B5BAFF",
  blue: "#60A5FA",
  green: "#4ADE80",
  amber: "#F59E0B",
  red: "#F87171",
} as const;

export type Tone = keyof typeof tones;

export const motionTimings = { screen: 320, widgetStagger: 80, splash: 8000, reduced: 150 } as const;

export const EASE = [0.2, 0.8, 0.2, 1] as const;
export const SLIDE = 24;

export function cn(...classes: ClassValue[]): string {
  return twMerge(clsx(classes));
}

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && !!window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
}

// Read once at mount: a component keeps the motion style it started with.
export function useReducedMotionAtMount(): boolean {
  const [reduced] = useState(prefersReducedMotion);
  return reduced;
}

// Tween used by every view and element entry, or its reduced form.
export function screenTween(reduced: boolean, reducedEase: "linear" | "standard" = "linear") {
  return reduced
    ? { duration: motionTimings.reduced / 1000, ease: reducedEase === "linear" ? ("linear" as const) : EASE }
    : { duration: motionTimings.screen / 1000, ease: EASE };
}

export function toneTile(tone: Tone): React.CSSProperties {
  const c = tones[tone];
  return { border: `1px solid ${c}73`, background: `${c}24` };
}

// Text that is the user's own (paths, versions, host names) is drawn as it is written: Inter's
// contextual alternates would turn the "x" of a folder named 800x500 into a multiplication sign.
export const asWritten = "[font-variant-ligatures:no-contextual]";
