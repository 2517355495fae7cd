// Databases with several data sources: how the pages name a source, which
// list entry is the one chosen, and the core's texts for sources that
// changed, in the interface language.
import type { DatabaseListItem } from "../shell/commands";

// "Database — Source" for a source of a database with several; the title alone otherwise.
export function databaseLabel(db: DatabaseListItem): string {
  return db.dataSourceId ? `${db.title} — ${db.dataSourceName ?? ""}` : db.title;
}

export function isChosen(db: DatabaseListItem, databaseId: string, dataSourceId: string): boolean {
  return db.id === databaseId && (db.dataSourceId ?? "") === dataSourceId;
}

// The settings' read arguments for the chosen database: its source only
// when it has several, so that a database with one is asked as before.
export function databaseArgs(settings: { notion_database_id: string; notion_data_source_id?: string }) {
  const source = settings.notion_data_source_id;
  return { databaseId: settings.notion_database_id, ...(source ? { dataSourceId: source } : {}) };
}

// What the prompts' own copies of a form are kept by: the database, and its source.
export function formDatabaseKey(settings: { notion_database_id: string; notion_data_source_id?: string }): string {
  const source = settings.notion_data_source_id;
  return source ? `${settings.notion_database_id}/${source}` : settings.notion_database_id;
}

// The core's texts, exactly as it fails with them.
export const severalSourcesText = "This database now has several data sources: choose the database again in the settings.";
export const sourceGoneText =
  "The chosen data source of this database is no longer in Notion: choose the database again in the settings.";

const textKeys: Record<string, string> = {
  [severalSourcesText]: "common.severalDataSources",
  [sourceGoneText]: "common.dataSourceGone",
};

// A failure's text as the page shows it: one of the texts above in the interface language.
export function shownFailure(text: string, translate: (key: string) => string): string {
  const key = textKeys[text];
  return key ? translate(key) : text;
}
