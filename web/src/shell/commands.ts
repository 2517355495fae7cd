// The core's commands as the pages call them: each name with its arguments
// and the JSON of its answer. Every call of the pages goes through `Invoke`.
import type { NotionBlock } from "../notion/blocks";
import type { NotionProperties } from "../notion/properties";
import type { SchemaEntry } from "../notion/schema";
import type { SettingsSnapshot } from "./settingsSnapshot";

type NoArgs = undefined;

// A schema as the core returns it; null when there is none.
export type SchemaAnswer = { properties?: Record<string, SchemaEntry> } | null;

// One entry of the core's database list.
export interface DatabaseListItem {
  id: string;
  title: string;
  // one source of a database that has several
  dataSourceId?: string;
  dataSourceName?: string;
}

// Notion's list of users or of a database's pages, passed through.
export type ResultsAnswer = { results?: unknown[] } | null;

// What holds the shortcut, and the command a desktop can bind instead.
export type ShortcutRoute = "portal" | "gnome_binding" | "x11_grab" | "none";
export interface ShortcutRouteAnswer {
  route: ShortcutRoute;
  command: string;
}

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

export interface PageCommands {
  load_settings: Command<NoArgs, SettingsSnapshot | null>;
  is_setup_completed: Command<NoArgs, boolean>;
  get_current_language: Command<NoArgs, string>;
  get_system_locale: Command<NoArgs, string>;
  save_settings: Command<{ apiKey: string; databaseId: string; databaseTitle: string; dataSourceId?: string }, null>;
  save_selected_properties: Command<{ properties: string[] }, null>;
  save_shortcut_config: Command<{ shortcut: string }, null>;
  update_shortcut: Command<{ shortcut: string }, { keptKeys: string } | null>;
  get_shortcut_route: Command<NoArgs, ShortcutRouteAnswer>;
  save_prompt_mode_setting: Command<{ promptMode: string }, null>;
  save_language_setting: Command<{ language: string }, null>;
  set_tutorial_seen: Command<NoArgs, null>;
  is_autostart_enabled: Command<NoArgs, boolean>;
  toggle_autostart: Command<NoArgs, boolean>;
  update_tray_autostart_status: Command<NoArgs, null>;
  open_quick_add_prompt: Command<{ fromSettings?: boolean }, null>;
  resize_quick_add_window: Command<{ width: number; height: number }, null>;
  set_quick_add_always_on_top: Command<{ alwaysOnTop: boolean }, null>;
  close_quick_add_window: Command<NoArgs, null>;
  close_window: Command<NoArgs, null>;
  test_notion_api: Command<{ apiKey: string }, unknown>;
  fetch_notion_databases: Command<{ apiKey: string }, DatabaseListItem[] | null>;
  fetch_data_sources: Command<{ apiKey: string; databaseId: string }, DatabaseListItem[] | null>;
  fetch_database_schema: Command<{ apiKey: string; databaseId: string; dataSourceId?: string }, SchemaAnswer>;
  fetch_database_schema_cached: Command<
    { apiKey: string; databaseId: string; dataSourceId?: string; timestamp?: number },
    SchemaAnswer
  >;
  fetch_workspace_users: Command<{ apiKey: string }, ResultsAnswer>;
  query_database_pages: Command<{ apiKey: string; databaseId: string; dataSourceId?: string }, ResultsAnswer>;
  add_to_notion: Command<{ properties: NotionProperties; children?: NotionBlock[] | null }, unknown>;
}

export type CommandName = keyof PageCommands;
export type CommandArgs<C extends CommandName> = PageCommands[C]["args"];
export type CommandResult<C extends CommandName> = PageCommands[C]["result"];

// The arguments, left out for a command that needs none, then the time-out.
export type InvokeRest<C extends CommandName> =
  Partial<CommandArgs<C>> extends CommandArgs<C> ? [args?: CommandArgs<C>, timeoutMs?: number] : [args: CommandArgs<C>, timeoutMs?: number];

export type Invoke = <C extends CommandName>(command: C, ...rest: InvokeRest<C>) => Promise<CommandResult<C>>;
