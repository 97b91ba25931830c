import { describe, expect, it } from "vitest";
import { isVersionNewer, maintenanceOffer, parseVersion } from "../../src/lib/version";
import { makeState } from "./fixtures";

describe("parseVersion", () => {
  it.each([
    ["1.2.3", [1, 2, 3]],
    ["  1.2.3  ", [1, 2, 3]],
    ["01.2.3", [1, 2, 3]],
    ["0.0.0", [0, 0, 0]],
    ["10.20.300", [10, 20, 300]],
    ["1.2", null],
    ["1.2.3.4", null],
    ["v1.2.3", null],
    ["1.2.3-beta", null],
    ["1..3", null],
    ["1.2.3.", null],
    ["1 .2.3", null],
    ["", null],
    [null, null],
  ])("%s → %j", (text, parts) => expect(parseVersion(text)).toEqual(parts));
});

describe("isVersionNewer", () => {
  it.each([
    [[1, 10, 0], [1, 9, 9], true],
    [[1, 9, 9], [1, 10, 0], false],
    [[2, 0, 0], [1, 99, 99], true],
    [[1, 2, 4], [1, 2, 3], true],
    [[1, 2, 3], [1, 2, 3], false],
    [[1, 2, 3], [1, 3, 0], false],
  ] as const)("%j > %j is %s", (a, b, r) => expect(isVersionNewer(a, b)).toBe(r));
});

describe("maintenanceOffer", () => {
  it.each([
    ["numeric comparison", "1.10.0", "1.9.9", true],
    ["same version", "1.2.3", "1.2.3", false],
    ["installed newer", "1.2.3", "1.3.0", false],
    ["no package version", null, "1.2.3", false],
    ["unreadable package version", "1.2", "1.0.0", false],
    ["unreadable installed version", "1.2.3", "beta", true],
    ["no installed record", "1.2.3", undefined, true],
  ])("%s", (_n, manifestVersion, installedVersion, update) => {
    const state = makeState({
      screen: "installed",
      manifestVersion,
      installed: installedVersion === undefined ? null : { version: installedVersion, location: "C:\\K" },
    });
    expect(maintenanceOffer(state)).toEqual({ update, initial: update ? "update" : "repair" });
  });
});
