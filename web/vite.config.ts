import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { classicChunk, classicEntry, documentWithClassicScripts } from "./build/classicChunk.ts";

// The quick-add side of the pages (its prompts, the translations, the Notion
// payload, the command bridge) and every module it needs go into one chunk,
// the quick-add script, which the main script imports; the main script keeps
// the boot, the settings role and what only the settings role uses.
const quickAddSources = /[\\/]src[\\/](quickadd|i18n|notion|shell)[\\/]/;
const reexports = resolve(import.meta.dirname, "src/shell/reexports");

// The CommonJS interop helpers of the bundler land in a fourth script unless
// only the quick-add chunk imports CommonJS packages; so every ES import of
// React goes through small ES re-exports that live in that chunk. (The
// libraries' development builds also reach prop-types and react-is that way:
// only production builds keep to three scripts.)
const reexported: Record<string, string> = {
  react: "react.js",
  "react/jsx-runtime": "react-jsx-runtime.js",
  "react-dom/client": "react-dom-client.js",
  "react-dom": "react-dom.js",
};

const sharedChunk = "QuickAddPromptPage";
const scripts = new Set(["main", "prompt", sharedChunk]);

function reactThroughSharedChunk(): Plugin {
  return {
    name: "tallyjot-react-through-shared-chunk",
    apply: "build",
    enforce: "pre",
    resolveId(source, importer, { kind }) {
      const file = reexported[source];
      if (!file || !importer || kind !== "import-statement" || importer.startsWith(reexports)) return null;
      return resolve(reexports, file);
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

// The three scripts become classic scripts (see build/classicChunk.ts).
function classicScripts(): Plugin {
  return {
    name: "tallyjot-classic-scripts",
    apply: "build",
    enforce: "post",
    generateBundle(_, bundle) {
      const files = Object.values(bundle);
      const shared = files.find((f) => f.type === "chunk" && f.name === sharedChunk);
      if (!shared || shared.type !== "chunk") return this.error("no shared quick-add chunk");
      const documents = files.filter((f) => f.type === "asset" && f.fileName.endsWith(".html"));
      if (documents.length !== 2) return this.error(`expected the two documents, found ${documents.length}`);
      try {
        shared.code = classicChunk(shared.code);
        for (const file of files) {
          if (file.type === "chunk" && file !== shared) file.code = classicEntry(file.code, shared.fileName);
          if (file.type === "asset" && file.fileName.endsWith(".html")) {
            file.source = documentWithClassicScripts(String(file.source), shared.fileName);
          }
        }
      } catch (error) {
        this.error(String(error));
      }
    },
  };
}

export default defineConfig({
  plugins: [reactThroughSharedChunk(), react(), classicScripts()],
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // WebKitGTK and Chromium both know modulepreload.
    modulePreload: { polyfill: false },
    // The quick-add script is one chunk by design (about 790 kB); warn only
    // when it grows past 1 MB.
    chunkSizeWarningLimit: 1000,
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
          groups: [{ name: sharedChunk, test: quickAddSources, includeDependenciesRecursively: true }],
        },
      },
    },
  },
});
