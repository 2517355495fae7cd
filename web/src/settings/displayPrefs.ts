// The display preferences kept in the page's storage, and the theme they
// put on the document.
import { defaultAccent, storageKeys } from "../shell/storageKeys";
import { setAccentProperties } from "../shell/contrast";
import { storedFlag } from "./settingsRules";

export function readDisplayPrefs(storage: Pick<Storage, "getItem">) {
  let accent = defaultAccent;
  let darkMode = false;
  try {
    accent = storage.getItem(storageKeys.accent) || defaultAccent;
    darkMode = storage.getItem(storageKeys.darkMode) === "true";
  } catch {
    // unreadable storage: the defaults
  }
  return { accent, darkMode, showNotes: storedFlag(storage, storageKeys.showNotes, true) };
}

export function storeDisplayPref(storage: Pick<Storage, "setItem">, key: string, value: string) {
  try {
    storage.setItem(key, value);
  } catch (error) {
    console.warn("Could not store a display preference:", error);
  }
}

export function applyAccent(root: HTMLElement, accent: string) {
  setAccentProperties(root, accent);
}

export function applyTheme(root: HTMLElement, dark: boolean) {
  if (dark) root.setAttribute("data-theme", "dark");
  else root.removeAttribute("data-theme");
}
