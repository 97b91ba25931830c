import { animate, motion } from "motion/react";
import { useEffect, useState, type CSSProperties } from "react";
import { useReducedMotionAtMount } from "../ui/tokens";
import { OverlayBadge, OverlayBar, OverlayGlassPanel, OverlayHeader, OverlayMedallion, coinImage, goldGradient } from "../widgets/parts";
import { caps, overlayText, overlayTones, toneAt, whiteAt } from "../widgets/palette";
import { signed } from "../widgets/numbers";
import { insightBadgeSize, postMatchSampleContent as content } from "./content";

const noop = () => {};
const ENTRANCE = [0.2, 0.8, 0.2, 1] as const;

function LinkIcon() {
  return (
    <svg width={12} height={12} viewBox="0 0 24 24" fill="none" stroke="#60A5FA" strokeWidth={2.4} strokeLinecap="round" style={{ opacity: 0.6 }}>
      <path d="M10 14a4.5 4.5 0 0 0 6.4 0l3.2-3.2a4.5 4.5 0 0 0-6.4-6.4L11.8 5.8" />
      <path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3.2 3.2a4.5 4.5 0 0 0 6.4 6.4l1.4-1.4" />
    </svg>
  );
}

const roundButton =
  "flex h-[18px] w-[18px] shrink-0 items-center justify-center rounded-full border-0 bg-white/8 p-0 hover:bg-white/14";

const ellipsis: CSSProperties = { overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" };

export function PostMatchPanelPreview() {
  const reduced = useReducedMotionAtMount();
  const [pinned, setPinned] = useState(false);
  const [coins, setCoins] = useState(reduced ? content.coinTotal : 0);

  useEffect(() => {
    if (reduced) return;
    const run = animate(0, content.coinTotal, {
      duration: 0.6,
      ease: "easeOut",
      onUpdate: (v) => setCoins(Math.round(v)),
    });
    return () => run.stop();
  }, [reduced]);

  return (
    <motion.div
      data-testid="post-match-panel"
      initial={reduced ? false : { opacity: 0, x: 24 }}
      animate={{ opacity: 1, x: 0 }}
      transition={{ duration: 0.3, ease: ENTRANCE }}
    >
      <OverlayGlassPanel
        label="Maç sonu paneli"
        lite
        fill={0.82}
        radius={22}
        tint={toneAt("blue", 0.08)}
        className="flex flex-col"
        style={{ width: 362, padding: 15, gap: 12 }}
      >
        <OverlayHeader
          label="Maç sonu"
          right={
            <span className="flex items-center" style={{ gap: 7 }}>
              <span style={{ fontSize: 11, fontWeight: 700, color: overlayText.tertiary, whiteSpace: "nowrap" }}>{content.meta}</span>
              <button
                type="button"
                className={roundButton}
                aria-label="Paneli sabitle"
                title="Sabitlersen lobiye dönünce kapanmaz"
                aria-pressed={pinned}
                onClick={() => setPinned((p) => !p)}
              >
                <LinkIcon />
              </button>
              <button type="button" className={roundButton} aria-label="Kapat" onClick={noop}>
                <span style={{ fontSize: 12, fontWeight: 600, lineHeight: "12px", color: overlayText.secondary }}>×</span>
              </button>
            </span>
          }
        />

        <div
          className="relative flex flex-col justify-end overflow-hidden"
          style={{ height: 128, borderRadius: 16, padding: "13px 15px", gap: 2 }}
        >
          <div aria-hidden className="absolute left-0 top-0 overflow-hidden" style={{ width: 332, height: 128 }}>
            <img
              src={content.splashUrl}
              alt=""
              draggable={false}
              className="absolute max-w-none"
              style={{ left: "-48.39%", top: "-28.57%", width: "161.29%", height: "238.1%" }}
              onError={(e) => (e.currentTarget.style.visibility = "hidden")}
            />
            <div
              className="absolute inset-0"
              style={{ background: "linear-gradient(90deg, rgba(10, 14, 22, 0.92), rgba(10, 14, 22, 0.25) 75%)" }}
            />
          </div>
          <div className="pointer-events-none absolute inset-0" style={{ borderRadius: 16, boxShadow: `inset 0 0 0 1px ${whiteAt(0.1)}` }} />
          <span className="relative">
            <OverlayBadge tone={content.win ? "success" : "error"} text={content.win ? "Zafer" : "Bozgun"} />
          </span>
          <span
            className="relative"
            style={{ fontSize: 26, fontWeight: 800, lineHeight: "33px", letterSpacing: -0.78, color: overlayText.primary }}
          >
            {content.score}
          </span>
          <span className="relative" style={{ fontSize: 11.5, fontWeight: 500, color: overlayText.secondary, ...ellipsis }}>
            {content.line}
          </span>
        </div>

        <div
          role="tablist"
          aria-label="Maç sonu"
          className="flex"
          style={{ gap: 2, padding: 3, borderRadius: 999, border: `1px solid ${whiteAt(0.08)}`, background: whiteAt(0.06) }}
        >
          {content.tabs.map((t) => {
            const selected = t === content.selectedTab;
            return (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={selected}
                className="flex-1 border-0 p-0"
                style={{
                  height: 29,
                  borderRadius: 999,
                  fontSize: 12,
                  fontWeight: 700,
                  fontFamily: "inherit",
                  background: selected ? whiteAt(0.92) : "transparent",
                  color: selected ? "#0a0e16" : overlayText.secondary,
                }}
              >
                {t}
              </button>
            );
          })}
        </div>

        <div className="flex flex-col" style={{ gap: 12 }}>
          <div className="flex items-center" style={{ height: 56, gap: 12 }}>
            <span
              className="ov-edge relative flex shrink-0 items-center justify-center"
              style={
                {
                  width: 56,
                  height: 56,
                  borderRadius: 17,
                  background: "linear-gradient(180deg, #7cc6ff, #2e9bff 55%, #1f6fd6)",
                  boxShadow: `0 8px 20px ${toneAt("blue", 0.35)}`,
                  "--ov-border": `linear-gradient(180deg, ${whiteAt(0.55)}, ${whiteAt(0.05)})`,
                } as CSSProperties
              }
            >
              <span style={{ fontSize: 26, fontWeight: 800, letterSpacing: -1.04, color: "#ffffff", lineHeight: "32px" }}>{content.grade}</span>
            </span>
            <span className="flex flex-col" style={{ width: 236, gap: 2 }}>
              <span style={{ fontSize: 16, fontWeight: 800, letterSpacing: -0.32, lineHeight: "20px", color: overlayText.primary }}>
                Maç notun: {content.grade}
              </span>
              <span
                style={{
                  fontSize: 12,
                  fontWeight: 500,
                  lineHeight: "16px",
                  color: overlayText.secondary,
                  display: "-webkit-box",
                  WebkitLineClamp: 2,
                  WebkitBoxOrient: "vertical",
                  overflow: "hidden",
                }}
              >
                {content.gradeSentence}
              </span>
            </span>
          </div>

          <div className="flex flex-col" style={{ gap: 6 }}>
            {content.insights.map((ins) => (
              <div
                key={ins.kind}
                data-insight={ins.kind}
                className="flex items-center"
                style={{ height: 58, borderRadius: 14, background: whiteAt(0.05), padding: "0 12px 0 10px", gap: 10 }}
              >
                <OverlayMedallion tone={ins.tone} size="post" textStyle={{ fontSize: insightBadgeSize(ins.badge) }}>
                  {ins.badge}
                </OverlayMedallion>
                <span className="flex min-w-0 flex-col" style={{ gap: 2 }}>
                  <span style={{ fontSize: 9.5, fontWeight: 700, letterSpacing: 0.76, lineHeight: "12px", color: overlayTones[ins.tone] }}>
                    {caps(ins.label)}
                  </span>
                  <span style={{ fontSize: 12, fontWeight: 600, lineHeight: "16px", color: overlayText.primary, ...ellipsis }}>{ins.text}</span>
                </span>
              </div>
            ))}
          </div>

          <div
            role="group"
            aria-label="VQP özeti"
            data-testid="coin-summary"
            className="flex flex-col"
            style={{
              borderRadius: 16,
              border: `1px solid ${toneAt("gold", 0.28)}`,
              background: `linear-gradient(90deg, ${toneAt("gold", 0.16)}, ${toneAt("gold", 0.04)})`,
              padding: 12,
              gap: 10,
            }}
          >
            <div className="flex items-center" style={{ height: 30, gap: 8 }}>
              <img src={coinImage} alt="" draggable={false} className="max-w-none" style={{ width: 22, height: 19 }} />
              <span className="flex items-baseline" style={{ gap: 3, color: overlayTones.gold }}>
                <span data-testid="coin-total" style={{ fontSize: 24, fontWeight: 800, letterSpacing: -0.72, lineHeight: "30px" }}>
                  {signed(coins)}
                </span>
                <span style={{ fontSize: 11 }}>VQP</span>
              </span>
              <span className="flex-1" />
              <OverlayBadge tone={content.phase.tone} text={content.phase.text} />
            </div>
            {content.coinRows.slice(0, 2).map((r) => (
              <div key={r.title} className="flex flex-col" style={{ gap: 5 }}>
                <div className="flex items-center" style={{ height: 15, gap: 8 }}>
                  <span className="min-w-0" style={{ fontSize: 11.5, fontWeight: 600, color: overlayText.secondary, ...ellipsis }}>
                    {r.title}
                    {" · "}
                    {r.condition}
                  </span>
                  <span className="flex-1" />
                  <span style={{ fontSize: 12, fontWeight: 800, color: overlayTones.gold }}>
                    {r.current}/{r.target}
                  </span>
                </div>
                <OverlayBar value={r.target > 0 ? r.current / r.target : 0} height={4} fill={goldGradient} />
              </div>
            ))}
            <span style={{ fontSize: 10.5, fontWeight: 500, color: overlayText.tertiary }}>{content.coinNote}</span>
          </div>
        </div>

        <div className="flex" style={{ gap: 8 }}>
          <button
            type="button"
            onClick={noop}
            className="ov-edge relative flex-1 border-0"
            style={
              {
                height: 40,
                borderRadius: 999,
                padding: "0 14px",
                fontSize: 13,
                fontWeight: 700,
                fontFamily: "inherit",
                color: "#06121f",
                background: "linear-gradient(180deg, #7cc6ff, #2e9bff 50%)",
                "--ov-border": `linear-gradient(180deg, ${whiteAt(0.6)}, transparent)`,
              } as CSSProperties
            }
          >
            {content.primaryAction} →
          </button>
          <button
            type="button"
            onClick={noop}
            style={{
              height: 40,
              borderRadius: 999,
              padding: "0 16px",
              fontSize: 13,
              fontWeight: 700,
              fontFamily: "inherit",
              color: overlayText.primary,
              border: `1px solid ${whiteAt(0.14)}`,
              background: whiteAt(0.08),
            }}
          >
            {content.secondaryAction}
          </button>
        </div>
      </OverlayGlassPanel>
    </motion.div>
  );
}
