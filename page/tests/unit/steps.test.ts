import { describe, expect, it } from "vitest";
import { stepBarSteps } from "../../src/lib/steps";
import type { Mode, Screen } from "../../src/types";
import { makeState } from "./fixtures";

const short = (steps: { label: string; state: string }[]) => steps.map((s) => `${s.state}:${s.label}`);

describe("stepBarSteps", () => {
  it.each<[string, "welcome" | "options" | null, Screen, Mode, boolean, string[]]>([
    ["welcome view", "welcome", "welcome", "install", false,
      ["current:Hoş geldin", "todo:Seçenekler", "todo:Kurulum", "todo:Hazır"]],
    ["options view in mode update", "options", "disk", "update", true,
      ["done:Hoş geldin", "current:Seçenekler", "todo:Kurulum", "todo:Hazır"]],
    ["installing after options", null, "installing", "install", false,
      ["done:Hoş geldin", "done:Seçenekler", "current:Kurulum", "todo:Hazır"]],
    ["installing after quick install", null, "installing", "install", true,
      ["done:Hoş geldin", "skipped:Varsayılan", "current:Kurulum", "todo:Hazır"]],
    ["network notice", null, "network", "install", true,
      ["done:Hoş geldin", "skipped:Varsayılan", "current:Kurulum", "todo:Hazır"]],
    ["failed notice", null, "failed", "install", false,
      ["done:Hoş geldin", "done:Seçenekler", "current:Kurulum", "todo:Hazır"]],
    ["done", null, "done", "install", false,
      ["done:Hoş geldin", "done:Seçenekler", "done:Kurulum", "current:Hazır"]],
    ["doneLaunching quick", null, "doneLaunching", "install", true,
      ["done:Hoş geldin", "skipped:Varsayılan", "done:Kurulum", "current:Hazır"]],
    ["update installing", null, "installing", "update", false, []],
    ["repair done", null, "done", "repair", false, []],
    ["welcome screen without view", null, "welcome", "install", false, []],
    ["installed screen", null, "installed", "install", false, []],
    ["storeInstalled is no install step", null, "storeInstalled", "install", false, []],
  ])("%s", (_n, view, screen, mode, quick, expected) =>
    expect(short(stepBarSteps(view, makeState({ screen, mode, quick })))).toEqual(expected));
});
