import type { CSSProperties } from "react";
import { useReducedMotionAtMount } from "../ui/tokens";
import { caps, overlayText, overlayTones, toneAt, verdictColour, verdictTones, whiteAt } from "./palette";
import { formatGoldThousands, formatClock, formatStat, formatWhole, signed } from "./numbers";
import {
  AsideFigure,
  CountWithTail,
  NotificationCard,
  OverlayBadge,
  OverlayBar,
  OverlayGlassPanel,
  OverlayHeader,
  OverlayIcon,
  OverlayMark,
  OverlayMedallion,
  RewardPill,
  SegmentBar,
  coinImage,
  goldGradient,
} from "./parts";
import {
  activeQuestsHeight,
  benchmarkHeight,
  goldDiffHeight,
  questSegments,
  splitShares,
  type activeQuestsSample,
  type goldDiffSample,
  type itemSuggestionsSample,
  type objectivePillsSample,
  type performanceBenchmarkSample,
  type questCompleteSample,
  type questProgressSample,
  type skillSuggestionSample,
} from "./samples";

export interface WidgetProps<S> {
  sample: S;
  lite: boolean;
  remaining?: number;
  onClose: () => void;
}

const iconRing = (opacity: number) => ({ width: 1, colour: whiteAt(opacity) });

export function PerformanceBenchmark({ sample, lite }: WidgetProps<typeof performanceBenchmarkSample>) {
  const summaryTone = verdictTones[sample.summary.tone] ?? "neutral";
  return (
    <OverlayGlassPanel
      label="Performans kıyası"
      lite={lite}
      radius={18}
      style={{ width: 248, height: benchmarkHeight(sample.rows.length), padding: "13px 15px 15px" }}
    >
      <div
        aria-hidden
        className="absolute overflow-hidden"
        style={{
          left: 78,
          top: 0,
          width: 170,
          height: 72,
          maskImage: "radial-gradient(170px 72px at 170px 0px, rgba(0,0,0,0.8), rgba(0,0,0,0.36) 55%, transparent)",
          WebkitMaskImage: "radial-gradient(170px 72px at 170px 0px, rgba(0,0,0,0.8), rgba(0,0,0,0.36) 55%, transparent)",
        }}
      >
        <img
          src={sample.champion.splashUrl}
          alt=""
          draggable={false}
          className="absolute max-w-none"
          style={{ left: -170, top: -10, width: 377.78, height: 200 }}
          onError={(e) => (e.currentTarget.style.visibility = "hidden")}
        />
      </div>
      <div className="relative flex flex-col" style={{ gap: 10 }}>
        <OverlayHeader
          label="Kıyas"
          right={<OverlayBadge tone={summaryTone} text={`${sample.summary.above}/${sample.summary.total} üstünde`} />}
        />
        <div className="flex items-center" style={{ gap: 10 }}>
          <OverlayIcon image={sample.champion.iconUrl} size={34} radius={10} ring={iconRing(0.16)} />
          <div className="flex min-w-0 flex-col">
            <span style={{ fontSize: 14, fontWeight: 700, lineHeight: "18px", color: overlayText.primary }}>
              {sample.champion.name}
              {" · "}
              {sample.roleLabel}
            </span>
            <span style={{ fontSize: 11, fontWeight: 500, lineHeight: "14px", color: overlayText.tertiary }}>{sample.baselineLabel}</span>
          </div>
        </div>
        <div className="flex flex-col" style={{ gap: 7 }}>
          {sample.rows.map((row) => (
            <div key={row.id} data-stat={row.id} className="flex items-center" style={{ height: 18 }}>
              <span style={{ fontSize: 12, fontWeight: 500, lineHeight: "18px", color: overlayText.secondary }}>{row.label}</span>
              <span className="flex-1" />
              <span
                data-stat-value
                style={{ fontSize: 14, fontWeight: 800, letterSpacing: -0.28, lineHeight: "18px", color: verdictColour(row.tone) }}
              >
                {formatStat(row.value, row.format)}
              </span>
              {sample.showBaseline ? (
                // The baseline column is 30 px; a figure that nearly fills it (%35) keeps 8 px from the value.
                <span
                  className="shrink-0 whitespace-nowrap text-right"
                  style={{
                    minWidth: 30,
                    paddingLeft: 8,
                    boxSizing: "border-box",
                    fontSize: 11,
                    fontWeight: 600,
                    lineHeight: "18px",
                    color: overlayText.tertiary,
                  }}
                >
                  {row.baseline === null ? "—" : formatStat(row.baseline, row.format)}
                </span>
              ) : null}
            </div>
          ))}
        </div>
      </div>
    </OverlayGlassPanel>
  );
}

const teamLabel: CSSProperties = { fontSize: 10, fontWeight: 700, letterSpacing: 0.8, lineHeight: "13px" };
const unitB: CSSProperties = { fontSize: 11, fontWeight: 600, marginLeft: 2 };

export function GoldDiff({ sample, lite }: WidgetProps<typeof goldDiffSample>) {
  const diff = sample.blueGold - sample.redGold;
  const [blueShare, redShare] = splitShares(sample.blueGold, sample.redGold);
  const lane = sample.lane;
  const laneVerdict = lane === null ? "neutral" : lane.diff > 0 ? "good" : lane.diff < 0 ? "bad" : "neutral";
  return (
    <OverlayGlassPanel
      label="Altın farkı"
      lite={lite}
      radius={18}
      style={{ width: 272, height: goldDiffHeight(lane !== null), padding: "13px 15px" }}
    >
      <div className="flex flex-col" style={{ gap: 9 }}>
        <div className="flex items-end justify-between" style={{ height: 44 }}>
          <div className="flex flex-col" style={{ color: overlayTones.teamBlue }}>
            <span style={teamLabel}>{caps("Mavi")}</span>
            <span className="whitespace-nowrap" style={{ fontSize: 20, fontWeight: 800, letterSpacing: -0.6, lineHeight: "26px" }}>
              {formatGoldThousands(sample.blueGold)}
              <span style={unitB}>B</span>
            </span>
          </div>
          <div className="flex flex-col items-center">
            <span style={{ ...teamLabel, color: overlayText.tertiary }}>{caps("Altın farkı")}</span>
            <span
              data-testid="gold-diff"
              className="whitespace-nowrap"
              style={{ fontSize: 24, fontWeight: 800, lineHeight: "30px", color: overlayText.primary }}
            >
              {signed(diff, formatGoldThousands)}
              <span style={{ ...unitB, color: overlayText.tertiary }}>B</span>
            </span>
          </div>
          <div className="flex flex-col items-end text-right" style={{ color: overlayTones.teamRed }}>
            <span style={teamLabel}>{caps("Kırmızı")}</span>
            <span className="whitespace-nowrap" style={{ fontSize: 20, fontWeight: 800, letterSpacing: -0.6, lineHeight: "26px" }}>
              {formatGoldThousands(sample.redGold)}
              <span style={unitB}>B</span>
            </span>
          </div>
        </div>
        <div className="flex" style={{ height: 4, gap: 3 }}>
          <span data-split="blue" style={{ flex: `${blueShare} 1 0`, borderRadius: 2, background: overlayTones.teamBlue }} />
          <span data-split="red" style={{ flex: `${redShare} 1 0`, borderRadius: 2, background: overlayTones.teamRed }} />
        </div>
        {lane ? (
          <>
            <div style={{ height: 1, background: whiteAt(0.08) }} />
            <div className="flex items-center" style={{ height: 18, gap: 8 }}>
              <OverlayIcon image={lane.championIconUrl} size={18} ring={iconRing(0.18)} />
              <span style={{ fontSize: 12, fontWeight: 500, color: overlayText.secondary }}>Koridor rakibine göre</span>
              <span className="flex-1" />
              <span style={{ fontSize: 13, fontWeight: 800, letterSpacing: -0.39, color: verdictColour(laneVerdict) }}>
                {signed(lane.diff)}
              </span>
            </div>
          </>
        ) : null}
      </div>
    </OverlayGlassPanel>
  );
}

export function ObjectivePills({ sample, lite }: WidgetProps<typeof objectivePillsSample>) {
  const reduced = useReducedMotionAtMount();
  return (
    <OverlayGlassPanel
      label="Objektif kapsülleri"
      lite={lite}
      radius={999}
      className="inline-flex items-center"
      style={{ minWidth: 289, minHeight: 42, gap: 12, padding: "9px 17px 9px 13px" }}
    >
      <OverlayMark size="pill" />
      <span style={{ width: 1, height: 18, background: whiteAt(0.12) }} />
      {sample.timers.map((t) => (
        <span
          key={t.id}
          data-timer={t.id}
          data-imminent={t.imminent ? "yes" : "no"}
          className="inline-flex items-center"
          style={{ gap: 7, animation: t.imminent && !reduced ? "ov-pulse 1s ease-out infinite" : undefined }}
        >
          <OverlayIcon
            image={t.iconUrl}
            alt={t.label}
            size={24}
            ring={t.imminent ? { width: 1.5, colour: overlayTones.risk } : { width: 1, colour: whiteAt(0.2) }}
          />
          <span
            style={{
              fontSize: 16,
              fontWeight: 800,
              letterSpacing: -0.32,
              lineHeight: "20px",
              color: t.imminent ? overlayTones.risk : "#f5f7fa",
            }}
          >
            {formatClock(t.secsUntil)}
          </span>
        </span>
      ))}
    </OverlayGlassPanel>
  );
}

function RankPips({ rank, maxRank, colour, fadeIn }: { rank: number; maxRank: number; colour: string; fadeIn: boolean }) {
  const width = (30 - 2 * (maxRank - 1)) / maxRank;
  return (
    <span className="flex" style={{ gap: 2, width: 30 }}>
      {Array.from({ length: maxRank }, (_, i) => (
        <span
          key={i}
          data-pip={i < rank ? "filled" : "empty"}
          style={{
            width,
            height: 3,
            borderRadius: 1.5,
            background: i < rank ? colour : whiteAt(0.12),
            animation: fadeIn ? `ov-pip-in 0.16s ${i * 80}ms both` : undefined,
          }}
        />
      ))}
    </span>
  );
}

export function SkillSuggestion({ sample, lite }: WidgetProps<typeof skillSuggestionSample>) {
  const reduced = useReducedMotionAtMount();
  return (
    <OverlayGlassPanel
      label="Yetenek önerisi"
      lite={lite}
      radius={20}
      className="inline-flex items-center"
      style={{ minWidth: 295, minHeight: 71, gap: 8, padding: "11px 15px 11px 11px" }}
    >
      {sample.skills.map((s) => {
        const suggested = s.key === sample.suggested;
        return (
          <span key={s.key} data-skill={s.key} data-suggested={suggested ? "yes" : "no"} className="flex flex-col items-center" style={{ gap: 5 }}>
            <OverlayIcon
              image={s.iconUrl}
              size={38}
              radius={11}
              ring={suggested ? { width: 1.5, colour: overlayTones.blue } : iconRing(0.16)}
              opacity={suggested ? undefined : 0.75}
              shadow={suggested ? `0 4px 12px ${toneAt("blue", 0.45)}` : undefined}
              style={
                suggested && !reduced ? { animation: "ov-skill-pulse 0.64s cubic-bezier(0.2, 0.8, 0.2, 1)" } : undefined
              }
            />
            <RankPips
              rank={s.rank}
              maxRank={s.maxRank}
              colour={suggested ? overlayTones.blue : overlayTones.neutral}
              fadeIn={suggested && !reduced}
            />
          </span>
        );
      })}
      <span style={{ width: 1, height: 40, background: whiteAt(0.12) }} />
      <span className="flex flex-col whitespace-nowrap" style={{ gap: 2 }}>
        <span style={{ fontSize: 10, fontWeight: 700, letterSpacing: 0.8, lineHeight: "13px", color: overlayText.tertiary }}>
          {caps(`Seviye ${sample.level}`)}
        </span>
        <span style={{ fontSize: 14, fontWeight: 800, lineHeight: "18px", color: overlayTones.blue }}>
          {sample.suggested} yükselt
        </span>
        <span style={{ fontSize: 11, fontWeight: 500, lineHeight: "14px", color: overlayText.tertiary }}>{sample.reason}</span>
      </span>
    </OverlayGlassPanel>
  );
}

export function ItemSuggestions({ sample, remaining }: WidgetProps<typeof itemSuggestionsSample>) {
  const alt = sample.alternatives[0];
  return (
    <NotificationCard
      label="Eşya önerisi"
      tone="periwinkle"
      eyebrow="Sonraki eşya"
      media={<OverlayIcon image={sample.item.iconUrl} size={46} radius={13} ring={iconRing(0.16)} />}
      title={sample.item.name}
      detail={sample.reason}
      footer={
        alt ? (
          <span className="flex items-center whitespace-nowrap" style={{ gap: 5 }}>
            <span style={{ fontSize: 11, fontWeight: 500, color: overlayText.tertiary }}>veya</span>
            <OverlayIcon image={alt.iconUrl} size={16} radius={4} ring={iconRing(0.16)} />
            <span style={{ fontSize: 11, fontWeight: 600, color: overlayText.secondary }}>{alt.name}</span>
          </span>
        ) : undefined
      }
      aside={<AsideFigure value={formatWhole(sample.cost)} unit="altın" size={16} colour={overlayTones.gold} />}
      remaining={remaining}
    />
  );
}

export function ActiveQuests({ sample, lite }: WidgetProps<typeof activeQuestsSample>) {
  return (
    <OverlayGlassPanel
      label="Aktif görevler"
      lite={lite}
      radius={22}
      tint={toneAt("gold", 0.1)}
      style={{ width: 264, height: activeQuestsHeight(sample.quests.length), padding: "13px 15px 15px" }}
    >
      <div className="flex flex-col" style={{ gap: 11 }}>
        <OverlayHeader label="Görevler" right={`${sample.quests.length}/${sample.totalActive}`} />
        {sample.quests.map((q) => (
          <div key={q.id} data-quest={q.id} className="flex flex-col" style={{ gap: 6 }}>
            <div className="flex items-center" style={{ height: 22, gap: 8 }}>
              <span style={{ fontSize: 13, fontWeight: 700, color: overlayText.primary }}>{q.label}</span>
              <CountWithTail value={q.current} tail={`/${q.target}`} size={16} />
              <span className="flex-1" />
              <RewardPill amount={q.reward} size="sm" />
            </div>
            <OverlayBar value={q.target > 0 ? q.current / q.target : 0} fill={goldGradient} />
          </div>
        ))}
        <span className="whitespace-nowrap" style={{ fontSize: 10.5, fontWeight: 500, lineHeight: "13px", color: overlayText.tertiary }}>
          {sample.footnote}
        </span>
      </div>
    </OverlayGlassPanel>
  );
}

export function QuestProgress({ sample, remaining }: WidgetProps<typeof questProgressSample>) {
  const seg = questSegments(sample.current, sample.target);
  return (
    <NotificationCard
      label="Görev ilerlemesi"
      tone="gold"
      eyebrow="Görev ilerlemesi"
      eyebrowTone="gold"
      media={
        <OverlayMedallion tone="gold" size="md">
          {`%${sample.milestonePct}`}
        </OverlayMedallion>
      }
      title={sample.title}
      detail={sample.description}
      footer={
        <span className="flex items-center" style={{ gap: 7 }}>
          <SegmentBar count={seg.count} filled={seg.filled} trackWidth={130} gap={2} tone="gold" />
          <span style={{ fontSize: 11, fontWeight: 700, lineHeight: "14px", color: overlayText.secondary }}>
            {sample.current}/{sample.target}
          </span>
        </span>
      }
      aside={<RewardPill amount={sample.reward} size="md" />}
      remaining={remaining}
    />
  );
}

const flyingCoins = [
  { dx: -7, delay: 0 },
  { dx: 0, delay: 90 },
  { dx: 7, delay: 180 },
];

export function QuestComplete({ sample, remaining }: WidgetProps<typeof questCompleteSample>) {
  const reduced = useReducedMotionAtMount();
  return (
    <NotificationCard
      label="Görev tamamlandı"
      tone="gold"
      eyebrow="Görev tamamlandı"
      eyebrowTone="gold"
      media={
        <OverlayMedallion tone="gold" strong size="md">
          <img src={coinImage} alt="" draggable={false} className="max-w-none" style={{ width: 26, height: 22 }} />
          {reduced
            ? null
            : flyingCoins.map((c) => (
                <img
                  key={c.dx}
                  data-flying-coin
                  src={coinImage}
                  alt=""
                  draggable={false}
                  className="absolute max-w-none"
                  style={
                    {
                      width: 14,
                      height: 12,
                      left: "calc(50% - 7px)",
                      top: "calc(50% - 6px)",
                      opacity: 0,
                      "--ov-coin-dx": `${c.dx}px`,
                      animation: `ov-coin-fly 0.6s ease-out ${c.delay}ms both`,
                    } as CSSProperties
                  }
                />
              ))}
        </OverlayMedallion>
      }
      title={sample.title}
      detail={sample.detail}
      aside={
        <AsideFigure value={signed(sample.reward)} unit="VQP" size={22} colour={overlayTones.gold} unitColour={overlayTones.gold} />
      }
      remaining={remaining}
      effect={
        reduced ? null : (
          <span
            data-shimmer
            className="pointer-events-none absolute inset-0"
            style={{
              background: "linear-gradient(100deg, transparent 30%, rgba(255, 197, 61, 0.22) 50%, transparent 70%)",
              transform: "translateX(100%)",
              animation: "ov-shimmer-once 0.7s ease-out both",
            }}
          />
        )
      }
    />
  );
}
