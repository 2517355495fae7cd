// Pure rules of the settings page: shortcut text, key masking, schema order,
// the step a load opens and when a step's main action may run.
import { databaseLabel } from "../notion/dataSources";
import { parseSchemaProperty, type SchemaEntry, type SchemaProperty } from "../notion/schema";
import type { DatabaseListItem } from "../shell/commands";
import { requiredSettings, settingPresent, type RequiredSetting, type SettingsSnapshot } from "../shell/settingsSnapshot";

export const modifierNames = ["Ctrl", "Alt", "Shift", "Meta"] as const;
export type ModifierName = (typeof modifierNames)[number];

export const keyNames: readonly string[] = [
  ..."ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  ..."123456789",
  "0",
  "Space",
];

export const accentSwatches = [
  { name: "Blue", colour: "#3498db" },
  { name: "Purple", colour: "#9b59b6" },
  { name: "Red", colour: "#e74c3c" },
  { name: "Orange", colour: "#e67e22" },
  { name: "Green", colour: "#2ecc71" },
  { name: "Teal", colour: "#1abc9c" },
  { name: "Amber", colour: "#f39c12" },
  { name: "Slate", colour: "#34495e" },
] as const;

export const defaultModifiers: string[] = ["Ctrl", "Shift"];
export const defaultKey = "M";

export type Step = 0 | 1 | 2 | 3 | 4 | 5;

export const isMacPlatform = (platform: string) => platform.includes("Mac");

const macSymbols: Record<string, string> = { Ctrl: "⌃", Alt: "⌥", Shift: "⇧", Meta: "⌘" };
export const macChipLabels: Record<string, string> = { Ctrl: "⌃ Ctrl", Alt: "⌥ Opt", Shift: "⇧ Shift", Meta: "⌘ Cmd" };

// The stored shortcut text as chips and key; null leaves the page's fields
// as they are.
export function parseShortcut(text: string, mac: boolean): { modifiers: string[]; key: string } | null {
  if (!text) return null;
  const pieces = text.split("+").map((p) => (p === "CommandOrControl" ? (mac ? "Meta" : "Ctrl") : p));
  const key = pieces.pop() || defaultKey;
  return { modifiers: pieces, key };
}

// The text the core parses and registers, modifiers in the order chosen.
export function shortcutString(modifiers: readonly string[], key: string, mac: boolean): string {
  const portable = mac ? "Meta" : "Ctrl";
  return [...modifiers.map((m) => (m === portable ? "CommandOrControl" : m)), key].join("+");
}

// The shortcut as the user reads it; ctrlText names the Ctrl key off a Mac
// ("Strg" in German).
export function shortcutDisplay(modifiers: readonly string[], key: string, mac: boolean, ctrlText = "Ctrl"): string {
  return [...modifiers.map((m) => (mac ? (macSymbols[m] ?? m) : m === "Ctrl" ? ctrlText : m)), key].join(" + ");
}

export function maskApiKey(key: string): string {
  const chars = Array.from(key);
  if (chars.length <= 4) return key;
  return "*".repeat(Math.min(16, chars.length - 4)) + chars.slice(-4).join("");
}

export { isSnapshotComplete } from "../shell/settingsSnapshot";

// The wizard step of each required setting; "schema" means the properties
// step, reached by loading the schema.
const stepOf: Record<RequiredSetting, 0 | 1 | "schema" | 3 | 4> = {
  notion_api_key: 0,
  notion_database_id: 1,
  selected_properties: "schema",
  shortcut: 3,
  prompt_mode: 4,
};

// The first wizard step that lacks a value.
export function firstMissingStep(s: Partial<SettingsSnapshot>): 0 | 1 | "schema" | 3 | 4 | null {
  const missing = requiredSettings.find((key) => !settingPresent(s, key));
  return missing === undefined ? null : stepOf[missing];
}

const collator = () => new Intl.Collator(undefined);

export function sortDatabases(list: readonly DatabaseListItem[]): DatabaseListItem[] {
  const c = collator();
  return [...list].sort((a, b) => c.compare(databaseLabel(a), databaseLabel(b)));
}

// The schema's properties, title first, the rest by name; null when the
// answer has no properties object.
export function orderedSchemaProperties(schema: unknown): SchemaProperty[] | null {
  const properties = (schema as { properties?: unknown } | null)?.properties;
  if (!properties || typeof properties !== "object" || Array.isArray(properties)) return null;
  const c = collator();
  const list = Object.entries(properties as Record<string, SchemaEntry>).map(([key, entry]) => ({
    ...parseSchemaProperty(key, entry ?? {}),
    displayName: entry?.name ?? key,
  }));
  return list.sort((a, b) => {
    if (a.type === "title" && b.type !== "title") return -1;
    if (b.type === "title" && a.type !== "title") return 1;
    return c.compare(a.displayName, b.displayName);
  });
}

export const isSelectable = (p: SchemaProperty) => p.type !== "unsupported" && !p.isRequired;

export function toggledSelection(selected: readonly string[], property: SchemaProperty): string[] {
  if (!isSelectable(property)) return [...selected];
  return selected.includes(property.id) ? selected.filter((id) => id !== property.id) : [...selected, property.id];
}

export function supportedSelectedCount(selected: readonly string[], schema: readonly SchemaProperty[]): number {
  return selected.filter((id) => schema.some((p) => p.id === id && p.type !== "unsupported")).length;
}

export function toggledModifier(modifiers: readonly string[], name: string): string[] {
  return modifiers.includes(name) ? modifiers.filter((m) => m !== name) : [...modifiers, name];
}

// A rejection as the text the page shows.
export function errorMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === "string" ? reason : String(reason);
}

export interface ActionFacts {
  step: Step;
  busy: boolean;
  schemaLoading: boolean;
  apiKey: string;
  databaseId: string;
  selectedProperties: readonly string[];
  shortcutModifiers: readonly string[];
  shortcutKey: string;
  promptMode: string;
}

// Whether the step's main action (button and Enter key) may run.
export function primaryActionAvailable(f: ActionFacts): boolean {
  if (f.busy) return false;
  switch (f.step) {
    case 0:
      return f.apiKey !== "";
    case 1:
      return f.databaseId !== "";
    case 2:
      return !f.schemaLoading && f.selectedProperties.length > 0;
    case 3:
      return f.shortcutModifiers.length > 0 && f.shortcutKey !== "";
    case 4:
      return f.promptMode !== "";
    default:
      return false;
  }
}

// JSON boolean from storage; the fallback when absent or unreadable.
export function storedFlag(storage: Pick<Storage, "getItem">, key: string, fallback: boolean): boolean {
  try {
    const raw = storage.getItem(key);
    if (raw === null) return fallback;
    const value: unknown = JSON.parse(raw);
    return typeof value === "boolean" ? value : fallback;
  } catch {
    return fallback;
  }
}
