// Every local-storage key the pages use. Both windows share the origin, so a
// value written by the settings page is seen by the next quick-add page.
import { setAccentProperties } from "./contrast";

export const storageKeys = {
  // "#rrggbb", one of the settings page's swatches
  accent: "tallyjot-accent",
  // "true" or "false"
  darkMode: "tallyjot-dark-mode",
  // JSON boolean, true when absent
  showNotes: "tallyjot-show-notes",
  // JSON boolean, true when absent
  alwaysOnTop: "tallyjot-always-on-top",
  // default prompt: JSON {properties, initialValues}
  cachedSchema: "tallyjot-cached-schema",
  // default prompt: JSON saved progress of an unfinished entry
  quickAddState: "notion_quickadd_state",
  // default prompt: "true" once a submission started
  quickAddCompleted: "notion_quickadd_completed",
  // minimal prompt: JSON {schema, timestamp, settings}
  minimalSchemaCache: "notion_schema_cache",
} as const;

export type StorageKey = (typeof storageKeys)[keyof typeof storageKeys];

// The style sheet's default accent, used when none is stored.
export const defaultAccent = "#3498db";

// Applies the stored accent and theme to the document element. Runs before
// the first render; it only sets, never removes or defaults.
export function applyStoredTheme(storage: Pick<Storage, "getItem">, root: HTMLElement): void {
  let accent: string | null = null;
  let dark: string | null = null;
  try {
    accent = storage.getItem(storageKeys.accent);
    dark = storage.getItem(storageKeys.darkMode);
  } catch (error) {
    console.warn("Could not read the display preferences:", error);
  }
  if (accent) setAccentProperties(root, accent);
  if (dark === "true") root.setAttribute("data-theme", "dark");
}
