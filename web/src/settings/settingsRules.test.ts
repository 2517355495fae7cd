import { describe, expect, it } from "vitest";
import {
  maskApiKey,
  orderedSchemaProperties,
  parseShortcut,
  primaryActionAvailable,
  shortcutDisplay,
  shortcutString,
  sortDatabases,
  supportedSelectedCount,
  toggledModifier,
  toggledSelection,
  type ActionFacts,
} from "./settingsRules";

describe("shortcut text", () => {
  // stored text, Mac platform, chips, key, display text, text a save sends
  it.each<[string, boolean, string[], string, string, string]>([
    ["CommandOrControl+Shift+M", false, ["Ctrl", "Shift"], "M", "Ctrl + Shift + M", "CommandOrControl+Shift+M"],
    ["CommandOrControl+Shift+M", true, ["Meta", "Shift"], "M", "⌘ + ⇧ + M", "CommandOrControl+Shift+M"],
    ["Alt+Space", false, ["Alt"], "Space", "Alt + Space", "Alt+Space"],
    ["Meta+K", false, ["Meta"], "K", "Meta + K", "Meta+K"],
    ["CommandOrControl+Alt+F5", false, ["Ctrl", "Alt"], "F5", "Ctrl + Alt + F5", "CommandOrControl+Alt+F5"],
    ["M", false, [], "M", "M", "M"],
    ["CommandOrControl+", false, ["Ctrl"], "M", "Ctrl + M", "CommandOrControl+M"],
  ])("%s (mac %s)", (text, mac, modifiers, key, display, sent) => {
    const parsed = parseShortcut(text, mac)!;
    expect(parsed).toEqual({ modifiers, key });
    expect(shortcutDisplay(parsed.modifiers, parsed.key, mac)).toBe(display);
    expect(shortcutString(parsed.modifiers, parsed.key, mac)).toBe(sent);
  });

  it("leaves the fields alone for an empty stored text", () => {
    expect(parseShortcut("", false)).toBeNull();
  });

  it.each<[string[], string, boolean, string]>([
    [["Shift", "Ctrl"], "K", false, "Shift+CommandOrControl+K"],
    [["Ctrl", "Shift"], "M", false, "CommandOrControl+Shift+M"],
    [["Meta"], "A", false, "Meta+A"],
    [["Ctrl", "Meta"], "1", true, "Ctrl+CommandOrControl+1"],
  ])("composes %j + %s (mac %s) as %s", (modifiers, key, mac, text) => {
    expect(shortcutString(modifiers, key, mac)).toBe(text);
  });

  it("adds a modifier at the end of the chosen order and removes it again", () => {
    expect(toggledModifier(["Shift"], "Ctrl")).toEqual(["Shift", "Ctrl"]);
    expect(toggledModifier(["Shift", "Ctrl"], "Shift")).toEqual(["Ctrl"]);
  });
});

describe("masked key", () => {
  it.each([
    ["x".repeat(46) + "wxyz", "*".repeat(16) + "wxyz"],
    ["secret_abc", "******_abc"],
    ["abcd", "abcd"],
    ["abc", "abc"],
    ["", ""],
  ])("%s is shown as %s", (key, shown) => {
    expect(maskApiKey(key)).toBe(shown);
  });
});

describe("schema order and selection", () => {
  const schema = {
    properties: {
      Tags: { type: "multi_select", name: "Tags", multi_select: { options: [] } },
      Files: { type: "files", name: "Files" },
      Name: { type: "title", name: "Name" },
      apple: { type: "rich_text", name: "apple" },
    },
  };
  const props = orderedSchemaProperties(schema)!;

  it("lists the title first and the rest by name in locale order", () => {
    expect(props.map((p) => [p.id, p.type, p.isRequired])).toEqual([
      ["Name", "title", true],
      ["apple", "rich_text", false],
      ["Files", "unsupported", false],
      ["Tags", "multi_select", false],
    ]);
    expect(props[0]!.displayName).toBe("Name");
  });

  it.each([null, {}, { properties: [] }, { properties: "x" }])("gives null for an answer without properties: %j", (a) => {
    expect(orderedSchemaProperties(a)).toBeNull();
  });

  it("toggles only selectable properties, appending at the end", () => {
    const [name, apple, files, tags] = props;
    expect(toggledSelection(["Name"], tags!)).toEqual(["Name", "Tags"]);
    expect(toggledSelection(["Name", "Tags", "apple"], tags!)).toEqual(["Name", "apple"]);
    expect(toggledSelection(["Name"], name!)).toEqual(["Name"]);
    expect(toggledSelection(["Name"], files!)).toEqual(["Name"]);
    expect(toggledSelection([], apple!)).toEqual(["apple"]);
  });

  it("counts the selected supported properties the database still has", () => {
    expect(supportedSelectedCount(["Name", "Tags", "Files", "Gone"], props)).toBe(2);
    expect(supportedSelectedCount(["Name"], [])).toBe(0);
  });

  it("sorts databases by title in locale order, not code-point order", () => {
    const sorted = sortDatabases([
      { id: "z", title: "Zeta" },
      { id: "a", title: "alpha" },
      { id: "b", title: "Beta" },
    ]);
    expect(sorted.map((d) => d.title)).toEqual(["alpha", "Beta", "Zeta"]);
  });
});

describe("a step's main action", () => {
  const ready: ActionFacts = {
    step: 0,
    busy: false,
    schemaLoading: false,
    apiKey: "k",
    databaseId: "db",
    selectedProperties: ["Name"],
    shortcutModifiers: ["Ctrl"],
    shortcutKey: "M",
    promptMode: "default",
  };
  it.each<[string, Partial<ActionFacts>, boolean]>([
    ["step 0 with a key", { step: 0 }, true],
    ["step 0 without a key", { step: 0, apiKey: "" }, false],
    ["step 0 while busy", { step: 0, busy: true }, false],
    ["step 1 with a database", { step: 1 }, true],
    ["step 1 without a database", { step: 1, databaseId: "" }, false],
    ["step 2 with a selection", { step: 2 }, true],
    ["step 2 while the schema loads", { step: 2, schemaLoading: true }, false],
    ["step 2 with nothing selected", { step: 2, selectedProperties: [] }, false],
    ["step 3 with modifier and key", { step: 3 }, true],
    ["step 3 without a modifier", { step: 3, shortcutModifiers: [] }, false],
    ["step 3 without a key", { step: 3, shortcutKey: "" }, false],
    ["step 4 with a style", { step: 4 }, true],
    ["step 4 without a style", { step: 4, promptMode: "" }, false],
    ["step 5", { step: 5 }, false],
  ])("%s: %s", (_, facts, available) => {
    expect(primaryActionAvailable({ ...ready, ...facts })).toBe(available);
  });
});
