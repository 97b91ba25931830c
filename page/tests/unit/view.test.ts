import { describe, expect, it } from "vitest";
import { closeButtonMode, viewKey, type LocalView } from "../../src/view";
import type { Screen, Step } from "../../src/types";
import { makeState } from "./fixtures";

describe("closeButtonMode", () => {
  it("exits before any state", () => expect(closeButtonMode(null)).toBe("exit"));

  it.each<[Screen, Step, boolean, string]>([
    ["network", "download", false, "cancel"],
    ["network", "check", true, "cancel"],
    ["installing", "check", true, "cancel"],
    ["installing", "download", false, "cancel"],
    ["installing", "retireStore", true, "disabled"],
    ["installing", "place", true, "disabled"],
    ["installing", "finish", true, "disabled"],
    ["uninstall", "check", true, "disabled"],
    ["uninstall", "check", false, "exit"],
    ["welcome", "check", true, "exit"],
    ["disk", "check", false, "exit"],
    ["appRunning", "place", false, "exit"],
    ["done", "finish", false, "exit"],
    ["failed", "download", false, "exit"],
    ["uninstalled", "check", true, "exit"],
  ])("%s at %s, busy %s → %s", (screen, step, busy, mode) =>
    expect(closeButtonMode(makeState({ screen, step, busy }))).toBe(mode));
});

describe("viewKey", () => {
  const opts: LocalView = { from: "welcome", view: "options" };
  const diskOpts: LocalView = { from: "disk", view: "options" };
  const remove: LocalView = { from: "installed", view: "uninstall" };
  it.each<[string, Screen | null, LocalView | null, string]>([
    ["no state", null, null, "loading"],
    ["no state, override kept", null, opts, "loading"],
    ["backend screen", "installing", null, "installing"],
    ["override on its screen", "welcome", opts, "options"],
    ["override ignored elsewhere", "installing", opts, "installing"],
    ["override from disk", "disk", diskOpts, "options"],
    ["disk override off disk", "welcome", diskOpts, "welcome"],
    ["uninstall override", "installed", remove, "uninstall"],
    ["backend uninstall has the same key", "uninstall", remove, "uninstall"],
    ["unknown screen", "bogus" as Screen, null, "bogus"],
  ])("%s", (_n, screen, local, key) =>
    expect(viewKey(screen ? makeState({ screen }) : null, local)).toBe(key));
});
