// The settings as the core's `load_settings` returns them.
export interface SettingsSnapshot {
  has_seen_tutorial: boolean;
  language: string;
  notion_api_key: string;
  notion_database_id: string;
  notion_database_title: string;
  prompt_mode: string;
  selected_properties: string[];
  setup_completed: boolean;
  shortcut: string;
}
