// Prints the size of each built page script (raw, gzip, brotli) and what the
// quick-add window pays for them in Chromium: each load in a fresh browser
// context (empty cache, no compiled-code cache), median of the runs.
//
//   node bench/scriptCost.mjs [dist folder ...]     (RUNS=20 by default)
//
// Given several builds (say one before a change and one after), the loads of
// the builds take turns, so that a change in the machine's load falls on all
// of them alike.
//
// import: a blank page of the build's origin imports one script; "total" is
// the whole import, "parse+eval" the part after the bytes of the last script
// it needed arrived. first render: "/?window=quick-add" from the start of
// navigation until the page first puts something into #root.
import { readdir, readFile } from "node:fs/promises";
import { join, relative, resolve, sep } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { chromium } from "playwright-core";

const runs = Number(process.env.RUNS ?? 20);
const folders = process.argv.slice(2).length ? process.argv.slice(2) : [join(import.meta.dirname, "../../dist")];

async function readBuild(folder, index) {
  const dist = resolve(folder);
  const files = new Map();
  for (const entry of await readdir(dist, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const full = join(entry.parentPath, entry.name);
    files.set("/" + relative(dist, full).split(sep).join("/"), await readFile(full));
  }
  files.set("/empty.js", Buffer.from("export const empty = true;\n"));
  files.set("/blank.html", Buffer.from('<!doctype html><meta charset="utf-8"><body><div id="root"></div></body>'));
  const scripts = [...files.keys()].filter((p) => p.startsWith("/assets/") && p.endsWith(".js")).sort();
  const named = (prefix) => scripts.find((p) => p.startsWith(`/assets/${prefix}-`));
  return { dist, files, scripts, origin: `http://build${index}.tallyjot.bench`, quickAdd: named("QuickAddPromptPage"), main: named("main") };
}

const builds = await Promise.all(folders.map(readBuild));

const kB = (n) => (n / 1000).toFixed(1).padStart(7);
for (const b of builds) {
  console.log(`\n${b.dist}`);
  console.log(`  ${"script".padEnd(40)}     raw    gzip  brotli  (kB)`);
  for (const p of b.scripts) {
    const body = b.files.get(p);
    const br = brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    console.log(`  ${p.padEnd(40)} ${kB(body.length)} ${kB(gzipSync(body, { level: 9 }).length)} ${kB(br)}`);
  }
}

const typeOf = (p) =>
  p.endsWith(".js") ? "text/javascript" : p.endsWith(".css") ? "text/css" : p.endsWith(".svg") ? "image/svg+xml" : "text/html";

// Answers from the build's files; the web-font service is unreachable.
const server = (b) => (route) => {
  const url = new URL(route.request().url());
  if (url.origin !== b.origin) return route.abort("internetdisconnected");
  const path = url.pathname === "/" ? "/index.html" : url.pathname;
  return route.fulfill({ status: 200, contentType: typeOf(path), body: b.files.get(path) ?? b.files.get("/index.html") });
};

// Runs in the page.
async function importTimed(srcs) {
  const t0 = performance.now();
  // in the pages' order: the main script reads what the quick-add script set
  for (const src of srcs) await import(src);
  const t1 = performance.now();
  const arrived = performance
    .getEntriesByType("resource")
    .filter((e) => e.name.endsWith(".js"))
    .reduce((last, e) => Math.max(last, e.responseEnd), t0);
  return { total: t1 - t0, run: t1 - arrived };
}

// Runs in the page before its scripts.
function watchFirstRender() {
  new MutationObserver((_, observer) => {
    if (document.getElementById("root")?.firstChild) {
      window.__firstRender = performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});

// With the inspector of the automation attached, every console call makes
// V8 capture a stack trace with source positions, which a real window does
// not pay; the pages' console lines go nowhere here.
function quietConsole() {
  for (const k of ["log", "info", "debug", "warn", "error"]) console[k] = () => {};
}

async function inFreshPage(b, fn) {
  const context = await browser.newContext({ viewport: { width: 620, height: 260 } });
  const page = await context.newPage();
  await page.route("**/*", server(b));
  await page.addInitScript(quietConsole);
  try {
    return await fn(page);
  } finally {
    await context.close();
  }
}

const importOnce = (src) => (b, page) =>
  page.goto(`${b.origin}/blank.html?window=quick-add`).then(() => page.evaluate(importTimed, [src(b)].flat()));

const firstRenderOnce = async (b, page) => {
  await page.addInitScript(watchFirstRender);
  await page.goto(`${b.origin}/?window=quick-add`);
  await page.waitForFunction(() => "__firstRender" in window);
  return { total: await page.evaluate(() => window.__firstRender) };
};

const rows = [
  ["import: empty module (floor)", importOnce(() => "/empty.js")],
  ["import: quick-add script", importOnce((b) => b.quickAdd)],
  ["import: main script (+ quick-add script)", importOnce((b) => [b.quickAdd, b.main])],
  ["first render of /?window=quick-add", firstRenderOnce],
];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(1).padStart(7)} ms`;

console.log(`\nChromium ${browser.version()}, median of ${runs} loads each, each load in a fresh context`);
for (const [label, once] of rows) {
  const got = builds.map(() => []);
  for (let i = 0; i < runs; i++) {
    for (const [k, b] of builds.entries()) got[k].push(await inFreshPage(b, (page) => once(b, page)));
  }
  for (const [k, b] of builds.entries()) {
    const run = got[k][0].run === undefined ? "" : `   parse+eval ${ms(median(got[k].map((g) => g.run)))}`;
    const which = builds.length > 1 ? `[${k + 1}] ` : "";
    console.log(`${which}${label.padEnd(42)} total ${ms(median(got[k].map((g) => g.total)))}${run}`);
  }
}
await browser.close();
