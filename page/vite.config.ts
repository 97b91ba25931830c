import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";
import { pageDefines } from "./build-settings";

// The animation library fetches two optional feature packs with import(); the page is served from
// inside the program, so they are bundled into the one page module instead of becoming chunks.
function bundleMotionFeatures(): Plugin {
  return {
    name: "bundle-motion-features",
    transform(code, id) {
      if (!id.replace(/\\/g, "/").includes("/motion-async/loaders.mjs")) return null;
      let n = 0;
      const imports: string[] = [];
      const out = code.replace(/import\((['"])([^'"]+)\1\)/g, (_m, _q, spec: string) => {
        const name = `__feature${n++}`;
        imports.push(`import * as ${name} from ${JSON.stringify(spec)};`);
        return `Promise.resolve(${name})`;
      });
      return { code: `${imports.join("\n")}\n${out}`, map: null };
    },
  };
}

export default defineConfig(({ command }) => ({
  base: "/",
  plugins: [react(), tailwindcss(), bundleMotionFeatures()],
  // The hosts the page names: marks in the built page, which the program's build fills in.
  define: pageDefines(command === "build"),
  server: { port: 1430, strictPort: true },
  build: {
    outDir: "dist-setup",
    emptyOutDir: true,
    // Every picture and font stays a file of its own: the program embeds and serves them by path.
    assetsInlineLimit: 0,
    modulePreload: false,
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      input: { setup: "setup.html" },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
}));
