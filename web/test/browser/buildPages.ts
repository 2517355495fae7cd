// Builds the pages once for the browser tests, into a folder of their own so
// that the dist/ folder the executable embeds is left alone.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    pagesDir: string;
    screenshotDir: string;
  }
}

export default async function setup(project: TestProject) {
  const outDir = await mkdtemp(join(tmpdir(), "tallyjot-pages-"));
  const root = resolve(import.meta.dirname, "../..");
  // Built as they ship, with the production builds of the libraries, whatever
  // NODE_ENV the test runner set.
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      root,
      configFile: join(root, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    if (nodeEnv === undefined) delete process.env.NODE_ENV;
    else process.env.NODE_ENV = nodeEnv;
  }
  project.provide("pagesDir", outDir);
  // Screenshots go to $TALLYJOT_SCREENSHOTS, else to a new folder of this run
  // (mkdtemp makes it the user's own), kept for looking at.
  const screenshotDir =
    process.env.TALLYJOT_SCREENSHOTS ?? (await mkdtemp(join(tmpdir(), "tallyjot-screenshots-")));
  project.provide("screenshotDir", screenshotDir);
  console.log(`screenshots: ${screenshotDir}`);
  return async () => {
    await rm(outDir, { recursive: true, force: true });
  };
}
