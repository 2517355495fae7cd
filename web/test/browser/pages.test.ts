import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { coreReplies, pagesSuite, screenshotDir } from "./harness";

const { open } = pagesSuite();

describe("the pages' font", () => {
  it.each([
    ["/", "settings-page", true],
    ["/?window=quick-add", "quick-add-error", false],
    ["/prompt.html", "quick-add-error", false],
  ])("%s loads Inter in its four weights from the page server and asks no other host", async (path, testId, complete) => {
    const p = await open(path, { replies: coreReplies(complete) });
    await p.page.getByTestId(testId).waitFor();
    const faces = await p.page.evaluate(async () => {
      const loaded = await Promise.all([400, 500, 600, 700].map((w) => document.fonts.load(`${w} 16px Inter`)));
      return {
        loaded: loaded.map((list) => list.filter((f) => f.status === "loaded").map((f) => f.weight)),
        family: getComputedStyle(document.body).fontFamily.split(",")[0]!.trim(),
      };
    });
    expect(faces.loaded).toEqual([["400"], ["500"], ["600"], ["700"]]);
    expect(faces.family.replace(/["']/g, "")).toBe("Inter");
    const origin = new URL(p.page.url()).origin;
    const fonts = p.requests.filter((r) => r.endsWith(".woff2"));
    expect(fonts.length).toBeGreaterThanOrEqual(4);
    expect(fonts.filter((r) => !r.startsWith(origin + "/assets/inter-"))).toEqual([]);
    expect(p.requests.filter((r) => !r.startsWith(origin + "/"))).toEqual([]);
    await p.close();
  });
});

describe("page roles", () => {
  it.each([
    // an incomplete setup: the prompt shows its setup error
    ["/?window=quick-add", "quick-add-error"],
    // the second document: its own entry script and the quick-add script
    ["/prompt.html", "quick-add-error"],
    ["/", "landing-page"],
    ["/?window=Quick-Add", "landing-page"],
    ["/?window=settings", "landing-page"],
  ])("%s renders %s", async (path, testId) => {
    const p = await open(path, { replies: coreReplies(false) });
    await p.page.getByTestId(testId).waitFor();
    await p.close();
  });

  it("sends any other hash path back to / and replaces the history entry", async () => {
    const p = await open("/#/no/such/view", { replies: coreReplies(true) });
    await p.page.getByTestId("settings-page").waitFor();
    const [hash, before, after] = await p.page.evaluate(() => [
      location.hash,
      (window as unknown as { __historyAtStart: number }).__historyAtStart,
      history.length,
    ]);
    expect(hash).toBe("#/");
    expect(after).toBe(before);
    await p.close();
  });

  it("shows and focuses the quick-add window after it renders", async () => {
    const p = await open("/?window=quick-add", { replies: coreReplies(true) });
    await p.page.getByTestId("quick-add-error").waitFor();
    await p.waitForCalls("setFocus", 1);
    expect(await p.windowOps()).toEqual(["show", "setFocus"]);
    expect(p.console).toContain("log: Window shown successfully after render");
    await p.page.screenshot({ path: join(screenshotDir, "quick-add.png") });
    await p.close();
  });

  it("keeps a complete setup's settings window hidden", async () => {
    const p = await open("/", { replies: coreReplies(true) });
    await p.page.getByTestId("settings-page").waitFor();
    // the wrapper's timer has fired once is_setup_completed was asked twice,
    // and nothing shows the window later
    await p.waitForCalls("is_setup_completed", 2);
    await p.advance(1000);
    expect(await p.windowOps()).toEqual([]);
    await p.page.screenshot({ path: join(screenshotDir, "settings.png") });
    await p.close();
  });

  it("shows an incomplete setup's window from the view decision and the wrapper", async () => {
    const p = await open("/", { replies: coreReplies(false) });
    await p.page.getByTestId("landing-page").waitFor();
    await p.waitForCalls("setFocus", 2);
    const ops = await p.windowOps();
    expect(ops.filter((n) => n === "show").length).toBeGreaterThanOrEqual(1);
    expect(ops.filter((n) => n === "setFocus")).toHaveLength(2);
    await p.page.screenshot({ path: join(screenshotDir, "landing.png") });
    await p.close();
  });

  it("shows the landing view in English without the shell's script interface", async () => {
    const p = await open("/", { absent: true });
    await p.page.getByTestId("landing-page").waitFor();
    expect(p.console.some((l) => l.startsWith("error: Failed to detect language, falling back to English:"))).toBe(
      true,
    );
    await p.close();
  });
});

describe("theme at boot", () => {
  it.each(["/", "/?window=quick-add"])("applies the stored accent and dark theme before the first render (%s)", async (path) => {
    const p = await open(path, {
      replies: coreReplies(true),
      storage: { "tallyjot-accent": "#e74c3c", "tallyjot-dark-mode": "true" },
    });
    expect(await p.firstRender()).toEqual({ accent: "#e74c3c", theme: "dark" });
    await p.close();
  });

  it.each([
    ["absent", {}, null],
    ["capitalised", { "tallyjot-dark-mode": "True" }, null],
    ["numeric", { "tallyjot-dark-mode": "1" }, null],
    ["false", { "tallyjot-dark-mode": "false" }, null],
  ])("stays light when the dark-mode value is %s", async (_, storage, theme) => {
    const p = await open("/", { replies: coreReplies(true), storage });
    const first = await p.firstRender();
    expect(first).toEqual({ accent: "", theme });
    const accent = await p.page.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--primary-button-bg").trim(),
    );
    expect(accent.toLowerCase()).toBe("#3498db");
    await p.close();
  });

  it("switches only the dark variables, keeps the inline accent and restores light at once", async () => {
    const p = await open("/", {
      replies: coreReplies(true),
      storage: { "tallyjot-accent": "#e74c3c", "tallyjot-dark-mode": "true" },
    });
    await p.page.getByTestId("settings-page").waitFor();
    const names = [
      "--bg-primary",
      "--text-primary",
      "--panel-background-color",
      "--input-text-color",
      "--panel-blur-radius",
      "--input-border-color-standard-focused",
      "--primary-button-bg",
    ];
    // each variable resolved as a colour, the blur radius as a length
    const read = () =>
      p.page.evaluate((list) => {
        const probe = document.body.appendChild(document.createElement("div"));
        const values = list.map((n) => {
          if (n === "--panel-blur-radius") probe.style.width = `var(${n})`;
          else probe.style.color = `var(${n})`;
          const style = getComputedStyle(probe);
          return n === "--panel-blur-radius" ? style.width : style.color;
        });
        probe.remove();
        return values;
      }, names);
    expect(await read()).toEqual([
      "rgb(30, 30, 34)",
      "rgb(224, 224, 224)",
      "rgba(40, 40, 45, 0.85)",
      "rgb(224, 224, 224)",
      "8px",
      "rgb(52, 152, 219)",
      "rgb(231, 76, 60)",
    ]);
    const containerBackground = () =>
      p.page.evaluate(() => getComputedStyle(document.querySelector(".modern-settings-container")!).backgroundColor);
    expect(await containerBackground()).toBe("rgb(30, 30, 34)");
    await p.page.screenshot({ path: join(screenshotDir, "settings-dark.png") });

    await p.page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    expect(await read()).toEqual([
      "rgb(255, 255, 255)",
      "rgb(44, 44, 44)",
      "rgba(255, 255, 255, 0.65)",
      "rgb(26, 37, 48)",
      "8px",
      "rgb(52, 152, 219)",
      "rgb(231, 76, 60)",
    ]);
    expect(await containerBackground()).toBe("rgb(242, 242, 242)");
    await p.close();
  });

  it("sets the landing title at 2.4rem in the 620-wide window, in Inter offline too", async () => {
    const p = await open("/", { replies: coreReplies(false) });
    await p.page.getByTestId("landing-page").waitFor();
    const { size, family } = await p.page.evaluate(() => {
      const title = getComputedStyle(document.querySelector(".title")!);
      return { size: title.fontSize, family: getComputedStyle(document.body).fontFamily };
    });
    expect(size).toBe("38.4px");
    expect(family.startsWith("Inter, -apple-system")).toBe(true);
    // no host but the page server answers, and the font comes from it
    const title = await p.page.evaluate(async () => {
      const style = getComputedStyle(document.querySelector(".title")!);
      const faces = await document.fonts.load(`${style.fontWeight} ${style.fontSize} Inter`, "tallyjot");
      return faces.map((f) => f.status);
    });
    expect(title).toEqual(["loaded"]);
    await p.close();
  });
});

describe("error panel", () => {
  it("replaces the page when rendering fails and reloads into a working page", async () => {
    // the schema never comes, so the prompt's loading view (a spinner) stays
    const p = await open("/?window=quick-add", {
      replies: { ...coreReplies(true), fetch_database_schema_cached: { never: true } },
      breakCircles: true,
    });
    const panel = p.page.getByRole("alert");
    await panel.waitFor();
    expect(await panel.getByRole("heading", { level: 3 }).textContent()).toBe("Something went wrong");
    expect(await panel.locator("p").textContent()).toBe("circle refused by the test");
    expect(p.console.some((l) => l.startsWith("error: Page failed to render:"))).toBe(true);
    await p.page.screenshot({ path: join(screenshotDir, "error-panel.png") });

    await panel.getByRole("button", { name: "Reload" }).click();
    await p.page.getByTestId("quick-add-loading").waitFor({ timeout: 60000 });
    expect(await p.page.getByTestId("quick-add-loading").textContent()).toBe("Loading Schema...");
    await p.close();
  });
});

describe("translations in the page", () => {
  it("opens in the saved language", async () => {
    const p = await open("/?window=quick-add", { replies: coreReplies(true, "de") });
    await p.page.getByTestId("quick-add-error").waitFor();
    expect(await p.page.getByRole("button").textContent()).toBe("Schließen");
    expect(p.console).toContain("log: Using saved user language preference: de");
    await p.close();
  });
});
