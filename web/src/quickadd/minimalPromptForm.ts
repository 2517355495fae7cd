// The minimal prompt's form: its own five-minute schema record, and a
// failed add shown under the field.
import { buildNotionProperties, type FormValues } from "../notion/properties";
import type { SchemaProperty } from "../notion/schema";
import { keyUnavailable } from "../shell/settingsSnapshot";
import { minimalPromptWidth, minimalStartValue, minimalWindowHeight, readMinimalCache, takeMinimalProperties, writeMinimalCache } from "./minimalSchema";
import { errorText } from "./prefs";
import { databaseArgs, formDatabaseKey, shownFailure } from "../notion/dataSources";
import { atStep, PromptForm, valuesWithCurrent, type FormState, type PromptHost } from "./promptForm";

export interface MinimalFormState extends FormState {
  loading: boolean;
  schemaError: string | null;
  submitError: string | null;
}

function minimalStartValues(list: SchemaProperty[]): FormValues {
  const values: FormValues = {};
  for (const p of list) values[p.id] = minimalStartValue(p.type);
  return values;
}

export class MinimalPromptForm extends PromptForm<MinimalFormState> {
  constructor(host: PromptHost) {
    super(host, { loading: false, schemaError: null, submitError: null });
  }

  protected windowSize() {
    const s = this.getState();
    return { width: minimalPromptWidth, height: minimalWindowHeight(s.databaseSchema[s.currentPropertyIndex], s.isOnNotesStep) };
  }

  open(): void {
    this.pin();
    void this.loadSchema();
    this.resize();
  }

  // Its own record when valid for these settings, else the schema from Notion.
  private async loadSchema(): Promise<void> {
    const { host } = this;
    const t = (key: string) => host.translate(key);
    const end = (patch: Partial<MinimalFormState>) => this.set({ ...patch, loading: false });
    try {
      const settings = await host.invoke("load_settings");
      if (keyUnavailable(settings)) return end({ schemaError: t("common.storedKeyUnavailable") });
      if (!settings?.notion_api_key || !settings?.notion_database_id) return end({ schemaError: t("quickAdd.errors.notionApiKeyMissing") });
      // The copy is kept by the database and its source.
      const keyed = { ...settings, notion_database_id: formDatabaseKey(settings) };
      const cached = readMinimalCache(host.storage, keyed, host.now());
      let list: SchemaProperty[];
      if (cached && cached.length > 0) {
        list = cached;
      } else {
        this.set({ loading: true, schemaError: null });
        const schema = await host.invoke("fetch_database_schema", {
          apiKey: settings.notion_api_key,
          ...databaseArgs(settings),
        });
        if (!schema?.properties) return end({ schemaError: t("quickAdd.errors.failedToParseSchema") });
        list = takeMinimalProperties(schema.properties, settings.selected_properties);
        if (list.length === 0) return end({ schemaError: t("quickAdd.errors.noPropertiesFound") });
        writeMinimalCache(host.storage, keyed, list, host.now());
      }
      end({ databaseSchema: list, ...atStep(list, 0, minimalStartValues(list)) });
    } catch (error) {
      end({ schemaError: `${t("quickAdd.errors.setupError")} ${shownFailure(errorText(error), t)}` });
    }
  }

  // Success closes the window at once; a failure stays as a line under the
  // field and the form is kept for another try.
  protected async submit(): Promise<void> {
    const s = this.getState();
    if (s.submissionStatus !== "idle" || s.databaseSchema.length === 0) return;
    this.set({ submissionStatus: "submitting", submitError: null });
    if (Object.keys(buildNotionProperties(valuesWithCurrent(s), s.databaseSchema)).length === 0) {
      this.set({ submissionStatus: "idle", submitError: this.host.translate("quickAdd.errors.noPropertiesAvailable") });
      return;
    }
    try {
      await this.addPage();
      this.close();
      this.set({ submissionStatus: "idle" });
    } catch (error) {
      this.set({ submissionStatus: "idle", submitError: `${this.host.translate("quickAdd.errors.failedToSaveToNotion")} ${shownFailure(errorText(error), (k) => this.host.translate(k))}` });
    }
  }

  close(): void {
    this.host.invoke("close_quick_add_window").catch((error: unknown) => console.error("Window close failed:", error));
  }
}
