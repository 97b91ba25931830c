import { useSyncExternalStore } from "react";
import type { SetupState } from "./types";
import { host } from "./host";

export const STATE_EVENT = "setup://state";

export interface SetupStateStore {
  subscribe(callback: () => void): () => void;
  set(state: SetupState): void;
  getSnapshot(): SetupState | null;
}

export function createSetupStateStore(): SetupStateStore {
  let latest: SetupState | null = null;
  let subscribed = false;
  const listeners = new Set<() => void>();

  const set = (state: SetupState) => {
    latest = state;
    for (const l of [...listeners]) l();
  };

  // The listener must exist before the state is asked for, so no publication falls between the two;
  // an event that beats the answer is newer, and the answer is then dropped.
  const ensureListener = () => {
    if (subscribed) return;
    subscribed = true;
    let registered: ReturnType<ReturnType<typeof host>["listen"]>;
    try {
      registered = host().listen(STATE_EVENT, (payload) => set(payload as SetupState));
    } catch {
      return;
    }
    Promise.resolve(registered)
      .then(() => host().invoke("setup_state", {}))
      .then((answer) => {
        if (answer != null && latest === null) set(answer as SetupState);
      })
      .catch(() => {});
  };

  return {
    subscribe(callback) {
      ensureListener();
      listeners.add(callback);
      return () => {
        listeners.delete(callback);
      };
    },
    set,
    getSnapshot: () => latest,
  };
}

export const setupStateStore = createSetupStateStore();

export function useSetupState(): SetupState | null {
  return useSyncExternalStore(setupStateStore.subscribe, setupStateStore.getSnapshot);
}
