import type { CSSProperties, ReactNode } from "react";
import { Logo } from "../ui/Logo";
import coin from "../assets/vqp-coin.png";
import { WIDGET_FONT, caps, overlayText, overlayTones, toneAt, whiteAt, type OverlayTone } from "./palette";
import { signed } from "./numbers";
import { FrostedBackdropContext, useFrostedBackdrop } from "./frosted";
import "./widgets.css";

export const coinImage = coin;

export function OverlayGlassPanel({
  label,
  lite = false,
  tint,
  radius = 22,
  fill,
  className,
  style,
  children,
}: {
  label: string;
  lite?: boolean;
  tint?: string;
  radius?: number;
  // Fill opacity of the lite form when it differs from the inherited one.
  fill?: number;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
}) {
  const surface = {
    "--ov-tint": tint ? `linear-gradient(90deg, ${tint} 0%, transparent 65%)` : undefined,
    "--ov-user-fill": lite && fill !== undefined ? fill : undefined,
  } as CSSProperties;
  const backdrop = useFrostedBackdrop();
  const frosted = !lite && backdrop !== null;
  return (
    <div
      role="group"
      aria-label={label}
      data-widget-panel={label}
      data-glass-tint={frosted ? tint : undefined}
      className={`ov-glass ov-edge${lite ? " ov-lite" : ""}${frosted ? " ov-frosted" : ""}${className ? ` ${className}` : ""}`}
      style={{ borderRadius: radius, fontFamily: WIDGET_FONT, color: overlayText.primary, ...surface, ...style }}
    >
      {frosted ? backdrop() : null}
      <FrostedBackdropContext.Provider value={null}>{children}</FrostedBackdropContext.Provider>
    </div>
  );
}

const markSizes = {
  md: { height: 11, opacity: 0.9 },
  pill: { height: 10, opacity: 0.85 },
  strip: { height: 10, opacity: 0.9 },
  sm: { height: 9, opacity: 0.85 },
} as const;

// The product mark, all in white.
export function OverlayMark({ size }: { size: keyof typeof markSizes }) {
  const s = markSizes[size];
  return <Logo height={s.height} style={{ opacity: s.opacity, filter: "brightness(0) invert(1)" }} />;
}

export function OverlayHeader({
  label,
  compact = false,
  tone,
  right,
}: {
  label: string;
  compact?: boolean;
  tone?: OverlayTone;
  right?: ReactNode;
}) {
  const colour = tone ? overlayTones[tone] : overlayText.secondary;
  if (compact) {
    return (
      <div className="flex items-center" style={{ gap: 6 }}>
        <OverlayMark size="sm" />
        <span style={{ fontSize: 9.5, fontWeight: 700, letterSpacing: 0.76, color: colour, lineHeight: "12px" }}>
          {caps(label)}
        </span>
      </div>
    );
  }
  return (
    <div className="flex items-center" style={{ gap: 7 }}>
      <OverlayMark size="md" />
      <span style={{ fontSize: 12, fontWeight: 700, color: overlayText.tertiary, lineHeight: "15px" }}>·</span>
      <span style={{ fontSize: 10, fontWeight: 700, letterSpacing: 0.8, color: colour, lineHeight: "15px" }}>{caps(label)}</span>
      <span className="flex-1" />
      {typeof right === "string" ? (
        <span style={{ fontSize: 11, fontWeight: 700, color: overlayText.tertiary, lineHeight: "15px" }}>{right}</span>
      ) : (
        right
      )}
    </div>
  );
}

export function OverlayBadge({ tone, text }: { tone: OverlayTone; text: string }) {
  return (
    <span
      className="inline-flex items-center whitespace-nowrap"
      style={{
        borderRadius: 999,
        padding: "3px 8px",
        fontSize: 10,
        fontWeight: 700,
        lineHeight: "13px",
        color: overlayTones[tone],
        background: toneAt(tone, 0.16),
      }}
    >
      {text}
    </span>
  );
}

export function barWidth(value: number): string {
  const v = Math.min(1, Math.max(0, Number.isFinite(value) ? value : 0));
  return `${Math.round(v * 1000) / 10}%`;
}

export function OverlayBar({
  value,
  tone = "blue",
  height = 5,
  track = whiteAt(0.1),
  fill,
}: {
  value: number;
  tone?: OverlayTone;
  height?: number;
  track?: string;
  fill?: string;
}) {
  return (
    <div className="w-full overflow-hidden" style={{ height, borderRadius: height / 2, background: track }}>
      <div
        data-bar-fill
        className="h-full"
        style={{ width: barWidth(value), borderRadius: height / 2, background: fill ?? overlayTones[tone] }}
      />
    </div>
  );
}

export const goldGradient = `linear-gradient(90deg, ${overlayTones.gold}, ${overlayTones.goldSoft})`;

// A picture cropped to its box; a missing game picture leaves the box empty.
export function OverlayIcon({
  image,
  size,
  radius = 999,
  ring,
  opacity,
  shadow,
  alt = "",
  style,
}: {
  image: string;
  size: number;
  radius?: number;
  ring?: { width: number; colour: string };
  opacity?: number;
  shadow?: string;
  alt?: string;
  style?: CSSProperties;
}) {
  return (
    <span
      className="relative inline-block shrink-0 overflow-hidden"
      style={{ width: size, height: size, borderRadius: radius, opacity, boxShadow: shadow, ...style }}
    >
      <img
        src={image}
        alt={alt}
        draggable={false}
        className="block h-full w-full max-w-none object-cover"
        onError={(e) => (e.currentTarget.style.visibility = "hidden")}
      />
      {ring ? (
        <span
          className="pointer-events-none absolute inset-0"
          style={{ borderRadius: radius, boxShadow: `inset 0 0 0 ${ring.width}px ${ring.colour}` }}
        />
      ) : null}
    </span>
  );
}

const countSizes = {
  15: { lineHeight: 19, letterSpacing: -0.45 },
  16: { lineHeight: 20, letterSpacing: -0.48 },
  18: { lineHeight: 23, letterSpacing: -0.54 },
} as const;

export function CountWithTail({ value, tail, size }: { value: ReactNode; tail: ReactNode; size: keyof typeof countSizes }) {
  const s = countSizes[size];
  return (
    <span className="inline-flex items-baseline whitespace-nowrap" style={{ gap: 2 }}>
      <span style={{ fontSize: size, fontWeight: 800, lineHeight: `${s.lineHeight}px`, letterSpacing: s.letterSpacing, color: "#f5f7fa" }}>
        {value}
      </span>
      <span style={{ fontSize: 11, fontWeight: 600, color: overlayText.tertiary }}>{tail}</span>
    </span>
  );
}

export function NotificationCard({
  label,
  tone,
  eyebrow,
  eyebrowTone,
  media,
  title,
  detail,
  footer,
  aside,
  remaining,
  effect,
}: {
  label: string;
  tone: OverlayTone;
  eyebrow: string;
  eyebrowTone?: OverlayTone;
  media: ReactNode;
  title: string;
  detail: string;
  footer?: ReactNode;
  aside?: ReactNode;
  remaining?: number;
  effect?: ReactNode;
}) {
  const fraction = remaining === undefined ? null : Math.round(Math.min(1, Math.max(0, remaining)) * 1000) / 1000;
  return (
    <OverlayGlassPanel label={label} radius={22} tint={toneAt(tone, 0.14)} style={{ width: 340, padding: 13 }}>
      {fraction !== null ? (
        <span
          data-remaining={fraction}
          className="pointer-events-none absolute bottom-0 left-0 w-full"
          style={{
            height: 2,
            transformOrigin: "left",
            transform: `scaleX(${fraction})`,
            transition: "transform 250ms linear",
            background: `linear-gradient(90deg, ${toneAt(tone, 0.15)}, ${toneAt(tone, 0.85)})`,
          }}
        />
      ) : null}
      <div className="relative flex items-center" style={{ gap: 12 }}>
        {media}
        <div className="flex min-w-0 flex-1 flex-col" style={{ gap: 3 }}>
          <OverlayHeader label={eyebrow} compact tone={eyebrowTone} />
          <span style={{ fontSize: 14, fontWeight: 700, lineHeight: "18px", color: overlayText.primary }}>{title}</span>
          <span style={{ fontSize: 12, fontWeight: 500, lineHeight: "16px", color: overlayText.secondary }}>{detail}</span>
          {footer}
        </div>
        {aside}
      </div>
      {effect}
    </OverlayGlassPanel>
  );
}

const medallionSizes = { md: { size: 46, radius: 13 }, sm: { size: 36, radius: 10 }, post: { size: 38, radius: 11 } } as const;

export function OverlayMedallion({
  tone,
  strong = false,
  size,
  children,
  textStyle,
}: {
  tone: OverlayTone;
  strong?: boolean;
  size: keyof typeof medallionSizes;
  children: ReactNode;
  textStyle?: CSSProperties;
}) {
  const m = medallionSizes[size];
  return (
    <span
      className="ov-edge relative flex shrink-0 items-center justify-center"
      style={
        {
          width: m.size,
          height: m.size,
          borderRadius: m.radius,
          background: `linear-gradient(180deg, ${toneAt(tone, strong ? 0.35 : 0.32)}, ${toneAt(tone, 0.12)})`,
          "--ov-border": `linear-gradient(180deg, ${toneAt(tone, strong ? 0.8 : 0.7)}, ${toneAt(tone, 0.12)})`,
        } as CSSProperties
      }
    >
      {typeof children === "string" ? (
        <span style={{ fontSize: 16, fontWeight: 800, letterSpacing: -0.32, color: overlayTones[tone], lineHeight: "20px", ...textStyle }}>
          {children}
        </span>
      ) : (
        children
      )}
    </span>
  );
}

const rewardSizes = {
  md: { padding: "4px 8px", coin: [12, 10], font: 12 },
  sm: { padding: "3px 7px", coin: [10, 9], font: 11 },
} as const;

export function RewardPill({ amount, size }: { amount: number; size: keyof typeof rewardSizes }) {
  const s = rewardSizes[size];
  return (
    <span
      className="inline-flex shrink-0 items-center whitespace-nowrap"
      style={{
        gap: 5,
        borderRadius: 999,
        padding: s.padding,
        background: toneAt("gold", 0.14),
        border: `1px solid ${toneAt("gold", 0.3)}`,
      }}
    >
      <img src={coin} alt="" draggable={false} style={{ width: s.coin[0], height: s.coin[1] }} className="max-w-none" />
      <span style={{ fontSize: s.font, fontWeight: 800, lineHeight: `${s.font + 3}px`, color: overlayTones.gold }}>{signed(amount)}</span>
    </span>
  );
}

export function SegmentBar({
  count,
  filled,
  trackWidth,
  gap,
  tone,
}: {
  count: number;
  filled: number;
  trackWidth: number;
  gap: number;
  tone: OverlayTone;
}) {
  const width = (trackWidth - gap * (count - 1)) / count;
  return (
    <span className="inline-flex shrink-0" style={{ gap, width: trackWidth }}>
      {Array.from({ length: count }, (_, i) => (
        <span
          key={i}
          data-segment={i < filled ? "filled" : "empty"}
          style={{ width, height: 4, borderRadius: 2, background: i < filled ? overlayTones[tone] : whiteAt(0.12) }}
        />
      ))}
    </span>
  );
}

export function AsideFigure({
  value,
  unit,
  size,
  colour,
  unitColour,
}: {
  value: string;
  unit: string;
  size: 16 | 22;
  colour: string;
  unitColour?: string;
}) {
  return (
    <span className="flex shrink-0 flex-col items-end text-right">
      <span
        style={{ fontSize: size, fontWeight: 800, lineHeight: `${size === 16 ? 20 : 28}px`, letterSpacing: -0.03 * size, color: colour }}
      >
        {value}
      </span>
      <span
        style={{
          fontSize: 10,
          lineHeight: "13px",
          fontWeight: unitColour ? 700 : 500,
          color: unitColour ?? overlayText.tertiary,
        }}
      >
        {unit}
      </span>
    </span>
  );
}

