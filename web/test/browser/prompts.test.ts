import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { defaultSize, minimalSize, promptCore } from "./fixtures";
import { contrasts, pagesSuite, screenshotDir, type Reply, type ShellSetup } from "./harness";

const suite = pagesSuite();

const schema = {
  object: "database",
  properties: {
    Name: { id: "title", type: "title", name: "Name", title: {} },
    Priority: {
      id: "p1",
      type: "select",
      name: "Priority",
      select: {
        options: [
          { id: "o1", name: "High", color: "red" },
          { id: "o2", name: "Low", color: "green" },
        ],
      },
    },
    Due: { id: "d1", type: "date", name: "Due", date: {} },
    Tags: {
      id: "t1",
      type: "multi_select",
      name: "Tags",
      multi_select: { options: [{ id: "m1", name: "home", color: "blue" }, { id: "m2", name: "work" }] },
    },
    Effort: { id: "e1", type: "number", name: "Effort", number: {} },
    Files: { id: "f1", type: "files", name: "Files", files: {} },
  },
};

function replies(promptMode: string, selected: string[], extra: Record<string, Reply> = {}): Record<string, Reply> {
  return {
    ...promptCore(schema, { promptMode, selected, shortcut: "CommandOrControl+Shift+N" }),
    set_tutorial_seen: { value: null },
    add_to_notion: { value: null },
    ...extra,
  };
}

// The date on this machine's calendar, as the page's own clock shows it.
const localDay = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

const open = (setup: ShellSetup) => suite.open("/?window=quick-add", setup);

type Opened = Awaited<ReturnType<typeof open>>;

async function argsOf(p: Opened, name: string): Promise<unknown[]> {
  return (await p.calls()).filter((c) => c.name === name).map((c) => c.args);
}

async function storageItem(p: Opened, key: string): Promise<string | null> {
  return p.page.evaluate((k) => localStorage.getItem(k), key);
}

// The same core speaking another language.
function inLanguage(r: Record<string, Reply>, language: string): Record<string, Reply> {
  const settings = (r.load_settings as { value: object }).value;
  return { ...r, load_settings: { value: { ...settings, language } }, get_current_language: { value: language }, get_system_locale: { value: language } };
}

// A paste of text into the focused field, as the clipboard hands it over.
async function pasteText(p: Opened, text: string) {
  await p.page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData("text/plain", t);
    document.activeElement!.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

// Waits until the keyboard focus is in the current step's field.
async function focusOnStepInput(p: Opened) {
  await p.page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "step-input");
}

// Waits until the date step's field has the keyboard focus, as a user does
// before typing over the date it shows.
async function focusOnDateField(p: Opened) {
  await p.page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "date-field");
}

const acceptDialogs = (p: Opened) => {
  const dialogs: string[] = [];
  p.page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.accept();
  });
  return dialogs;
};

describe("default prompt", () => {
  it("walks title, date, select, tags and notes and adds the page", async () => {
    const p = await open({ replies: replies("default", ["Priority", "Due", "Tags"]), viewport: defaultSize });
    const { page } = p;
    const label = page.getByTestId("step-label");
    await page.getByTestId("quick-add-prompt").waitFor();
    expect(await label.textContent()).toBe("1/5: Name");
    // after the root's read: language, then pin, size, setup, tutorial
    expect((await p.commands()).slice(0, 7).map((c) => c.name)).toEqual([
      "load_settings",
      "get_current_language",
      "set_quick_add_always_on_top",
      "resize_quick_add_window",
      "load_settings",
      "load_settings",
      "fetch_database_schema_cached",
    ]);
    const next = page.getByRole("button", { name: "Next" });
    expect(await next.isDisabled()).toBe(true);
    await page.getByTestId("key-hints").waitFor();
    await page.screenshot({ path: join(screenshotDir, "default-prompt.png") });

    await page.getByTestId("step-input").fill("Buy milk");
    expect(await next.isDisabled()).toBe(false);
    await page.getByTestId("step-input").press("Enter");
    await label.filter({ hasText: "2/5: Due" }).waitFor();
    await focusOnDateField(p);
    await page.getByTestId("date-field").fill("1/2/2024");
    expect(await page.getByTestId("date-field").inputValue()).toBe("01/02/2024");
    // the calendar has slid to the typed month
    await p.settle(500);
    await page.screenshot({ path: join(screenshotDir, "default-prompt-date.png") });
    await page.getByTestId("date-field").press("Enter");

    await label.filter({ hasText: "3/5: Priority" }).waitFor();
    await page.getByRole("button", { name: "High" }).click();
    await next.click();
    await label.filter({ hasText: "4/5: Tags" }).waitFor();
    await page.getByRole("button", { name: "home" }).click();
    await page.getByRole("button", { name: "work" }).click();
    await page.getByRole("button", { name: "work ✓" }).click();
    await next.click();

    await label.filter({ hasText: "5/5: Notes" }).waitFor();
    await page.keyboard.type("**soon**");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- [x] milk");
    await page.screenshot({ path: join(screenshotDir, "default-prompt-notes.png") });
    await page.keyboard.press("Control+Enter");

    await page.getByTestId("quick-add-submitted").getByText("Added!").waitFor();
    expect(await argsOf(p, "add_to_notion")).toEqual([
      {
        properties: {
          Name: { title: [{ text: { content: "Buy milk" } }] },
          Due: { date: { start: "2024-01-02" } },
          Priority: { select: { name: "High" } },
          Tags: { multi_select: [{ name: "home" }] },
        },
        children: [
          {
            object: "block",
            type: "paragraph",
            paragraph: { rich_text: [{ type: "text", text: { content: "soon" }, annotations: { bold: true } }] },
          },
          {
            object: "block",
            type: "bulleted_list_item",
            bulleted_list_item: { rich_text: [{ type: "text", text: { content: "[x] milk" } }] },
          },
        ],
      },
    ]);
    await p.waitForCalls("close_quick_add_window", 1);
    expect(await storageItem(p, "notion_quickadd_completed")).toBe("true");
    expect(await storageItem(p, "notion_quickadd_state")).toBeNull();
    const heights = (await argsOf(p, "resize_quick_add_window")).map((a) => (a as { height: number }).height);
    expect(heights).toContain(350);
    expect(heights[0]).toBe(260);
    expect(await argsOf(p, "set_quick_add_always_on_top")).toEqual([{ alwaysOnTop: true }]);
    await p.close();
  });

  it("keeps an unfinished entry when closed with Escape and restores it at the next opening", async () => {
    const p = await open({
      replies: replies("default", ["Priority"]),
      viewport: defaultSize,
      storage: { "tallyjot-show-notes": "false", "tallyjot-accent": "#e74c3c", "tallyjot-dark-mode": "true" },
    });
    const { page } = p;
    await page.getByTestId("step-input").fill("Call Bob");
    await page.getByTestId("step-input").press("Enter");
    await page.getByRole("button", { name: "Low" }).click();
    await page.screenshot({ path: join(screenshotDir, "default-prompt-dark-select.png") });
    expect(await page.getByRole("button", { name: "Finish & Add" }).isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    await p.waitForCalls("close_quick_add_window", 1);
    const saved = JSON.parse((await storageItem(p, "notion_quickadd_state"))!);
    expect(saved).toMatchObject({ propertyValues: { Name: "Call Bob", Priority: "Low" }, currentPropertyIndex: 1 });

    // the next opening shows the cached form at once, on the saved step
    await page.reload();
    await page.getByTestId("step-label").filter({ hasText: "2/2: Priority" }).waitFor();
    expect(await page.getByRole("button", { name: "Low ✓" }).isVisible()).toBe(true);
    await page.getByRole("button", { name: "Back" }).click();
    expect(await page.getByTestId("step-input").inputValue()).toBe("Call Bob");
    await p.close();
  });

  it("shows the core's text after its lead text when adding fails, and the form comes back", async () => {
    const p = await open({
      replies: replies("default", [], { add_to_notion: { error: "Notion API error 400: Priority is not a property" } }),
      viewport: defaultSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    const dialogs: string[] = [];
    p.page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.accept();
    });
    await p.page.getByTestId("step-input").fill("Oops");
    await p.page.keyboard.press("Control+Enter");
    await p.page.getByTestId("step-label").filter({ hasText: "2/" }).waitFor();
    // walk to the end with the global shortcut
    for (let i = 0; i < 4; i++) await p.page.keyboard.press("Control+Enter");
    await p.page.waitForFunction(() => document.querySelector('[data-testid="quick-add-prompt"]') !== null);
    await p.waitForCalls("add_to_notion", 1);
    await p.page.getByTestId("quick-add-prompt").waitFor();
    expect(dialogs).toEqual(["Failed to save to Notion: Notion API error 400: Priority is not a property"]);
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    expect(p.console.some((l) => l.startsWith("error: Failed to add to Notion:"))).toBe(true);
    await p.close();
  });

  it("starts fresh in the opening right after a submission and keeps what is typed there", async () => {
    const saved = { propertyValues: { Name: "old" }, currentPropertyIndex: 0, bodyNotes: "", isOnNotesStep: false, timestamp: Date.now(), databaseId: "db1" };
    const p = await open({
      replies: replies("default", []),
      viewport: defaultSize,
      storage: { notion_quickadd_completed: "true", notion_quickadd_state: JSON.stringify(saved) },
    });
    const input = p.page.getByTestId("step-input");
    await input.waitFor();
    expect(await input.inputValue()).toBe("");
    expect(await storageItem(p, "notion_quickadd_completed")).toBeNull();
    await input.fill("new");
    await p.page.keyboard.press("Escape");
    await p.waitForCalls("close_quick_add_window", 1);
    expect(JSON.parse((await storageItem(p, "notion_quickadd_state"))!).propertyValues).toMatchObject({ Name: "new" });
    await p.page.reload();
    await p.page.getByTestId("step-label").filter({ hasText: "1/" }).waitFor();
    await expect.poll(() => p.page.getByTestId("step-input").inputValue()).toBe("new");
    await p.close();
  });

  it("starts one submission however often Ctrl+Enter is pressed", async () => {
    const p = await open({
      replies: replies("default", ["Priority"], { add_to_notion: { never: true } }),
      viewport: defaultSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    await p.page.getByTestId("step-input").fill("Once");
    await p.page.keyboard.press("Control+Enter");
    await p.page.getByTestId("step-label").filter({ hasText: "2/2" }).waitFor();
    await p.page.keyboard.press("Control+Enter");
    await p.page.getByText("Adding to Notion...").waitFor();
    await p.page.keyboard.press("Control+Enter");
    await p.page.keyboard.press("Escape");
    await p.advance(1000);
    expect(await argsOf(p, "add_to_notion")).toHaveLength(1);
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    await p.close();
  });

  it.each([
    [
      "settings without a key",
      { load_settings: { value: { notion_api_key: "", notion_database_id: "", prompt_mode: "default" } } },
      "Setup Error: Notion API key or Database ID not configured.",
    ],
    [
      "a failing schema read",
      { fetch_database_schema_cached: { error: "Notion API error 404: Could not find database" } },
      "Setup Error: Notion API error 404: Could not find database",
    ],
    ["a schema without properties", { fetch_database_schema_cached: { value: { object: "database" } } }, "Setup Error: Failed to parse schema or no properties found."],
  ])("shows its setup error for %s", async (_, extra, text) => {
    const p = await open({ replies: replies("default", [], extra as Record<string, Reply>), viewport: defaultSize });
    const view = p.page.getByTestId("quick-add-error");
    await view.waitFor();
    expect(await view.getByRole("alert").textContent()).toBe(text);
    await view.getByRole("button", { name: "Close" }).click();
    await p.waitForCalls("close_quick_add_window", 1);
    await p.close();
  });

  it.each([
    ["default", "en", "quick-add-error", "The stored Notion API key cannot be opened right now. Unlock your keyring and try again."],
    ["minimal", "en", "minimal-error", "The stored Notion API key cannot be opened right now. Unlock your keyring and try again."],
    ["default", "de", "quick-add-error", "Der gespeicherte Notion API-Schlüssel kann gerade nicht geöffnet werden. Entsperre deinen Schlüsselbund und versuche es erneut."],
    ["minimal", "de", "minimal-error", "Der gespeicherte Notion API-Schlüssel kann gerade nicht geöffnet werden. Entsperre deinen Schlüsselbund und versuche es erneut."],
  ])("says that a stored key cannot be opened now, not that none is set (%s, %s)", async (style, language, view, text) => {
    const base = replies(style, []);
    const settings = (base.load_settings as { value: object }).value;
    const locked = { ...settings, language, notion_api_key: "", notion_api_key_unavailable: true };
    const p = await open({
      replies: { ...base, load_settings: { value: locked }, get_current_language: { value: language } },
      viewport: style === "minimal" ? minimalSize : defaultSize,
    });
    const shown = p.page.getByTestId(view);
    await shown.waitFor();
    const alert = (await shown.getByRole("alert").textContent()) ?? "";
    expect(alert.endsWith(text)).toBe(true);
    expect(alert).not.toMatch(/configured|konfiguriert/);
    expect(await argsOf(p, "fetch_database_schema_cached")).toEqual([]);
    expect(await argsOf(p, "fetch_database_schema")).toEqual([]);
    await p.close();
  });

  it("opens the tutorial once for a new user and closes it with Escape", async () => {
    const base = replies("default", []);
    const settings = (base.load_settings as { value: object }).value;
    const p = await open({
      replies: { ...base, load_settings: { value: { ...settings, has_seen_tutorial: false } } },
      viewport: defaultSize,
    });
    const tutorial = p.page.getByTestId("tutorial");
    await tutorial.waitFor();
    // past the fade-in
    await p.settle(800);
    expect(await tutorial.getByRole("dialog").getAttribute("aria-label")).toBe("Multi-Field Input");
    await p.waitForCalls("set_tutorial_seen", 1);
    await p.page.screenshot({ path: join(screenshotDir, "default-prompt-tutorial.png") });
    await p.page.keyboard.press("Escape");
    await tutorial.waitFor({ state: "detached" });
    // Escape closed only the tutorial, and skipping marked it seen again
    await p.waitForCalls("set_tutorial_seen", 2);
    // typing goes on in the title
    await focusOnStepInput(p);
    await p.page.keyboard.type("typed");
    expect(await p.page.getByTestId("step-input").inputValue()).toBe("typed");
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    await p.close();
  });
});

describe("default prompt refresh", () => {
  const withoutPriority = { ...schema, properties: { ...schema.properties, Priority: undefined } };
  it.each([
    ["keeps the step when its property stays", schema, "2/3: Priority"],
    ["returns to the title when its property is gone", JSON.parse(JSON.stringify(withoutPriority)), "1/2: Name"],
  ])("%s", async (_, fresh, label) => {
    const p = await open({
      replies: replies("default", ["Priority"], { fetch_database_schema: { value: fresh } }),
      viewport: defaultSize,
    });
    await p.page.getByTestId("step-input").fill("Plan");
    await p.page.keyboard.press("Enter");
    await p.page.getByRole("button", { name: "High" }).click();
    await p.page.getByRole("button", { name: /Refresh Options/ }).click();
    await p.waitForCalls("fetch_database_schema", 1);
    await p.page.getByTestId("step-label").filter({ hasText: label }).waitFor();
    // the title keeps what was typed for it; the removed property's choice is not carried anywhere
    if (label.startsWith("1/")) expect(await p.page.getByTestId("step-input").inputValue()).toBe("Plan");
    else expect(await p.page.getByRole("button", { name: "High ✓" }).isVisible()).toBe(true);
    await p.close();
  });
});

describe("default prompt closing rules", () => {
  it.each([
    ["pinned by default", {}, false],
    ["unpinned", { "tallyjot-always-on-top": "false" }, true],
  ])("losing the focus while %s closes it: %s", async (_, storage, closes) => {
    const p = await open({ replies: replies("default", []), viewport: defaultSize, storage });
    await p.page.getByTestId("step-input").fill("draft");
    await p.waitForCalls("focus-changed", 1);
    // the settings window's focus is not the prompt's
    await p.emit("focus-changed", false, "main");
    await p.advance(1000);
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    await p.emit("focus-changed", false);
    if (closes) {
      await p.waitForCalls("close_quick_add_window", 1);
      expect(JSON.parse((await storageItem(p, "notion_quickadd_state"))!).propertyValues.Name).toBe("draft");
    } else {
      await p.advance(1000);
      expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    }
    expect(await argsOf(p, "set_quick_add_always_on_top")).toEqual([{ alwaysOnTop: !closes }]);
    await p.close();
  });

  it("closes on a press at the window's edge but not inside, and empties itself when the close fails", async () => {
    const p = await open({
      replies: replies("default", [], { close_quick_add_window: { error: "window not found" } }),
      viewport: defaultSize,
    });
    await p.page.getByTestId("step-input").waitFor();
    await p.page.mouse.click(300, 100);
    await p.advance(1000);
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    await p.page.mouse.click(0, 120);
    await p.page.waitForURL("about:blank");
    expect(p.console.some((l) => l.startsWith("error: [DEBUG] Command 'close_window' failed:"))).toBe(true);
    await p.close();
  });
});

describe("default prompt tutorial button", () => {
  it("opens the cards without a command and ends them with confetti on Got it!", async () => {
    const p = await open({ replies: replies("default", []), viewport: defaultSize });
    await p.page.getByTestId("step-input").waitFor();
    await p.page.getByRole("button", { name: "Show Tutorial" }).click();
    const tutorial = p.page.getByTestId("tutorial");
    for (const title of ["Multi-Field Input", "Navigate Steps"]) {
      await tutorial.getByRole("dialog", { name: title }).waitFor();
      await tutorial.getByRole("button", { name: "Next" }).click();
    }
    await tutorial.getByRole("dialog", { name: "Finish & Add" }).waitFor();
    expect(await tutorial.getByText("3 / 3").isVisible()).toBe(true);
    await tutorial.getByRole("button", { name: "Got it!" }).click();
    await tutorial.waitFor({ state: "detached" });
    await focusOnStepInput(p);
    await p.page.locator("canvas").waitFor();
    expect(await argsOf(p, "set_tutorial_seen")).toEqual([]);
    await p.close();
  });
});

describe("quick-add root", () => {
  it.each([
    ["minimal", {}, "minimal-prompt"],
    ["Minimal", {}, "quick-add-prompt"],
    ["", {}, "quick-add-prompt"],
  ])("style %j with %j renders %s", async (mode, extra, testId) => {
    const p = await open({ replies: replies(mode, [], extra as Record<string, Reply>), viewport: defaultSize });
    await p.page.getByTestId(testId).waitFor();
    await p.close();
  });

  // the default prompt then fails its own read and says so
  it("logs the root's failure and goes on with the default style", async () => {
    const p = await open({ replies: replies("minimal", [], { load_settings: { error: "settings store poisoned" } }), viewport: defaultSize });
    await p.page.getByTestId("quick-add-error").waitFor();
    expect(await p.page.getByRole("alert").textContent()).toBe("Setup Error: settings store poisoned");
    expect(p.console.some((l) => l.startsWith("error: Failed to load prompt mode setting:"))).toBe(true);
    expect(p.console.some((l) => l.startsWith("warning: QuickAddPromptPage had error but proceeding with default mode:"))).toBe(true);
    await p.close();
  });
});

// Escape meant for an open list closes only the list; the next one closes
// the prompt.
describe("Escape with a list open", () => {
  const yearView = "calendar view is open, switch to year view";
  it.each([
    ["minimal", "Tags", "listbox"],
    ["minimal", "Due", "year list"],
    ["default", "Due", "year list"],
  ])("in the %s prompt's %s step closes its %s first", async (style, property) => {
    const p = await open({
      replies: replies(style, [property]),
      viewport: style === "default" ? defaultSize : minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    const { page } = p;
    await page.getByTestId("step-input").fill("Keep me");
    await page.getByTestId("step-input").press("Enter");
    let list;
    if (property === "Tags") {
      await page.getByRole("combobox").click();
      list = page.getByRole("listbox");
      await page.getByRole("option", { name: "home" }).click();
    } else {
      await page.getByRole("button", { name: yearView }).click();
      list = page.locator(".MuiYearCalendar-root");
    }
    await list.waitFor();
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    // the step and what was chosen are still there
    if (property === "Tags") expect(await page.getByRole("combobox").textContent()).toContain("home");
    else await page.getByRole("button", { name: yearView }).waitFor();
    await page.keyboard.press("Escape");
    await p.waitForCalls("close_quick_add_window", 1);
    if (style === "default") {
      expect(JSON.parse((await storageItem(p, "notion_quickadd_state"))!).propertyValues.Name).toBe("Keep me");
    }
    await p.close();
  });
});

describe("minimal prompt", () => {
  it("submits and closes, and the next opening within five minutes reads no schema", async () => {
    const p = await open({
      replies: replies("minimal", ["Priority", "Due"]),
      viewport: minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    const { page } = p;
    await page.getByTestId("minimal-prompt").waitFor();
    await page.getByTestId("key-hints").waitFor();
    await page.screenshot({ path: join(screenshotDir, "minimal-prompt.png") });
    await page.getByTestId("step-input").fill("Water plants");
    await page.getByTestId("step-input").press("Shift+Enter");
    await page.keyboard.type("twice");
    await page.getByTestId("step-input").press("Enter");
    // Due comes before Priority; a date step gets the taller window
    await page.getByTestId("date-panel").waitFor();
    await page.waitForFunction(() =>
      (window as unknown as { __shellCalls: { name: string; args: { height: number } }[] }).__shellCalls.some(
        (c) => c.name === "resize_quick_add_window" && c.args.height === 260,
      ),
    );
    await page.screenshot({ path: join(screenshotDir, "minimal-prompt-date.png") });
    expect(await page.getByRole("button", { name: "Next month" }).count()).toBe(1); // the calendar's arrow only
    await page.getByRole("button", { name: "Tomorrow" }).click();
    await page.getByRole("button", { name: "Clear" }).waitFor();
    await page.getByRole("button", { name: "Next", exact: true }).click();
    await page.getByRole("button", { name: "High" }).click();
    await page.getByRole("button", { name: "Finish & Add" }).click();
    await p.waitForCalls("close_quick_add_window", 1);
    const moved = new Date();
    moved.setDate(moved.getDate() + 1);
    const tomorrow = localDay(moved);
    expect(await argsOf(p, "add_to_notion")).toEqual([
      {
        properties: {
          Name: { title: [{ text: { content: "Water plants\ntwice" } }] },
          Due: { date: { start: tomorrow } },
          Priority: { select: { name: "High" } },
        },
        children: null,
      },
    ]);
    expect(await argsOf(p, "fetch_database_schema")).toEqual([{ apiKey: "secret_abc", databaseId: "db1" }]);
    expect(await storageItem(p, "notion_schema_cache")).not.toContain("secret_abc");

    await page.reload();
    await page.getByTestId("step-input").waitFor();
    expect(await argsOf(p, "fetch_database_schema")).toEqual([]);
    await p.close();
  });

  it("shows the core's text under the field when adding fails and retries", async () => {
    const p = await open({
      replies: replies("minimal", [], { add_to_notion: { error: "Command 'add_to_notion' timed out after 15000ms" } }),
      viewport: minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    await p.page.getByTestId("step-input").fill("Retry me");
    await p.page.keyboard.press("Control+Enter");
    const line = p.page.getByTestId("submit-error");
    await line.waitFor();
    expect(await line.textContent()).toBe("Failed to save to Notion: Command 'add_to_notion' timed out after 15000ms");
    await p.page.screenshot({ path: join(screenshotDir, "minimal-prompt-error.png") });
    await p.page.getByRole("button", { name: "Finish & Add" }).click();
    await p.waitForCalls("add_to_notion", 2);
    expect(await argsOf(p, "close_quick_add_window")).toEqual([]);
    await p.close();
  });

  it("shows the setup error with the core's text", async () => {
    const p = await open({
      replies: replies("minimal", [], { fetch_database_schema: { error: "Invalid API key" } }),
      viewport: minimalSize,
    });
    const view = p.page.getByTestId("minimal-error");
    await view.waitFor();
    expect(await view.getByRole("alert").textContent()).toBe("Setup Error: Invalid API key");
    await p.page.keyboard.press("Escape");
    await p.waitForCalls("close_quick_add_window", 1);
    await p.close();
  });
});

// What of the month the user sees in the step area, by geometry and by what
// is on top at each day's centre.
async function calendarView(p: Opened) {
  await p.page.waitForFunction(() => document.querySelectorAll(".MuiDayCalendar-monthContainer").length === 1);
  return p.page.evaluate(() => {
    const area = document.querySelector('[data-testid="step-area"]')!;
    const box = area.getBoundingClientRect();
    const month = document.querySelector(".MuiDayCalendar-monthContainer")!;
    const days = [...month.querySelectorAll<HTMLElement>(".MuiPickerDay-root:not(.MuiPickerDay-fillerCell)")];
    const hidden = days.filter((d) => {
      const r = d.getBoundingClientRect();
      const onTop = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.top < box.top || r.bottom > box.bottom || r.bottom > innerHeight || !onTop || !d.contains(onTop);
    });
    return {
      rows: month.querySelectorAll(".MuiDayCalendar-weekContainer").length,
      days: days.length,
      hidden: hidden.map((d) => d.textContent),
      scrollTop: area.scrollTop,
      windowHeight: innerHeight,
    };
  });
}

describe("date panel", () => {
  it.each([
    ["default", "03/10/2025", 6, 31, 350],
    ["default", "06/10/2025", 5, 30, 350],
    ["minimal", "03/10/2025", 6, 31, 260],
    ["minimal", "06/10/2025", 5, 30, 260],
  ])("the %s prompt shows every day of the month of %s without scrolling", async (style, typed, rows, days, height) => {
    const p = await open({
      replies: replies(style, ["Due"]),
      viewport: style === "default" ? defaultSize : minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    await p.page.getByTestId("step-input").fill("Plan");
    await p.page.getByTestId("step-input").press("Enter");
    await focusOnDateField(p);
    await p.page.getByTestId("date-field").fill(typed);
    expect(await calendarView(p)).toEqual({ rows, days, hidden: [], scrollTop: 0, windowHeight: height });
    await p.page.screenshot({ path: join(screenshotDir, `${style}-prompt-calendar-${rows}-rows.png`) });
    await p.close();
  });
});

describe("the entry's road", () => {
  it("keeps an entry whose add failed, restores it at the next opening and adds it then", async () => {
    const p = await open({
      replies: replies("default", ["Priority"], { add_to_notion: { error: "Notion API error while adding page (502 Bad Gateway): upstream" } }),
      viewport: defaultSize,
    });
    const dialogs = acceptDialogs(p);
    const { page } = p;
    await page.getByTestId("step-input").fill("Call Ann");
    await page.getByTestId("step-input").press("Enter");
    await page.getByRole("button", { name: "Low" }).click();
    await page.getByRole("button", { name: "Next" }).click();
    await page.keyboard.type("ask about **Friday**");
    await page.keyboard.press("Control+Enter");
    await p.waitForCalls("add_to_notion", 1);
    await page.getByTestId("step-label").filter({ hasText: "3/3: Notes" }).waitFor();
    expect(dialogs).toEqual(["Failed to save to Notion: Notion API error while adding page (502 Bad Gateway): upstream"]);
    expect(await storageItem(p, "notion_quickadd_completed")).toBeNull();
    await page.keyboard.press("Escape");
    await p.waitForCalls("close_quick_add_window", 1);

    await page.reload();
    await page.getByTestId("step-label").filter({ hasText: "3/3: Notes" }).waitFor();
    await p.setReply("add_to_notion", { value: null });
    await page.keyboard.press("Control+Enter");
    await page.getByTestId("quick-add-submitted").getByText("Added!").waitFor();
    expect(await argsOf(p, "add_to_notion")).toEqual([
      {
        properties: { Name: { title: [{ text: { content: "Call Ann" } }] }, Priority: { select: { name: "Low" } } },
        children: [
          {
            object: "block",
            type: "paragraph",
            paragraph: {
              rich_text: [
                { type: "text", text: { content: "ask about " } },
                { type: "text", text: { content: "Friday" }, annotations: { bold: true } },
              ],
            },
          },
        ],
      },
    ]);
    expect(await storageItem(p, "notion_quickadd_state")).toBeNull();
    expect(await storageItem(p, "notion_quickadd_completed")).toBe("true");
    await p.close();
  });

  // The text stands in the page's language; the hint names the keyboard's
  // own Ctrl key (no Mac here).
  it.each([
    ["en", "Failed to save to Notion: The notes have 101 lines, and Notion takes at most 100 with a new page. Join or shorten some lines and try again.", "Ctrl+Enter to submit"],
    ["de", "Speichern in Notion fehlgeschlagen: Die Notizen haben 101 Zeilen, Notion nimmt mit einer neuen Seite aber höchstens 100 an. Fasse einige Zeilen zusammen oder kürze sie und versuche es erneut.", "Strg+Enter zum Absenden"],
  ])("refuses notes of more than 100 lines with a clear text in %s and keeps them", async (language, text, hint) => {
    const notes = Array.from({ length: 101 }, (_, i) => `line ${i + 1}`).join("\n");
    const saved = { propertyValues: { Name: "Long" }, currentPropertyIndex: 0, bodyNotes: notes, isOnNotesStep: true, timestamp: Date.now(), databaseId: "db1" };
    const p = await open({ replies: inLanguage(replies("default", []), language), viewport: defaultSize, storage: { notion_quickadd_state: JSON.stringify(saved) } });
    const dialogs = acceptDialogs(p);
    await p.page.getByTestId("step-label").filter({ hasText: language === "de" ? "Notizen" : "Notes" }).waitFor();
    expect(await p.page.getByTestId("notes-editor").getByText(hint, { exact: true }).count()).toBe(1);
    await p.page.keyboard.press("Control+Enter");
    await p.page.waitForFunction(() => document.querySelector('[data-testid="quick-add-prompt"]') !== null);
    await expect.poll(() => dialogs).toEqual([text]);
    expect(await argsOf(p, "add_to_notion")).toEqual([]);
    expect(JSON.parse((await storageItem(p, "notion_quickadd_state"))!).bodyNotes).toBe(notes);
    await p.close();
  });

  it("shows the minimal prompt's notes limit in German under the field", async () => {
    const p = await open({ replies: inLanguage(replies("minimal", []), "de"), viewport: minimalSize });
    await p.page.getByTestId("step-input").fill("Lang");
    await p.page.getByTestId("step-input").press("Enter");
    await p.page.getByTestId("notes-editor").waitFor();
    await pasteText(p, Array.from({ length: 101 }, (_, i) => `Zeile ${i + 1}`).join("\n"));
    await p.page.getByRole("button", { name: "In Notion speichern" }).click();
    expect(await p.page.getByTestId("submit-error").textContent()).toBe(
      "Speichern in Notion fehlgeschlagen: Die Notizen haben 101 Zeilen, Notion nimmt mit einer neuen Seite aber höchstens 100 an. Fasse einige Zeilen zusammen oder kürze sie und versuche es erneut.",
    );
    expect(await argsOf(p, "add_to_notion")).toEqual([]);
    await p.close();
  });

  // The entry of a database that is gone: its title and notes come into the
  // new database's form, its other values (of the old properties) do not.
  it("shows not the form of another database and carries only the title and notes of its entry", async () => {
    const oldForm = { properties: [{ id: "Old", name: "Old", type: "title", isRequired: true }], initialValues: { Old: "" }, databaseId: "db-old" };
    const oldEntry = {
      propertyValues: { Old: "old entry", Priority: "High" },
      currentPropertyIndex: 1,
      bodyNotes: "first line\nsecond line",
      isOnNotesStep: true,
      timestamp: Date.now(),
      databaseId: "db-old",
      titleId: "Old",
    };
    const p = await open({
      replies: replies("default", ["Priority"]),
      viewport: defaultSize,
      storage: { "tallyjot-cached-schema": JSON.stringify(oldForm), notion_quickadd_state: JSON.stringify(oldEntry) },
    });
    const { page } = p;
    await page.getByTestId("step-label").filter({ hasText: "1/3: Name" }).waitFor();
    expect(await page.getByTestId("step-input").inputValue()).toBe("old entry");
    await page.getByTestId("step-input").fill("old entry, renamed");
    await expect.poll(async () => JSON.parse((await storageItem(p, "notion_quickadd_state"))!)).toMatchObject({
      propertyValues: { Name: "old entry, renamed", Priority: "" },
      bodyNotes: "first line\nsecond line",
      databaseId: "db1",
      titleId: "Name",
    });
    const form = JSON.parse((await storageItem(p, "tallyjot-cached-schema"))!);
    expect([form.databaseId, form.properties.map((x: { id: string }) => x.id)]).toEqual(["db1", ["Name", "Priority"]]);
    await page.getByTestId("step-input").press("Enter");
    await page.getByTestId("step-label").filter({ hasText: "2/3: Priority" }).waitFor();
    expect(await page.getByRole("button", { name: "High ✓" }).count()).toBe(0);
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByTestId("step-label").filter({ hasText: "3/3: Notes" }).waitFor();
    await page.keyboard.press("Control+Enter");
    await page.getByTestId("quick-add-submitted").getByText("Added!").waitFor();
    expect(await argsOf(p, "add_to_notion")).toEqual([
      {
        properties: { Name: { title: [{ text: { content: "old entry, renamed" } }] } },
        children: ["first line", "second line"].map((content) => ({
          object: "block",
          type: "paragraph",
          paragraph: { rich_text: [{ type: "text", text: { content } }] },
        })),
      },
    ]);
    await p.close();
  });

  it("starts the date step at today's local date and sends no date once its text is emptied", async () => {
    const p = await open({ replies: replies("default", ["Due"]), viewport: defaultSize, storage: { "tallyjot-show-notes": "false" } });
    await p.page.getByTestId("step-input").fill("No date");
    await p.page.getByTestId("step-input").press("Enter");
    const field = p.page.getByTestId("date-field");
    const today = localDay(new Date()).split("-");
    expect(await field.inputValue()).toBe(`${today[1]}/${today[2]}/${today[0]}`);
    await focusOnDateField(p);
    await field.fill("");
    await p.page.keyboard.press("Control+Enter");
    await p.page.getByTestId("quick-add-submitted").getByText("Added!").waitFor();
    expect(await argsOf(p, "add_to_notion")).toEqual([
      { properties: { Name: { title: [{ text: { content: "No date" } }] } }, children: null },
    ]);
    await p.close();
  });

  // style, language, text typed, the field's text after it, the date sent
  it.each([
    ["default", "en", "1/2/2024", "01/02/2024", "2024-01-02"],
    ["default", "de", "3.4.2026", "03.04.2026", "2026-04-03"],
    ["default", "de", "24.12.2026", "24.12.2026", "2026-12-24"],
    ["minimal", "de", "1.2.2027", "01.02.2027", "2027-02-01"],
    ["minimal", "de", "2027-02-01", "01.02.2027", "2027-02-01"],
    ["minimal", "en", "3/4/2026", "03/04/2026", "2026-03-04"],
  ])("the %s prompt in %s reads the typed date %j", async (style, language, typed, shown, sent) => {
    const p = await open({
      replies: inLanguage(replies(style, ["Due"]), language),
      viewport: style === "default" ? defaultSize : minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    await p.page.getByTestId("step-input").fill("Dated");
    await p.page.getByTestId("step-input").press("Enter");
    const field = p.page.getByTestId("date-field");
    if (style === "minimal") expect(await field.getAttribute("placeholder")).toBe(language === "de" ? "TT.MM.JJJJ" : "MM/DD/YYYY");
    await focusOnDateField(p);
    await field.fill(typed);
    await expect.poll(() => field.inputValue()).toBe(shown);
    await field.press("Enter");
    await p.waitForCalls("add_to_notion", 1);
    expect(await argsOf(p, "add_to_notion")).toEqual([
      { properties: { Name: { title: [{ text: { content: "Dated" } }] }, Due: { date: { start: sent } } }, children: null },
    ]);
    await p.close();
  });

  // style, language, text typed: not a date in the language's order, so it
  // is refused with a line under the field, stays as typed and is not sent
  it.each([
    ["default", "en", "24.12.2026", '"24.12.2026" is not a date. Write a date as MM/DD/YYYY or YYYY-MM-DD.'],
    ["default", "de", "31.02.2026", "„31.02.2026“ ist kein Datum. Schreibe ein Datum als TT.MM.JJJJ oder JJJJ-MM-TT."],
    ["minimal", "en", "02/31/2026", '"02/31/2026" is not a date. Write a date as MM/DD/YYYY or YYYY-MM-DD.'],
    ["minimal", "de", "24.12.26", "„24.12.26“ ist kein Datum. Schreibe ein Datum als TT.MM.JJJJ oder JJJJ-MM-TT."],
  ])("the %s prompt in %s refuses the typed date %j and sends nothing", async (style, language, typed, line) => {
    const p = await open({
      replies: inLanguage(replies(style, ["Due"]), language),
      viewport: style === "default" ? defaultSize : minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    await p.page.getByTestId("step-input").fill("Dated");
    await p.page.getByTestId("step-input").press("Enter");
    const field = p.page.getByTestId("date-field");
    await focusOnDateField(p);
    await field.fill(typed);
    await field.press("Enter");
    const refused = p.page.getByTestId("date-refused");
    await refused.waitFor();
    expect(await refused.textContent()).toBe(line);
    await p.page.screenshot({ path: join(screenshotDir, `${style}-prompt-date-refused-${language}.png`) });
    await p.page.keyboard.press("Control+Enter");
    expect(await field.inputValue()).toBe(typed);
    expect(await field.getAttribute("aria-invalid")).toBe("true");
    expect(await refused.isVisible()).toBe(true);
    expect(await argsOf(p, "add_to_notion")).toEqual([]);
    // written as a date, the entry goes with it
    await field.fill("2026-12-24");
    expect(await refused.count()).toBe(0);
    await field.press("Enter");
    await p.waitForCalls("add_to_notion", 1);
    expect(await argsOf(p, "add_to_notion")).toEqual([
      { properties: { Name: { title: [{ text: { content: "Dated" } }] }, Due: { date: { start: "2026-12-24" } } }, children: null },
    ]);
    await p.close();
  });

  it("moves on from an empty title with Enter while its button stays disabled", async () => {
    const p = await open({ replies: replies("default", ["Priority"]), viewport: defaultSize, storage: { "tallyjot-show-notes": "false" } });
    await p.page.getByTestId("step-input").waitFor();
    expect(await p.page.getByRole("button", { name: "Next" }).isDisabled()).toBe(true);
    await p.page.getByTestId("step-input").press("Enter");
    await p.page.getByTestId("step-label").filter({ hasText: "2/2: Priority" }).waitFor();
    await p.page.getByRole("button", { name: "Finish & Add" }).click();
    await p.page.getByTestId("quick-add-submitted").getByText("Added!").waitFor();
    expect(await argsOf(p, "add_to_notion")).toEqual([{ properties: { Name: { title: [{ text: { content: "" } }] } }, children: null }]);
    await p.close();
  });

  it.each([
    ["a list left empty by the selection", {}, "error", "No properties available..."],
    ["the same right after a submission", { notion_quickadd_completed: "true" }, "warning", "No properties found or configured for this database."],
  ])("shows %s", async (_, storage, severity, text) => {
    const empty = { fetch_database_schema_cached: { value: { object: "database", properties: {} } } };
    const p = await open({ replies: replies("default", [], empty), viewport: defaultSize, storage });
    const view = p.page.getByTestId("quick-add-error");
    await view.waitFor();
    expect(await view.getByRole("alert").textContent()).toBe(text);
    expect(await view.locator(`.MuiAlert-color${severity === "error" ? "Error" : "Warning"}`).count()).toBe(1);
    await view.getByRole("button", { name: "Close" }).click();
    await p.waitForCalls("close_quick_add_window", 1);
    await p.close();
  });

  it("shows the minimal prompt's unsupported step disabled and sends nothing for it", async () => {
    const p = await open({ replies: replies("minimal", ["Files"]), viewport: minimalSize, storage: { "tallyjot-show-notes": "false" } });
    await p.page.getByTestId("step-input").fill("With files");
    await p.page.getByTestId("step-input").press("Enter");
    const step = p.page.locator('input[placeholder="Not Supported: Files"]');
    await step.waitFor();
    expect(await step.isDisabled()).toBe(true);
    await p.page.getByRole("button", { name: "Finish & Add" }).click();
    await p.waitForCalls("close_quick_add_window", 1);
    expect(await argsOf(p, "add_to_notion")).toEqual([{ properties: { Name: { title: [{ text: { content: "With files" } }] } }, children: null }]);
    await p.close();
  });

  // The core may answer after the bridge's usual 15 s; by the page's clock,
  // which the test moves, the page made at 15.1 s is reported as made, and
  // nothing is resent.
  it.each([
    ["default", defaultSize],
    ["minimal", minimalSize],
  ])("the %s prompt reports a page made after 15.1 s as added", async (style, viewport) => {
    const p = await open({
      replies: replies(style, ["Name"], { add_to_notion: { value: null, afterMs: 15_100 } }),
      viewport,
      storage: { "tallyjot-show-notes": "false" },
    });
    const dialogs = acceptDialogs(p);
    await p.page.getByTestId("step-input").fill("Slow");
    await p.page.keyboard.press("Control+Enter");
    await p.waitForCalls("add_to_notion", 1);
    await p.page.clock.runFor(15_100);
    if (style === "default") {
      await p.page.getByTestId("quick-add-submitted").getByText("Added!").waitFor();
      await p.page.clock.runFor(1_000);
    }
    await p.waitForCalls("close_quick_add_window", 1);
    expect(await p.page.getByTestId("submit-error").count()).toBe(0);
    await p.page.clock.runFor(60_000);
    expect(await argsOf(p, "add_to_notion")).toHaveLength(1);
    expect(dialogs).toEqual([]);
    await p.close();
  });
});

// A database whose steps show the look of the calendar, the people picker and
// a long option list.
const lookSchema = {
  object: "database",
  properties: {
    Name: { id: "title", type: "title", name: "Name", title: {} },
    Due: { id: "d1", type: "date", name: "Due", date: {} },
    Owner: { id: "u1", type: "people", name: "Owner", people: {} },
    Labels: {
      id: "l1",
      type: "multi_select",
      name: "Labels",
      multi_select: { options: ["one", "two", "three", "four", "five", "six", "seven"].map((name, i) => ({ id: `l${i}`, name, color: "blue" })) },
    },
  },
};

const lookReplies = (style: string, selected: string[], language = "en") => {
  const base = replies(style, selected, {
    fetch_database_schema_cached: { value: lookSchema },
    fetch_database_schema: { value: lookSchema },
    fetch_workspace_users: {
      value: {
        results: [
          { object: "user", id: "p1", type: "person", name: "Ada Lovelace", avatar_url: "https://avatars.invalid/ada.png" },
          { object: "user", id: "p2", type: "person", name: "Grace Hopper", avatar_url: null },
        ],
      },
    },
  });
  const settings = (base.load_settings as { value: object }).value;
  return { ...base, load_settings: { value: { ...settings, language } }, get_current_language: { value: language } };
};

// Into the first step after the title.
async function pastTitle(p: Opened) {
  await p.page.getByTestId("step-input").fill("Look");
  await p.page.getByTestId("step-input").press("Enter");
}

describe("what the prompts show", () => {
  it.each([
    ["default", false],
    ["default", true],
    ["minimal", false],
    ["minimal", true],
  ])("the %s prompt's calendar arrows and month caret stand out at least 3:1 (dark: %s)", async (style, dark) => {
    const p = await open({
      replies: lookReplies(style, ["Due"]),
      viewport: style === "default" ? defaultSize : minimalSize,
      storage: { "tallyjot-show-notes": "false", "tallyjot-dark-mode": String(dark) },
    });
    await pastTitle(p);
    await p.page.getByTestId("date-panel").waitFor();
    const arrows = await contrasts(
      p.page,
      ".MuiPickersArrowSwitcher-button svg, .MuiPickersCalendarHeader-switchViewIcon",
      "color",
    );
    expect(arrows).toHaveLength(3);
    expect(Math.min(...arrows)).toBeGreaterThanOrEqual(3);
    await p.close();
  });

  it.each(["default", "minimal"])("the %s prompt's calendar speaks German with weeks from Monday", async (style) => {
    const p = await open({
      replies: lookReplies(style, ["Due"], "de"),
      viewport: style === "default" ? defaultSize : minimalSize,
      storage: { "tallyjot-show-notes": "false" },
    });
    await pastTitle(p);
    await p.page.getByTestId("date-panel").waitFor();
    await p.settle(400);
    await p.page.screenshot({ path: join(screenshotDir, `${style}-prompt-calendar-de.png`) });
    const calendar = await p.page.evaluate(() => ({
      month: document.querySelector(".MuiPickersCalendarHeader-label")?.textContent,
      expected: new Intl.DateTimeFormat("de", { month: "long", year: "numeric" }).format(new Date()),
      weekdays: [...document.querySelectorAll(".MuiDayCalendar-weekDayLabel")].map((e) => e.getAttribute("aria-label")),
      arrows: [...document.querySelectorAll(".MuiPickersArrowSwitcher-button")].map((e) => e.getAttribute("aria-label")),
    }));
    expect(calendar.month).toBe(calendar.expected);
    expect(calendar.weekdays).toEqual(["Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"]);
    expect(calendar.arrows).toEqual(["Letzter Monat", "Nächster Monat"]);
    await p.close();
  });

  it("shows the initials where an avatar cannot be loaded", async () => {
    const p = await open({ replies: lookReplies("default", ["Owner"]), viewport: defaultSize, storage: { "tallyjot-show-notes": "false" } });
    await pastTitle(p);
    const ada = p.page.getByRole("button", { name: /Ada Lovelace/ });
    await ada.waitFor();
    await ada.getByTestId("initials").waitFor();
    expect(await ada.getByTestId("initials").textContent()).toBe("AL");
    expect(await ada.locator("img").count()).toBe(0);
    expect(await p.page.getByRole("button", { name: /Grace Hopper/ }).getByTestId("initials").textContent()).toBe("GH");
    await p.page.screenshot({ path: join(screenshotDir, "default-prompt-people.png") });
    await p.close();
  });

  it("the minimal prompt's open list shows five options below its field, on top", async () => {
    const p = await open({ replies: lookReplies("minimal", ["Labels"]), viewport: minimalSize, storage: { "tallyjot-show-notes": "false" } });
    await pastTitle(p);
    const field = p.page.getByRole("combobox", { name: "Labels" });
    await field.click();
    const options = p.page.getByRole("option");
    await options.first().waitFor();
    // the window grows for the list, and the list settles below the field
    await p.page.waitForFunction(() => {
      const box = document.querySelector("[role=combobox]")!.getBoundingClientRect();
      const list = document.querySelector("[role=listbox]")?.getBoundingClientRect();
      return list !== undefined && list.top >= box.bottom;
    });
    await p.settle(300);
    await p.page.screenshot({ path: join(screenshotDir, "minimal-prompt-list-open.png") });
    const seen = await p.page.evaluate(() => {
      // what is drawn on top at the element's centre; the open list's
      // invisible backdrop, which only catches a press outside, draws nothing
      const onTop = (el: Element) => {
        const r = el.getBoundingClientRect();
        const top = document
          .elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2)
          .find((e) => !e.closest(".MuiPopover-root") || e.closest(".MuiPopover-paper"));
        return top !== undefined && el.contains(top);
      };
      return {
        field: onTop(document.querySelector("[role=combobox]")!),
        options: [...document.querySelectorAll("[role=option]")].filter(onTop).map((o) => o.textContent),
      };
    });
    expect(seen.field).toBe(true);
    expect(seen.options.slice(0, 5)).toEqual(["one", "two", "three", "four", "five"]);
    // closed, the window has its step's size again
    await p.page.keyboard.press("Escape");
    await p.page.waitForFunction(() => innerHeight === 220);
    await p.close();
  });
});
