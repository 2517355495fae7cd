// Chromium with a stand-in for the desktop shell's global script object.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, inject } from "vitest";
import { startAssetServer } from "./assetServer";

export const screenshotDir = inject("screenshotDir");

// One page server and one browser for a test file; `open` opens a page of it.
export function pagesSuite() {
  let server: Awaited<ReturnType<typeof startAssetServer>> | undefined;
  let browser: Awaited<ReturnType<typeof launch>> | undefined;
  beforeAll(async () => {
    server = await startAssetServer(inject("pagesDir"));
    browser = await launch();
    await mkdir(screenshotDir, { recursive: true });
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    open: (path: string, setup: ShellSetup) => openPage(browser!.browser, server!.origin, path, setup),
  };
}

// afterMs: the value comes that many milliseconds later, by the page's own
// clock (which the test moves).
export type Reply = { value: unknown; afterMs?: number } | { error: string } | { never: true };

export interface ShellSetup {
  replies?: Record<string, Reply>;
  // local storage as the page finds it on its first load
  storage?: Record<string, string>;
  visible?: boolean;
  // the document hidden, as a window never shown: WebKit runs no frames for it
  hidden?: boolean;
  // no global script object at all, as in a plain browser
  absent?: boolean;
  // makes every SVG circle of the first load throw (a render failure)
  breakCircles?: boolean;
  // the page's window size; the settings window's 620 x 560 when absent
  viewport?: { width: number; height: number };
}

export interface ShellCall {
  kind: "invoke" | "internal" | "window" | "listen";
  name: string;
  args?: unknown;
}

export interface FirstRender {
  accent: string;
  theme: string | null;
}

// Runs in the page before its own scripts.
function installShell(setup: ShellSetup) {
  const w = window as unknown as Record<string, unknown>;
  const calls: ShellCall[] = [];
  w.__shellCalls = calls;
  w.__historyAtStart = history.length;
  if (!sessionStorage.getItem("__seeded")) {
    sessionStorage.setItem("__seeded", "1");
    for (const [k, v] of Object.entries(setup.storage ?? {})) localStorage.setItem(k, v);
    if (setup.breakCircles) {
      const original = Document.prototype.createElementNS;
      Document.prototype.createElementNS = function (this: Document, ns: string | null, name: string, ...rest: unknown[]) {
        if (name === "circle") throw new Error("circle refused by the test");
        return (original as (...a: unknown[]) => Element).call(this, ns, name, ...rest);
      } as typeof Document.prototype.createElementNS;
    }
  }
  // replies a test may change while the page runs
  const replies: Record<string, Reply> = { ...(setup.replies ?? {}) };
  w.__replies = replies;
  const answer = (kind: ShellCall["kind"], name: string, args: unknown) => {
    calls.push({ kind, name, args });
    // the quick-add window follows the size its page asks for
    const resize = w.__resizeViewport as ((width: number, height: number) => Promise<void>) | undefined;
    if (name === "resize_quick_add_window" && resize && args && typeof args === "object") {
      const { width, height } = args as { width: number; height: number };
      void resize(width, height);
    }
    const reply = replies[name];
    if (!reply) return Promise.reject(`unknown command ${name}`);
    if ("never" in reply) return new Promise(() => {});
    if ("error" in reply) return Promise.reject(reply.error);
    const { value, afterMs } = reply;
    if (afterMs !== undefined) return new Promise((resolve) => setTimeout(() => resolve(value), afterMs));
    return Promise.resolve(value);
  };
  // The theme as it stands when React first puts something into #root.
  new MutationObserver((_, observer) => {
    const root = document.getElementById("root");
    if (root && root.firstChild) {
      w.__firstRender = {
        accent: document.documentElement.style.getPropertyValue("--primary-button-bg"),
        theme: document.documentElement.getAttribute("data-theme"),
      };
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });

  if (setup.hidden) {
    Object.defineProperty(document, "visibilityState", { get: () => "hidden" });
    Object.defineProperty(document, "hidden", { get: () => true });
    window.requestAnimationFrame = () => 0;
  }
  if (setup.absent) return;
  let visible = setup.visible ?? false;
  type Handler = (e: { event: string; payload: unknown }) => void;
  const label = new URLSearchParams(location.search).get("window") === "quick-add" ? "quick-add" : "main";
  // every window's events, and those of the page's own window
  const listeners = new Map<string, Set<Handler>>();
  const ownListeners = new Map<string, Set<Handler>>();
  const subscribe = (table: Map<string, Set<Handler>>, event: string, handler: Handler, args?: unknown) => {
    calls.push({ kind: "listen", name: event, args });
    const set = table.get(event) ?? new Set();
    table.set(event, set);
    set.add(handler);
    return Promise.resolve(() => set.delete(handler));
  };
  const op = (name: string, result?: () => unknown) => () => {
    calls.push({ kind: "window", name });
    return Promise.resolve(result ? result() : undefined);
  };
  w.__TALLYJOT__ = {
    invoke: (name: string, args?: unknown) => answer("invoke", name, args),
    currentWindow: {
      label,
      isVisible: op("isVisible", () => visible),
      show: op("show", () => {
        visible = true;
      }),
      hide: op("hide", () => {
        visible = false;
      }),
      setFocus: op("setFocus"),
      startDragging: op("startDragging"),
      listen: (event: string, handler: Handler) => subscribe(ownListeners, event, handler, { window: label }),
    },
    listen: (event: string, handler: Handler) => subscribe(listeners, event, handler),
  };
  // delivers an event as the shell would: source is the window it concerns
  w.__emit = (event: string, payload: unknown, source: string | null) => {
    const own = source === null || source === label || source === "(own)" ? [...(ownListeners.get(event) ?? [])] : [];
    for (const h of [...(listeners.get(event) ?? []), ...own]) h({ event, payload });
  };
  w.__TALLYJOT_INTERNALS__ = { invoke: (name: string, args?: unknown) => answer("internal", name, args) };

}

// One browser for a test file, with a fresh profile folder of its own.
export async function launch() {
  const userDataDir = await mkdtemp(join(tmpdir(), "tallyjot-chromium-"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    // Chromium keeps its profile here instead of a folder of its own choosing.
    env: { ...process.env, HOME: userDataDir, XDG_CONFIG_HOME: userDataDir, XDG_CACHE_HOME: userDataDir },
  });
  return {
    browser,
    async close() {
      await browser.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

// The window an event concerns when a test names none: the page's own.
const ownWindow = "(own)";

export interface OpenedPage {
  page: Page;
  close(): Promise<void>;
  console: string[];
  // every request the page made, in order; those for another origin than
  // the page server's were refused
  requests: string[];
  calls(): Promise<ShellCall[]>;
  // names of the window operations the page called, in order
  windowOps(): Promise<string[]>;
  waitForCalls(name: string, count: number): Promise<void>;
  firstRender(): Promise<FirstRender>;
  // the page's command calls through the global object, in order
  commands(): Promise<{ name: string; args?: unknown }[]>;
  setReply(name: string, reply: Reply): Promise<void>;
  // moves the page's clock on by ms, firing its timers and frames on the way,
  // and lets the browser draw what follows
  advance(ms: number): Promise<void>;
  // advance, then brings the animations the browser runs by its own clock
  // (CSS transitions, Web Animations) to their ends, and those they start
  settle(ms: number): Promise<void>;
  // delivers a shell event to the page's listeners; source: the window it
  // concerns (the page's own when absent, null for none)
  emit(event: string, payload: unknown, source?: string | null): Promise<void>;
}

// A page in a context of its own (empty local storage) whose requests may go
// only to the page server: the web-font service is unreachable, as on a
// machine without a network. The settings window is 620 wide.
export async function openPage(
  browser: Browser,
  origin: string,
  path: string,
  setup: ShellSetup,
): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport: setup.viewport ?? { width: 620, height: 560 } });
  // Waits end on their event; this bound is for a loaded machine.
  context.setDefaultTimeout(60000);
  await context.addInitScript(() => {
    // the browser's own frames, which the page's clock does not move
    (window as unknown as { __browserFrame: typeof requestAnimationFrame }).__browserFrame = requestAnimationFrame.bind(window);
    // framer-motion hands an animation to the browser only where elements
    // have an animate method of their own; the browser runs it by its own
    // clock, which starts it as much later as the test has moved the page's
    // clock on. Without, framer-motion runs it in frames of the page's clock.
    const animate = Element.prototype.animate;
    delete (Element.prototype as Partial<Element>).animate;
    Object.defineProperty(Node.prototype, "animate", { value: animate, configurable: true, writable: true });
  });
  // The page's clock, installed before its scripts at the present time, runs
  // on by itself; a test moves it on past a delay instead of sleeping.
  await context.clock.install();
  const page = await context.newPage();
  const lines: string[] = [];
  page.on("console", (m) => lines.push(`${m.type()}: ${m.text()}`));
  const requests: string[] = [];
  await page.route("**/*", (route) => {
    requests.push(route.request().url());
    return route.request().url().startsWith(origin) ? route.continue() : route.abort("internetdisconnected");
  });
  await page.exposeFunction("__resizeViewport", (width: number, height: number) =>
    page.setViewportSize({ width, height }),
  );
  await page.addInitScript(installShell, setup);
  await page.goto(origin + path);
  const calls = () => page.evaluate(() => (window as unknown as { __shellCalls: ShellCall[] }).__shellCalls);
  const advance = async (ms: number) => {
    await page.clock.runFor(ms);
    await page.evaluate(browserFrames, 2);
  };
  return {
    page,
    close: () => context.close(),
    console: lines,
    requests,
    calls,
    windowOps: async () => (await calls()).filter((c) => c.kind === "window").map((c) => c.name),
    waitForCalls: async (name, count) => {
      await page.waitForFunction(
        ([n, k]) =>
          (window as unknown as { __shellCalls: ShellCall[] }).__shellCalls.filter((c) => c.name === n).length === k,
        [name, count] as const,
      );
    },
    commands: async () =>
      (await calls()).filter((c) => c.kind === "invoke").map(({ name, args }) => (args === undefined ? { name } : { name, args })),
    advance,
    settle: async (ms) => {
      await advance(ms);
      for (let round = 0; ; round++) {
        if ((await page.evaluate(endAnimations)) === 0) return;
        if (round === 20) throw new Error("the page keeps starting animations");
        // what their ends set off: timers, frames, renders, more animations
        await advance(ms);
      }
    },
    setReply: (name, reply) =>
      page.evaluate(([n, r]) => void ((window as unknown as { __replies: Record<string, Reply> }).__replies[n] = r), [
        name,
        reply,
      ] as const),
    emit: (event, payload, source = ownWindow) =>
      page.evaluate(
        ([e, p, s]) =>
          (window as unknown as { __emit: (e: string, p: unknown, s: string | null) => void }).__emit(e, p, s),
        [event, payload, source] as const,
      ),
    firstRender: async () => {
      await page.waitForFunction(() => "__firstRender" in window);
      return page.evaluate(() => (window as unknown as { __firstRender: FirstRender }).__firstRender);
    },
  };
}

// Resolves after n frames of the browser's own.
function browserFrames(n: number): Promise<void> {
  const frame = (window as unknown as { __browserFrame: typeof requestAnimationFrame }).__browserFrame;
  return new Promise((resolve) => {
    const step = () => (n-- > 0 ? frame(step) : resolve());
    step();
  });
}

// Finishes every running animation that ends (not a spinner's); returns how
// many there were.
function endAnimations(): number {
  const running = document
    .getAnimations()
    .filter((a) => a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity));
  for (const a of running) a.finish();
  return running.length;
}

// Replies of a core whose setup is complete or not.
export function coreReplies(complete: boolean, language = "en"): Record<string, Reply> {
  return {
    load_settings: {
      value: {
        has_seen_tutorial: false,
        language,
        notion_api_key: complete ? "secret_abc" : "",
        notion_database_id: complete ? "db1" : "",
        notion_database_title: complete ? "Inbox" : "",
        prompt_mode: "default",
        selected_properties: complete ? ["Name"] : [],
        setup_completed: complete,
        shortcut: "CommandOrControl+Shift+M",
      },
    },
    is_setup_completed: { value: complete },
    get_system_locale: { value: "en" },
    close_quick_add_window: { value: null },
    is_autostart_enabled: { value: false },
    fetch_database_schema: { value: sampleSchema },
  };
}

export const sampleSchema = {
  object: "database",
  properties: {
    Name: { id: "title", name: "Name", type: "title", title: {} },
    Tags: { id: "t1", name: "Tags", type: "multi_select", multi_select: { options: [{ id: "o1", name: "work", color: "red" }] } },
    Due: { id: "d1", name: "Due", type: "date", date: {} },
    Files: { id: "f1", name: "Files", type: "files", files: {} },
  },
};

// The contrast (WCAG ratio) of what each element matching the selector draws
// against what lies under it, from the computed styles: its text or icon
// colour, or the larger of its fill's and its rim's (an inset box shadow), over
// its ancestors' backgrounds laid one over another.
export function contrasts(page: Page, selector: string, paint: "color" | "edge"): Promise<number[]> {
  return page.evaluate(
    ([sel, kind]) => {
      type Rgba = [number, number, number, number];
      const parse = (text: string): Rgba | null => {
        const m = /rgba?\(([^)]+)\)/.exec(text);
        if (!m) return null;
        const [r, g, b, a = "1"] = m[1]!.split(/[\s,/]+/).filter(Boolean);
        return [Number(r), Number(g), Number(b), Number(a)];
      };
      const over = (top: Rgba, under: Rgba): Rgba => {
        const a = top[3];
        return [top[0] * a + under[0] * (1 - a), top[1] * a + under[1] * (1 - a), top[2] * a + under[2] * (1 - a), 1];
      };
      const backdrop = (el: Element): Rgba => {
        const layers: Rgba[] = [];
        for (let e = el.parentElement; e; e = e.parentElement) {
          const c = parse(getComputedStyle(e).backgroundColor);
          if (c && c[3] > 0) {
            layers.push(c);
            if (c[3] === 1) break;
          }
        }
        return layers.reverse().reduce<Rgba>((base, c) => over(c, base), [255, 255, 255, 1]);
      };
      const lum = ([r, g, b]: Rgba) => {
        const f = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
        return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
      };
      const ratio = (a: Rgba, b: Rgba) => {
        const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
        return (x! + 0.05) / (y! + 0.05);
      };
      return [...document.querySelectorAll(sel)].map((el) => {
        const style = getComputedStyle(el);
        const under = backdrop(el);
        if (kind === "color") return ratio(over(parse(style.color)!, under), under);
        const fill = parse(style.backgroundColor);
        const rim = style.boxShadow.includes("inset") ? parse(style.boxShadow) : null;
        return Math.max(...[fill, rim].filter((c): c is Rgba => c !== null).map((c) => ratio(over(c, under), under)));
      });
    },
    [selector, paint] as const,
  );
}

// The alpha of the page's own pixels at a point, from a screenshot without
// the browser's white background: 0 where the window lets the desktop show.
export async function alphaAt(page: Page, points: [number, number][]): Promise<number[]> {
  const png = (await page.screenshot({ omitBackground: true })).toString("base64");
  return page.evaluate(
    async ([data, at]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const g = canvas.getContext("2d")!;
      g.drawImage(image, 0, 0);
      return at.map(([x, y]) => g.getImageData(x, y, 1, 1).data[3]!);
    },
    [png, points] as const,
  );
}
