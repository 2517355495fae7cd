import { createContext, runInContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { chunkGlobal, classicChunk, classicEntry, classicPart, documentWithClassicScripts, partFilesMarker, partsGlobal, withHelpersInlined, withPartFiles } from "./classicChunk";

const chunkFile = "assets/QuickAddPromptPage-Ab12.js";
// Shaped as the bundler writes them: the chunk ends with its export list,
// the entry imports renamed bindings.
const chunk = 'var e=1;let t={n:2};function r(x){return x+e}export{r as a,t as b,e};\n//# sourceMappingURL=x.js.map\n';
const entry = 'import{a as n,b as q,e}from"./QuickAddPromptPage-Ab12.js";globalThis.seen=[n(40),q.n,e];';

describe("classic scripts", () => {
  it("run in document order and hand the chunk's bindings to the entry, strict and without globals of their own", () => {
    const context = createContext({});
    runInContext(classicChunk(chunk), context);
    runInContext(classicEntry(entry, chunkFile), context);
    expect(runInContext("seen", context)).toEqual([41, 2, 1]);
    expect(runInContext(`Object.isFrozen(${chunkGlobal})`, context)).toBe(true);
    expect(runInContext("typeof e + typeof r", context)).toBe("undefinedundefined");
    expect(() => runInContext(classicChunk("undeclared=1;export{};"), createContext({}))).toThrow(/undeclared/);
  });

  it("an entry that only loads the chunk keeps none of its import", () => {
    expect(classicEntry('import"./QuickAddPromptPage-Ab12.js";run();', chunkFile)).not.toContain("import");
  });

  it.each([
    ["a chunk that imports", () => classicChunk('import{x}from"./y.js";export{x};')],
    ["a chunk that reads import.meta", () => classicChunk("const u=import.meta.url;export{u};")],
    ["a chunk without its export list", () => classicChunk("var e=1;")],
    ["an entry that loads the chunk another way", () => classicEntry('import("./QuickAddPromptPage-Ab12.js");', chunkFile)],
    ["an entry that imports anything else", () => classicEntry('import{y}from"./other.js";y();', chunkFile)],
  ])("refuses %s", (_, build) => {
    expect(build).toThrow(/classic scripts/);
  });

  it("the document runs the chunk and then its entry as deferred classic scripts, without the module preload", () => {
    const html = `<head>
    <script type="module" crossorigin src="/assets/main-Cd34.js"></script>
    <link rel="modulepreload" crossorigin href="/${chunkFile}">
    <link rel="stylesheet" crossorigin href="/assets/main.css">
  </head>`;
    const out = documentWithClassicScripts(html, chunkFile);
    expect(out).not.toMatch(/modulepreload|type="module"/);
    expect([...out.matchAll(/<script defer src="([^"]+)"><\/script>/g)].map((m) => m[1])).toEqual([
      `/${chunkFile}`,
      "/assets/main-Cd34.js",
    ]);
    expect(out).toContain('<link rel="stylesheet" crossorigin href="/assets/main.css">');
    expect(() => documentWithClassicScripts("<head></head>", chunkFile)).toThrow(/one entry module/);
  });

  it("a part reads the chunk's bindings and hands its exports to the parts' object; the chunk knows the parts' files", () => {
    const helpers = "var e=(x)=>({default:x}),n=1;export{e as i,n as t};";
    // chunk and part both use the helpers, each its own copy under its own names
    const shared = withHelpersInlined(
      `import{i as h}from"./rolldown-runtime-X1.js";var f=\`${partFilesMarker}\`,g=h(5);export{g as a,f as b};`,
      "assets/rolldown-runtime-X1.js",
      helpers,
    );
    const part = withHelpersInlined(
      'import{i as e,t as k}from"./rolldown-runtime-X1.js";import{a as m}from"./QuickAddPromptPage-Ab12.js";function D(){return[m.default,e(7).default,k]}export{D as DatePanel};',
      "assets/rolldown-runtime-X1.js",
      helpers,
    );
    const context = createContext({});
    runInContext(classicChunk(withPartFiles(shared, { DatePanel: "/assets/DatePanel-Z9.js" })), context);
    runInContext(classicPart(part, chunkFile, "DatePanel"), context);
    expect(runInContext(`${partsGlobal}.DatePanel.DatePanel()`, context)).toEqual([5, 7, 1]);
    expect(runInContext(`${chunkGlobal}.b`, context)).toEqual({ DatePanel: "/assets/DatePanel-Z9.js" });
    expect(() => withPartFiles("var f=1;export{f};", {})).toThrow(/classic scripts/);
    expect(() => classicPart('import{y}from"./other.js";export{y};', chunkFile, "DatePanel")).toThrow(/classic scripts/);
  });
});
