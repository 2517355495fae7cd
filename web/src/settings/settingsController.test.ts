import i18next from "i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translationResources } from "../i18n";
import type { Invoke } from "../shell/commands";
import type { ShellWindow } from "../shell/global";
import type { SettingsSnapshot } from "../shell/settingsSnapshot";
import type { SettingsHost } from "./pageStore";
import { SettingsController } from "./settingsController";

type Reply = unknown | ((args?: Record<string, unknown>) => unknown);
const reject = (reason: unknown) => () => Promise.reject(reason);

const stored: SettingsSnapshot = {
  has_seen_tutorial: false,
  language: "en",
  notion_api_key: "",
  notion_database_id: "",
  notion_database_title: "",
  prompt_mode: "default",
  selected_properties: [],
  setup_completed: false,
  shortcut: "CommandOrControl+Shift+M",
};
const complete: SettingsSnapshot = {
  ...stored,
  notion_api_key: "secret_abcdefgh",
  notion_database_id: "db2",
  notion_database_title: "Inbox",
  selected_properties: ["Name", "Tags"],
  setup_completed: true,
};
const schema = {
  properties: {
    Tags: { type: "multi_select", name: "Tags", multi_select: { options: [] } },
    Files: { type: "files", name: "Files" },
    Name: { type: "title", name: "Name" },
  },
};
const databases = [
  { id: "db3", title: "Zeta" },
  { id: "db1", title: "alpha" },
  { id: "db2", title: "Beta" },
];

// Every save of the wizard succeeds.
const savesSucceed: Record<string, Reply> = {
  save_settings: null,
  fetch_database_schema: schema,
  save_selected_properties: null,
  save_shortcut_config: null,
  update_shortcut: null,
  save_prompt_mode_setting: null,
};

function setup(replies: Record<string, Reply>, overrides: Partial<SettingsHost> = {}) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const scheduled: [() => void, number][] = [];
  const i18n = i18next.createInstance();
  void i18n.init({
    resources: translationResources,
    lng: "en",
    fallbackLng: "en",
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  const win = { label: "main", hide: vi.fn(() => Promise.resolve()) } as unknown as ShellWindow & { hide: ReturnType<typeof vi.fn> };
  const host: SettingsHost = {
    invoke: ((command: string, args?: Record<string, unknown>) => {
      calls.push([command, args]);
      if (!(command in replies)) return Promise.reject(`Command ${command} not found`);
      const reply = replies[command];
      return Promise.resolve(typeof reply === "function" ? reply(args) : reply);
    }) as Invoke,
    shellAvailable: () => true,
    currentWindow: () => win,
    storage: window.localStorage,
    root: document.documentElement,
    platform: "Linux x86_64",
    translate: (key, values) => i18n.t(key, values) as string,
    currentLanguage: () => i18n.language,
    changeLanguage: (code) => i18n.changeLanguage(code),
    schedule: (fn, ms) => void scheduled.push([fn, ms]),
    ...overrides,
  };
  const c = new SettingsController(host);
  const names = () => calls.map(([n]) => n);
  return { c, calls, names, scheduled, win, i18n };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.style.removeProperty("--primary-button-bg");
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("the load decides the step", () => {
  it.each<[string, Partial<SettingsSnapshot>, number, boolean, boolean]>([
    ["nothing stored", {}, 0, false, true],
    ["a key only", { notion_api_key: "k" }, 1, false, true],
    ["no shortcut", { ...complete, shortcut: "" }, 3, false, true],
    ["no prompt style", { ...complete, prompt_mode: "" }, 4, false, true],
    ["everything", complete, 5, true, false],
  ])("%s: step %i", async (_, snapshot, step, editMode, banner) => {
    const { c } = setup({ load_settings: { ...stored, ...snapshot }, fetch_database_schema: schema });
    await c.reloadSettings(false);
    expect([c.state.step, c.state.editMode, c.state.showSetupComplete]).toEqual([step, editMode, banner]);
  });

  it("loads the schema with the stored key and database when no property is chosen, selecting the title", async () => {
    const { c, calls } = setup({
      load_settings: { ...complete, selected_properties: [] },
      fetch_database_schema: schema,
    });
    c.connection.setApiKey("typed but not saved");
    await c.reloadSettings(false);
    expect(calls).toContainEqual(["fetch_database_schema", { apiKey: "secret_abcdefgh", databaseId: "db2" }]);
    expect(c.state.step).toBe(2);
    expect(c.state.selectedProperties).toEqual(["Name"]);
    expect(c.state.schemaProperties.map((p) => p.id)).toEqual(["Name", "Files", "Tags"]);
  });

  it("opens the overview and fills the schema 100 ms later without touching the selection", async () => {
    const { c, scheduled } = setup({ load_settings: { ...complete, selected_properties: ["Name", "Gone"] }, fetch_database_schema: schema });
    await c.reloadSettings(false);
    expect(c.state.schemaProperties).toEqual([]);
    expect(scheduled.map(([, ms]) => ms)).toEqual([100]);
    scheduled[0]![0]();
    await flush();
    expect(c.state.schemaProperties).toHaveLength(3);
    expect(c.state.selectedProperties).toEqual(["Name", "Gone"]);
  });

  it("only warns when the background schema fails", async () => {
    const { c, scheduled } = setup({ load_settings: complete, fetch_database_schema: reject("Network error") });
    await c.reloadSettings(false);
    scheduled[0]![0]();
    await flush();
    expect(console.warn).toHaveBeenCalledWith("⚠️ Failed to load schema in background:", "Network error");
    expect(c.state.errorText).toBeNull();
  });

  it("keeps the overview when asked, even with incomplete settings", async () => {
    const { c } = setup({ load_settings: stored });
    await c.reloadSettings(true);
    expect([c.state.step, c.state.editMode]).toEqual([5, true]);
  });

  it("fills the shortcut fields and asks the core's language when none is saved", async () => {
    const { c, i18n, names } = setup({
      load_settings: { ...stored, shortcut: "Alt+Shift+K", language: "" },
      get_current_language: "de",
    });
    await c.reloadSettings(false);
    expect([c.state.shortcutModifiers, c.state.shortcutKey]).toEqual([["Alt", "Shift"], "K"]);
    expect(names()).toEqual(["load_settings", "get_current_language"]);
    expect(c.state.language).toBe("de");
    expect(i18n.language).toBe("de");
  });

  it("keeps an unsupported system language in the selector while texts stay English", async () => {
    const { c, i18n } = setup({ load_settings: { ...stored, language: "" }, get_current_language: "fr" });
    await c.reloadSettings(false);
    expect(c.state.language).toBe("fr");
    expect(i18n.t("settings.save")).toBe("Save");
  });

  it.each([
    ["load_settings", { load_settings: reject("store poisoned") }, "Failed to load settings: store poisoned"],
    [
      "get_current_language",
      { load_settings: { ...complete, language: "" }, get_current_language: reject(new Error("timed out")) },
      "Failed to load settings: timed out",
    ],
  ])("a failing %s shows its text and changes nothing else", async (_, replies, text) => {
    const { c } = setup(replies);
    c.connection.setApiKey("typed");
    await c.reloadSettings(false);
    expect(c.state.errorText).toBe(text);
    expect([c.state.apiKey, c.state.step]).toEqual(["typed", 0]);
  });
});

describe("the wizard's main road", () => {
  it("sends each step's command with exactly its arguments and ends on the overview with the banner", async () => {
    const { c, calls } = setup({
      load_settings: stored,
      is_autostart_enabled: false,
      test_notion_api: "ok",
      fetch_notion_databases: databases,
      ...savesSucceed,
    });
    await c.mount();
    expect(c.state.step).toBe(0);
    c.connection.setApiKey("secret_key");
    await c.connection.testConnection();
    expect(c.state.successText).toBe("Notion API connection successful!");
    await c.connection.findDatabases();
    expect(c.state.databases.map((d) => d.title)).toEqual(["alpha", "Beta", "Zeta"]);
    expect([c.state.step, c.state.databaseId, c.state.successText]).toEqual([1, "db1", "Found 3 databases."]);
    c.connection.chooseDatabase({ id: "db2", title: "Beta" });
    await c.connection.saveDatabase();
    expect([c.state.step, c.state.selectedProperties]).toEqual([2, ["Name"]]);
    c.properties.toggleProperty(c.state.schemaProperties.find((p) => p.id === "Tags")!);
    await c.properties.saveProperties();
    expect(c.state.step).toBe(3);
    c.shortcut.toggleModifier("Ctrl");
    c.shortcut.toggleModifier("Ctrl");
    c.shortcut.setShortcutKey("K");
    await c.shortcut.saveShortcut();
    expect(c.state.step).toBe(4);
    c.promptStyle.choosePromptMode("minimal");
    await c.promptStyle.savePromptMode();
    expect([c.state.step, c.state.editMode, c.state.showSetupComplete]).toEqual([5, false, true]);

    expect(calls.filter(([n]) => n !== "load_settings" && n !== "is_autostart_enabled")).toEqual([
      ["test_notion_api", { apiKey: "secret_key" }],
      ["fetch_notion_databases", { apiKey: "secret_key" }],
      ["save_settings", { apiKey: "secret_key", databaseId: "db2", databaseTitle: "Beta" }],
      ["fetch_database_schema", { apiKey: "secret_key", databaseId: "db2" }],
      ["save_selected_properties", { properties: ["Name", "Tags"] }],
      ["save_shortcut_config", { shortcut: "Shift+CommandOrControl+K" }],
      ["update_shortcut", { shortcut: "Shift+CommandOrControl+K" }],
      ["save_prompt_mode_setting", { promptMode: "minimal" }],
    ]);
  });

  it("lists each source of a database with several, and reads and saves the one chosen", async () => {
    const tracker = [
      { id: "db9", title: "Tracker", dataSourceId: "src-b", dataSourceName: "Ideas" },
      { id: "db9", title: "Tracker", dataSourceId: "src-a", dataSourceName: "Bugs" },
    ];
    const { c, calls } = setup({ fetch_notion_databases: [...databases, ...tracker], ...savesSucceed });
    c.connection.setApiKey("k");
    await c.connection.findDatabases();
    const labels = c.state.databases.map((d) => (d.dataSourceId ? `${d.title} — ${d.dataSourceName}` : d.title));
    expect(labels).toEqual(["alpha", "Beta", "Tracker — Bugs", "Tracker — Ideas", "Zeta"]);
    c.connection.chooseDatabase(tracker[1]!);
    await c.connection.saveDatabase();
    expect(c.state.step).toBe(2);
    expect(calls.slice(-2)).toEqual([
      ["save_settings", { apiKey: "k", databaseId: "db9", databaseTitle: "Tracker — Bugs", dataSourceId: "src-a" }],
      ["fetch_database_schema", { apiKey: "k", databaseId: "db9", dataSourceId: "src-a" }],
    ]);
  });

  it("a database that a read shows to have several sources asks for one of them, in the page's language", async () => {
    const several = "This database now has several data sources: choose the database again in the settings.";
    const { c, calls, i18n } = setup({
      ...savesSucceed,
      fetch_notion_databases: databases,
      fetch_database_schema: (args?: Record<string, unknown>) => (args?.dataSourceId ? schema : Promise.reject(several)),
      fetch_data_sources: [
        { id: "db2", title: "Beta", dataSourceId: "s1", dataSourceName: "One" },
        { id: "db2", title: "Beta", dataSourceId: "s2", dataSourceName: "Two" },
      ],
    });
    c.connection.setApiKey("k");
    await c.connection.findDatabases();
    c.connection.chooseDatabase({ id: "db2", title: "Beta" });
    await c.connection.saveDatabase();
    expect([c.state.step, c.state.errorText]).toEqual([1, "This database has several data sources: choose one of them."]);
    expect(c.state.databases.filter((d) => d.id === "db2").map((d) => d.dataSourceId)).toEqual(["s1", "s2"]);
    // Next without a source chosen saves nothing.
    const before = calls.length;
    await c.connection.saveDatabase();
    expect(calls.length).toBe(before);
    c.connection.chooseDatabase(c.state.databases.find((d) => d.dataSourceId === "s2")!);
    await c.connection.saveDatabase();
    expect(c.state.step).toBe(2);
    expect(c.state.databaseTitle).toBe("Beta — Two");

    // The core's text for sources that changed, in German.
    await i18n.changeLanguage("de");
    c.connection.chooseDatabase({ id: "db2", title: "Beta" });
    await c.properties.loadSchema();
    expect(c.state.errorText).toBe("Diese Datenbank hat mehrere Datenquellen: Wähle eine davon aus.");
  });

  it("keeps the stored database when the new list holds it", async () => {
    const { c } = setup({ fetch_notion_databases: databases });
    c.connection.setApiKey("k");
    c.connection.chooseDatabase({ id: "db3", title: "Zeta" });
    await c.connection.findDatabases();
    expect(c.state.databaseId).toBe("db3");
  });

  it("an empty list keeps the step and the choice", async () => {
    const { c } = setup({ fetch_notion_databases: [] });
    c.connection.setApiKey("k");
    c.connection.chooseDatabase({ id: "db9", title: "Old" });
    await c.connection.findDatabases();
    expect([c.state.step, c.state.databaseId]).toEqual([0, "db9"]);
    expect(c.state.errorText).toMatch(/^No databases found\. Ensure/);
  });

  it("keys the desktop kept from before are named, with where to change them", async () => {
    const { c } = setup({ save_shortcut_config: null, update_shortcut: { keptKeys: "Ctrl+Shift+M" } });
    c.goToStep(3);
    await c.shortcut.saveShortcut();
    expect([c.state.step, c.state.successText]).toEqual([4, "Shortcut settings saved successfully!"]);
    expect(c.state.errorText).toBe(
      'Saved, but the desktop keeps Ctrl+Shift+M for this shortcut from before: press Ctrl+Shift+M to open the prompt, or change it in System Settings > Shortcuts under "tallyjot".',
    );
  });

  it("a failed live registration still moves on, showing both lines", async () => {
    const { c } = setup({ save_shortcut_config: null, update_shortcut: reject("hotkey taken") });
    c.goToStep(3);
    await c.shortcut.saveShortcut();
    expect(c.state.step).toBe(4);
    expect(c.state.errorText).toBe("Settings saved, but live shortcut update failed. Restart app for new shortcut.");
    expect(c.state.successText).toBe("Shortcut settings saved successfully!");
    expect(console.warn).toHaveBeenCalledWith(
      "Failed to immediately update live shortcut (config was saved):",
      "hotkey taken",
    );
  });

  it.each<[number, (c: SettingsController) => Promise<void>, number]>([
    [1, (c) => c.connection.saveDatabase(), 2],
    [2, (c) => c.properties.saveProperties(), 5],
    [3, (c) => c.shortcut.saveShortcut(), 5],
    [4, (c) => c.promptStyle.savePromptMode(), 5],
  ])("in edit mode a save on step %i leads to step %i", async (from, save, to) => {
    const { c } = setup({ load_settings: complete, ...savesSucceed });
    await c.reloadSettings(false);
    c.goToStep(from as 1);
    await save(c);
    expect([c.state.step, c.state.editMode]).toEqual([to, true]);
  });

  it("never selects the title when a schema loads in edit mode", async () => {
    const { c } = setup({ load_settings: stored, fetch_database_schema: schema });
    await c.reloadSettings(true);
    c.connection.setApiKey("k");
    c.connection.chooseDatabase({ id: "db1", title: "alpha" });
    await c.properties.loadSchema();
    expect([c.state.step, c.state.selectedProperties]).toEqual([2, []]);
  });

  it("keeps an edited selection when a schema loads in edit mode", async () => {
    const { c } = setup({ load_settings: complete, fetch_database_schema: schema, save_selected_properties: null });
    await c.reloadSettings(false);
    await c.properties.editProperties();
    expect([c.state.step, c.state.selectedProperties]).toEqual([2, ["Name", "Tags"]]);
    await c.properties.saveProperties();
    expect(c.state.step).toBe(5);
  });
});

describe("a failing step keeps its step and shows the lead text with the core's text", () => {
  type Case = [string, number, Record<string, Reply>, (c: SettingsController) => Promise<void>, string];
  it.each<Case>([
    ["test", 0, { test_notion_api: reject("Invalid API key") }, (c) => c.connection.testConnection(), "API Test Failed: Invalid API key"],
    [
      "databases",
      0,
      { fetch_notion_databases: reject(new Error("Command 'fetch_notion_databases' timed out after 15000ms")) },
      (c) => c.connection.findDatabases(),
      "Database Fetch Failed: Command 'fetch_notion_databases' timed out after 15000ms",
    ],
    ["save database", 1, { save_settings: reject("disk full") }, (c) => c.connection.saveDatabase(), "Save Failed: disk full"],
    ["schema", 1, { fetch_database_schema: reject("404") }, (c) => c.properties.loadSchema(), "Failed to fetch schema: 404"],
    ["schema without properties", 1, { fetch_database_schema: { object: "database" } }, (c) => c.properties.loadSchema(), "Failed to fetch database schema"],
    [
      "properties",
      2,
      { save_selected_properties: reject("poisoned") },
      (c) => c.properties.saveProperties(),
      "Failed to save property selections: poisoned",
    ],
    ["shortcut", 3, { save_shortcut_config: reject("bad") }, (c) => c.shortcut.saveShortcut(), "Save Shortcut Failed: bad"],
    ["prompt style", 4, { save_prompt_mode_setting: reject("no") }, (c) => c.promptStyle.savePromptMode(), "Failed to save prompt style: no"],
  ])("%s", async (_, step, replies, act, text) => {
    const { c } = setup(replies);
    c.connection.setApiKey("k");
    c.connection.chooseDatabase({ id: "db1", title: "alpha" });
    c.properties.toggleProperty({ id: "Tags", name: "Tags", type: "rich_text", isRequired: false });
    c.goToStep(step as 0);
    await act(c);
    expect(c.state.step).toBe(step);
    expect(c.state.errorText).toBe(text);
    expect([c.state.busy, c.state.schemaLoading]).toEqual([false, false]);
  });

  it.each<[string, (c: SettingsController) => void, (c: SettingsController) => Promise<void>, string]>([
    ["test without key", () => {}, (c) => c.connection.testConnection(), "Please enter a Notion API key"],
    ["databases without key", () => {}, (c) => c.connection.findDatabases(), "Please enter an API key to fetch databases"],
    ["database save without database", (c) => c.connection.setApiKey("k"), (c) => c.connection.saveDatabase(), "API key and database must be selected"],
    ["properties without selection", () => {}, (c) => c.properties.saveProperties(), "Please select at least one property"],
    ["shortcut without modifier", (c) => ["Ctrl", "Shift"].forEach((m) => c.shortcut.toggleModifier(m)), (c) => c.shortcut.saveShortcut(), "Select modifier(s) and a key"],
    ["prompt style empty", (c) => c.promptStyle.choosePromptMode(""), (c) => c.promptStyle.savePromptMode(), "Please select a prompt style"],
  ])("%s: calls nothing", async (_, prepare, act, text) => {
    const { c, calls } = setup({});
    prepare(c);
    await act(c);
    expect(c.state.errorText).toBe(text);
    expect(calls).toEqual([]);
  });

  it("clears both lines when a field is edited", async () => {
    const { c } = setup({ test_notion_api: reject("Invalid") });
    c.connection.setApiKey("k");
    await c.connection.testConnection();
    c.connection.setApiKey("k2");
    expect([c.state.errorText, c.state.successText]).toEqual([null, null]);
  });
});

describe("page events", () => {
  it("a reset from the overview returns to step 0 with empty connection fields and the switch off", async () => {
    let snapshot: SettingsSnapshot = complete;
    const { c } = setup({ load_settings: () => snapshot, is_autostart_enabled: true, fetch_database_schema: schema });
    await c.mount();
    expect([c.state.step, c.state.editMode, c.state.autostartEnabled]).toEqual([5, true, true]);
    snapshot = stored;
    c.onReset();
    expect([c.state.step, c.state.apiKey, c.state.databaseTitle, c.state.editMode, c.state.autostartEnabled]).toEqual([
      0,
      "",
      "",
      false,
      false,
    ]);
    await flush();
    expect([c.state.step, c.state.showSetupComplete, c.state.editMode]).toEqual([0, true, false]);
  });

  // A core whose settings change with the page's saves, and by hand for
  // changes made elsewhere.
  function fakeCore(start: SettingsSnapshot) {
    const core = { snapshot: start };
    const replies: Record<string, Reply> = {
      load_settings: () => core.snapshot,
      is_autostart_enabled: false,
      fetch_notion_databases: databases,
      fetch_database_schema: schema,
      save_settings: (a?: Record<string, unknown>) => {
        core.snapshot = {
          ...core.snapshot,
          notion_api_key: a!.apiKey as string,
          notion_database_id: a!.databaseId as string,
          notion_database_title: a!.databaseTitle as string,
        };
        return null;
      },
      save_selected_properties: (a?: Record<string, unknown>) => {
        core.snapshot = { ...core.snapshot, selected_properties: a!.properties as string[] };
        return null;
      },
      save_shortcut_config: (a?: Record<string, unknown>) => {
        core.snapshot = { ...core.snapshot, shortcut: a!.shortcut as string };
        return null;
      },
      update_shortcut: null,
      save_prompt_mode_setting: (a?: Record<string, unknown>) => {
        core.snapshot = { ...core.snapshot, prompt_mode: a!.promptMode as string };
        return null;
      },
      save_language_setting: (a?: Record<string, unknown>) => {
        core.snapshot = { ...core.snapshot, language: a!.language as string };
        return null;
      },
    };
    return { core, replies };
  }

  it("a focus that reads what the page last read keeps the typed key, the found databases and the step", async () => {
    const { replies } = fakeCore(stored);
    const { c, names } = setup(replies);
    await c.mount();
    c.connection.setApiKey("secret_typed_not_saved");
    await c.connection.findDatabases();
    const before = c.state;
    await c.onFocus();
    await c.onFocus();
    expect(names().filter((n) => n === "load_settings")).toHaveLength(3);
    expect(c.state).toEqual(before);
    expect([c.state.step, c.state.apiKey, c.state.databaseId, c.state.successText]).toEqual([
      1,
      "secret_typed_not_saved",
      "db1",
      "Found 3 databases.",
    ]);
  });

  it("the page's own saves do not count as changes: the unsaved choice of each later step stays", async () => {
    const { replies } = fakeCore(stored);
    const { c } = setup(replies);
    await c.mount();
    c.connection.setApiKey("secret_k");
    await c.connection.findDatabases();
    await c.connection.saveDatabase();
    c.properties.toggleProperty(c.state.schemaProperties.find((p) => p.id === "Tags")!);
    await c.onFocus();
    expect([c.state.step, c.state.selectedProperties]).toEqual([2, ["Name", "Tags"]]);
    await c.properties.saveProperties();
    c.shortcut.setShortcutKey("Z");
    await c.onFocus();
    expect([c.state.step, c.state.shortcutKey]).toEqual([3, "Z"]);
    await c.shortcut.saveShortcut();
    c.promptStyle.choosePromptMode("minimal");
    await c.onFocus();
    expect([c.state.step, c.state.promptMode]).toEqual([4, "minimal"]);
  });

  it("the overview reloads on every focus, so a setup finished in the wizard turns edit mode on", async () => {
    const { replies } = fakeCore({ ...complete, prompt_mode: "" });
    const { c } = setup(replies);
    await c.mount();
    expect(c.state.step).toBe(4);
    await c.promptStyle.savePromptMode();
    expect([c.state.step, c.state.editMode, c.state.showSetupComplete]).toEqual([5, false, true]);
    await c.onFocus();
    expect([c.state.step, c.state.editMode, c.state.showSetupComplete]).toEqual([5, true, false]);
  });

  it.each<[string, Partial<SettingsSnapshot>, (c: SettingsController) => unknown, unknown]>([
    ["a reset", stored, (c) => [c.state.apiKey, c.state.databaseId, c.state.selectedProperties], ["", "", []]],
    ["a database saved from another window", { notion_database_id: "db3", notion_database_title: "Zeta" }, (c) => [c.state.databaseId, c.state.databaseTitle], ["db3", "Zeta"]],
    ["another key on disk", { notion_api_key: "secret_other" }, (c) => c.state.apiKey, "secret_other"],
    ["another language", { language: "de" }, (c) => c.state.language, "de"],
    ["another shortcut", { shortcut: "Alt+K" }, (c) => [c.state.shortcutModifiers, c.state.shortcutKey], [["Alt"], "K"]],
  ])("a focus after %s elsewhere reloads and drops the unsaved edit", async (_, change, read, expected) => {
    const { core, replies } = fakeCore(complete);
    const { c } = setup(replies);
    await c.mount();
    c.goToStep(3);
    c.shortcut.setShortcutKey("Z");
    core.snapshot = { ...core.snapshot, ...change };
    await c.onFocus();
    expect(c.state.step).toBe(5);
    expect(read(c)).toEqual(expected);
    if (!change.shortcut) expect(c.state.shortcutKey).toBe("M");
  });

  it("subscribes to focus and reset; a lost focus does not reload", async () => {
    const handlers = new Map<string, (e: { event: string; payload: unknown }) => void>();
    const { c, names } = setup(
      { load_settings: stored, is_autostart_enabled: false },
      { listen: (event, h) => (handlers.set(event, h as never), Promise.resolve(() => handlers.delete(event))) },
    );
    const end = await c.subscribeEvents();
    expect([...handlers.keys()].sort()).toEqual(["focus-changed", "settings-reset"]);
    handlers.get("focus-changed")!({ event: "focus-changed", payload: false });
    handlers.get("focus-changed")!({ event: "focus-changed", payload: true });
    await flush();
    expect(names()).toEqual(["load_settings", "is_autostart_enabled"]);
    end();
    expect(handlers.size).toBe(0);
  });

  it("another window's focus reloads once, later; its own focus at once", async () => {
    const handlers = new Map<string, (e: { event: string; payload: unknown; source?: string | null }) => void>();
    const { c, names, scheduled } = setup(
      { load_settings: stored, is_autostart_enabled: false },
      { listen: (event, h) => (handlers.set(event, h as never), Promise.resolve(() => handlers.delete(event))) },
    );
    await c.subscribeEvents();
    const focus = handlers.get("focus-changed")!;
    focus({ event: "focus-changed", payload: true, source: "quick-add" });
    focus({ event: "focus-changed", payload: true, source: "quick-add" });
    await flush();
    expect(names()).toEqual([]);
    expect(scheduled.map(([, ms]) => ms)).toEqual([1000]);
    scheduled[0][0]();
    await flush();
    expect(names()).toEqual(["load_settings", "is_autostart_enabled"]);

    for (const source of ["main", null]) {
      focus({ event: "focus-changed", payload: true, source });
      await flush();
    }
    expect(names()).toEqual(["load_settings", "is_autostart_enabled", ...Array(2).fill(["load_settings", "is_autostart_enabled"]).flat()]);
    expect(scheduled).toHaveLength(1);
  });

  it("without the shell's script object shows its text and calls nothing", async () => {
    const { c, calls } = setup({}, { shellAvailable: () => false });
    await c.mount();
    expect(c.state.errorText).toMatch(/script interface is not available/);
    expect([calls, c.state.started]).toEqual([[], false]);
  });
});

describe("the overview", () => {
  it("switches start at login and reports tray failures only in the console", async () => {
    const { c, names } = setup({ toggle_autostart: true, update_tray_autostart_status: reject("no tray") });
    await c.general.toggleAutostart();
    expect(c.state.autostartEnabled).toBe(true);
    expect(names()).toEqual(["toggle_autostart", "update_tray_autostart_status"]);
    expect(c.state.successText).toMatch(/^Autostart enabled!/);
    expect(console.warn).toHaveBeenCalledWith("Failed to update tray autostart status:", "no tray");
  });

  it("keeps the switch when start at login cannot change", async () => {
    const { c } = setup({ toggle_autostart: reject("registry locked") });
    await c.general.toggleAutostart();
    expect([c.state.autostartEnabled, c.state.autostartBusy]).toEqual([false, false]);
    expect(c.state.errorText).toBe("Failed to change autostart setting: registry locked");
  });

  it.each([
    ["saved", null, "de", "Sprache erfolgreich geändert!", null],
    ["rejected", reject("poisoned"), "en", null, "Failed to change language"],
  ])("a language change that is %s", async (_, reply, language, success, error) => {
    const { c, i18n, calls } = setup({ save_language_setting: reply });
    await c.general.changeLanguage("de");
    expect(calls).toEqual([["save_language_setting", { language: "de" }]]);
    expect([c.state.language, i18n.language, c.state.successText, c.state.errorText]).toEqual([
      "de",
      language,
      success,
      error,
    ]);
  });

  it.each<[string, Record<string, Reply>, string | null, string | null, number]>([
    ["found", { fetch_notion_databases: databases }, "Found 3 databases.", null, 3],
    ["empty", { fetch_notion_databases: [] }, null, "No databases found. Ensure", 0],
    ["rejected", { fetch_notion_databases: reject("offline") }, null, "Database Fetch Failed: offline", 0],
  ])("Change with the list %s opens step 1", async (_, replies, success, error, count) => {
    const { c } = setup(replies);
    c.connection.setApiKey("k");
    await c.connection.changeDatabase();
    expect(c.state.step).toBe(1);
    expect(c.state.successText).toBe(success);
    if (error) expect(c.state.errorText).toContain(error);
    expect(c.state.databases).toHaveLength(count);
    if (count) expect(c.state.databases.map((d) => d.title)).toEqual(["Zeta", "alpha", "Beta"]);
  });

  it("Change and Edit need the connection first", async () => {
    const { c, calls } = setup({});
    await c.connection.changeDatabase();
    expect(c.state.errorText).toBe("API key is required to load databases");
    c.connection.setApiKey("k");
    await c.properties.editProperties();
    expect(c.state.errorText).toBe("API key and database are required to load properties");
    expect([calls, c.state.step]).toEqual([[], 0]);
  });

  it("saves a prompt style at once and says so; a rejection shows nothing", async () => {
    const ok = setup({ save_prompt_mode_setting: null });
    await ok.c.promptStyle.savePromptModeNow("minimal");
    expect([ok.c.state.promptMode, ok.c.state.successText]).toEqual(["minimal", "Saved!"]);
    const bad = setup({ save_prompt_mode_setting: reject("x") });
    await bad.c.promptStyle.savePromptModeNow("minimal");
    expect([bad.c.state.promptMode, bad.c.state.successText, bad.c.state.errorText]).toEqual(["minimal", null, null]);
  });

  it("flips always-on-top from its absent default", () => {
    const { c } = setup({});
    expect(c.look.alwaysOnTop()).toBe(true);
    c.look.toggleAlwaysOnTop();
    expect(localStorage.getItem("tallyjot-always-on-top")).toBe("false");
    expect(c.state.successText).toBe("Quick add window can go behind other windows");
    c.look.toggleAlwaysOnTop();
    expect(localStorage.getItem("tallyjot-always-on-top")).toBe("true");
  });

  it("Save hides the window, then opens the prompt; a failed hide opens nothing", async () => {
    const ok = setup({ open_quick_add_prompt: null });
    await ok.c.saveAndHide();
    expect(ok.win.hide).toHaveBeenCalledTimes(1);
    expect(ok.calls).toEqual([["open_quick_add_prompt", undefined]]);

    const bad = setup({ open_quick_add_prompt: null });
    bad.win.hide.mockImplementation(() => Promise.reject(new Error("window gone")));
    await bad.c.saveAndHide();
    expect(bad.calls).toEqual([]);
    expect(bad.c.state.errorText).toBe("Operation failed: window gone. Please close manually.");
  });
});

describe("look", () => {
  it("stores the defaults at mount and applies every change at once", async () => {
    const { c } = setup({ load_settings: stored, is_autostart_enabled: false });
    await c.mount();
    expect([localStorage.getItem("tallyjot-accent"), localStorage.getItem("tallyjot-dark-mode")]).toEqual(["#3498db", "false"]);
    c.look.setAccent("#e74c3c");
    c.look.setDarkMode(true);
    c.look.toggleShowNotes();
    const root = document.documentElement;
    expect([root.style.getPropertyValue("--primary-button-bg"), root.getAttribute("data-theme")]).toEqual(["#e74c3c", "dark"]);
    expect(localStorage.getItem("tallyjot-show-notes")).toBe("false");
    c.look.setDarkMode(false);
    expect([root.hasAttribute("data-theme"), localStorage.getItem("tallyjot-dark-mode")]).toEqual([false, "false"]);
  });

  it("starts from the stored look", () => {
    localStorage.setItem("tallyjot-accent", "#2ecc71");
    localStorage.setItem("tallyjot-dark-mode", "true");
    localStorage.setItem("tallyjot-show-notes", "false");
    const { c } = setup({});
    expect([c.state.accent, c.state.darkMode, c.state.showNotes]).toEqual(["#2ecc71", true, false]);
  });
});
