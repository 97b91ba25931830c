import { motion } from "motion/react";
import { useContext, useEffect, useState } from "react";
import { EASE, motionTimings, useReducedMotionAtMount } from "../ui/tokens";
import { FirstViewContext } from "../ui/layouts";
import { photos } from "../ui/photos";
import { renderOverlayWidget, type OverlayWidgetId } from "./registry";
import { FrostedBackdropContext, useBlurredBackground } from "./frosted";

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

// The welcome photo as the layout shows it (default opacity), blurred.
const PHOTO_OPACITY = 0.8;

// What a slot's glass panel shows of the blurred background: the card's picture carried back from
// the panel's corner to the card's through the slot's zoom, rotation and place, and cut by the
// panel's own edge. It moves with the widget, a few pixels at most, so that the widget is one
// picture moved on every frame and nothing is drawn again. The whole card's picture is placed, not
// the part under the panel, so that nothing has to be measured while the screen is built.
function SlotBackdrop({ slot, picture }: { slot: (typeof welcomeDecorationSlots)[number]; picture?: string }) {
  return (
    <div
      aria-hidden
      className="ov-backdrop h-full w-full origin-top-left"
      style={{ transform: `${slot.centred ? "translate(50%, 50%) " : ""}scale(${1 / slot.zoom})` }}
    >
      <div
        className="absolute left-0 top-0 origin-top-left"
        style={{ transform: `rotate(${-slot.rotation}deg) translate(${-slot.x}px, ${-slot.y}px)` }}
      >
        {picture ? (
          <div
            className="absolute left-0 top-0 h-[560px] w-[880px]"
            style={{ backgroundImage: `url("${picture}")`, backgroundSize: "880px 560px" }}
          />
        ) : null}
      </div>
    </div>
  );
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
                <FrostedBackdropContext.Provider value={picture === null ? null : () => <SlotBackdrop slot={slot} picture={picture} />}>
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
