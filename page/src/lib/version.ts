import type { SetupState } from "../types";

export type Version = readonly [number, number, number];

export function parseVersion(text: string | null | undefined): Version | null {
  const m = /^([0-9]+)\.([0-9]+)\.([0-9]+)$/.exec((text ?? "").trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

export function isVersionNewer(a: Version, b: Version): boolean {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] > b[i];
  return false;
}

export interface MaintenanceOffer {
  update: boolean;
  initial: "update" | "repair";
}

export function maintenanceOffer(state: SetupState): MaintenanceOffer {
  const offered = parseVersion(state.manifestVersion);
  const installed = parseVersion(state.installed?.version ?? null);
  const update = offered !== null && (installed === null || isVersionNewer(offered, installed));
  return { update, initial: update ? "update" : "repair" };
}
