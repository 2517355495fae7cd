// The settings window's page: the setup wizard (steps 0 to 4) and the
// overview (step 5). The controller runs the page's life (load, focus,
// reset, the window) and holds one section per concern; all of it works on
// one `PageStore`, apart from the components, so the rules can run without a
// renderer.
import type { ShellWindow } from "../shell/global";
import type { SettingsSnapshot } from "../shell/settingsSnapshot";
import { cleared, PageStore, type OverviewSection, type PageState, type SettingsHost } from "./pageStore";
import { readingOf, sameReading, type Reading } from "./reading";
import { ConnectionSection } from "./sections/connection";
import { GeneralSection } from "./sections/general";
import { LookSection } from "./sections/look";
import { PromptStyleSection } from "./sections/promptStyle";
import { PropertiesSection } from "./sections/properties";
import { ShortcutSection } from "./sections/shortcut";
import { errorMessage, firstMissingStep, isMacPlatform, isSnapshotComplete, parseShortcut, primaryActionAvailable, type Step } from "./settingsRules";

export const backgroundSchemaDelayMs = 100;
// Another window's focus (the prompt opening) reloads the hidden page a little
// later, so that the shared web process renders the prompt first.
export const otherWindowFocusDelayMs = 1000;

// The shell's focus event of the page's window; its payload is true when the
// focus is gained.
export const focusEvent = "focus-changed";
export const resetEvent = "settings-reset";

export class SettingsController {
  private readonly page: PageStore;
  readonly isMac: boolean;
  readonly connection: ConnectionSection;
  readonly properties: PropertiesSection;
  readonly shortcut: ShortcutSection;
  readonly promptStyle: PromptStyleSection;
  readonly look: LookSection;
  readonly general: GeneralSection;
  // The last load's reading, with the page's own saves since then.
  private lastReading: Reading | null = null;
  // A reload for another window's focus is waiting.
  private focusLater = false;

  constructor(private readonly host: SettingsHost) {
    const page = new PageStore(host);
    this.page = page;
    this.isMac = isMacPlatform(host.platform);
    const noteSaved = (saved: Partial<Reading>) => {
      if (this.lastReading) this.lastReading = { ...this.lastReading, ...saved };
    };
    this.properties = new PropertiesSection(page, host, noteSaved);
    this.connection = new ConnectionSection(page, host, noteSaved, () => this.properties.loadSchema());
    this.shortcut = new ShortcutSection(page, host, noteSaved, this.isMac);
    this.promptStyle = new PromptStyleSection(page, host, noteSaved);
    this.look = new LookSection(page, host);
    this.general = new GeneralSection(page, host, noteSaved);
  }

  get state(): PageState {
    return this.page.state;
  }

  subscribe = (listener: () => void) => this.page.subscribe(listener);

  getState = () => this.page.state;

  get canRunPrimary() {
    return primaryActionAvailable(this.page.state);
  }

  // ---- life cycle ----

  async mount(): Promise<void> {
    const { page } = this;
    this.look.apply();
    if (!this.host.shellAvailable()) {
      console.error(page.t("shellApiNotAvailableConsole"));
      page.set({ errorText: page.t("shellApiNotAvailableErrorText") });
      return;
    }
    page.set({ started: true, editMode: false });
    await this.reloadSettings(false);
    await this.general.readAutostart();
    page.set({ settingsWindow: this.host.currentWindow() ?? null });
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
    await this.reloadSettings(this.page.state.editMode, true);
    await this.general.readAutostart();
  }

  onReset(): void {
    this.page.set({
      step: 0,
      apiKey: "",
      apiKeyUnavailable: false,
      databaseId: "",
      databaseTitle: "",
      dataSourceId: "",
      selectedProperties: [],
      autostartEnabled: false,
    });
    void this.reloadSettings(false);
    this.page.set({ editMode: false });
  }

  // ---- load ----

  // keepUnchanged: when the settings read the same as at the last load, a
  // wizard step keeps its input and the page stays as it is. The overview
  // holds nothing unsaved, so it always reloads.
  async reloadSettings(keepOverview: boolean, keepUnchanged = false): Promise<void> {
    const { page } = this;
    if (!keepUnchanged) page.set({ ...cleared });
    let snapshot: Partial<SettingsSnapshot>;
    let language: string;
    try {
      snapshot = (await this.host.invoke("load_settings")) ?? {};
      language = snapshot.language || (await this.host.invoke("get_current_language")) || "";
    } catch (reason) {
      page.set({ ...cleared });
      page.failWith("loadSettingsFailedText", reason);
      return;
    }
    const reading = readingOf(snapshot, language);
    if (keepUnchanged && page.state.step !== 5 && this.lastReading && sameReading(reading, this.lastReading)) return;
    this.lastReading = reading;
    if (keepUnchanged) page.set({ ...cleared });
    const { apiKey, databaseId } = reading;
    const shortcut = parseShortcut(reading.shortcut, this.isMac);
    page.set({
      apiKey,
      apiKeyUnavailable: reading.apiKeyUnavailable,
      databaseId,
      databaseTitle: reading.databaseTitle,
      dataSourceId: reading.dataSourceId,
      promptMode: reading.promptMode || "default",
      selectedProperties: [...(reading.selectedProperties ?? [])],
      ...(shortcut ? { shortcutModifiers: shortcut.modifiers, shortcutKey: shortcut.key } : {}),
      language,
    });
    if (language && language !== this.host.currentLanguage()) {
      await this.host.changeLanguage(language).catch((error: unknown) => console.warn("Could not switch the language:", error));
    }

    if (isSnapshotComplete(snapshot) || keepOverview) {
      page.set({ editMode: true, showSetupComplete: false, step: 5 });
      if (apiKey && databaseId) {
        const { dataSourceId } = reading;
        this.host.schedule(() => void this.properties.loadInBackground(apiKey, databaseId, dataSourceId), backgroundSchemaDelayMs);
      }
      return;
    }
    page.set({ editMode: false, showSetupComplete: true });
    const missing = firstMissingStep(snapshot);
    if (missing === "schema") await this.properties.loadSchema();
    else if (missing !== null) page.set({ step: missing });
  }

  // ---- moving about ----

  // The main action of a step, for its button and the Enter key.
  runPrimary(): Promise<void> | undefined {
    if (!this.canRunPrimary) return undefined;
    switch (this.page.state.step) {
      case 0:
        return this.connection.findDatabases();
      case 1:
        return this.connection.saveDatabase();
      case 2:
        return this.properties.saveProperties();
      case 3:
        return this.shortcut.saveShortcut();
      case 4:
        return this.promptStyle.savePromptMode();
      default:
        return undefined;
    }
  }

  goToStep(step: Step) {
    this.page.set({ step });
  }

  setOverviewSection(overviewSection: OverviewSection) {
    this.page.set({ overviewSection });
  }

  // ---- the window ----

  private ownWindow(): ShellWindow | undefined {
    return this.page.state.settingsWindow ?? this.host.currentWindow();
  }

  async closeWindow(): Promise<void> {
    try {
      const win = this.ownWindow();
      if (!win) throw new Error(this.page.t("shellApiNotAvailableConsole"));
      await win.hide();
    } catch (error) {
      console.error("Failed to hide settings window:", error);
    }
  }

  async saveAndHide(): Promise<void> {
    try {
      const win = this.ownWindow();
      if (!win) throw new Error(this.page.t("shellApiNotAvailableConsole"));
      await win.hide();
    } catch (error) {
      console.error("Failed to hide window or open prompt:", errorMessage(error));
      this.page.failWith("finishAndHideErrorText", error);
      return;
    }
    try {
      await this.host.invoke("open_quick_add_prompt");
    } catch (error) {
      console.error("Error invoking open_quick_add_prompt:", errorMessage(error));
    }
  }
}
