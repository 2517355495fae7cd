// The shortcut (step 3).
import { cleared, type PageStore, type SettingsHost } from "../pageStore";
import type { NoteSaved } from "../reading";
import { shortcutString, toggledModifier } from "../settingsRules";

export class ShortcutSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "invoke">,
    private readonly noteSaved: NoteSaved,
    private readonly mac: boolean,
  ) {}

  toggleModifier(name: string) {
    this.page.set({ shortcutModifiers: toggledModifier(this.page.state.shortcutModifiers, name), ...cleared });
  }

  setShortcutKey(shortcutKey: string) {
    this.page.set({ shortcutKey, ...cleared });
  }

  get shortcutText() {
    return shortcutString(this.page.state.shortcutModifiers, this.page.state.shortcutKey, this.mac);
  }

  async saveShortcut(): Promise<void> {
    const { page } = this;
    const { shortcutModifiers, shortcutKey } = page.state;
    if (shortcutModifiers.length === 0 || !shortcutKey) return page.fail("selectModifiersAndKeyText");
    page.set({ busy: true, ...cleared });
    const shortcut = this.shortcutText;
    try {
      try {
        await this.host.invoke("save_shortcut_config", { shortcut });
        this.noteSaved({ shortcut });
      } catch (reason) {
        page.failWith("saveShortcutFailedText", reason);
        return;
      }
      try {
        const live = await this.host.invoke("update_shortcut", { shortcut });
        // The desktop may keep the keys it bound before.
        if (live?.keptKeys) page.set({ errorText: page.t("shortcutKeptByDesktopText", { keys: live.keptKeys }) });
      } catch (reason) {
        console.warn("Failed to immediately update live shortcut (config was saved):", reason);
        page.set({ errorText: page.t("shortcutSaveErrorLiveUpdateText") });
      }
      page.set({ successText: page.t("shortcutSaveSuccessText"), step: page.state.editMode ? 5 : 4 });
    } finally {
      page.set({ busy: false });
    }
  }
}
