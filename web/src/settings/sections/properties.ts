// The properties the prompt asks for (step 2, and the overview's edit).
import type { SchemaProperty } from "../../notion/schema";
import { cleared, type PageState, type PageStore, type SettingsHost } from "../pageStore";
import type { NoteSaved } from "../reading";
import { errorMessage, orderedSchemaProperties, sortDatabases, toggledSelection } from "../settingsRules";
import { severalSourcesText } from "../../notion/dataSources";
import type { DatabaseListItem } from "../../shell/commands";

// The source argument of a read: none for a database with one source, so that
// its request stays as it was.
export const sourceArg = (dataSourceId: string | undefined) => (dataSourceId ? { dataSourceId } : {});

export class PropertiesSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "invoke">,
    private readonly noteSaved: NoteSaved,
  ) {}

  async loadSchema(): Promise<void> {
    const { page } = this;
    const { apiKey, databaseId, dataSourceId } = page.state;
    if (!apiKey || !databaseId) return page.fail("apiKeyAndDbMustBeSelectedText");
    page.set({ schemaLoading: true, ...cleared });
    try {
      const properties = orderedSchemaProperties(
        await this.host.invoke("fetch_database_schema", { apiKey, databaseId, ...sourceArg(dataSourceId) }),
      );
      if (!properties) {
        page.fail("fetchSchemaFailedErrorText");
        return;
      }
      const patch: Partial<PageState> = { schemaProperties: properties };
      if (page.state.selectedProperties.length === 0 && !page.state.editMode) {
        patch.selectedProperties = properties.filter((p) => p.isRequired).map((p) => p.id);
      }
      page.set({ ...patch, successText: page.t("schemaLoadedSuccessText"), step: 2 });
    } catch (reason) {
      // A database that shows several sources only now: its sources to choose from.
      if (errorMessage(reason) === severalSourcesText && (await this.listSources(apiKey, databaseId))) return;
      page.failWith("fetchSchemaFailedDetailedText", reason);
    } finally {
      page.set({ schemaLoading: false });
    }
  }

  // The database's entry in the list replaced by one per source, none chosen;
  // false when they cannot be read.
  private async listSources(apiKey: string, databaseId: string): Promise<boolean> {
    const { page } = this;
    let sources: DatabaseListItem[];
    try {
      sources = (await this.host.invoke("fetch_data_sources", { apiKey, databaseId })) ?? [];
    } catch {
      return false;
    }
    if (sources.length === 0) return false;
    const others = page.state.databases.filter((d) => d.id !== databaseId);
    page.set({
      databases: sortDatabases([...others, ...sources]),
      dataSourceId: "",
      step: 1,
      errorText: page.t("chooseDataSourceText"),
    });
    return true;
  }

  // The overview's list, filled without a word to the user.
  async loadInBackground(apiKey: string, databaseId: string, dataSourceId = ""): Promise<void> {
    try {
      const schema = await this.host.invoke("fetch_database_schema", { apiKey, databaseId, ...sourceArg(dataSourceId) });
      const properties = orderedSchemaProperties(schema);
      if (properties) this.page.set({ schemaProperties: properties });
    } catch (reason) {
      console.warn("⚠️ Failed to load schema in background:", reason);
    }
  }

  async syncSchema(): Promise<void> {
    this.page.set({ schemaProperties: [] });
    await this.loadSchema();
  }

  toggleProperty(property: SchemaProperty) {
    this.page.set({ selectedProperties: toggledSelection(this.page.state.selectedProperties, property), ...cleared });
  }

  async saveProperties(): Promise<void> {
    const { page } = this;
    const properties = page.state.selectedProperties;
    if (properties.length === 0) return page.fail("selectAtLeastOnePropertyText");
    page.set({ busy: true, ...cleared });
    try {
      await this.host.invoke("save_selected_properties", { properties: [...properties] });
      this.noteSaved({ selectedProperties: [...properties] });
      page.set({ successText: page.t("propertySelectionsSavedText"), step: page.state.editMode ? 5 : 3 });
    } catch (reason) {
      page.failWith("savePropertySelectionsFailedText", reason);
    } finally {
      page.set({ busy: false });
    }
  }

  async editProperties(): Promise<void> {
    const { page } = this;
    if (!page.state.apiKey || !page.state.databaseId) return page.failForKey("apiKeyAndDbRequiredForPropertiesText");
    if (page.state.schemaProperties.length > 0) return page.set({ step: 2 });
    await this.loadSchema();
  }
}
