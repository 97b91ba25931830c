import { afterEach, describe, expect, it } from "vitest";
import { createSetupStateStore, STATE_EVENT } from "../../src/store";
import type { SetupState } from "../../src/types";
import { makeState } from "./fixtures";

// A host whose command answers and listener confirmation the test releases by hand.
function fakeHost() {
  const handlers: ((p: unknown) => void)[] = [];
  const calls: string[] = [];
  let resolveState!: (s: SetupState | null) => void;
  let confirmListen!: () => void;
  const listened = new Promise<void>((r) => (confirmListen = r));
  const host = {
    listen(event: string, h: (p: unknown) => void) {
      calls.push(`listen ${event}`);
      handlers.push(h);
      return listened.then(() => () => {});
    },
    invoke(name: string) {
      calls.push(name);
      return new Promise((r) => (resolveState = r));
    },
    minimize() {},
  };
  (globalThis as { window?: unknown }).window = { korvalixHost: host };
  return {
    calls,
    confirmListen,
    emit: (s: SetupState) => handlers.forEach((h) => h(s)),
    answer: (s: SetupState | null) => resolveState(s),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("setupStateStore first subscription", () => {
  it("asks for the state only after the listener is confirmed, and only once", async () => {
    const h = fakeHost();
    const store = createSetupStateStore();
    store.subscribe(() => {});
    store.subscribe(() => {});
    await flush();
    expect(h.calls).toEqual([`listen ${STATE_EVENT}`]);
    h.confirmListen();
    await flush();
    expect(h.calls).toEqual([`listen ${STATE_EVENT}`, "setup_state"]);
  });

  it("shows the answer when no event came first", async () => {
    const h = fakeHost();
    const store = createSetupStateStore();
    let calls = 0;
    store.subscribe(() => calls++);
    h.confirmListen();
    await flush();
    h.answer(makeState({ screen: "installed" }));
    await flush();
    expect(store.getSnapshot()?.screen).toBe("installed");
    expect(calls).toBe(1);
  });

  it("drops an answer that arrives after an event", async () => {
    const h = fakeHost();
    const store = createSetupStateStore();
    store.subscribe(() => {});
    h.confirmListen();
    await flush();
    h.emit(makeState({ screen: "installing" }));
    h.answer(makeState({ screen: "welcome" }));
    await flush();
    expect(store.getSnapshot()?.screen).toBe("installing");
  });

  it("ignores a null answer and waits for the first event", async () => {
    const h = fakeHost();
    const store = createSetupStateStore();
    store.subscribe(() => {});
    h.confirmListen();
    await flush();
    h.answer(null);
    await flush();
    expect(store.getSnapshot()).toBeNull();
    h.emit(makeState({ screen: "network" }));
    expect(store.getSnapshot()?.screen).toBe("network");
  });

  it("lets every event replace the state whole and notifies each listener", async () => {
    const h = fakeHost();
    const store = createSetupStateStore();
    const seen: string[] = [];
    const off = store.subscribe(() => seen.push(`a:${store.getSnapshot()?.screen}`));
    store.subscribe(() => seen.push(`b:${store.getSnapshot()?.screen}`));
    h.emit(makeState({ screen: "installing", progress: { downloaded: 1, total: 2, bytesPerSec: 3 } }));
    off();
    h.emit(makeState({ screen: "done" }));
    expect(seen).toEqual(["a:installing", "b:installing", "b:done"]);
    expect(store.getSnapshot()?.progress).toBeNull();
  });

  it("stays without state when the listener cannot be registered", async () => {
    (globalThis as { window?: unknown }).window = {
      korvalixHost: {
        listen() {
          throw new Error("refused");
        },
        invoke() {
          throw new Error("must not be asked");
        },
        minimize() {},
      },
    };
    const store = createSetupStateStore();
    store.subscribe(() => {});
    await flush();
    expect(store.getSnapshot()).toBeNull();
  });
});
