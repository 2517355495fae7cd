import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// Everything both documents share (the libraries, the quick-add pages, the
// translations, the command bridge) goes into one chunk that the main script
// imports; the main script keeps only the boot and the settings role.
const sharedSources = /[\\/](node_modules|src[\\/](quickadd|i18n|notion|shell))[\\/]/;

// The CommonJS interop helpers of the bundler land in a fourth script unless
// only the shared chunk imports CommonJS packages; so the main and prompt
// scripts reach React through small ES re-exports that live in that chunk.
const reexported: Record<string, string> = {
  react: "react.js",
  "react/jsx-runtime": "react-jsx-runtime.js",
  "react-dom/client": "react-dom-client.js",
  "react-dom": "react-dom.js",
};

const scripts = new Set(["main", "prompt", "QuickAddPromptPage"]);

function reactThroughSharedChunk(): Plugin {
  return {
    name: "tallyjot-react-through-shared-chunk",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer) {
      const file = reexported[source];
      if (!file || !importer || sharedSources.test(importer)) return null;
      return resolve(import.meta.dirname, "src/shell/reexports", file);
    },
    generateBundle(_, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === "chunk" && !scripts.has(file.name)) {
          this.error(
            `unexpected script ${file.fileName}: the pages ship exactly three scripts; a CommonJS package ` +
              "imported outside the shared chunk needs a re-export in src/shell/reexports",
          );
        }
      }
    },
  };
}

export default defineConfig({
  plugins: [reactThroughSharedChunk(), react()],
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // WebKitGTK and Chromium both know modulepreload.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        prompt: resolve(import.meta.dirname, "prompt.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          groups: [{ name: "QuickAddPromptPage", test: sharedSources }],
        },
      },
    },
  },
});
