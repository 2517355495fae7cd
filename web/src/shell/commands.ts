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

// An argument the pages send and the core never reads.
type Unread<T> = T;

// Every command of the core, grouped and named as in the core's table
// (src/app/command_table.cpp), with the arguments a page sends; a test of
// the core holds the two equal. The pages call some of them only.
export interface CoreCommands {
  // The core itself
  test_command: Command<NoArgs, string>;
  debug_parameters: Command<{ apiKey: string }, string>;
  // Settings: loading, saving, resetting, the set-up's progress
  load_settings: Command<NoArgs, SettingsSnapshot | null>;
  save_settings: Command<{ apiKey: string; databaseId: string; databaseTitle?: string; dataSourceId?: string }, null>;
  reset_settings: Command<NoArgs, null>;
  set_tutorial_seen: Command<NoArgs, null>;
  is_setup_completed: Command<NoArgs, boolean>;
  save_shortcut_config: Command<{ shortcut: string }, null>;
  save_selected_properties: Command<{ properties: string[] }, null>;
  save_settings_to_store: Command<
    {
      apiKey: string;
      databaseId: string;
      databaseTitle?: string;
      dataSourceId?: string;
      shortcut?: string;
      promptMode?: string;
      selectedProperties?: string[];
      hasSeenTutorial?: boolean;
      language?: string;
    },
    null
  >;
  load_settings_from_store: Command<NoArgs, null>;
  // Language and prompt style
  get_system_locale: Command<NoArgs, string>;
  get_current_language: Command<NoArgs, string>;
  save_language_setting: Command<{ language: string }, null>;
  toggle_prompt_mode: Command<NoArgs, null>;
  save_prompt_mode_setting: Command<{ promptMode: string }, null>;
  // Notion: reads, the schema cache, page creation
  test_notion_api: Command<{ apiKey: string }, unknown>;
  query_database_pages: Command<{ apiKey: string; databaseId: string; dataSourceId?: string; relationProperty?: string }, ResultsAnswer>;
  fetch_database_schema: Command<{ apiKey: string; databaseId: string; dataSourceId?: string }, SchemaAnswer>;
  fetch_data_sources: Command<{ apiKey: string; databaseId: string }, DatabaseListItem[] | null>;
  fetch_workspace_users: Command<{ apiKey: string }, ResultsAnswer>;
  fetch_notion_databases: Command<{ apiKey: string }, DatabaseListItem[] | null>;
  fetch_database_schema_cached: Command<
    { apiKey: string; databaseId: string; dataSourceId?: string; timestamp?: Unread<number> },
    SchemaAnswer
  >;
  clear_schema_cache: Command<NoArgs, null>;
  add_to_notion: Command<{ properties: NotionProperties; children?: NotionBlock[] | null }, unknown>;
  // The quick-add window
  open_quick_add_prompt: Command<{ fromSettings?: boolean }, null>;
  toggle_quick_add_prompt: Command<{ fromSettings?: boolean }, null>;
  close_quick_add_window: Command<NoArgs, null>;
  resize_quick_add_window: Command<{ width: number; height: number }, null>;
  set_quick_add_always_on_top: Command<{ alwaysOnTop: boolean }, null>;
  // The settings window
  hide_settings_window: Command<NoArgs, null>;
  // The global shortcut
  update_shortcut: Command<{ shortcut: string }, { keptKeys: string } | null>;
  get_shortcut_route: Command<NoArgs, ShortcutRouteAnswer>;
  // Start at login
  enable_autostart: Command<NoArgs, null>;
  disable_autostart: Command<NoArgs, null>;
  toggle_autostart: Command<NoArgs, boolean>;
  is_autostart_enabled: Command<NoArgs, boolean>;
  update_tray_autostart_status: Command<NoArgs, null>;
}

// Names the pages call knowing the core has no such command: the refusal,
// "Command close_window not found", sends them on to their next fallback.
export interface NotCommands {
  close_window: Command<NoArgs, null>;
}

export type PageCommands = CoreCommands & NotCommands;

export type CommandName = keyof PageCommands;
export type CommandArgs<C extends CommandName> = PageCommands[C]["args"];
export type CommandResult<C extends CommandName> = PageCommands[C]["result"];

// The arguments, left out for a command that needs none, then the time-out.
export type InvokeRest<C extends CommandName> =
  Partial<CommandArgs<C>> extends CommandArgs<C> ? [args?: CommandArgs<C>, timeoutMs?: number] : [args: CommandArgs<C>, timeoutMs?: number];

export type Invoke = <C extends CommandName>(command: C, ...rest: InvokeRest<C>) => Promise<CommandResult<C>>;
