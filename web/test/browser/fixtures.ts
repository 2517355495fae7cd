// What several browser tests set up alike: the wizard's saves, the core of a
// finished set-up as the quick-add window meets it, schema entries, and the
// window's opening sizes.
import { promptSizes } from "../../src/quickadd/promptSizes";
import type { Reply } from "./harness";

export interface PromptSetup {
  promptMode: string;
  selected: string[];
  language?: string;
  shortcut?: string;
  tutorialSeen?: boolean;
}

// The wizard's saves, each answered as done.
export const wizardSaves: Record<string, Reply> = {
  save_settings: { value: null },
  save_selected_properties: { value: null },
  save_shortcut_config: { value: null },
  update_shortcut: { value: null },
  save_prompt_mode_setting: { value: null },
};

// A schema's title, a date and a select of two options.
export const titleDueAndPriority = {
  Name: { id: "title", type: "title", name: "Name", title: {} },
  Due: { id: "d1", type: "date", name: "Due", date: {} },
  Priority: {
    id: "p1",
    type: "select",
    name: "Priority",
    select: { options: [{ id: "o1", name: "High", color: "red" }, { id: "o2", name: "Low", color: "green" }] },
  },
};

// Its settings, the database's schema, and the window's own commands answered.
export function promptCore(schema: object, setup: PromptSetup): Record<string, Reply> {
  const language = setup.language ?? "en";
  return {
    load_settings: {
      value: {
        has_seen_tutorial: setup.tutorialSeen ?? true,
        language,
        notion_api_key: "secret_abc",
        notion_database_id: "db1",
        notion_database_title: "Inbox",
        prompt_mode: setup.promptMode,
        selected_properties: setup.selected,
        setup_completed: true,
        shortcut: setup.shortcut ?? "CommandOrControl+Shift+M",
      },
    },
    get_system_locale: { value: language },
    get_current_language: { value: language },
    fetch_database_schema_cached: { value: schema },
    fetch_database_schema: { value: schema },
    set_quick_add_always_on_top: { value: null },
    resize_quick_add_window: { value: null },
    close_quick_add_window: { value: null },
  };
}

// The quick-add window's size as it opens, by prompt style.
export const defaultSize = { width: promptSizes.default.width, height: promptSizes.default.height };
export const minimalSize = { width: promptSizes.minimal.width, height: promptSizes.minimal.height };
