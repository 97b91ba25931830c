import { defineConfig } from "vitest/config";
import { pageDefines } from "./build-settings";

// Drives Debian's Chromium against the built page (dist-setup); `npm run build` comes first.
export default defineConfig({
  // The tests' own imports of the page's modules name the development defaults, as the served page does.
  define: pageDefines(false),
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/browser/browser.setup.ts"],
    // Two files at a time: one alone leaves part of two cores idle while it waits on the browser.
    // A worker keeps its modules from one file to the next (Playwright's client is slow to load); each
    // file still makes its own server, context and tab.
    maxWorkers: 2,
    isolate: false,
    // Guards against a hang only: on a loaded two-core machine one test takes several times what it
    // takes on an idle one.
    testTimeout: 90_000,
    hookTimeout: 90_000,
    reporters: ["default"],
  },
});
