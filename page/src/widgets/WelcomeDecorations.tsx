import { motion } from "motion/react";
import { useContext, useEffect, useRef, useState } from "react";
import { EASE, motionTimings, useReducedMotionAtMount } from "../ui/tokens";
import { FirstViewContext } from "../ui/layouts";
import { photos } from "../ui/photos";
import { renderOverlayWidget, type OverlayWidgetId } from "./registry";
import { FrostedBackdropContext, useBlurredBackground } from "./frosted";
import { drawGlassSurface } from "./glassSurface";

export const welcomeDecorationSlots: readonly {
  id: OverlayWidgetId;
  zoom: number;
  rotation: number;
  x: number;
  y: number;
  centred: boolean;
}[] = [
  { id: "performanceBenchmark", zoom: 0.82, rotation: 4, x: 706.64, y: 190.29, centred: true },
  { id: "goldDiff", zoom: 0.82, rotation: -3, x: 625.95, y: 353.1, centred: true },
  { id: "questProgress", zoom: 0.7, rotation: 0, x: 590, y: 420, centred: false },
];

const noop = () => {};
// The panels' surface is drawn behind them (SlotSurface): nothing of it inside.
const surfaceBehind = () => null;

// The welcome photo as the layout shows it (default opacity), blurred.
const PHOTO_OPACITY = 0.8;

// The slot's glass surface, drawn once behind its panel (glassSurface.ts) when the panel has its
// size and again when the blurred picture comes. It moves with the widget, so that the widget is
// one picture moved at every step of the float and little is drawn again.
function SlotSurface({ slot, picture }: { slot: (typeof welcomeDecorationSlots)[number]; picture?: string }) {
  const ref = useRef<HTMLImageElement>(null);
  useEffect(() => {
    const surface = ref.current;
    const panel = surface?.parentElement?.querySelector<HTMLElement>("[data-widget-panel]");
    if (!surface || !panel) return;
    let live = true;
    let size: [number, number] | null = null;
    let backdrop: HTMLImageElement | null = null;
    const paint = () => size && drawGlassSurface(surface, panel, size, slot, backdrop);
    // Told after layout, so building the screen never waits for a measurement.
    const observer = new ResizeObserver(([entry]) => {
      const box = entry.borderBoxSize?.[0];
      size = box ? [box.inlineSize, box.blockSize] : [panel.offsetWidth, panel.offsetHeight];
      paint();
    });
    observer.observe(panel);
    if (picture) {
      const img = new Image();
      img.src = picture;
      img.decode().then(
        () => {
          if (!live) return;
          backdrop = img;
          paint();
        },
        () => {},
      );
    }
    return () => {
      live = false;
      observer.disconnect();
    };
  }, [slot, picture]);
  return <img ref={ref} alt="" aria-hidden data-glass-surface draggable={false} className="pointer-events-none absolute max-w-none" />;
}

// The widgets are put in one frame after the screen: they are most of what the screen costs to
// build, and they are not seen before their entrance's delay anyway. Their entrance keeps its time
// from the screen's own start, as if they had been there from it.
function useMountedAfterFirstFrame(now: boolean): number | null {
  const [start] = useState(() => performance.now());
  const [late, setLate] = useState<number | null>(now ? 0 : null);
  useEffect(() => {
    if (late !== null) return;
    const frame = requestAnimationFrame(() => setLate(performance.now() - start));
    return () => cancelAnimationFrame(frame);
  }, [late, start]);
  return late;
}

export function WelcomeDecorations() {
  const reduced = useReducedMotionAtMount();
  const first = useContext(FirstViewContext);
  const late = useMountedAfterFirstFrame(reduced || first);
  const picture = useBlurredBackground(photos.welcome, PHOTO_OPACITY);
  // With more contrast the panels are nearly opaque and blur nothing: the style sheet's surface.
  const [drawn] = useState(() => !window.matchMedia?.("(prefers-contrast: more)").matches);
  return (
    <div data-testid="welcome-decorations" aria-hidden inert className="pointer-events-none absolute inset-0">
      {late === null ? null : welcomeDecorationSlots.map((slot, i) => (
        <div
          key={slot.id}
          data-widget-slot={slot.id}
          className="absolute h-0 w-0"
          style={{ left: slot.x, top: slot.y, transform: `rotate(${slot.rotation}deg)` }}
        >
          <motion.div
            initial={reduced ? { opacity: 0 } : { opacity: 0, y: 12 }}
            animate={reduced ? { opacity: 1 } : { opacity: 1, y: 0 }}
            transition={
              reduced
                ? { duration: motionTimings.reduced / 1000, ease: "linear" }
                : { duration: motionTimings.screen / 1000, ease: EASE, delay: Math.max(0, 200 + i * motionTimings.widgetStagger - late) / 1000 }
            }
          >
            <div
              style={
                {
                  "--ov-user-fill": 0.66,
                  animation: reduced ? undefined : `onb-float 4s ${i * 700}ms infinite`,
                } as React.CSSProperties
              }
            >
              {/* Shrunk with a transform, not CSS zoom: under zoom WebKit raises text below 9 px back to 9 px. */}
              <div
                className="absolute left-0 top-0 w-max"
                style={{
                  transform: `${slot.centred ? "translate(-50%, -50%) " : ""}scale(${slot.zoom})`,
                  transformOrigin: slot.centred ? "50% 50%" : "0 0",
                }}
              >
                {drawn && picture !== null ? <SlotSurface slot={slot} picture={picture} /> : null}
                <FrostedBackdropContext.Provider value={drawn && picture !== null ? surfaceBehind : null}>
                  {renderOverlayWidget(slot.id, "sample", { lite: false, onClose: noop })}
                </FrostedBackdropContext.Provider>
              </div>
            </div>
          </motion.div>
        </div>
      ))}
    </div>
  );
}
