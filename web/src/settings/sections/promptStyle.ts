// The prompt style (step 4, and the overview's cards).
import { cleared, type PageStore, type SettingsHost } from "../pageStore";
import type { NoteSaved } from "../reading";

export class PromptStyleSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "invoke">,
    private readonly noteSaved: NoteSaved,
  ) {}

  choosePromptMode(promptMode: string) {
    this.page.set({ promptMode, ...cleared });
  }

  async savePromptMode(): Promise<void> {
    const { page } = this;
    const { promptMode } = page.state;
    if (!promptMode) return page.fail("pleaseSelectPromptStyleErrorText");
    page.set({ busy: true, ...cleared });
    try {
      await this.host.invoke("save_prompt_mode_setting", { promptMode });
      this.noteSaved({ promptMode });
      page.set({ successText: page.t("promptStyleSaveSuccessText"), step: 5 });
    } catch (reason) {
      page.failWith("savePromptStyleFailedText", reason);
    } finally {
      page.set({ busy: false });
    }
  }

  // The overview saves a clicked card at once.
  async savePromptModeNow(promptMode: "default" | "minimal"): Promise<void> {
    this.page.set({ promptMode, ...cleared });
    try {
      await this.host.invoke("save_prompt_mode_setting", { promptMode });
      this.noteSaved({ promptMode });
      this.page.set({ successText: "Saved!" });
    } catch {
      // the card keeps the clicked style
    }
  }
}
