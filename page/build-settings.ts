// The build settings the page names: the built page carries marks ("@KORVALIX_WEBSITE_HOST@") that
// the program's build fills in when it embeds the page (korvalix-embed-assets --fill), so the page
// names the hosts of the program it is part of. The page's own development server and its tests use
// the development defaults, read from the one place that defines them.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

// Constant in the page's code -> setting.
export const pageSettings = {
  __WEBSITE_HOST__: "KORVALIX_WEBSITE_HOST",
  __IMAGE_HOST_PRIMARY__: "KORVALIX_IMAGE_HOST_PRIMARY",
  __IMAGE_HOST_SECONDARY__: "KORVALIX_IMAGE_HOST_SECONDARY",
} as const;

export const mark = (setting: string) => `@${setting}@`;

// The development defaults of cmake/settings.cmake, by setting.
export function developmentDefaults(): Record<string, string> {
  const text = readFileSync(resolve(here, "../cmake/settings.cmake"), "utf8");
  const values: Record<string, string> = {};
  for (const setting of Object.values(pageSettings)) {
    const name = setting.replace(/^KORVALIX_/, "KORVALIX_DEFAULT_");
    const m = new RegExp(`^set\\(${name}\\s+"([^"]*)"`, "m").exec(text);
    if (!m) throw new Error(`cmake/settings.cmake has no default for ${setting}`);
    values[setting] = m[1];
  }
  return values;
}

// Vite's `define` for the page's constants: the marks in a build, the defaults elsewhere.
export function pageDefines(build: boolean): Record<string, string> {
  const defaults = build ? {} : developmentDefaults();
  return Object.fromEntries(
    Object.entries(pageSettings).map(([constant, setting]) => [
      constant,
      JSON.stringify(build ? mark(setting) : defaults[setting]),
    ]),
  );
}

// What the program's build does to the built page's text files, with the development defaults.
export function fillDevelopmentDefaults(text: string): string {
  let out = text;
  for (const [setting, value] of Object.entries(developmentDefaults())) out = out.split(mark(setting)).join(value);
  return out;
}
