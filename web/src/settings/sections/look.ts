// The look: accent, theme, the Notes step and the prompt's keeping on top,
// all display preferences of the page's storage.
import { storageKeys } from "../../shell/storageKeys";
import { applyAccent, applyTheme, storeDisplayPref } from "../displayPrefs";
import type { PageStore, SettingsHost } from "../pageStore";
import { storedFlag } from "../settingsRules";

export class LookSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "root" | "storage">,
  ) {}

  // The accent and the theme on the document, and stored.
  apply() {
    this.applyAccent();
    this.applyTheme();
  }

  toggleShowNotes() {
    const showNotes = !this.page.state.showNotes;
    this.page.set({ showNotes });
    storeDisplayPref(this.host.storage, storageKeys.showNotes, JSON.stringify(showNotes));
  }

  setAccent(accent: string) {
    this.page.set({ accent });
    this.applyAccent();
  }

  setDarkMode(darkMode: boolean) {
    this.page.set({ darkMode });
    this.applyTheme();
  }

  alwaysOnTop(): boolean {
    return storedFlag(this.host.storage, storageKeys.alwaysOnTop, true);
  }

  toggleAlwaysOnTop() {
    const next = !this.alwaysOnTop();
    storeDisplayPref(this.host.storage, storageKeys.alwaysOnTop, JSON.stringify(next));
    this.page.set({ successText: this.page.t(next ? "alwaysOnTopEnabledDesc" : "alwaysOnTopDisabledDesc"), errorText: null });
  }

  private applyAccent() {
    applyAccent(this.host.root, this.page.state.accent);
    storeDisplayPref(this.host.storage, storageKeys.accent, this.page.state.accent);
  }

  private applyTheme() {
    applyTheme(this.host.root, this.page.state.darkMode);
    storeDisplayPref(this.host.storage, storageKeys.darkMode, this.page.state.darkMode ? "true" : "false");
  }
}
