import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useSetupState } from "./store";
import { closeButtonMode, viewKey, type LocalView } from "./view";
import { WindowCard } from "./ui/frame";
import { FirstViewContext } from "./ui/layouts";
import { Presence } from "./ui/presence";
import { motionTimings } from "./ui/tokens";
import { photos } from "./ui/photos";
import { ScreenSwitch } from "./ScreenSwitch";

// While the window is hidden or minimised nothing of the page can be seen: its endless animations
// (the floating widgets, pulses, spinners) hold still instead of keeping the engine busy.
function usePausedWhileHidden() {
  useEffect(() => {
    const mark = () => document.documentElement.toggleAttribute("data-hidden", document.visibilityState === "hidden");
    mark();
    document.addEventListener("visibilitychange", mark);
    return () => document.removeEventListener("visibilitychange", mark);
  }, []);
}

// The controls a view change may hand the focus to, in the order Tab visits them.
const FOCUSABLE = "button:not([disabled]), input:not([disabled]), a[href], [tabindex]:not([tabindex='-1'])";

// A view change takes the focused control away with the leaving view, and the focus would fall to
// the page's body: it goes to the new view's first control instead, or to its heading when it has
// none. Focus elsewhere (the title bar, nothing yet) stays where it is.
function useFocusFollowsView(key: string) {
  const shown = useRef(key);
  useLayoutEffect(() => {
    if (shown.current === key) return;
    shown.current = key;
    const entering = [...document.querySelectorAll<HTMLElement>("[data-view]")].find((v) => v.dataset.view === key);
    if (!entering) return;
    const active = document.activeElement;
    if (!active || active.closest("[data-view]") === null || entering.contains(active)) return;
    const control = [...entering.querySelectorAll<HTMLElement>(FOCUSABLE)].find((e) => !e.closest("[inert], [aria-hidden='true']"));
    const heading = entering.querySelector<HTMLElement>("h1");
    const target = control ?? heading;
    if (!target) return;
    if (target === heading && !heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    target.focus({ preventScroll: true });
  }, [key]);
}

// Every view's photo is decoded once the first state is in, so that a switch does not wait for the
// next view's picture to be decoded; the pictures are held for the page's lifetime so the engine
// keeps them decoded.
const decoded: HTMLImageElement[] = [];
function useViewPhotosDecoded(ready: boolean) {
  useEffect(() => {
    if (!ready || decoded.length > 0) return;
    for (const src of Object.values(photos)) {
      const img = new Image();
      img.src = src;
      img.decode().catch(() => {});
      decoded.push(img);
    }
  }, [ready]);
}

export function SetupRoot() {
  usePausedWhileHidden();
  const state = useSetupState();
  useViewPhotosDecoded(state !== null);
  const [local, setLocal] = useState<LocalView | null>(null);
  const key = viewKey(state, local);
  useFocusFollowsView(key);
  // The key shown at the first render enters without animation.
  const firstKey = useRef(key);
  const view = local && state && local.from === state.screen ? local.view : null;
  return (
    <WindowCard version={state?.manifestVersion ?? null} close={closeButtonMode(state)}>
      {/* A leaving view goes once its exit is over; none takes longer than motionTimings.screen. */}
      <Presence itemKey={key} leaveMs={motionTimings.screen}>
        <div data-view={key} className="absolute inset-0 overflow-hidden">
          <FirstViewContext.Provider value={key === firstKey.current}>
            <ScreenSwitch state={state} view={view} setLocal={setLocal} />
          </FirstViewContext.Provider>
        </div>
      </Presence>
    </WindowCard>
  );
}
