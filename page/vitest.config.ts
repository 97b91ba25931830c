import { defineConfig } from "vitest/config";

export default defineConfig({
  define: { __WEBSITE_HOST__: JSON.stringify("korvalix.example") },
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
    reporters: ["default"],
  },
});
