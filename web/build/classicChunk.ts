// The pages' scripts as classic scripts. WebKit keeps the compiled code of
// a classic script for the next document that loads the same one, but
// parses a module script anew in every document; each quick-add window is a
// new document. So the shared chunk runs as a classic script that hands its
// exports to the entries through one global object, and the entries, which
// then import nothing, run as classic scripts after it. The parts a page
// loads only when it needs them are classic scripts too, each handing its
// exports to the parts' global object under its name.

import { Script } from "node:vm";

export const chunkGlobal = "__tallyjotShared";
export const partsGlobal = "__tallyjotParts";
// Where the shared chunk's code names the parts' files: a string it holds
// until the build puts their addresses there.
export const partFilesMarker = "__TALLYJOT_PART_FILES__";

const exportList = /export\s*\{([^}]*)\}\s*;?\s*$/;
const sourceMap = /\n?\/\/# sourceMappingURL=.*\s*$/;

function fail(message: string): never {
  throw new Error(`classic scripts: ${message}`);
}

// "a as b, c" -> [["a", "b"], ["c", "c"]].
function parseList(list: string): [string, string][] {
  return list
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => {
      const [left, right] = part.split(/\s+as\s+/);
      return [left.trim(), (right ?? left).trim()];
    });
}

// Module code as a strict function run at once; an import, an export or
// import.meta left in it makes it no classic script, and so fails.
function wrapped(body: string, tail: string, what: string): string {
  const script = `(function(){"use strict";${body}\n${tail}})();\n`;
  try {
    new Script(script);
  } catch (error) {
    fail(`${what} is not a valid classic script: ${String(error)}`);
  }
  return script;
}

// The chunk, which ends with its export list, publishing the exports.
export function classicChunk(code: string): string {
  const { body, members } = exportsOf(code.replace(sourceMap, ""), "the shared chunk");
  return wrapped(body, `globalThis.${chunkGlobal}=Object.freeze({${members}});`, "the shared chunk");
}

const baseName = (file: string) => file.slice(file.lastIndexOf("/") + 1);

// The imports of `file` in `code`, each replaced by what `binding` makes of
// its list of [imported, local] names; a bare import goes.
function replaceImports(code: string, file: string, binding: (pairs: [string, string][]) => string): string {
  const from = `["']\\./${baseName(file).replace(/[.$]/g, "\\$&")}["']`;
  const named = new RegExp(`import\\s*\\{([^}]*)\\}\\s*from\\s*${from}\\s*;?`, "g");
  const bare = new RegExp(`import\\s*${from}\\s*;?`, "g");
  return code
    .replace(sourceMap, "")
    .replace(named, (_, list: string) => binding(parseList(list)))
    .replace(bare, "");
}

const destructured = (pairs: [string, string][]) =>
  pairs.map(([imported, local]) => (imported === local ? local : `${imported}:${local}`)).join(",");

// A module's code without its closing export list, and that list as object
// members.
function exportsOf(code: string, what: string): { body: string; members: string } {
  const match = exportList.exec(code);
  if (!match) fail(`${what} does not end with one export list`);
  const members = parseList(match[1])
    .map(([local, exported]) => `${JSON.stringify(exported)}:${local}`)
    .join(",");
  return { body: code.slice(0, match.index), members };
}

// Module code that reads the shared chunk's bindings from its global.
function readingChunk(code: string, chunkFile: string, what: string): string {
  const body = replaceImports(code, chunkFile, (pairs) => `const{${destructured(pairs)}}=globalThis.${chunkGlobal};`);
  if (body.includes(baseName(chunkFile))) fail(`${what} still refers to ${baseName(chunkFile)}`);
  return body;
}

// An entry, its imports of the chunk read from the global instead.
export function classicEntry(code: string, chunkFile: string): string {
  return wrapped(readingChunk(code, chunkFile, "an entry"), "", "an entry");
}

// A part: an entry whose exports go to the parts' global object under its
// name.
export function classicPart(code: string, chunkFile: string, name: string): string {
  const what = `the part ${name}`;
  const { body, members } = exportsOf(readingChunk(code, chunkFile, what), what);
  return wrapped(body, `(globalThis.${partsGlobal}??={})[${JSON.stringify(name)}]=Object.freeze({${members}});`, what);
}

// The bundler's helpers (a chunk of its own once several chunks need them)
// copied into a chunk that imports them, in a scope of their own; they hold
// no state, so each copy does the same.
export function withHelpersInlined(code: string, helperFile: string, helperCode: string): string {
  const { body, members } = exportsOf(helperCode.replace(sourceMap, ""), "the helper chunk");
  const helpers = `(()=>{${body}\nreturn{${members}};})()`;
  return replaceImports(code, helperFile, (pairs) => `const{${destructured(pairs)}}=${helpers};`);
}

// The shared chunk with the parts' addresses in place of its marker.
export function withPartFiles(code: string, files: Record<string, string>): string {
  const marker = new RegExp(`(["'\`])${partFilesMarker}\\1`, "g");
  if ((code.match(marker) ?? []).length !== 1) fail("the shared chunk names the parts' files other than once");
  return code.replace(marker, () => JSON.stringify(files));
}

// The document loads the chunk, then its entry, as deferred classic scripts
// (run in this order once the document is parsed); the chunk's module
// preload goes.
export function documentWithClassicScripts(html: string, chunkFile: string): string {
  const src = `/${chunkFile}`;
  const preload = new RegExp(`\\s*<link rel="modulepreload"[^>]*href="${src.replace(/[.$/]/g, "\\$&")}"[^>]*>`, "g");
  const withoutPreload = html.replace(preload, "");
  const entries = [...withoutPreload.matchAll(/<script type="module"[^>]*src="([^"]+)"[^>]*><\/script>/g)];
  if (entries.length !== 1) fail(`a document needs one entry module, it has ${entries.length}`);
  const [tag, entrySrc] = entries[0];
  return withoutPreload.replace(tag, `<script defer src="${src}"></script>\n    <script defer src="${entrySrc}"></script>`);
}
