// The settings as the core's `load_settings` returns them.
export interface SettingsSnapshot {
  has_seen_tutorial: boolean;
  language: string;
  notion_api_key: string;
  notion_database_id: string;
  notion_database_title: string;
  // the chosen source of a database with several; "" for one with a single source
  notion_data_source_id?: string;
  prompt_mode: string;
  selected_properties: string[];
  setup_completed: boolean;
  shortcut: string;
  // true when a key is stored but cannot be opened now (a locked keyring):
  // notion_api_key is empty, yet the setup is done
  notion_api_key_unavailable?: true;
}

// The settings a finished set-up needs, in the order of the wizard's steps;
// the core's set-up rule looks at the same ones (a test holds the two equal).
export const requiredSettings = ["notion_api_key", "notion_database_id", "selected_properties", "shortcut", "prompt_mode"] as const;
export type RequiredSetting = (typeof requiredSettings)[number];

// Whether the snapshot holds a value for a required setting: a key opened or
// only stored, a text that is not empty, a list with an entry.
export function settingPresent(s: Partial<SettingsSnapshot> | null | undefined, key: RequiredSetting): boolean {
  if (key === "notion_api_key") return hasStoredKey(s);
  if (key === "selected_properties") return Array.isArray(s?.selected_properties) && s.selected_properties.length > 0;
  return Boolean(s?.[key]);
}

// Whether the snapshot holds every required setting.
export function isSnapshotComplete(s: Partial<SettingsSnapshot> | null | undefined): boolean {
  return requiredSettings.every((key) => settingPresent(s, key));
}

// Whether the snapshot names a key, opened or only stored.
export function hasStoredKey(s: Partial<SettingsSnapshot> | null | undefined): boolean {
  return Boolean(s?.notion_api_key) || s?.notion_api_key_unavailable === true;
}

// Whether the key is stored but cannot be used right now.
export function keyUnavailable(s: Partial<SettingsSnapshot> | null | undefined): boolean {
  return !s?.notion_api_key && s?.notion_api_key_unavailable === true;
}
