// A database schema's entries as the form's questions.

export type PropertyType =
  | "title"
  | "rich_text"
  | "number"
  | "select"
  | "multi_select"
  | "status"
  | "checkbox"
  | "date"
  | "url"
  | "email"
  | "phone_number"
  | "people"
  | "relation"
  | "unsupported";

const supportedTypes: readonly PropertyType[] = [
  "title",
  "rich_text",
  "number",
  "select",
  "multi_select",
  "checkbox",
  "date",
  "status",
  "url",
  "email",
  "phone_number",
  "people",
  "relation",
];

export interface NotionOption {
  id: string;
  name: string;
  color: string;
}

export interface SchemaProperty {
  id: string;
  name: string;
  displayName?: string;
  type: PropertyType;
  options?: NotionOption[];
  isRequired: boolean;
  relationDatabaseId?: string;
  // The related data source, where the schema names it (API version 2025-09-03).
  relationDataSourceId?: string;
}

// One entry of a database schema's `properties` object, as Notion sends it.
export interface SchemaEntry {
  type?: string;
  name?: string;
  select?: { options?: NotionOption[] };
  multi_select?: { options?: NotionOption[] };
  status?: { options?: NotionOption[] };
  relation?: { database_id?: string; data_source_id?: string };
}

export function parseSchemaProperty(key: string, entry: SchemaEntry): SchemaProperty {
  const type: PropertyType = supportedTypes.includes(entry.type as PropertyType)
    ? (entry.type as PropertyType)
    : "unsupported";
  const property: SchemaProperty = {
    id: key,
    name: entry.name || key,
    type,
    isRequired: type === "title",
  };
  if (type === "select" || type === "multi_select" || type === "status") {
    const options = entry[type]?.options ?? [];
    property.options = options.map(({ id, name, color }) => ({ id, name, color }));
  }
  if (type === "relation" && entry.relation?.database_id !== undefined) {
    property.relationDatabaseId = entry.relation.database_id;
    if (entry.relation.data_source_id) property.relationDataSourceId = entry.relation.data_source_id;
  }
  return property;
}
