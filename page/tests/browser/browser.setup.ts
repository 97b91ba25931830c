import { chromium, type BrowserServer } from "playwright-core";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    browserEndpoint: string;
  }
}

// One Chromium for the whole run: starting it is the slowest part of a browser test, and every test
// file gets a fresh context of its own from it. It is Debian's headless build of the same Chromium,
// which draws the same page with half the work of the full browser; its software compositor runs in
// the browser process, which spares a process hop for every frame.
let server: BrowserServer | undefined;

export async function setup(project: TestProject) {
  server = await chromium.launchServer({
    executablePath: "/usr/bin/chromium-headless-shell",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--in-process-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  project.provide("browserEndpoint", server.wsEndpoint());
}

export async function teardown() {
  await server?.close();
}
