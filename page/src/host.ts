// The native side's page interface, injected by the window shell before the page runs.

export interface KorvalixHost {
  invoke(name: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
  minimize(): void;
}

declare global {
  interface Window {
    korvalixHost?: KorvalixHost;
  }
}

export function host(): KorvalixHost {
  const h = window.korvalixHost;
  if (!h) throw new Error("korvalixHost is missing");
  return h;
}
