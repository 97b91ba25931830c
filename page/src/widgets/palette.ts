// The overlay widgets' own palette, apart from the screens' tones.
export const overlayTones = {
  blue: "#2e9bff",
  ice: "#7cc6ff",
  gold: "#ffc53d",
  success: "#34d399",
  risk: "#ffb547",
  error: "#ff6b6b",
  teamBlue: "#4c9bff",
  teamRed: "#ff5a5f",
  neutral: "#b6bfcc",
  muted: "#7c8696",
  periwinkle: "#7aa8ff",
  purple: "#a970ff",
  lilac: "#c79bff",
  mint: "#7cf0c0",
  goldSoft: "#ffe29a",
} as const;

export type OverlayTone = keyof typeof overlayTones;

export const overlayText = { primary: "#f5f7fa", secondary: "#b6bfcc", tertiary: "#7c8696" } as const;

export type Verdict = "good" | "bad" | "neutral";

export const verdictTones: Record<Verdict, OverlayTone | null> = { good: "success", bad: "error", neutral: null };

export function verdictColour(verdict: Verdict): string {
  const tone = verdictTones[verdict];
  return tone ? overlayTones[tone] : overlayText.primary;
}

// A tone "at" an opacity: its colour with that alpha.
export function toneAt(tone: OverlayTone, opacity: number): string {
  return hexAt(overlayTones[tone], opacity);
}

export function hexAt(hex: string, opacity: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${opacity})`;
}

export const whiteAt = (opacity: number) => `rgba(255, 255, 255, ${opacity})`;

export const WIDGET_FONT = '"Plus Jakarta Sans", "Inter Variable", Inter, "Segoe UI", system-ui, sans-serif';

// Labels drawn in capitals follow the page's language.
export const caps = (text: string) => text.toLocaleUpperCase("tr");
