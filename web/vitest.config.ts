import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "build/**/*.test.ts", "test/notion/**/*.test.ts"],
          // A bound for a loaded machine, not a speed.
          testTimeout: 60000,
        },
      },
      {
        test: {
          name: "browser",
          environment: "node",
          include: ["test/browser/**/*.test.ts"],
          globalSetup: ["test/browser/buildPages.ts"],
          testTimeout: 120000,
          hookTimeout: 300000,
          // One Chromium at a time is plenty on a shared machine.
          fileParallelism: false,
        },
      },
    ],
  },
});
