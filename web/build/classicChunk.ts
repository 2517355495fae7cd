// The pages' scripts as classic scripts. WebKit keeps the compiled code of
// a classic script for the next document that loads the same one, but
// parses a module script anew in every document; each quick-add window is a
// new document. So the shared chunk runs as a classic script that hands its
// exports to the entries through one global object, and the entries, which
// then import nothing, run as classic scripts after it.

import { Script } from "node:vm";

export const chunkGlobal = "__tallyjotShared";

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
  const body = code.replace(sourceMap, "");
  const match = exportList.exec(body);
  if (!match) fail("the shared chunk does not end with one export list");
  const members = parseList(match[1])
    .map(([local, exported]) => `${JSON.stringify(exported)}:${local}`)
    .join(",");
  return wrapped(body.slice(0, match.index), `globalThis.${chunkGlobal}=Object.freeze({${members}});`, "the shared chunk");
}

// An entry, its imports of the chunk read from the global instead.
export function classicEntry(code: string, chunkFile: string): string {
  const base = chunkFile.slice(chunkFile.lastIndexOf("/") + 1);
  const from = `["']\\./${base.replace(/[.$]/g, "\\$&")}["']`;
  const named = new RegExp(`import\\s*\\{([^}]*)\\}\\s*from\\s*${from}\\s*;?`, "g");
  const bare = new RegExp(`import\\s*${from}\\s*;?`, "g");
  const body = code
    .replace(sourceMap, "")
    .replace(named, (_, list: string) => {
      const pairs = parseList(list).map(([imported, local]) => (imported === local ? local : `${imported}:${local}`));
      return `const{${pairs.join(",")}}=globalThis.${chunkGlobal};`;
    })
    .replace(bare, "");
  if (body.includes(base)) fail(`an entry still refers to ${base}`);
  return wrapped(body, "", "an entry");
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
