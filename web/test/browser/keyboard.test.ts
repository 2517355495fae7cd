// Keyboard-only walks: the wizard, the overview and both prompts, each task
// done with Tab, Shift+Tab, Enter, Space, Escape and the arrow keys alone,
// the focus followed where it lands.
import { describe, expect, it } from "vitest";
import { defaultSize, minimalSize, promptCore, titleDueAndPriority, wizardSaves } from "./fixtures";
import { coreReplies, pagesSuite, type OpenedPage, type Reply } from "./harness";

const suite = pagesSuite();

const schema = {
  object: "database",
  properties: {
    ...titleDueAndPriority,
    Tags: {
      id: "t1",
      type: "multi_select",
      name: "Tags",
      multi_select: { options: [{ id: "m1", name: "home", color: "blue" }, { id: "m2", name: "work", color: "red" }] },
    },
  },
};

const wizardReplies: Record<string, Reply> = {
  ...coreReplies(false),
  test_notion_api: { value: "Notion API connection successful" },
  fetch_notion_databases: { value: [{ id: "db-a", title: "alpha" }, { id: "db-b", title: "Beta" }] },
  fetch_database_schema: { value: schema },
  ...wizardSaves,
};

function promptReplies(style: string, tutorialSeen = true): Record<string, Reply> {
  return {
    ...promptCore(schema, { promptMode: style, selected: ["Due", "Priority", "Tags"], tutorialSeen }),
    set_tutorial_seen: { value: null },
    add_to_notion: { value: null },
  };
}

type Role = Parameters<OpenedPage["page"]["getByRole"]>[0];
interface Want {
  role?: Role;
  name?: string | RegExp;
  testid?: string;
  checked?: boolean;
  pressed?: boolean;
}

// The elements a screen reader would find for `want`, by role and name.
function target(p: OpenedPage, want: Want) {
  if (want.testid) return p.page.getByTestId(want.testid);
  const { role, name, checked, pressed } = want;
  return p.page.getByRole(role ?? "button", { name, exact: typeof name === "string", checked, pressed });
}

const isFocused = (p: OpenedPage, want: Want) =>
  target(p, want).evaluateAll((all) => all.some((e) => e === document.activeElement));

// What has the focus, for a failure's message.
const focused = (p: OpenedPage) =>
  p.page.evaluate(() => {
    const e = document.activeElement;
    return e === document.body || !e ? "the page's body" : e.outerHTML.slice(0, 160);
  });

// Waits until the keyboard focus is on the element `want` names.
async function focusOn(p: OpenedPage, want: Want) {
  for (let round = 0; round < 80; round++) {
    if (await isFocused(p, want)) return;
    await p.page.waitForTimeout(100);
  }
  throw new Error(`the focus is on ${await focused(p)}, not on ${JSON.stringify(want)}`);
}

// Presses `key` until the focus is on the element `want` names, at most
// `limit` times.
async function tabTo(p: OpenedPage, want: Want, key = "Tab", limit = 25) {
  for (let i = 0; i < limit; i++) {
    if (await isFocused(p, want)) return;
    await p.page.keyboard.press(key);
  }
  throw new Error(`${key} never reached ${JSON.stringify(want)}; the focus is on ${await focused(p)}`);
}

const sent = async (p: OpenedPage, name: string) => (await p.commands()).filter((c) => c.name === name).map((c) => c.args);

describe("the settings window by keyboard", () => {
  it("runs the wizard from the landing page to the overview", async () => {
    const p = await suite.open("/", { replies: wizardReplies });
    await p.page.setViewportSize({ width: 620, height: 640 });
    const keys = p.page.keyboard;

    await focusOn(p, { name: "Let's start" });
    await keys.press("Enter");

    // step 0: the field first; Enter on a button acts on that button
    await focusOn(p, { testid: "api-key-input" });
    await keys.type("secret_0123456789");
    await tabTo(p, { name: "Test Connection" });
    await keys.press("Enter");
    await p.waitForCalls("test_notion_api", 1);
    expect(await p.page.locator("[data-step]").getAttribute("data-step")).toBe("0");
    await tabTo(p, { testid: "api-key-input" }, "Shift+Tab");
    await keys.press("Enter");

    // step 1: the cards are radios; the arrows choose, Enter on Back goes back
    await focusOn(p, { role: "radio", name: "alpha", checked: true });
    await keys.press("ArrowRight");
    await focusOn(p, { role: "radio", name: "Beta", checked: true });
    await keys.press("ArrowLeft");
    await focusOn(p, { role: "radio", name: "alpha", checked: true });
    await keys.press("ArrowLeft");
    await focusOn(p, { role: "radio", name: "Beta", checked: true });
    await tabTo(p, { name: "Back" });
    await keys.press("Enter");
    await focusOn(p, { testid: "api-key-input" });
    await keys.press("Enter");
    await focusOn(p, { role: "radio", name: "Beta", checked: true });
    await keys.press("Enter");
    expect(await sent(p, "save_settings")).toEqual([]);
    await tabTo(p, { name: "Next" });
    await keys.press("Enter");

    // step 2: Space ticks a property, Enter on it moves on
    await focusOn(p, { role: "checkbox", name: "Due" });
    await tabTo(p, { role: "checkbox", name: "Tags" }, "ArrowDown");
    await keys.press("Space");
    await keys.press("Enter");

    // step 3: a chip toggles with Enter and Space, the key list opens with Enter
    await focusOn(p, { role: "combobox" });
    await tabTo(p, { name: "Alt" }, "Shift+Tab");
    await keys.press("Enter");
    await focusOn(p, { name: "Alt", pressed: true });
    await tabTo(p, { name: "Ctrl" }, "Shift+Tab");
    await keys.press("Space");
    await focusOn(p, { name: "Ctrl", pressed: false });
    await tabTo(p, { role: "combobox" });
    await keys.press("Enter");
    await focusOn(p, { role: "option", name: "M" });
    await keys.press("ArrowDown");
    await keys.press("Enter");
    await focusOn(p, { role: "combobox" });
    expect(await p.page.getByTestId("shortcut-text").textContent()).toBe("Shift + Alt + N");
    expect(await sent(p, "save_shortcut_config")).toEqual([]);
    await tabTo(p, { name: "Next" });
    await keys.press("Enter");

    // step 4: the cards, the accent and the theme are radio groups
    await focusOn(p, { role: "radio", testid: "prompt-style-default", checked: true });
    await keys.press("ArrowRight");
    await focusOn(p, { role: "radio", testid: "prompt-style-minimal", checked: true });
    await tabTo(p, { role: "switch" });
    await keys.press("Space");
    await tabTo(p, { role: "radio", name: "Blue" });
    await keys.press("ArrowRight");
    await focusOn(p, { role: "radio", name: "Purple", checked: true });
    await tabTo(p, { role: "radio", name: "Light" });
    await keys.press("ArrowDown");
    await focusOn(p, { role: "radio", name: "Dark", checked: true });
    await tabTo(p, { name: "Finish" });
    await keys.press("Enter");

    // the overview: its tabs move with the arrows
    await focusOn(p, { role: "tab", name: "General" });
    await keys.press("ArrowRight");
    await focusOn(p, { role: "tab", name: "Connection" });
    await p.page.getByTestId("overview-database").filter({ hasText: "Beta" }).waitFor();
    await keys.press("End");
    await focusOn(p, { role: "tab", name: "Appearance" });
    expect(await p.page.getByTestId("overview-style-minimal").getAttribute("aria-checked")).toBe("true");

    expect(await sent(p, "save_settings")).toEqual([{ apiKey: "secret_0123456789", databaseId: "db-b", databaseTitle: "Beta" }]);
    expect(await sent(p, "save_selected_properties")).toEqual([{ properties: ["Name", "Tags"] }]);
    expect(await sent(p, "save_shortcut_config")).toEqual([{ shortcut: "Shift+Alt+N" }]);
    expect(await sent(p, "save_prompt_mode_setting")).toEqual([{ promptMode: "minimal" }]);
    expect(await p.page.evaluate(() => [localStorage.getItem("tallyjot-accent"), localStorage.getItem("tallyjot-dark-mode")])).toEqual([
      "#9b59b6",
      "true",
    ]);
    await p.close();
  });

  it("holds the focus in the open integration guide and gives it back on Escape", async () => {
    const p = await suite.open("/", { replies: { ...wizardReplies, ...coreReplies(true) } });
    await p.page.setViewportSize({ width: 620, height: 640 });
    const keys = p.page.keyboard;
    await focusOn(p, { role: "tab", name: "General" });
    await keys.press("ArrowRight");
    await tabTo(p, { name: "Update API Key" });
    await keys.press("Enter");
    await focusOn(p, { testid: "api-key-input" });
    await tabTo(p, { role: "button", name: /^How to set up Notion integration/ });
    await keys.press("Enter");
    const dialog = p.page.getByRole("dialog", { name: "How to set up Notion integration" });
    await dialog.waitFor();
    expect(await dialog.getAttribute("aria-modal")).toBe("true");
    // Tab and Shift+Tab go round the guide's own controls
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await keys.press(key);
      expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    await keys.press("Escape");
    await p.page.getByTestId("guide-backdrop").waitFor({ state: "detached" });
    await focusOn(p, { role: "button", name: /^How to set up Notion integration/ });
    await p.close();
  });
});

describe("the prompts by keyboard", () => {
  it("the default prompt: chips act on Enter, the arrows move among them, the tutorial holds the focus", async () => {
    const p = await suite.open("/?window=quick-add", { replies: promptReplies("default", false), viewport: defaultSize });
    const keys = p.page.keyboard;
    const label = p.page.getByTestId("step-label");

    // the tutorial opens over the title: a modal dialog, Escape ends it
    await p.advance(1000);
    const dialog = p.page.getByRole("dialog");
    await dialog.waitFor();
    expect(await dialog.getAttribute("aria-modal")).toBe("true");
    await focusOn(p, { name: "Skip" });
    for (const key of ["Tab", "Tab", "Shift+Tab"]) {
      await keys.press(key);
      expect(await p.page.getByTestId("tutorial").evaluate((d) => d.contains(document.activeElement))).toBe(true);
    }
    await keys.press("Escape");
    await focusOn(p, { testid: "step-input" });

    await keys.type("Buy milk");
    await keys.press("Enter");
    await label.filter({ hasText: "2/5: Due" }).waitFor();
    await focusOn(p, { testid: "date-field" });
    await keys.press("Control+A");
    await keys.type("3/4/2025");
    await keys.press("Enter");

    // select: the focus on the chips, the arrows move, Enter picks the focused one
    await label.filter({ hasText: "3/5: Priority" }).waitFor();
    await focusOn(p, { name: "High" });
    await keys.press("ArrowRight");
    await focusOn(p, { name: "Low" });
    await keys.press("Enter");
    await focusOn(p, { name: "Low ✓", pressed: true });
    await keys.press("Control+Enter");

    // tags: the group first, an arrow into it, Space toggles
    await label.filter({ hasText: "4/5: Tags" }).waitFor();
    await focusOn(p, { testid: "multi-select" });
    await keys.press("ArrowDown");
    await focusOn(p, { name: "home" });
    await keys.press("ArrowRight");
    await keys.press("Space");
    await focusOn(p, { name: "work ✓", pressed: true });
    await tabTo(p, { name: "Next" });
    await keys.press("Enter");

    await label.filter({ hasText: "5/5: Notes" }).waitFor();
    await focusOn(p, { role: "textbox", name: "Notes" });
    await keys.type("soon");
    await tabTo(p, { name: "Back" });
    await keys.press("Enter");
    await label.filter({ hasText: "4/5: Tags" }).waitFor();
    await keys.press("Control+Enter");
    await label.filter({ hasText: "5/5: Notes" }).waitFor();
    await keys.press("Control+Enter");
    await p.waitForCalls("add_to_notion", 1);
    const [args] = await sent(p, "add_to_notion");
    expect(args).toMatchObject({
      properties: { Priority: { select: { name: "Low" } }, Tags: { multi_select: [{ name: "work" }] }, Due: { date: { start: "2025-03-04" } } },
    });
    await p.close();
  });

  it("the minimal prompt: every step by keyboard, Enter on a chip picks it, the date step has the focus", async () => {
    const p = await suite.open("/?window=quick-add", { replies: promptReplies("minimal"), viewport: minimalSize });
    const keys = p.page.keyboard;

    await focusOn(p, { testid: "step-input" });
    await keys.type("Call Bob");
    await keys.press("Enter");
    await focusOn(p, { testid: "date-field" });
    await keys.press("Enter");

    await focusOn(p, { role: "group", name: "Priority" });
    await keys.press("ArrowRight");
    await focusOn(p, { name: "High" });
    await keys.press("ArrowRight");
    await focusOn(p, { name: "Low" });
    await keys.press("Enter");
    await focusOn(p, { name: "Low ✓", pressed: true });
    await tabTo(p, { name: "Next" });
    await keys.press("Enter");

    // the closed list moves on with Enter; opened with the arrows, Enter picks
    await focusOn(p, { role: "combobox" });
    await keys.press("ArrowDown");
    await focusOn(p, { role: "option", name: "home" });
    await keys.press("Enter");
    await keys.press("Escape");
    await focusOn(p, { role: "combobox" });
    await keys.press("Enter");

    await focusOn(p, { role: "textbox", name: "Notes" });
    await tabTo(p, { name: "Finish & Add" });
    await keys.press("Enter");
    await p.waitForCalls("add_to_notion", 1);
    const [args] = await sent(p, "add_to_notion");
    expect(args).toMatchObject({ properties: { Priority: { select: { name: "Low" } }, Tags: { multi_select: [{ name: "home" }] } } });
    await p.close();
  });
});
