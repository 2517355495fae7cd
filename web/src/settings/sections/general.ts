// The overview's general tab: the language and starting with the system.
import { cleared, type PageStore, type SettingsHost } from "../pageStore";
import type { NoteSaved } from "../reading";
import { errorMessage } from "../settingsRules";

export class GeneralSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "invoke" | "changeLanguage">,
    private readonly noteSaved: NoteSaved,
  ) {}

  async changeLanguage(language: string): Promise<void> {
    const { page } = this;
    page.set({ language, ...cleared });
    try {
      await this.host.invoke("save_language_setting", { language });
    } catch {
      page.set({ errorText: page.t("languageChangeFailedText") });
      return;
    }
    this.noteSaved({ language });
    await this.host.changeLanguage(language);
    page.set({ successText: page.t("languageChangedText") });
  }

  async readAutostart(): Promise<void> {
    try {
      const enabled = await this.host.invoke("is_autostart_enabled");
      this.page.set({ autostartEnabled: enabled === true });
    } catch (error) {
      console.error("Failed to check autostart status:", error);
    }
  }

  async readShortcutRoute(): Promise<void> {
    try {
      const answer = await this.host.invoke("get_shortcut_route");
      this.page.set({ shortcutRoute: answer.route, shortcutCommand: answer.command });
    } catch (error) {
      console.error("Failed to read the shortcut's route:", error);
    }
  }

  async toggleAutostart(): Promise<void> {
    const { page } = this;
    if (page.state.autostartBusy) return;
    page.set({ autostartBusy: true, ...cleared });
    try {
      const enabled = (await this.host.invoke("toggle_autostart")) === true;
      page.set({ autostartEnabled: enabled });
      try {
        await this.host.invoke("update_tray_autostart_status");
      } catch (error) {
        console.warn("Failed to update tray autostart status:", error);
      }
      page.set({ successText: page.t(enabled ? "autostartEnabledSuccessText" : "autostartDisabledSuccessText") });
    } catch (reason) {
      page.set({ errorText: page.t("autostartChangeFailText", { errorMessage: errorMessage(reason) }) });
    } finally {
      page.set({ autostartBusy: false });
    }
  }
}
