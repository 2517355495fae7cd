// The minimal prompt's properties and its own five-minute schema record,
// which names the API key only by its digest.
import { sha256Hex } from "./sha256";
import type { FormValue } from "../notion/properties";
import { parseSchemaProperty, type PropertyType, type SchemaEntry, type SchemaProperty } from "../notion/schema";
import type { SettingsSnapshot } from "../shell/settingsSnapshot";
import { storageKeys } from "../shell/storageKeys";
import { promptSizes } from "./promptSizes";

export const minimalCacheMaxAgeMs = 300_000;

export interface MinimalSchemaRecord {
  schema: SchemaProperty[];
  timestamp: number;
  settings: {
    notion_api_key_fingerprint: string;
    notion_database_id: string;
    selected_properties: string[];
  };
}

type Snapshot = Pick<SettingsSnapshot, "notion_api_key" | "notion_database_id"> & {
  selected_properties?: string[] | null;
};

export const keyFingerprint = (key: string) => sha256Hex(key ?? "");

// Ascending by UTF-16 code units.
const sortedSelection = (list: readonly string[] | null | undefined) =>
  [...(list ?? [])].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));

export function minimalStartValue(type: PropertyType): FormValue {
  if (type === "checkbox") return false;
  if (type === "multi_select" || type === "people" || type === "relation") return [];
  return "";
}

// The title, plus the selected ones (all of them when there is no selection
// list at all); sorted with the title first, then by shown name.
export function takeMinimalProperties(
  schema: Record<string, SchemaEntry>,
  selected: readonly string[] | null | undefined,
): SchemaProperty[] {
  const taken: SchemaProperty[] = [];
  for (const [key, entry] of Object.entries(schema)) {
    const p = parseSchemaProperty(key, entry ?? {});
    if (p.type === "unsupported") console.log(`Unsupported type: ${entry?.type} for property: ${entry?.name ?? key}`);
    if (p.type === "title" || selected == null || selected.includes(key)) {
      taken.push({ ...p, displayName: entry?.name ?? "" });
    }
  }
  return taken.sort((a, b) => {
    if (a.type === "title" && b.type !== "title") return -1;
    if (b.type === "title" && a.type !== "title") return 1;
    return (a.displayName ?? "").localeCompare(b.displayName ?? "");
  });
}

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem">;

// The stored schema when it is valid for these settings at this moment; an
// invalid or unreadable record is removed.
export function readMinimalCache(storage: Store | null, snapshot: Snapshot, now: number): SchemaProperty[] | null {
  if (!storage) return null;
  try {
    const raw = storage.getItem(storageKeys.minimalSchemaCache);
    if (!raw) {
      console.log("No cache found");
      return null;
    }
    const record = JSON.parse(raw) as Partial<MinimalSchemaRecord> | null;
    if (!record || typeof record.timestamp !== "number" || now - record.timestamp > minimalCacheMaxAgeMs) {
      console.log("Cache expired");
      storage.removeItem(storageKeys.minimalSchemaCache);
      return null;
    }
    const s = record.settings;
    const same =
      !!s &&
      s.notion_api_key_fingerprint === keyFingerprint(snapshot.notion_api_key ?? "") &&
      s.notion_database_id === (snapshot.notion_database_id ?? "") &&
      JSON.stringify(s.selected_properties) === JSON.stringify(sortedSelection(snapshot.selected_properties));
    if (!same || !Array.isArray(record.schema)) {
      console.log("Settings changed, invalidating cache");
      storage.removeItem(storageKeys.minimalSchemaCache);
      return null;
    }
    console.log("Using cached schema");
    return record.schema;
  } catch (error) {
    console.error("Error reading cache:", error);
    try {
      storage.removeItem(storageKeys.minimalSchemaCache);
    } catch {
      // storage is not usable at all
    }
    return null;
  }
}

export function writeMinimalCache(storage: Store | null, snapshot: Snapshot, schema: SchemaProperty[], now: number): void {
  const record: MinimalSchemaRecord = {
    schema,
    timestamp: now,
    settings: {
      notion_api_key_fingerprint: keyFingerprint(snapshot.notion_api_key ?? ""),
      notion_database_id: snapshot.notion_database_id ?? "",
      selected_properties: sortedSelection(snapshot.selected_properties),
    },
  };
  try {
    if (!storage) throw new Error("local storage is not available");
    storage.setItem(storageKeys.minimalSchemaCache, JSON.stringify(record));
  } catch (error) {
    console.error("Error caching schema:", error);
  }
}

export const minimalPromptWidth = promptSizes.minimal.width;

export function minimalWindowHeight(current: SchemaProperty | undefined, onNotesStep: boolean): number {
  return onNotesStep || current?.type === "date" ? promptSizes.minimal.tallHeight : promptSizes.minimal.height;
}
