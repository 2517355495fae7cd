// The default prompt's form: the cached form at once, saved progress, a
// refresh of the list, and a closing that keeps the unfinished entry.
import type { FormValue } from "../notion/properties";
import type { SchemaAnswer } from "../shell/commands";
import { keyUnavailable } from "../shell/settingsSnapshot";
import { storageKeys } from "../shell/storageKeys";
import {
  buildPropertyList,
  cachedFormRecord,
  clearAllFormState,
  defaultPromptHeight,
  defaultPromptWidth,
  emptyValue,
  followSchema,
  isEmptyValue,
  loadState,
  markFormCompleted,
  maySaveProgress,
  readCachedForm,
  refreshedStartValues,
  savedPosition,
  savedStateOf,
  type FormPosition,
} from "./formLogic";
import { errorText } from "./prefs";
import { databaseArgs, formDatabaseKey, shownFailure } from "../notion/dataSources";
import { positionKeys, PromptForm, startPosition, type FormState, type PromptHost } from "./promptForm";

export const closeAfterAddedMs = 800;
export const refreshSettleMs = 100;
export const closeGuardMs = 500;

export interface DefaultFormState extends FormState {
  isLoadingSchema: boolean;
  schemaError: string | null;
  // the settings are read and the form stands on a list
  storageInitialized: boolean;
  isRefreshing: boolean;
  // the step's text field shows its own text
  isInteractingWithField: boolean;
}

export class DefaultPromptForm extends PromptForm<DefaultFormState> {
  // set by a successful add in this opening
  private formCompleted = false;
  // the opening found the marker of an add in the one before
  private openedAfterAdd = false;
  private isClosing = false;
  // the database the settings named at this opening; both records carry it
  private databaseId = "";

  protected datesStartToday(): boolean {
    return true;
  }

  constructor(host: PromptHost) {
    super(host, {
      isLoadingSchema: readCachedForm(host.storage) === null,
      schemaError: null,
      storageInitialized: false,
      isRefreshing: false,
      isInteractingWithField: false,
    });
  }

  protected windowSize() {
    const s = this.getState();
    return { width: defaultPromptWidth, height: defaultPromptHeight(s.databaseSchema[s.currentPropertyIndex], s.isOnNotesStep) };
  }

  // Completion marker, pin, window size, then the setup. The marker only
  // keeps the sent entry from coming back: this opening starts fresh and
  // saves its progress like any other.
  open(): void {
    const { storage } = this.host;
    try {
      if (storage === null) throw new Error("local storage is not available");
      if (storage.getItem(storageKeys.quickAddCompleted) === "true") {
        this.openedAfterAdd = true;
        clearAllFormState(storage);
      }
    } catch {
      clearAllFormState(storage);
    }
    this.pin();
    this.resize();
    void this.initialSetup();
  }

  // Idle and not closing: what Escape, clicks outside and focus loss need.
  get idle(): boolean {
    return this.getState().submissionStatus === "idle" && !this.isClosing;
  }

  protected changed(before: DefaultFormState, after: DefaultFormState): void {
    super.changed(before, after);
    if (!positionKeys.some((k) => before[k] !== after[k])) return;
    const allowed = maySaveProgress({
      storageInitialized: after.storageInitialized,
      isLoadingSchema: after.isLoadingSchema,
      formCompleted: this.formCompleted,
      propertyCount: after.databaseSchema.length,
      index: after.currentPropertyIndex,
    });
    if (allowed) this.writeProgress();
  }

  protected move(to: Partial<FormPosition>): void {
    this.set("currentPropertyIndex" in to ? { ...to, isInteractingWithField: false } : to);
  }

  edit(value: FormValue): void {
    this.set(
      isEmptyValue(value) ? { currentFieldValue: value, refusedDate: null } : { currentFieldValue: value, isInteractingWithField: true, refusedDate: null },
    );
  }

  activateField(active: boolean): void {
    if (this.getState().isInteractingWithField !== active) this.set({ isInteractingWithField: active });
  }

  private writeProgress(): void {
    const s = this.getState();
    try {
      const record = savedStateOf(s, s.databaseSchema, this.host.now(), this.databaseId);
      this.host.storage?.setItem(storageKeys.quickAddState, JSON.stringify(record));
    } catch (error) {
      console.error("CALLBACK[saveState]: Failed to save state:", error);
    }
  }

  private savedProgress() {
    return loadState(this.host.storage, this.host.now(), this.openedAfterAdd);
  }

  // The cached form at once when there is one for this database, then the
  // fresh list; values stay with their properties.
  private async initialSetup(): Promise<void> {
    const { host } = this;
    this.set({ schemaError: null });
    let shownCached = false;
    try {
      const settings = await host.invoke("load_settings");
      if (keyUnavailable(settings)) throw new Error(host.translate("common.storedKeyUnavailable"));
      if (!settings?.notion_api_key || !settings?.notion_database_id) {
        throw new Error("Notion API key or Database ID not configured.");
      }
      this.databaseId = formDatabaseKey(settings);
      // a cached form of another database counts as absent
      const cached = readCachedForm(host.storage, this.databaseId);
      if (cached) {
        const saved = this.savedProgress();
        const startValues = refreshedStartValues(cached, new Date(host.now()));
        const position = saved
          ? savedPosition(saved, this.databaseId, cached.properties, startValues)
          : startPosition(cached.properties, startValues);
        this.set({ databaseSchema: cached.properties, ...position, storageInitialized: true, isLoadingSchema: false });
        shownCached = true;
      } else {
        this.set({ isLoadingSchema: true });
      }
      const schema = await host.invoke("fetch_database_schema_cached", {
        apiKey: settings.notion_api_key,
        ...databaseArgs(settings),
      });
      if (!schema?.properties) throw new Error("Failed to parse schema or no properties found.");
      const form = buildPropertyList(schema.properties, settings.selected_properties, new Date(host.now()));
      try {
        host.storage?.setItem(storageKeys.cachedSchema, JSON.stringify(cachedFormRecord(form, this.databaseId)));
      } catch (error) {
        console.error("Failed to cache schema:", error);
      }
      const list = form.properties;
      const s = this.getState();
      let next: Partial<DefaultFormState>;
      if (shownCached) next = followSchema(s, s.databaseSchema, list);
      else if (this.openedAfterAdd) next = { ...startPosition(list, form.initialValues), currentFieldValue: emptyValue(list[0]?.type) };
      else {
        const saved = this.savedProgress();
        if (saved && list.length > 0) next = savedPosition(saved, this.databaseId, list, form.initialValues);
        else if (list.length > 0) next = startPosition(list, form.initialValues);
        else next = { currentPropertyIndex: 0, currentFieldValue: "", schemaError: "No properties available..." };
      }
      this.set({ ...next, databaseSchema: list, storageInitialized: true, isLoadingSchema: false });
    } catch (error) {
      this.set({
        schemaError: `Setup Error: ${shownFailure(errorText(error), (k) => host.translate(k))}`,
        databaseSchema: [],
        propertyValues: {},
        currentFieldValue: "",
        isLoadingSchema: false,
      });
    }
  }

  // A fresh list from Notion (the core's cached one when that fails); the
  // step follows its property.
  async refresh(): Promise<void> {
    const { host } = this;
    const t = (key: string) => host.translate(key);
    if (this.getState().isRefreshing || this.getState().submissionStatus !== "idle") return;
    this.set({ isRefreshing: true });
    try {
      const settings = await host.invoke("load_settings");
      if (keyUnavailable(settings)) throw new Error(t("common.storedKeyUnavailable"));
      if (!settings?.notion_api_key || !settings?.notion_database_id) throw new Error(t("quickAdd.errors.notionApiKeyMissing"));
      const args = { apiKey: settings.notion_api_key, ...databaseArgs(settings) };
      let schema: SchemaAnswer;
      try {
        schema = await host.invoke("fetch_database_schema", args);
      } catch {
        schema = await host.invoke("fetch_database_schema_cached", { ...args, timestamp: host.now() });
      }
      if (!schema?.properties) throw new Error(t("quickAdd.errors.failedToParseSchema"));
      const list = buildPropertyList(schema.properties, settings.selected_properties, new Date(host.now())).properties;
      const s = this.getState();
      this.set({ databaseSchema: list, ...followSchema(s, s.databaseSchema, list) });
    } catch (error) {
      host.alert(`${t("quickAdd.errors.failedToRefreshSchema")} ${shownFailure(errorText(error), t)}`);
    } finally {
      host.schedule(() => this.set({ isRefreshing: false }), refreshSettleMs);
    }
  }

  protected async submit(): Promise<void> {
    const s = this.getState();
    if (s.databaseSchema.length === 0 || s.submissionStatus !== "idle") return;
    this.set({ submissionStatus: "submitting" });
    try {
      await this.addPage();
      this.formCompleted = true;
      markFormCompleted(this.host.storage);
      this.set({ submissionStatus: "submitted" });
      this.host.schedule(() => void this.close(), closeAfterAddedMs);
    } catch (error) {
      console.error("Failed to add to Notion:", error);
      // Nothing was added: the entry is kept as it stands for another try,
      // in this opening or the next.
      this.formCompleted = false;
      if (this.getState().storageInitialized) this.writeProgress();
      const t = (key: string) => this.host.translate(key);
      this.host.alert(`${t("quickAdd.errors.failedToSaveToNotion")} ${shownFailure(errorText(error), t)}`);
      this.set({ submissionStatus: "idle" });
    }
  }

  // Saves the unfinished entry, then closes the window; a page whose window
  // cannot be closed empties itself.
  async close(): Promise<void> {
    if (this.isClosing) return;
    this.isClosing = true;
    const s = this.getState();
    if (s.storageInitialized && s.databaseSchema.length > 0 && !this.formCompleted) this.writeProgress();
    try {
      await this.host.invoke("close_quick_add_window");
    } catch {
      try {
        await this.host.invoke("close_window");
      } catch {
        // no such command: the page empties itself instead
      }
      this.host.blankPage();
    } finally {
      this.host.schedule(() => {
        this.isClosing = false;
      }, closeGuardMs);
    }
  }
}
