// The settings page's state, the host it runs on, and the store that every
// section of the page changes.
import { shownFailure } from "../notion/dataSources";
import type { SchemaProperty } from "../notion/schema";
import type { DatabaseListItem, Invoke, ShortcutRoute } from "../shell/commands";
import type { ShellEvent, ShellWindow } from "../shell/global";
import { readDisplayPrefs } from "./displayPrefs";
import { defaultKey, defaultModifiers, errorMessage, type Step } from "./settingsRules";

export type OverviewSection = "general" | "connection" | "appearance";

export interface PageState {
  language: string;
  step: Step;
  overviewSection: OverviewSection;
  apiKey: string;
  // a key is stored but cannot be opened right now
  apiKeyUnavailable: boolean;
  databaseId: string;
  databaseTitle: string;
  // the chosen source of a database with several, else ""
  dataSourceId: string;
  databases: DatabaseListItem[];
  busy: boolean;
  successText: string | null;
  errorText: string | null;
  promptMode: string;
  accent: string;
  darkMode: boolean;
  showNotes: boolean;
  started: boolean;
  showSetupComplete: boolean;
  shortcutModifiers: string[];
  shortcutKey: string;
  editMode: boolean;
  autostartEnabled: boolean;
  autostartBusy: boolean;
  // What holds the shortcut, as the core says; null until read.
  shortcutRoute: ShortcutRoute | null;
  shortcutCommand: string;
  schemaProperties: SchemaProperty[];
  selectedProperties: string[];
  schemaLoading: boolean;
  guideExpanded: boolean;
  settingsWindow: ShellWindow | null;
}

export interface SettingsHost {
  invoke: Invoke;
  // whether the shell's global script object offers its command function
  shellAvailable(): boolean;
  currentWindow(): ShellWindow | undefined;
  listen?<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
  storage: Pick<Storage, "getItem" | "setItem">;
  root: HTMLElement;
  platform: string;
  translate(key: string, values?: Record<string, unknown>): string;
  currentLanguage(): string;
  changeLanguage(code: string): Promise<unknown>;
  schedule(fn: () => void, ms: number): void;
}

export function initialState(storage: Pick<Storage, "getItem">): PageState {
  return {
    language: "en",
    step: 0,
    overviewSection: "general",
    apiKey: "",
    apiKeyUnavailable: false,
    databaseId: "",
    databaseTitle: "",
    dataSourceId: "",
    databases: [],
    busy: false,
    successText: null,
    errorText: null,
    promptMode: "default",
    ...readDisplayPrefs(storage),
    started: false,
    showSetupComplete: false,
    shortcutModifiers: [...defaultModifiers],
    shortcutKey: defaultKey,
    editMode: false,
    autostartEnabled: false,
    autostartBusy: false,
    shortcutRoute: null,
    shortcutCommand: "",
    schemaProperties: [],
    selectedProperties: [],
    schemaLoading: false,
    guideExpanded: false,
    settingsWindow: null,
  };
}

export const cleared = { successText: null, errorText: null } as const;

export class PageStore {
  state: PageState;
  private listeners = new Set<() => void>();

  constructor(private readonly host: Pick<SettingsHost, "storage" | "translate">) {
    this.state = initialState(host.storage);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  set(patch: Partial<PageState>) {
    this.state = { ...this.state, ...patch };
    for (const l of this.listeners) l();
  }

  t(key: string, values?: Record<string, unknown>) {
    return this.host.translate(`settings.${key}`, values);
  }

  fail(key: string) {
    this.set({ errorText: this.t(key) });
  }

  // A rejected command: the lead text with the rejection's message.
  failWith(key: string, reason: unknown) {
    const error = shownFailure(errorMessage(reason), (k) => this.host.translate(k));
    this.set({ errorText: this.t(key, { error }) });
  }

  // The stored key is there but cannot be opened now: that, not a setup
  // that is missing, is what an action needing the key says.
  failForKey(key: string) {
    if (this.state.apiKeyUnavailable) this.set({ errorText: this.host.translate("common.storedKeyUnavailable") });
    else this.fail(key);
  }
}
