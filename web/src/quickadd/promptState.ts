// The quick-add form's state and its moves, apart from React: steps, values
// kept by property id, the Notes step and the submission. Both prompts share
// `PromptForm`; `DefaultPromptForm` adds the cached form, saved progress and
// refresh, `MinimalPromptForm` its own five-minute schema record. Commands,
// storage, timers and alerts go through a `PromptHost`.
import { buildPagePayload, NotesLimitError } from "../notion/payload";
import { buildNotionProperties, type FormValue, type FormValues } from "../notion/properties";
import type { SchemaProperty } from "../notion/schema";
import type { Invoke, SchemaAnswer } from "../shell/commands";
import { addToNotionTimeoutMs } from "../shell/invokeCommand";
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
  valueForStep,
  type FormPosition,
} from "./formLogic";
import { minimalPromptWidth, minimalStartValue, minimalWindowHeight, readMinimalCache, takeMinimalProperties, writeMinimalCache } from "./minimalSchema";
import { errorText, readJsonBoolean } from "./prefs";

export type SubmissionStatus = "idle" | "submitting" | "submitted";

export interface FormState extends FormPosition {
  databaseSchema: SchemaProperty[];
  submissionStatus: SubmissionStatus;
}

export interface PromptHost {
  invoke: Invoke;
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  now(): number;
  schedule(fn: () => void, ms: number): void;
  // a modal message box
  alert(text: string): void;
  translate(key: string, values?: Record<string, unknown>): string;
  // replaces the page with an empty one when the window cannot be closed
  blankPage(): void;
}

export const closeAfterAddedMs = 800;
export const refreshSettleMs = 100;
export const closeGuardMs = 500;

// ---- moves, as pure functions of the state ----

// The values with the step's own value stored under its property's id.
export function valuesWithCurrent(s: FormState): FormValues {
  const current = s.databaseSchema[s.currentPropertyIndex];
  return current ? { ...s.propertyValues, [current.id]: s.currentFieldValue } : s.propertyValues;
}

function atStep(list: SchemaProperty[], index: number, values: FormValues): Partial<FormPosition> {
  return { propertyValues: values, currentPropertyIndex: index, currentFieldValue: valueForStep(list[index], values) };
}

export function startPosition(list: SchemaProperty[], values: FormValues): FormPosition {
  return { propertyValues: values, currentPropertyIndex: 0, currentFieldValue: valueForStep(list[0], values), bodyNotes: "", isOnNotesStep: false };
}

// Next: the following property, the Notes step after the last one when it is
// shown, else a submission; on the Notes step, a submission.
export function forward(s: FormState, showNotesStep: boolean): { to: Partial<FormPosition>; submit: boolean } | null {
  if (s.isOnNotesStep) return { to: {}, submit: true };
  if (!s.databaseSchema[s.currentPropertyIndex]) return null;
  const values = valuesWithCurrent(s);
  if (s.currentPropertyIndex < s.databaseSchema.length - 1) {
    return { to: atStep(s.databaseSchema, s.currentPropertyIndex + 1, values), submit: false };
  }
  if (showNotesStep) return { to: { propertyValues: values, isOnNotesStep: true }, submit: false };
  return { to: { propertyValues: values }, submit: true };
}

// Back: off the Notes step onto the last property as it was, or to the
// previous property with its stored value.
export function backward(s: FormState): Partial<FormPosition> | null {
  if (s.isOnNotesStep) return { isOnNotesStep: false };
  if (s.currentPropertyIndex <= 0) return null;
  return atStep(s.databaseSchema, s.currentPropertyIndex - 1, valuesWithCurrent(s));
}

const positionKeys = ["propertyValues", "currentPropertyIndex", "currentFieldValue", "bodyNotes", "isOnNotesStep"] as const;

const emptyForm: FormState = {
  databaseSchema: [],
  propertyValues: {},
  currentPropertyIndex: 0,
  currentFieldValue: "",
  bodyNotes: "",
  isOnNotesStep: false,
  submissionStatus: "idle",
};

// ---- the shared store ----

export abstract class PromptForm<S extends FormState> {
  private state: S;
  private readonly listeners = new Set<() => void>();
  // read once, when the prompt opens
  readonly showNotesStep: boolean;

  protected constructor(
    protected readonly host: PromptHost,
    extra: Omit<S, keyof FormState>,
  ) {
    this.state = { ...emptyForm, ...extra } as S;
    this.showNotesStep = readJsonBoolean(host.storage, storageKeys.showNotes, true);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  getState = (): S => this.state;

  protected set(patch: Partial<S>): void {
    const before = this.state;
    this.state = { ...before, ...patch };
    this.changed(before, this.state);
    for (const l of this.listeners) l();
  }

  // After every change: the window follows the step.
  protected changed(before: S, after: S): void {
    if (
      before.currentPropertyIndex !== after.currentPropertyIndex ||
      before.databaseSchema !== after.databaseSchema ||
      before.isOnNotesStep !== after.isOnNotesStep
    ) {
      this.resize();
    }
  }

  protected abstract windowSize(): { width: number; height: number };
  protected abstract submit(): Promise<void>;
  abstract open(): void;

  protected resize(): void {
    this.host.invoke("resize_quick_add_window", this.windowSize()).catch(() => {});
  }

  protected pin(): void {
    this.host
      .invoke("set_quick_add_always_on_top", { alwaysOnTop: readJsonBoolean(this.host.storage, storageKeys.alwaysOnTop, true) })
      .catch(() => {});
  }

  protected move(to: Partial<FormPosition>): void {
    this.set(to as Partial<S>);
  }

  private get mayMove(): boolean {
    return this.state.submissionStatus === "idle" && this.state.databaseSchema.length > 0;
  }

  next(): void {
    if (!this.mayMove) return;
    const step = forward(this.state, this.showNotesStep);
    if (!step) return;
    this.move(step.to);
    if (step.submit) void this.submit();
  }

  back(): void {
    if (!this.mayMove) return;
    const to = backward(this.state);
    if (to) this.move(to);
  }

  edit(value: FormValue): void {
    this.set({ currentFieldValue: value } as Partial<S>);
  }

  editNotes(text: string): void {
    this.set({ bodyNotes: text } as Partial<S>);
  }

  // The form as a new page. The core's own answer decides, however long its
  // request takes.
  protected async addPage(): Promise<void> {
    const s = this.state;
    let payload;
    try {
      payload = buildPagePayload(valuesWithCurrent(s), s.databaseSchema, s.bodyNotes);
    } catch (error) {
      if (!(error instanceof NotesLimitError)) throw error;
      throw new Error(this.host.translate("quickAdd.errors.tooManyNoteLines", { count: error.lines, limit: error.limit }));
    }
    await this.host.invoke("add_to_notion", { ...payload }, addToNotionTimeoutMs);
  }
}

// ---- the default prompt ----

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
    this.set(isEmptyValue(value) ? { currentFieldValue: value } : { currentFieldValue: value, isInteractingWithField: true });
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
      this.databaseId = settings.notion_database_id;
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
        databaseId: settings.notion_database_id,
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
        schemaError: `Setup Error: ${errorText(error)}`,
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
      const args = { apiKey: settings.notion_api_key, databaseId: settings.notion_database_id };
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
      host.alert(`${t("quickAdd.errors.failedToRefreshSchema")} ${errorText(error)}`);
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
      this.host.alert(`${this.host.translate("quickAdd.errors.failedToSaveToNotion")} ${errorText(error)}`);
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

// ---- the minimal prompt ----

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
      const cached = readMinimalCache(host.storage, settings, host.now());
      let list: SchemaProperty[];
      if (cached && cached.length > 0) {
        list = cached;
      } else {
        this.set({ loading: true, schemaError: null });
        const schema = await host.invoke("fetch_database_schema", {
          apiKey: settings.notion_api_key,
          databaseId: settings.notion_database_id,
        });
        if (!schema?.properties) return end({ schemaError: t("quickAdd.errors.failedToParseSchema") });
        list = takeMinimalProperties(schema.properties, settings.selected_properties);
        if (list.length === 0) return end({ schemaError: t("quickAdd.errors.noPropertiesFound") });
        writeMinimalCache(host.storage, settings, list, host.now());
      }
      end({ databaseSchema: list, ...atStep(list, 0, minimalStartValues(list)) });
    } catch (error) {
      end({ schemaError: `${t("quickAdd.errors.setupError")} ${errorText(error)}` });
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
      this.set({ submissionStatus: "idle", submitError: `${this.host.translate("quickAdd.errors.failedToSaveToNotion")} ${errorText(error)}` });
    }
  }

  close(): void {
    this.host.invoke("close_quick_add_window").catch((error: unknown) => console.error("Window close failed:", error));
  }
}
