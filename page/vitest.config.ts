import { defineConfig } from "vitest/config";
import { pageDefines } from "./build-settings";

export default defineConfig({
  define: pageDefines(false),
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
    reporters: ["default"],
  },
});
