import { PresenceContext } from "motion/react";
import { useCallback, useId, useLayoutEffect, useMemo, useState, type ReactElement } from "react";

// A keyed cross-fade container: the element for the current key shows; an element whose key has
// gone stays mounted, with the motion exit animations inside it running, until they have all
// finished or `leaveMs` has passed, whichever comes first.
//
// The deadline is why this is not motion's AnimatePresence: motion's animations advance on
// animation frames, and a web view whose window is not focused may deliver those once a second,
// so an exit reported by the animations alone can end seconds late. A timer is not held back.
// Elements present at the first render do not play their entry animations.

interface Entry {
  key: string;
  element: ReactElement;
  present: boolean;
  first: boolean;
}

export function Presence({ itemKey, leaveMs, children }: { itemKey: string; leaveMs: number; children: ReactElement }) {
  const [entries, setEntries] = useState<Entry[]>(() => [{ key: itemKey, element: children, present: true, first: true }]);
  const [seen, setSeen] = useState(children);
  if (seen !== children) {
    // Derived while rendering, as React allows for state that follows props: the next render shows it.
    setSeen(children);
    setEntries((list) => {
      const known = list.some((e) => e.key === itemKey);
      const next = list.map((e) =>
        e.key === itemKey ? { ...e, element: children, present: true } : e.present ? { ...e, present: false } : e,
      );
      return known ? next : [...next, { key: itemKey, element: children, present: true, first: false }];
    });
  }
  const gone = useCallback((key: string) => setEntries((list) => list.filter((e) => e.present || e.key !== key)), []);
  return (
    <>
      {entries.map((e) => (
        <Slot key={e.key} itemKey={e.key} present={e.present} first={e.first} leaveMs={leaveMs} onGone={gone}>
          {e.element}
        </Slot>
      ))}
    </>
  );
}

function Slot({
  itemKey,
  present,
  first,
  leaveMs,
  onGone,
  children,
}: {
  itemKey: string;
  present: boolean;
  first: boolean;
  leaveMs: number;
  onGone: (key: string) => void;
  children: ReactElement;
}) {
  // The motion components inside that run an exit, and whether each has finished it.
  const [exits] = useState(() => new Map<string | number, boolean>());
  const id = useId();
  const context = useMemo(() => {
    exits.forEach((_, child) => exits.set(child, false));
    return {
      id,
      isPresent: present,
      initial: first ? (false as const) : undefined,
      register: (child: string | number) => {
        exits.set(child, false);
        return () => void exits.delete(child);
      },
      onExitComplete: present
        ? undefined
        : (child: string | number) => {
            exits.set(child, true);
            if ([...exits.values()].every(Boolean)) onGone(itemKey);
          },
    };
  }, [id, itemKey, present, first, exits, onGone]);
  // Started in the commit that removes the key, not after the next frame is drawn: drawing a new
  // view can take a while.
  useLayoutEffect(() => {
    if (present) return;
    if (exits.size === 0) {
      onGone(itemKey);
      return;
    }
    const timer = setTimeout(() => onGone(itemKey), leaveMs);
    return () => clearTimeout(timer);
  }, [itemKey, present, leaveMs, exits, onGone]);
  return <PresenceContext.Provider value={context}>{children}</PresenceContext.Provider>;
}
