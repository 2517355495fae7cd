import type { Invoke } from "../shell/commands";
import { isSnapshotComplete, settingPresent, type SettingsSnapshot } from "../shell/settingsSnapshot";

export type AppView = "loading" | "settings" | "landing";

export function completenessFacts(s: Partial<SettingsSnapshot> | null | undefined) {
  return {
    apiKeyPresent: settingPresent(s, "notion_api_key"),
    databaseIdPresent: settingPresent(s, "notion_database_id"),
    propertiesPresent: settingPresent(s, "selected_properties"),
    shortcutPresent: settingPresent(s, "shortcut"),
    promptStylePresent: settingPresent(s, "prompt_mode"),
    setupCompleted: s?.setup_completed === true,
  };
}

// "settings" only when both the page's reading of the snapshot and the core
// say the setup is complete; any failure gives "landing".
export async function decideView(invoke: Invoke): Promise<Exclude<AppView, "loading">> {
  try {
    const snapshot = await invoke("load_settings");
    const facts = completenessFacts(snapshot);
    const pageSays = isSnapshotComplete(snapshot);
    const coreSays = (await invoke("is_setup_completed")) === true;
    const { setupCompleted, ...present } = facts;
    console.log("Setup check: API key present:", present.apiKeyPresent);
    console.log("Setup check: database id present:", present.databaseIdPresent);
    console.log("Setup check: properties present:", present.propertiesPresent);
    console.log("Setup check: shortcut present:", present.shortcutPresent);
    console.log("Setup check: prompt style present:", present.promptStylePresent);
    console.log("Setup check: setup_completed:", setupCompleted);
    console.log("Setup check: settings complete (page):", pageSays);
    console.log("Setup check: setup complete (core):", coreSays);
    const view = pageSays && coreSays ? "settings" : "landing";
    console.log("Setup check: view:", view);
    return view;
  } catch (error) {
    console.error("Could not decide the settings view:", error);
    console.log("Setup check: view:", "landing");
    return "landing";
  }
}
