// What a load takes from the stored settings. A focus reload that reads the
// same as the page's last load keeps what the user is typing.
import { keyUnavailable, type SettingsSnapshot } from "../shell/settingsSnapshot";

export interface Reading {
  apiKey: string;
  apiKeyUnavailable: boolean;
  databaseId: string;
  databaseTitle: string;
  dataSourceId: string;
  promptMode: string;
  selectedProperties: string[] | null;
  shortcut: string;
  language: string;
}

// A save of the page changes what the next load reads.
export type NoteSaved = (saved: Partial<Reading>) => void;

export function readingOf(snapshot: Partial<SettingsSnapshot>, language: string): Reading {
  return {
    apiKey: snapshot.notion_api_key ?? "",
    apiKeyUnavailable: keyUnavailable(snapshot),
    databaseId: snapshot.notion_database_id ?? "",
    databaseTitle: snapshot.notion_database_title ?? "",
    dataSourceId: snapshot.notion_data_source_id ?? "",
    promptMode: snapshot.prompt_mode ?? "",
    selectedProperties: Array.isArray(snapshot.selected_properties) ? [...snapshot.selected_properties] : null,
    shortcut: snapshot.shortcut ?? "",
    language,
  };
}

export const sameReading = (a: Reading, b: Reading) => JSON.stringify(a) === JSON.stringify(b);
