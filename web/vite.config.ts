import { resolve } from "node:path";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { classicChunk, classicEntry, classicPart, documentWithClassicScripts, withHelpersInlined, withPartFiles } from "./build/classicChunk.ts";

// The quick-add side of the pages (its prompts, the translations, the Notion
// payload, the command bridge) and every module it needs go into one chunk,
// the quick-add script, which the main script imports; the main script keeps
// the boot.
const quickAddSources = /[\\/]src[\\/](quickadd|i18n|notion|shell|keyboard)[\\/]/;
// The settings role, and the prompt's parts that its first step does without
// (src/quickadd/parts.tsx), stay out of it, with the modules only they use:
// each is a script of its own (a part), loaded when about to be used
// (src/shell/parts.tsx).
const parts: Record<string, string> = {
  SettingsRoot: "src/app/SettingsRoot.tsx",
  DatePanel: "src/quickadd/components/DatePanel.tsx",
  PeopleRelationPicker: "src/quickadd/components/PeopleRelationPicker.tsx",
  TutorialOverlay: "src/quickadd/components/TutorialOverlay.tsx",
};
const onlyInParts = /[\\/]src[\\/]quickadd[\\/]components[\\/](DatePanel|DateTextField|PeopleRelationPicker|pickerItems|TutorialOverlay)\.tsx?$/;
// what the parts share with each other and with the boot
const sharedWithParts = /[\\/](node_modules[\\/]framer-motion[\\/]|src[\\/]app[\\/]windowControl)/;
const inSharedChunk = (id: string) => (quickAddSources.test(id) && !onlyInParts.test(id)) || sharedWithParts.test(id);
// The bundler's CommonJS interop helpers, a chunk of their own once several
// chunks need them, are copied into each.
const helpers = "rolldown-runtime";
const reexports = resolve(import.meta.dirname, "src/shell/reexports");

// Every ES import of React goes through small ES re-exports that live in the
// shared chunk, so that only it reads React's CommonJS modules. (The
// libraries' development builds also reach prop-types and react-is that way.)
const reexported: Record<string, string> = {
  react: "react.js",
  "react/jsx-runtime": "react-jsx-runtime.js",
  "react-dom/client": "react-dom-client.js",
  "react-dom": "react-dom.js",
};

const sharedChunk = "QuickAddPromptPage";
const scripts = new Set(["main", "prompt", sharedChunk, ...Object.keys(parts)]);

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
        if (file.type === "chunk" && !scripts.has(file.name) && file.name !== helpers) {
          this.error(
            `unexpected script ${file.fileName}: the pages ship the two entries, the shared chunk and the parts; ` +
              "a module shared by a part and the settings role belongs in the shared chunk",
          );
        }
      }
    },
  };
}

// The scripts become classic scripts (see build/classicChunk.ts).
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
        const helperChunk = files.find((f) => f.type === "chunk" && f.name === helpers);
        if (helperChunk?.type === "chunk") {
          for (const file of files) {
            if (file.type === "chunk" && file !== helperChunk) file.code = withHelpersInlined(file.code, helperChunk.fileName, helperChunk.code);
          }
          delete bundle[helperChunk.fileName];
        }
        const partFiles: Record<string, string> = {};
        for (const file of files) {
          if (file.type === "chunk" && parts[file.name]) partFiles[file.name] = `/${file.fileName}`;
        }
        shared.code = classicChunk(withPartFiles(shared.code, partFiles));
        for (const file of files) {
          if (file.type === "chunk" && parts[file.name]) file.code = classicPart(file.code, shared.fileName, file.name);
          else if (file.type === "chunk" && file !== shared && file !== helperChunk) file.code = classicEntry(file.code, shared.fileName);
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
    // The quick-add script is one chunk by design (about 770 kB); warn only
    // when it grows past 1 MB.
    chunkSizeWarningLimit: 1000,
    rolldownOptions: {
      // the parts keep their exports
      preserveEntrySignatures: "exports-only",
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        prompt: resolve(import.meta.dirname, "prompt.html"),
        ...Object.fromEntries(Object.entries(parts).map(([name, file]) => [name, resolve(import.meta.dirname, file)])),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          groups: [
            { name: sharedChunk, test: inSharedChunk, includeDependenciesRecursively: true },
          ],
        },
      },
    },
  },
});
