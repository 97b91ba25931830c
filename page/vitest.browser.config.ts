import { defineConfig } from "vitest/config";

// Drives Debian's Chromium against the built page (dist-setup); `npm run build` comes first.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/browser/browser.setup.ts"],
    fileParallelism: false,
    // Guards against a hang only: on a loaded two-core machine one test takes several times what it
    // takes on an idle one.
    testTimeout: 90_000,
    hookTimeout: 90_000,
    reporters: ["default"],
  },
});
