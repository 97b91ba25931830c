import { motion } from "motion/react";
import { EASE, motionTimings, useReducedMotionAtMount } from "../ui/tokens";
import { renderOverlayWidget, type OverlayWidgetId } from "./registry";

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

export function WelcomeDecorations() {
  const reduced = useReducedMotionAtMount();
  return (
    <div data-testid="welcome-decorations" aria-hidden inert className="pointer-events-none absolute inset-0">
      {welcomeDecorationSlots.map((slot, i) => (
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
                : {
                    duration: motionTimings.screen / 1000,
                    ease: EASE,
                    delay: (200 + i * motionTimings.widgetStagger) / 1000,
                  }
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
                {renderOverlayWidget(slot.id, "sample", { lite: false, onClose: noop })}
              </div>
            </div>
          </motion.div>
        </div>
      ))}
    </div>
  );
}
