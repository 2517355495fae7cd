// The default prompt's form rules that need no rendering: which properties are
// asked and with what starting values, the value a step starts with, saved
// progress, and the window size per step.
import type { FormValue, FormValues } from "../notion/properties";
import { parseSchemaProperty, type PropertyType, type SchemaEntry, type SchemaProperty } from "../notion/schema";
import { storageKeys } from "../shell/storageKeys";
import { localDate } from "./components/dates";
import { promptSizes } from "./promptSizes";

export const savedStateMaxAgeMs = 86_400_000;

// Both records name the database they belong to. A cached form of another
// database counts as absent; an entry of another database gives only its
// title (found by `titleId`) and its notes to this one.
export interface QuickAddSavedState {
  propertyValues: FormValues;
  currentPropertyIndex: number;
  bodyNotes: string;
  isOnNotesStep: boolean;
  timestamp: number;
  databaseId: string;
  titleId?: string;
}

export interface CachedForm {
  properties: SchemaProperty[];
  initialValues: FormValues;
}

export interface CachedFormRecord extends CachedForm {
  databaseId: string;
}

const listTypes: readonly PropertyType[] = ["multi_select", "people", "relation"];

export function startValue(type: PropertyType, now: Date): FormValue {
  if (type === "checkbox") return false;
  if (listTypes.includes(type)) return [];
  if (type === "date") return localDate(now);
  return "";
}

// A step's empty value: false for a checkbox, an empty list for list types.
export function emptyValue(type: PropertyType | undefined): FormValue {
  if (type === "checkbox") return false;
  if (type && listTypes.includes(type)) return [];
  return "";
}

// The title first, the rest by name in the page's locale order.
export function sortProperties(list: SchemaProperty[]): SchemaProperty[] {
  return [...list].sort((a, b) => {
    if (a.type === "title" && b.type !== "title") return -1;
    if (b.type === "title" && a.type !== "title") return 1;
    return a.name.localeCompare(b.name);
  });
}

export function buildPropertyList(
  schema: Record<string, SchemaEntry>,
  selected: readonly string[] | null | undefined,
  now: Date,
): CachedForm {
  const all = !selected || selected.length === 0;
  const taken: SchemaProperty[] = [];
  for (const [key, entry] of Object.entries(schema)) {
    const p = parseSchemaProperty(key, entry ?? {});
    if (p.type === "title" || (p.type !== "unsupported" && (all || selected.includes(key)))) taken.push(p);
  }
  const properties = sortProperties(taken);
  const initialValues: FormValues = {};
  for (const p of properties) initialValues[p.id] = startValue(p.type, now);
  return { properties, initialValues };
}

// Starting values of a cached form, each date being today's.
export function refreshedStartValues(form: CachedForm, now: Date): FormValues {
  const values: FormValues = { ...form.initialValues };
  for (const p of form.properties) if (p.type === "date") values[p.id] = localDate(now);
  return values;
}

// The value a step shows when the form moves to it.
export function valueForStep(p: SchemaProperty | undefined, values: FormValues): FormValue {
  if (!p) return "";
  const v = values[p.id];
  if (p.type === "checkbox") return typeof v === "boolean" ? v : false;
  if (listTypes.includes(p.type)) return Array.isArray(v) ? v : [];
  if (v === undefined || v === null) return "";
  if (typeof v === "object" && !Array.isArray(v)) return "";
  return String(v);
}

export const isEmptyValue = (v: FormValue | undefined) =>
  v === undefined || (typeof v === "string" && v === "") || (Array.isArray(v) && v.length === 0);

type Store = Pick<Storage, "getItem" | "removeItem">;

// The cached form of this database; with no database given, whether any
// record is stored at all.
export function readCachedForm(storage: Pick<Storage, "getItem"> | null, databaseId?: string): CachedForm | null {
  if (!storage) return null;
  try {
    const raw = storage.getItem(storageKeys.cachedSchema);
    if (!raw) return null;
    const parsed = JSON.parse(raw) as Partial<CachedFormRecord> | null;
    if (!parsed || !Array.isArray(parsed.properties) || parsed.properties.length === 0) return null;
    if (databaseId !== undefined && parsed.databaseId !== databaseId) return null;
    return { properties: parsed.properties, initialValues: parsed.initialValues ?? {} };
  } catch (error) {
    console.error("Failed to load cached schema:", error);
    return null;
  }
}

export const cachedFormRecord = (form: CachedForm, databaseId: string): CachedFormRecord => ({ ...form, databaseId });

// Saved progress, or null; a record older than a day is removed. The record
// keeps the database it was written for.
export function loadState(storage: Store | null, now: number, formCompleted: boolean): QuickAddSavedState | null {
  if (formCompleted || !storage) return null;
  try {
    const raw = storage.getItem(storageKeys.quickAddState);
    if (!raw) return null;
    const saved = JSON.parse(raw) as Partial<QuickAddSavedState> | null;
    if (!saved || typeof saved !== "object" || !saved.propertyValues || typeof saved.currentPropertyIndex !== "number") {
      return null;
    }
    const timestamp = typeof saved.timestamp === "number" ? saved.timestamp : 0;
    if (now - timestamp > savedStateMaxAgeMs) {
      console.log("CALLBACK[loadState]: Saved state is too old, removing.");
      storage.removeItem(storageKeys.quickAddState);
      return null;
    }
    return {
      propertyValues: saved.propertyValues,
      currentPropertyIndex: saved.currentPropertyIndex,
      bodyNotes: typeof saved.bodyNotes === "string" ? saved.bodyNotes : "",
      isOnNotesStep: saved.isOnNotesStep === true,
      timestamp,
      databaseId: typeof saved.databaseId === "string" ? saved.databaseId : "",
      ...(typeof saved.titleId === "string" ? { titleId: saved.titleId } : {}),
    };
  } catch (error) {
    console.error("CALLBACK[loadState]: Failed to load state:", error);
    return null;
  }
}

export interface FormPosition {
  propertyValues: FormValues;
  currentPropertyIndex: number;
  currentFieldValue: FormValue;
  bodyNotes: string;
  isOnNotesStep: boolean;
}

// Only the values of properties in the list.
function valuesOf(values: FormValues, properties: SchemaProperty[]): FormValues {
  const kept: FormValues = {};
  for (const p of properties) if (p.id in values) kept[p.id] = values[p.id];
  return kept;
}

// Where restored progress puts the form; the index stays inside the list.
export function restoredPosition(saved: QuickAddSavedState, properties: SchemaProperty[]): FormPosition {
  const index = Math.max(0, Math.min(Math.trunc(saved.currentPropertyIndex), properties.length - 1));
  const propertyValues = valuesOf(saved.propertyValues, properties);
  return {
    propertyValues,
    currentPropertyIndex: index,
    currentFieldValue: valueForStep(properties[index], propertyValues),
    bodyNotes: saved.bodyNotes,
    isOnNotesStep: saved.isOnNotesStep,
  };
}

// Where a saved entry puts the form of a database: its own progress as it
// was, or, from another database, only its title in this one's title step
// and its notes, the other properties at their starting values.
export function savedPosition(
  saved: QuickAddSavedState,
  databaseId: string,
  properties: SchemaProperty[],
  startValues: FormValues,
): FormPosition {
  if (saved.databaseId === databaseId) return restoredPosition(saved, properties);
  const values: FormValues = { ...startValues };
  const title = saved.titleId === undefined ? undefined : saved.propertyValues[saved.titleId];
  const titleHere = properties.find((p) => p.type === "title");
  if (titleHere && typeof title === "string") values[titleHere.id] = title;
  return {
    propertyValues: values,
    currentPropertyIndex: 0,
    currentFieldValue: valueForStep(properties[0], values),
    bodyNotes: saved.bodyNotes,
    isOnNotesStep: false,
  };
}

// The form after a new property list replaced the one it was filled in
// with. A value stays with its property's id and is dropped when that
// property is gone or has changed its type; the step follows its property,
// or the form goes to the first step when it is gone.
export function followSchema(position: FormPosition, before: SchemaProperty[], after: SchemaProperty[]): FormPosition {
  const current = before[position.currentPropertyIndex];
  const values: FormValues = { ...position.propertyValues };
  if (current) values[current.id] = position.currentFieldValue;
  const typeBefore = new Map(before.map((p) => [p.id, p.type]));
  const propertyValues: FormValues = {};
  for (const p of after) {
    if (p.id in values && typeBefore.get(p.id) === p.type) propertyValues[p.id] = values[p.id];
  }
  const at = current ? after.findIndex((p) => p.id === current.id && p.type === current.type) : -1;
  const index = at >= 0 ? at : 0;
  return {
    propertyValues,
    currentPropertyIndex: index,
    currentFieldValue: valueForStep(after[index], propertyValues),
    bodyNotes: position.bodyNotes,
    isOnNotesStep: at >= 0 && position.isOnNotesStep,
  };
}

// Whether progress may be written now.
export function maySaveProgress(s: {
  storageInitialized: boolean;
  isLoadingSchema: boolean;
  formCompleted: boolean;
  propertyCount: number;
  index: number;
}): boolean {
  return (
    s.storageInitialized &&
    !s.isLoadingSchema &&
    !s.formCompleted &&
    s.propertyCount > 0 &&
    s.index >= 0 &&
    s.index < s.propertyCount
  );
}

export function savedStateOf(
  position: FormPosition,
  properties: SchemaProperty[],
  now: number,
  databaseId: string,
): QuickAddSavedState {
  const current = properties[position.currentPropertyIndex];
  const propertyValues = { ...position.propertyValues };
  if (current) propertyValues[current.id] = position.currentFieldValue;
  const title = properties.find((p) => p.type === "title");
  return {
    propertyValues,
    currentPropertyIndex: position.currentPropertyIndex,
    bodyNotes: position.bodyNotes,
    isOnNotesStep: position.isOnNotesStep,
    timestamp: now,
    databaseId,
    ...(title ? { titleId: title.id } : {}),
  };
}

// After a successful add: the next opening starts fresh.
export function markFormCompleted(storage: Pick<Storage, "setItem" | "removeItem"> | null): void {
  try {
    storage?.setItem(storageKeys.quickAddCompleted, "true");
    storage?.removeItem(storageKeys.quickAddState);
  } catch (error) {
    console.error("Failed to mark form as completed:", error);
  }
}

export function clearAllFormState(storage: Pick<Storage, "removeItem"> | null): void {
  try {
    storage?.removeItem(storageKeys.quickAddState);
    storage?.removeItem(storageKeys.quickAddCompleted);
  } catch (error) {
    console.error("DEBUG: clearAllFormState - Failed to clear storage:", error);
  }
}

export const defaultPromptWidth = promptSizes.default.width;

export function defaultPromptHeight(current: SchemaProperty | undefined, onNotesStep: boolean): number {
  return onNotesStep || current?.type === "date" ? promptSizes.default.tallHeight : promptSizes.default.height;
}

// "n/t: name" for a property, "t/t: Notes" on the Notes step.
export function stepLabel(index: number, count: number, showNotesStep: boolean, name: string, onNotesStep: boolean, notesLabel: string): string {
  if (onNotesStep) return `${count + 1}/${count + 1}: ${notesLabel}`;
  const total = showNotesStep ? count + 1 : count;
  return `${index + 1}/${total}: ${name}`;
}
