// The data-source objects the Notion stand-in answers with and the bodies the
// program sends on the data-source paths (API version 2025-09-03), typed
// against the SDK's own types. `npm run fixtures` writes them as JSON into
// tests/support/notion/, where the stand-in takes its answers from them and
// the C++ tests compare the program's bodies with them.
import type {
  CreatePageParameters,
  DatabaseObjectResponse,
  DataSourceObjectResponse,
  PageObjectResponse,
  QueryDataSourceParameters,
  QueryDataSourceResponse,
  RichTextItemResponse,
  SearchParameters,
  SearchResponse,
} from "@notionhq/client-v5";

type QueryBody = Omit<QueryDataSourceParameters, "data_source_id" | "filter_properties">;

const made = "2026-12-01T09:00:00.000Z";
const user = { object: "user", id: "0c3f4a9e-57f1-4b1e-9d3a-2b6f0e1d7a11" } as const;

function text(content: string): RichTextItemResponse[] {
  return [
    {
      type: "text",
      text: { content, link: null },
      annotations: { bold: false, italic: false, strikethrough: false, underline: false, code: false, color: "default" },
      plain_text: content,
      href: null,
    },
  ];
}

// "Ideas", a source of the database "Tracker" beside "Bugs"; its relation
// names the related source.
const dataSource = {
  object: "data_source",
  id: "src-b",
  title: text("Ideas"),
  description: [],
  parent: { type: "database_id", database_id: "db-multi" },
  database_parent: { type: "workspace", workspace: true },
  is_inline: false,
  in_trash: false,
  archived: false,
  created_time: made,
  last_edited_time: made,
  created_by: user,
  last_edited_by: user,
  properties: {
    Name: { id: "title", name: "Name", description: null, type: "title", title: {} },
    Done: { id: "c1", name: "Done", description: null, type: "checkbox", checkbox: {} },
    Bug: {
      id: "r1",
      name: "Bug",
      description: null,
      type: "relation",
      relation: { database_id: "db-multi", data_source_id: "src-a", type: "single_property", single_property: {} },
    },
  },
  icon: null,
  cover: null,
  url: "https://www.notion.so/src-b",
  public_url: null,
} satisfies DataSourceObjectResponse;

const database = {
  object: "database",
  id: "db-multi",
  title: text("Tracker"),
  description: [],
  parent: { type: "workspace", workspace: true },
  is_inline: false,
  in_trash: false,
  archived: false,
  is_locked: false,
  created_time: made,
  last_edited_time: made,
  data_sources: [
    { id: "src-a", name: "Bugs" },
    { id: "src-b", name: "Ideas" },
  ],
  icon: null,
  cover: null,
  url: "https://www.notion.so/db-multi",
  public_url: null,
} satisfies DatabaseObjectResponse;

const page = {
  object: "page",
  id: "page-1",
  created_time: made,
  last_edited_time: made,
  in_trash: false,
  archived: false,
  is_archived: false,
  is_locked: false,
  url: "https://www.notion.so/page-1",
  public_url: null,
  parent: { type: "data_source_id", data_source_id: "src-b", database_id: "db-multi" },
  properties: { Name: { id: "title", type: "title", title: text("Write") } },
  icon: null,
  cover: null,
  created_by: user,
  last_edited_by: user,
} satisfies PageObjectResponse;

const list = { type: "page_or_data_source", page_or_data_source: {}, object: "list", next_cursor: null, has_more: false } as const;

export const fixtures = {
  // answers
  data_source: dataSource,
  database,
  page,
  query_answer: { ...list, results: [page] } satisfies QueryDataSourceResponse,
  search_answer: { ...list, results: [dataSource] } satisfies SearchResponse,
  // bodies the program sends
  search_data_sources: { filter: { property: "object", value: "data_source" } } satisfies SearchParameters,
  query_source_pages: { page_size: 100 } satisfies QueryBody,
  // the late-success check: pages of the sent title since a minute, newest first
  query_created_page: {
    filter: {
      and: [
        { property: "Name", title: { equals: "Write" } },
        { timestamp: "created_time", created_time: { on_or_after: "2026-12-01T08:45:00.000Z" } },
      ],
    },
    page_size: 100,
    sorts: [{ timestamp: "created_time", direction: "descending" }],
  } satisfies QueryBody,
  create_page_in_source: {
    parent: { type: "data_source_id", data_source_id: "src-b" },
    properties: { Name: { title: [{ text: { content: "Write" } }] } },
  } satisfies CreatePageParameters,
};

// Where the files are, from web/ (where npm and vitest run).
export const fixtureDir = "../tests/support/notion";

// A fixture as its file holds it.
export function fixtureText(value: unknown): string {
  return `${JSON.stringify(value, null, 2)}\n`;
}
