// Lists far longer than a view: only the entries in view (and a few beyond)
// are in the document, and the keyboard reaches the last one.
import { describe, expect, it } from "vitest";
import { coreReplies, pagesSuite, type OpenedPage, type Reply } from "./harness";

const suite = pagesSuite();

const numbered = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix} ${10000 + i}`);

const databases = numbered("Base", 10000).map((title, i) => ({ id: `db-${i}`, title }));
const properties = {
  object: "database",
  properties: Object.fromEntries([
    ["Name", { id: "title", name: "Name", type: "title", title: {} }],
    ...numbered("Field", 199).map((name, i) => [name, { id: `f${i}`, name, type: "number", number: {} }]),
  ]),
};

const options = numbered("Option", 10000);
const users = numbered("User", 1000);
const promptSchema = {
  object: "database",
  properties: {
    Name: { id: "title", type: "title", name: "Name", title: {} },
    Kind: { id: "k1", type: "select", name: "Kind", select: { options: options.map((name, i) => ({ id: `o${i}`, name, color: "blue" })) } },
    Tags: { id: "t1", type: "multi_select", name: "Tags", multi_select: { options: options.map((name, i) => ({ id: `t${i}`, name, color: "red" })) } },
    Owner: { id: "u1", type: "people", name: "Owner", people: {} },
  },
};

function promptReplies(selected: string[], style = "default"): Record<string, Reply> {
  return {
    load_settings: {
      value: {
        has_seen_tutorial: true,
        language: "en",
        notion_api_key: "secret_abc",
        notion_database_id: "db1",
        notion_database_title: "Inbox",
        prompt_mode: style,
        selected_properties: selected,
        setup_completed: true,
        shortcut: "CommandOrControl+Shift+N",
      },
    },
    get_system_locale: { value: "en" },
    get_current_language: { value: "en" },
    fetch_database_schema_cached: { value: promptSchema },
    fetch_database_schema: { value: promptSchema },
    fetch_workspace_users: { value: { results: users.map((name, i) => ({ object: "user", id: `u${i}`, type: "person", name })) } },
    set_quick_add_always_on_top: { value: null },
    resize_quick_add_window: { value: null },
    set_tutorial_seen: { value: null },
    add_to_notion: { value: null },
    close_quick_add_window: { value: null },
  };
}

// Presses a key (or types letters), then waits for the focus to settle on a
// drawn entry.
async function pressAndWaitFor(p: OpenedPage, key: string, text: string, selector = "", typed = false) {
  if (typed) await p.page.keyboard.type(key);
  else await p.page.keyboard.press(key);
  await p.page
    .waitForFunction(
      ([s, t]) => {
        const active = document.activeElement as HTMLElement | null;
        return (s ? active?.closest(s) : active)?.textContent?.includes(t) ?? false;
      },
      [selector, text] as const,
    )
    .catch(async (error: unknown) => {
      const on = await p.page.evaluate(() => document.activeElement?.outerHTML.slice(0, 200) ?? "nothing");
      throw new Error(`${key} did not bring the focus to "${text}"; it is on ${on}`, { cause: error });
    });
}

describe("the settings window's long lists", () => {
  it("draws 10,000 database cards and 200 property rows as they scroll; the keyboard reaches the last of each", async () => {
    const p = await suite.open("/", {
      replies: {
        ...coreReplies(false),
        fetch_notion_databases: { value: databases },
        fetch_database_schema: { value: properties },
        save_settings: { value: null },
        save_selected_properties: { value: null },
      },
    });
    await p.page.setViewportSize({ width: 620, height: 640 });
    p.page.setDefaultTimeout(30000);
    await p.page.getByRole("button", { name: "Let's start" }).click();
    await p.page.getByTestId("api-key-input").fill("secret_k");
    await p.page.getByTestId("primary-button").click();
    await p.page.getByText("10000 database(s) found").waitFor();
    const cards = p.page.locator(".database-card");
    const drawn = await cards.count();
    expect(drawn).toBeGreaterThan(2);
    expect(drawn).toBeLessThan(60);
    await cards.first().focus();
    await pressAndWaitFor(p, "End", "Base 19999");
    // each drawn card says its place in the whole list
    expect(await p.page.evaluate(() => ["aria-posinset", "aria-setsize"].map((a) => document.activeElement?.getAttribute(a)))).toEqual(["10000", "10000"]);
    // up a line of three, then right to the last again
    await pressAndWaitFor(p, "ArrowUp", "Base 19996");
    await pressAndWaitFor(p, "ArrowRight", "Base 19997");
    await pressAndWaitFor(p, "Home", "Base 10000");
    // part of a name typed: the first card that holds it
    await pressAndWaitFor(p, "7342", "Base 17342", "", true);
    expect(await cards.count()).toBeLessThan(60);

    await p.page.getByTestId("primary-button").click();
    await p.page.getByTestId("property-Name").waitFor();
    const rows = p.page.locator("[data-testid^=property-]");
    expect(await rows.count()).toBeLessThan(40);
    await p.page.getByTestId("properties-list").locator("[data-entry='0']").focus();
    await pressAndWaitFor(p, "End", "Field 10198", "[data-testid^=property-]");
    await p.page.keyboard.press("Space");
    await p.page.getByTestId("property-Field 10198").locator("input:checked").waitFor({ state: "attached" });
    await pressAndWaitFor(p, "ArrowUp", "Field 10197", "[data-testid^=property-]");
    await pressAndWaitFor(p, "10150", "Field 10150", "[data-testid^=property-]", true);
    expect(await rows.count()).toBeLessThan(40);
    await p.close();
  }, 120000);
});

describe("the prompt's long lists", () => {
  it.each([
    { style: "default", viewport: { width: 620, height: 260 }, notes: "[data-testid=step-label]" },
    { style: "minimal", viewport: { width: 560, height: 220 }, notes: "[data-testid=minimal-prompt] div" },
  ])("$style: draws a select of 10,000 options as it scrolls; the last is reached by keyboard, chosen and sent", async ({ style, viewport, notes }) => {
    const p = await suite.open("/?window=quick-add", { replies: promptReplies(["Kind"], style), viewport });
    p.page.setDefaultTimeout(30000);
    await p.page.getByTestId("step-input").fill("Big");
    await p.page.getByTestId("step-input").press("Enter");
    const chips = p.page.locator("button[aria-pressed]");
    await p.page.getByRole("button", { name: "Option 10000" }).waitFor();
    expect(await chips.count()).toBeLessThan(200);
    // the step's own focus, on the chips or their group: part of a name typed
    // finds the option
    await p.page.waitForFunction(() => document.activeElement?.closest("[role=group]") !== null);
    await pressAndWaitFor(p, "7342", "Option 17342", "", true);
    await p.page.getByRole("button", { name: "Option 17342" }).waitFor();
    expect(await chips.count()).toBeLessThan(200);
    await pressAndWaitFor(p, "End", "Option 19999");
    await p.page.keyboard.press("Space");
    await p.page.getByRole("button", { name: "Option 19999 ✓" }).waitFor();
    expect(await chips.count()).toBeLessThan(200);
    // on to the notes, and from there the page is added
    await p.page.keyboard.press("Control+Enter");
    await p.page.locator(notes).filter({ hasText: "Notes" }).first().waitFor();
    await p.page.keyboard.press("Control+Enter");
    await p.waitForCalls("add_to_notion", 1);
    const sent = (await p.calls()).find((c) => c.name === "add_to_notion")!.args as { properties: Record<string, unknown> };
    expect(sent.properties.Kind).toEqual({ select: { name: "Option 19999" } });
    await p.close();
  }, 120000);

  it.each([
    { style: "default", viewport: { width: 620, height: 260 }, notes: "[data-testid=step-label]" },
    { style: "minimal", viewport: { width: 560, height: 220 }, notes: "[data-testid=minimal-prompt] div" },
  ])("$style: draws a multi-select of 10,000 options as it scrolls; typing finds one, the keyboard reaches the last", async ({ style, viewport, notes }) => {
    const p = await suite.open("/?window=quick-add", { replies: promptReplies(["Tags"], style), viewport });
    p.page.setDefaultTimeout(30000);
    await p.page.getByTestId("step-input").fill("Big");
    await p.page.getByTestId("step-input").press("Enter");
    // default: chips in a group; minimal: a list that opens below its field
    const entries = style === "default" ? p.page.locator("button[aria-pressed]") : p.page.getByRole("option");
    const entry = (name: string) => (style === "default" ? p.page.getByRole("button", { name }) : p.page.getByRole("option", { name }));
    if (style === "default") {
      await p.page.getByTestId("multi-select").waitFor();
      await p.page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "multi-select");
    } else {
      await p.page.getByRole("combobox", { name: "Tags" }).focus();
      await p.page.keyboard.press("ArrowDown");
      await p.page.waitForFunction(() => document.activeElement?.textContent === "Option 10000");
      const first = p.page.getByRole("option", { name: "Option 10000" });
      expect([await first.getAttribute("aria-posinset"), await first.getAttribute("aria-setsize")]).toEqual(["1", "10000"]);
    }
    await entry("Option 10000").waitFor();
    expect(await entries.count()).toBeLessThan(200);
    await pressAndWaitFor(p, "7342", "Option 17342", "", true);
    await p.page.keyboard.press("Enter");
    await pressAndWaitFor(p, "End", "Option 19999");
    await p.page.keyboard.press("Enter");
    expect(await entries.count()).toBeLessThan(200);
    if (style === "minimal") {
      const last = p.page.getByRole("option", { name: "Option 19999" });
      expect([await last.getAttribute("aria-selected"), await last.getAttribute("aria-posinset")]).toEqual(["true", "10000"]);
      await p.page.keyboard.press("Escape");
      await p.page.getByRole("combobox", { name: "Tags" }).filter({ hasText: "Option 19999" }).waitFor();
    }
    await p.page.keyboard.press("Control+Enter");
    await p.page.locator(notes).filter({ hasText: "Notes" }).first().waitFor();
    await p.page.keyboard.press("Control+Enter");
    await p.waitForCalls("add_to_notion", 1);
    const sent = (await p.calls()).find((c) => c.name === "add_to_notion")!.args as { properties: Record<string, unknown> };
    expect(sent.properties.Tags).toEqual({ multi_select: [{ name: "Option 17342" }, { name: "Option 19999" }] });
    await p.close();
  }, 120000);

  it("draws 1000 people as they scroll; the search sees every one and the keyboard reaches the last", async () => {
    const p = await suite.open("/?window=quick-add", { replies: promptReplies(["Owner"]), viewport: { width: 620, height: 260 } });
    p.page.setDefaultTimeout(30000);
    await p.page.getByTestId("step-input").fill("People");
    await p.page.getByTestId("step-input").press("Enter");
    const picker = p.page.getByTestId("picker-people");
    await picker.getByRole("button", { name: /User 10000/ }).waitFor();
    const chips = picker.locator("button");
    expect(await chips.count()).toBeLessThan(200);
    await chips.first().focus();
    await pressAndWaitFor(p, "End", "User 10999");
    await picker.locator("input").fill("10998");
    await picker.getByRole("button", { name: /User 10998/ }).waitFor();
    expect(await chips.count()).toBe(1);
    await p.close();
  }, 120000);
});
