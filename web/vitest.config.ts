import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    projects: [
      {
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}", "build/**/*.test.ts"],
        },
      },
      {
        test: {
          name: "browser",
          environment: "node",
          include: ["test/browser/**/*.test.ts"],
          globalSetup: ["test/browser/buildPages.ts"],
          testTimeout: 30000,
          hookTimeout: 120000,
          // One Chromium at a time is plenty on a shared machine.
          fileParallelism: false,
        },
      },
    ],
  },
});
