import { chromium, type BrowserServer } from "playwright-core";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    browserEndpoint: string;
  }
}

// One Chromium for the whole run: starting it is the slowest part of a browser test, and every test
// file (or test) gets a fresh context of its own from it.
let server: BrowserServer | undefined;

export async function setup(project: TestProject) {
  server = await chromium.launchServer({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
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
