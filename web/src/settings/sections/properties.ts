// The properties the prompt asks for (step 2, and the overview's edit).
import type { SchemaProperty } from "../../notion/schema";
import { cleared, type PageState, type PageStore, type SettingsHost } from "../pageStore";
import type { NoteSaved } from "../reading";
import { orderedSchemaProperties, toggledSelection } from "../settingsRules";

export class PropertiesSection {
  constructor(
    private readonly page: PageStore,
    private readonly host: Pick<SettingsHost, "invoke">,
    private readonly noteSaved: NoteSaved,
  ) {}

  async loadSchema(): Promise<void> {
    const { page } = this;
    const { apiKey, databaseId } = page.state;
    if (!apiKey || !databaseId) return page.fail("apiKeyAndDbMustBeSelectedText");
    page.set({ schemaLoading: true, ...cleared });
    try {
      const properties = orderedSchemaProperties(await this.host.invoke("fetch_database_schema", { apiKey, databaseId }));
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
      page.failWith("fetchSchemaFailedDetailedText", reason);
    } finally {
      page.set({ schemaLoading: false });
    }
  }

  // The overview's list, filled without a word to the user.
  async loadInBackground(apiKey: string, databaseId: string): Promise<void> {
    try {
      const schema = await this.host.invoke("fetch_database_schema", { apiKey, databaseId });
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
