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

// Whether the snapshot names a key, opened or only stored.
export function hasStoredKey(s: Partial<SettingsSnapshot> | null | undefined): boolean {
  return Boolean(s?.notion_api_key) || s?.notion_api_key_unavailable === true;
}

// Whether the key is stored but cannot be used right now.
export function keyUnavailable(s: Partial<SettingsSnapshot> | null | undefined): boolean {
  return !s?.notion_api_key && s?.notion_api_key_unavailable === true;
}
