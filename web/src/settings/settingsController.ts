// State and actions of the settings window's page: the setup wizard (steps
// 0 to 4) and the overview (step 5). Kept apart from the components so the
// rules can run without a renderer.
import type { SchemaProperty } from "../notion/schema";
import type { DatabaseListItem, Invoke } from "../shell/commands";
import type { ShellEvent, ShellWindow } from "../shell/global";
import { keyUnavailable, type SettingsSnapshot } from "../shell/settingsSnapshot";
import { defaultAccent, storageKeys } from "../shell/storageKeys";
import {
  defaultKey,
  defaultModifiers,
  errorMessage,
  firstMissingStep,
  isMacPlatform,
  isSnapshotComplete,
  orderedSchemaProperties,
  parseShortcut,
  primaryActionAvailable,
  shortcutString,
  sortDatabases,
  storedFlag,
  toggledModifier,
  toggledSelection,
  type Step,
} from "./settingsRules";

export type OverviewSection = "general" | "connection" | "appearance";

export interface PageState {
  language: string;
  step: Step;
  overviewSection: OverviewSection;
  apiKey: string;
  // a key is stored but cannot be opened right now
  apiKeyUnavailable: boolean;
  databaseId: string;
  databaseTitle: string;
  databases: DatabaseListItem[];
  busy: boolean;
  successText: string | null;
  errorText: string | null;
  promptMode: string;
  accent: string;
  darkMode: boolean;
  showNotes: boolean;
  started: boolean;
  showSetupComplete: boolean;
  shortcutModifiers: string[];
  shortcutKey: string;
  editMode: boolean;
  autostartEnabled: boolean;
  autostartBusy: boolean;
  schemaProperties: SchemaProperty[];
  selectedProperties: string[];
  schemaLoading: boolean;
  guideExpanded: boolean;
  settingsWindow: ShellWindow | null;
}

export interface SettingsHost {
  invoke: Invoke;
  // whether the shell's global script object offers its command function
  shellAvailable(): boolean;
  currentWindow(): ShellWindow | undefined;
  listen?<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
  storage: Pick<Storage, "getItem" | "setItem">;
  root: HTMLElement;
  platform: string;
  translate(key: string, values?: Record<string, unknown>): string;
  currentLanguage(): string;
  changeLanguage(code: string): Promise<unknown>;
  schedule(fn: () => void, ms: number): void;
}

export const backgroundSchemaDelayMs = 100;
// Another window's focus (the prompt opening) reloads the hidden page a little
// later, so that the shared web process renders the prompt first.
export const otherWindowFocusDelayMs = 1000;

// The shell's focus event of the page's window; its payload is true when the
// focus is gained.
export const focusEvent = "focus-changed";
export const resetEvent = "settings-reset";

export function initialState(storage: Pick<Storage, "getItem">): PageState {
  let accent = defaultAccent;
  let dark = false;
  try {
    accent = storage.getItem(storageKeys.accent) || defaultAccent;
    dark = storage.getItem(storageKeys.darkMode) === "true";
  } catch {
    // unreadable storage: the defaults
  }
  return {
    language: "en",
    step: 0,
    overviewSection: "general",
    apiKey: "",
    apiKeyUnavailable: false,
    databaseId: "",
    databaseTitle: "",
    databases: [],
    busy: false,
    successText: null,
    errorText: null,
    promptMode: "default",
    accent,
    darkMode: dark,
    showNotes: storedFlag(storage, storageKeys.showNotes, true),
    started: false,
    showSetupComplete: false,
    shortcutModifiers: [...defaultModifiers],
    shortcutKey: defaultKey,
    editMode: false,
    autostartEnabled: false,
    autostartBusy: false,
    schemaProperties: [],
    selectedProperties: [],
    schemaLoading: false,
    guideExpanded: false,
    settingsWindow: null,
  };
}

const cleared = { successText: null, errorText: null } as const;

// What a load takes from the stored settings. A focus reload that reads the
// same as the page's last load keeps what the user is typing.
interface Reading {
  apiKey: string;
  apiKeyUnavailable: boolean;
  databaseId: string;
  databaseTitle: string;
  promptMode: string;
  selectedProperties: string[] | null;
  shortcut: string;
  language: string;
}

function readingOf(snapshot: Partial<SettingsSnapshot>, language: string): Reading {
  return {
    apiKey: snapshot.notion_api_key ?? "",
    apiKeyUnavailable: keyUnavailable(snapshot),
    databaseId: snapshot.notion_database_id ?? "",
    databaseTitle: snapshot.notion_database_title ?? "",
    promptMode: snapshot.prompt_mode ?? "",
    selectedProperties: Array.isArray(snapshot.selected_properties) ? [...snapshot.selected_properties] : null,
    shortcut: snapshot.shortcut ?? "",
    language,
  };
}

const sameReading = (a: Reading, b: Reading) => JSON.stringify(a) === JSON.stringify(b);

export class SettingsController {
  state: PageState;
  private listeners = new Set<() => void>();
  private readonly mac: boolean;
  // The last load's reading, with the page's own saves since then.
  private lastReading: Reading | null = null;
  // A reload for another window's focus is waiting.
  private focusLater = false;

  constructor(private readonly host: SettingsHost) {
    this.state = initialState(host.storage);
    this.mac = isMacPlatform(host.platform);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  private set(patch: Partial<PageState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  private t(key: string, values?: Record<string, unknown>) {
    return this.host.translate(`settings.${key}`, values);
  }

  private fail(key: string) {
    this.set({ errorText: this.t(key) });
  }

  // A rejected command: the lead text with the rejection's message.
  private failWith(key: string, reason: unknown) {
    this.set({ errorText: this.t(key, { error: errorMessage(reason) }) });
  }

  get isMac() {
    return this.mac;
  }

  get canRunPrimary() {
    return primaryActionAvailable(this.state);
  }

  // ---- life cycle ----

  async mount(): Promise<void> {
    this.applyAccent();
    this.applyTheme();
    if (!this.host.shellAvailable()) {
      console.error(this.t("shellApiNotAvailableConsole"));
      this.set({ errorText: this.t("shellApiNotAvailableErrorText") });
      return;
    }
    this.set({ started: true, editMode: false });
    await this.reloadSettings(false);
    await this.readAutostart();
    this.set({ settingsWindow: this.host.currentWindow() ?? null });
  }

  // Subscribes to window focus and the reset for the page's life; resolves
  // with the function that ends both subscriptions.
  async subscribeEvents(): Promise<() => void> {
    const listen = this.host.listen;
    if (!listen) return () => {};
    const ends = await Promise.all([
      listen<boolean>(focusEvent, (e) => {
        if (e.payload === false) return;
        const own = this.host.currentWindow()?.label;
        if (e.source && own && e.source !== own) {
          if (this.focusLater) return;
          this.focusLater = true;
          this.host.schedule(() => {
            this.focusLater = false;
            void this.onFocus();
          }, otherWindowFocusDelayMs);
          return;
        }
        void this.onFocus();
      }),
      listen(resetEvent, () => this.onReset()),
    ]);
    return () => ends.forEach((end) => end());
  }

  async onFocus(): Promise<void> {
    await this.reloadSettings(this.state.editMode, true);
    await this.readAutostart();
  }

  onReset(): void {
    this.set({
      step: 0,
      apiKey: "",
      apiKeyUnavailable: false,
      databaseId: "",
      databaseTitle: "",
      selectedProperties: [],
      autostartEnabled: false,
    });
    void this.reloadSettings(false);
    this.set({ editMode: false });
  }

  // ---- load ----

  // keepUnchanged: when the settings read the same as at the last load, a
  // wizard step keeps its input and the page stays as it is. The overview
  // holds nothing unsaved, so it always reloads.
  async reloadSettings(keepOverview: boolean, keepUnchanged = false): Promise<void> {
    if (!keepUnchanged) this.set({ ...cleared });
    let snapshot: Partial<SettingsSnapshot>;
    let language: string;
    try {
      snapshot = (await this.host.invoke("load_settings")) ?? {};
      language = snapshot.language || (await this.host.invoke("get_current_language")) || "";
    } catch (reason) {
      this.set({ ...cleared });
      this.failWith("loadSettingsFailedText", reason);
      return;
    }
    const reading = readingOf(snapshot, language);
    if (keepUnchanged && this.state.step !== 5 && this.lastReading && sameReading(reading, this.lastReading)) return;
    this.lastReading = reading;
    if (keepUnchanged) this.set({ ...cleared });
    const { apiKey, databaseId } = reading;
    const shortcut = parseShortcut(reading.shortcut, this.mac);
    this.set({
      apiKey,
      apiKeyUnavailable: reading.apiKeyUnavailable,
      databaseId,
      databaseTitle: reading.databaseTitle,
      promptMode: reading.promptMode || "default",
      selectedProperties: [...(reading.selectedProperties ?? [])],
      ...(shortcut ? { shortcutModifiers: shortcut.modifiers, shortcutKey: shortcut.key } : {}),
      language,
    });
    if (language && language !== this.host.currentLanguage()) {
      await this.host.changeLanguage(language).catch((error: unknown) => console.warn("Could not switch the language:", error));
    }

    if (isSnapshotComplete(snapshot) || keepOverview) {
      this.set({ editMode: true, showSetupComplete: false, step: 5 });
      if (apiKey && databaseId) {
        this.host.schedule(() => void this.loadSchemaInBackground(apiKey, databaseId), backgroundSchemaDelayMs);
      }
      return;
    }
    this.set({ editMode: false, showSetupComplete: true });
    const missing = firstMissingStep(snapshot);
    if (missing === "schema") await this.loadSchema();
    else if (missing !== null) this.set({ step: missing });
  }

  // A save of this page changes what the next load reads.
  private noteSaved(saved: Partial<Reading>) {
    if (this.lastReading) this.lastReading = { ...this.lastReading, ...saved };
  }

  private async loadSchemaInBackground(apiKey: string, databaseId: string) {
    try {
      const schema = await this.host.invoke("fetch_database_schema", { apiKey, databaseId });
      const properties = orderedSchemaProperties(schema);
      if (properties) this.set({ schemaProperties: properties });
    } catch (reason) {
      console.warn("⚠️ Failed to load schema in background:", reason);
    }
  }

  // ---- step 0 ----

  // A pasted key often brings a blank or a line break along; no key holds one.
  setApiKey(apiKey: string) {
    this.set({ apiKey: apiKey.trim(), apiKeyUnavailable: false, ...cleared });
  }

  // The stored key is there but cannot be opened now: that, not a setup
  // that is missing, is what an action needing the key says.
  private failForKey(key: string) {
    if (this.state.apiKeyUnavailable) this.set({ errorText: this.host.translate("common.storedKeyUnavailable") });
    else this.fail(key);
  }

  setGuideExpanded(guideExpanded: boolean) {
    this.set({ guideExpanded });
  }

  async testConnection(): Promise<void> {
    if (!this.state.apiKey) return this.fail("enterApiKeyErrorText");
    this.set({ busy: true, ...cleared });
    try {
      await this.host.invoke("test_notion_api", { apiKey: this.state.apiKey });
      this.set({ successText: this.t("apiConnectionSuccessText") });
    } catch (reason) {
      this.failWith("apiTestFailedText", reason);
    } finally {
      this.set({ busy: false });
    }
  }

  async findDatabases(): Promise<void> {
    const { apiKey } = this.state;
    if (!apiKey) return this.fail("enterApiKeyToFetchDatabasesText");
    this.set({ busy: true, ...cleared });
    try {
      const found = sortDatabases((await this.host.invoke("fetch_notion_databases", { apiKey })) ?? []);
      this.set({ databases: found });
      if (found.length === 0) {
        this.fail("noDatabasesFoundText");
        return;
      }
      const kept = found.find((d) => d.id === this.state.databaseId);
      const chosen = kept ?? found[0]!;
      this.set({
        databaseId: chosen.id,
        databaseTitle: chosen.title,
        successText: this.t("databasesFoundCountText", { count: found.length }),
        step: 1,
      });
    } catch (reason) {
      this.failWith("databaseFetchFailedText", reason);
    } finally {
      this.set({ busy: false });
    }
  }

  // ---- step 1 ----

  chooseDatabase(db: DatabaseListItem) {
    this.set({ databaseId: db.id, databaseTitle: db.title, ...cleared });
  }

  async saveDatabase(): Promise<void> {
    const { apiKey, databaseId, databases } = this.state;
    if (!apiKey || !databaseId) return this.fail("apiKeyAndDbMustBeSelectedText");
    this.set({ busy: true, ...cleared });
    const databaseTitle = databases.find((d) => d.id === databaseId)?.title ?? this.state.databaseTitle;
    try {
      await this.host.invoke("save_settings", { apiKey, databaseId, databaseTitle });
    } catch (reason) {
      this.failWith("saveFailedErrorText", reason);
      this.set({ busy: false });
      return;
    }
    this.noteSaved({ apiKey, databaseId, databaseTitle });
    this.set({ databaseTitle, successText: this.t("databaseSettingsSavedText"), busy: false });
    await this.loadSchema();
  }

  // ---- step 2 ----

  async loadSchema(): Promise<void> {
    const { apiKey, databaseId } = this.state;
    if (!apiKey || !databaseId) return this.fail("apiKeyAndDbMustBeSelectedText");
    this.set({ schemaLoading: true, ...cleared });
    try {
      const properties = orderedSchemaProperties(
        await this.host.invoke("fetch_database_schema", { apiKey, databaseId }),
      );
      if (!properties) {
        this.fail("fetchSchemaFailedErrorText");
        return;
      }
      const patch: Partial<PageState> = { schemaProperties: properties };
      if (this.state.selectedProperties.length === 0 && !this.state.editMode) {
        patch.selectedProperties = properties.filter((p) => p.isRequired).map((p) => p.id);
      }
      this.set({ ...patch, successText: this.t("schemaLoadedSuccessText"), step: 2 });
    } catch (reason) {
      this.failWith("fetchSchemaFailedDetailedText", reason);
    } finally {
      this.set({ schemaLoading: false });
    }
  }

  async syncSchema(): Promise<void> {
    this.set({ schemaProperties: [] });
    await this.loadSchema();
  }

  toggleProperty(property: SchemaProperty) {
    this.set({ selectedProperties: toggledSelection(this.state.selectedProperties, property), ...cleared });
  }

  async saveProperties(): Promise<void> {
    const properties = this.state.selectedProperties;
    if (properties.length === 0) return this.fail("selectAtLeastOnePropertyText");
    this.set({ busy: true, ...cleared });
    try {
      await this.host.invoke("save_selected_properties", { properties: [...properties] });
      this.noteSaved({ selectedProperties: [...properties] });
      this.set({ successText: this.t("propertySelectionsSavedText"), step: this.state.editMode ? 5 : 3 });
    } catch (reason) {
      this.failWith("savePropertySelectionsFailedText", reason);
    } finally {
      this.set({ busy: false });
    }
  }

  // ---- step 3 ----

  toggleModifier(name: string) {
    this.set({ shortcutModifiers: toggledModifier(this.state.shortcutModifiers, name), ...cleared });
  }

  setShortcutKey(shortcutKey: string) {
    this.set({ shortcutKey, ...cleared });
  }

  get shortcutText() {
    return shortcutString(this.state.shortcutModifiers, this.state.shortcutKey, this.mac);
  }

  async saveShortcut(): Promise<void> {
    const { shortcutModifiers, shortcutKey } = this.state;
    if (shortcutModifiers.length === 0 || !shortcutKey) return this.fail("selectModifiersAndKeyText");
    this.set({ busy: true, ...cleared });
    const shortcut = this.shortcutText;
    try {
      try {
        await this.host.invoke("save_shortcut_config", { shortcut });
        this.noteSaved({ shortcut });
      } catch (reason) {
        this.failWith("saveShortcutFailedText", reason);
        return;
      }
      try {
        await this.host.invoke("update_shortcut", { shortcut });
      } catch (reason) {
        console.warn("Failed to immediately update live shortcut (config was saved):", reason);
        this.set({ errorText: this.t("shortcutSaveErrorLiveUpdateText") });
      }
      this.set({ successText: this.t("shortcutSaveSuccessText"), step: this.state.editMode ? 5 : 4 });
    } finally {
      this.set({ busy: false });
    }
  }

  // ---- step 4 and the look ----

  choosePromptMode(promptMode: string) {
    this.set({ promptMode, ...cleared });
  }

  async savePromptMode(): Promise<void> {
    const { promptMode } = this.state;
    if (!promptMode) return this.fail("pleaseSelectPromptStyleErrorText");
    this.set({ busy: true, ...cleared });
    try {
      await this.host.invoke("save_prompt_mode_setting", { promptMode });
      this.noteSaved({ promptMode });
      this.set({ successText: this.t("promptStyleSaveSuccessText"), step: 5 });
    } catch (reason) {
      this.failWith("savePromptStyleFailedText", reason);
    } finally {
      this.set({ busy: false });
    }
  }

  toggleShowNotes() {
    const showNotes = !this.state.showNotes;
    this.set({ showNotes });
    this.store(storageKeys.showNotes, JSON.stringify(showNotes));
  }

  setAccent(accent: string) {
    this.set({ accent });
    this.applyAccent();
  }

  setDarkMode(darkMode: boolean) {
    this.set({ darkMode });
    this.applyTheme();
  }

  private applyAccent() {
    this.host.root.style.setProperty("--primary-button-bg", this.state.accent);
    this.store(storageKeys.accent, this.state.accent);
  }

  private applyTheme() {
    if (this.state.darkMode) this.host.root.setAttribute("data-theme", "dark");
    else this.host.root.removeAttribute("data-theme");
    this.store(storageKeys.darkMode, this.state.darkMode ? "true" : "false");
  }

  private store(key: string, value: string) {
    try {
      this.host.storage.setItem(key, value);
    } catch (error) {
      console.warn("Could not store a display preference:", error);
    }
  }

  // ---- the main action of a step, for its button and the Enter key ----

  runPrimary(): Promise<void> | undefined {
    if (!this.canRunPrimary) return undefined;
    switch (this.state.step) {
      case 0:
        return this.findDatabases();
      case 1:
        return this.saveDatabase();
      case 2:
        return this.saveProperties();
      case 3:
        return this.saveShortcut();
      case 4:
        return this.savePromptMode();
      default:
        return undefined;
    }
  }

  goToStep(step: Step) {
    this.set({ step });
  }

  setOverviewSection(overviewSection: OverviewSection) {
    this.set({ overviewSection });
  }

  // ---- the window ----

  private ownWindow(): ShellWindow | undefined {
    return this.state.settingsWindow ?? this.host.currentWindow();
  }

  async closeWindow(): Promise<void> {
    try {
      const win = this.ownWindow();
      if (!win) throw new Error(this.t("shellApiNotAvailableConsole"));
      await win.hide();
    } catch (error) {
      console.error("Failed to hide settings window:", error);
    }
  }

  // ---- overview ----

  async changeLanguage(language: string): Promise<void> {
    this.set({ language, ...cleared });
    try {
      await this.host.invoke("save_language_setting", { language });
    } catch {
      this.set({ errorText: this.t("languageChangeFailedText") });
      return;
    }
    this.noteSaved({ language });
    await this.host.changeLanguage(language);
    this.set({ successText: this.t("languageChangedText") });
  }

  async readAutostart(): Promise<void> {
    try {
      const enabled = await this.host.invoke("is_autostart_enabled");
      this.set({ autostartEnabled: enabled === true });
    } catch (error) {
      console.error("Failed to check autostart status:", error);
    }
  }

  async toggleAutostart(): Promise<void> {
    if (this.state.autostartBusy) return;
    this.set({ autostartBusy: true, ...cleared });
    try {
      const enabled = (await this.host.invoke("toggle_autostart")) === true;
      this.set({ autostartEnabled: enabled });
      try {
        await this.host.invoke("update_tray_autostart_status");
      } catch (error) {
        console.warn("Failed to update tray autostart status:", error);
      }
      this.set({ successText: this.t(enabled ? "autostartEnabledSuccessText" : "autostartDisabledSuccessText") });
    } catch (reason) {
      this.set({ errorText: this.t("autostartChangeFailText", { errorMessage: errorMessage(reason) }) });
    } finally {
      this.set({ autostartBusy: false });
    }
  }

  async savePromptModeNow(promptMode: "default" | "minimal"): Promise<void> {
    this.set({ promptMode, ...cleared });
    try {
      await this.host.invoke("save_prompt_mode_setting", { promptMode });
      this.noteSaved({ promptMode });
      this.set({ successText: "Saved!" });
    } catch {
      // the card keeps the clicked style
    }
  }

  alwaysOnTop(): boolean {
    return storedFlag(this.host.storage, storageKeys.alwaysOnTop, true);
  }

  toggleAlwaysOnTop() {
    const next = !this.alwaysOnTop();
    this.store(storageKeys.alwaysOnTop, JSON.stringify(next));
    this.set({ successText: this.t(next ? "alwaysOnTopEnabledDesc" : "alwaysOnTopDisabledDesc"), errorText: null });
  }

  async changeDatabase(): Promise<void> {
    const { apiKey } = this.state;
    if (!apiKey) return this.failForKey("apiKeyRequiredForDatabasesText");
    if (this.state.databases.length > 0) return this.goToStep(1);
    this.set({ busy: true, ...cleared });
    try {
      const found = (await this.host.invoke("fetch_notion_databases", { apiKey })) ?? [];
      this.set({ databases: [...found] });
      if (found.length > 0) this.set({ successText: this.t("databasesFoundCountText", { count: found.length }) });
      else this.fail("noDatabasesFoundText");
    } catch (reason) {
      this.failWith("databaseFetchFailedText", reason);
    } finally {
      this.set({ busy: false, step: 1 });
    }
  }

  async editProperties(): Promise<void> {
    if (!this.state.apiKey || !this.state.databaseId) return this.failForKey("apiKeyAndDbRequiredForPropertiesText");
    if (this.state.schemaProperties.length > 0) return this.goToStep(2);
    await this.loadSchema();
  }

  async saveAndHide(): Promise<void> {
    try {
      const win = this.ownWindow();
      if (!win) throw new Error(this.t("shellApiNotAvailableConsole"));
      await win.hide();
    } catch (error) {
      console.error("Failed to hide window or open prompt:", errorMessage(error));
      this.failWith("finishAndHideErrorText", error);
      return;
    }
    try {
      await this.host.invoke("open_quick_add_prompt");
    } catch (error) {
      console.error("Error invoking open_quick_add_prompt:", errorMessage(error));
    }
  }
}
