// The connection: the API key (step 0) and the database (step 1, and the
// overview's change of database).
import type { DatabaseListItem } from "../../shell/commands";
import { cleared, type PageStore, type SettingsHost } from "../pageStore";
import type { NoteSaved } from "../reading";
import { sortDatabases } from "../settingsRules";
import { databaseLabel, isChosen } from "../../notion/dataSources";
import { sourceArg } from "./properties";

export class ConnectionSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "invoke">,
    private readonly noteSaved: NoteSaved,
    private readonly loadSchema: () => Promise<void>,
  ) {}

  // A pasted key often brings a blank or a line break along; no key holds one.
  setApiKey(apiKey: string) {
    this.page.set({ apiKey: apiKey.trim(), apiKeyUnavailable: false, ...cleared });
  }

  setGuideExpanded(guideExpanded: boolean) {
    this.page.set({ guideExpanded });
  }

  async testConnection(): Promise<void> {
    const { page } = this;
    if (!page.state.apiKey) return page.fail("enterApiKeyErrorText");
    page.set({ busy: true, ...cleared });
    try {
      await this.host.invoke("test_notion_api", { apiKey: page.state.apiKey });
      page.set({ successText: page.t("apiConnectionSuccessText") });
    } catch (reason) {
      page.failWith("apiTestFailedText", reason);
    } finally {
      page.set({ busy: false });
    }
  }

  async findDatabases(): Promise<void> {
    const { page } = this;
    const { apiKey } = page.state;
    if (!apiKey) return page.fail("enterApiKeyToFetchDatabasesText");
    page.set({ busy: true, ...cleared });
    try {
      const found = sortDatabases((await this.host.invoke("fetch_notion_databases", { apiKey })) ?? []);
      page.set({ databases: found });
      if (found.length === 0) {
        page.fail("noDatabasesFoundText");
        return;
      }
      const kept = found.find((d) => isChosen(d, page.state.databaseId, page.state.dataSourceId));
      const chosen = kept ?? found[0]!;
      page.set({
        databaseId: chosen.id,
        databaseTitle: databaseLabel(chosen),
        dataSourceId: chosen.dataSourceId ?? "",
        successText: page.t("databasesFoundCountText", { count: found.length }),
        step: 1,
      });
    } catch (reason) {
      page.failWith("databaseFetchFailedText", reason);
    } finally {
      page.set({ busy: false });
    }
  }

  chooseDatabase(db: DatabaseListItem) {
    this.page.set({ databaseId: db.id, databaseTitle: databaseLabel(db), dataSourceId: db.dataSourceId ?? "", ...cleared });
  }

  async saveDatabase(): Promise<void> {
    const { page } = this;
    const { apiKey, databaseId, dataSourceId, databases } = page.state;
    if (!apiKey || !databaseId) return page.fail("apiKeyAndDbMustBeSelectedText");
    // A database with several sources is saved only with one of them.
    if (!dataSourceId && databases.some((d) => d.id === databaseId && d.dataSourceId)) return page.fail("chooseDataSourceText");
    page.set({ busy: true, ...cleared });
    const listed = databases.find((d) => isChosen(d, databaseId, dataSourceId));
    const databaseTitle = listed ? databaseLabel(listed) : page.state.databaseTitle;
    try {
      await this.host.invoke("save_settings", { apiKey, databaseId, databaseTitle, ...sourceArg(dataSourceId) });
    } catch (reason) {
      page.failWith("saveFailedErrorText", reason);
      page.set({ busy: false });
      return;
    }
    this.noteSaved({ apiKey, databaseId, databaseTitle, dataSourceId });
    page.set({ databaseTitle, successText: page.t("databaseSettingsSavedText"), busy: false });
    await this.loadSchema();
  }

  // The overview's change: the list found before, else a fresh one.
  async changeDatabase(): Promise<void> {
    const { page } = this;
    const { apiKey } = page.state;
    if (!apiKey) return page.failForKey("apiKeyRequiredForDatabasesText");
    if (page.state.databases.length > 0) return page.set({ step: 1 });
    page.set({ busy: true, ...cleared });
    try {
      const found = (await this.host.invoke("fetch_notion_databases", { apiKey })) ?? [];
      page.set({ databases: [...found] });
      if (found.length > 0) page.set({ successText: page.t("databasesFoundCountText", { count: found.length }) });
      else page.fail("noDatabasesFoundText");
    } catch (reason) {
      page.failWith("databaseFetchFailedText", reason);
    } finally {
      page.set({ busy: false, step: 1 });
    }
  }
}
