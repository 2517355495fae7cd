// Reading the display preferences and other small helpers both prompts share.
import type { CSSProperties } from "react";
import { accentShades } from "../shell/contrast";
import { storageKeys } from "../shell/storageKeys";

export const promptDefaultAccent = "#5989c7";

export type ReadableStorage = Pick<Storage, "getItem">;

export function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// A JSON boolean preference; anything unreadable counts as missing.
export function readJsonBoolean(storage: ReadableStorage | null, key: string, fallback: boolean): boolean {
  try {
    const raw = storage?.getItem(key);
    if (raw == null) return fallback;
    const value: unknown = JSON.parse(raw);
    return typeof value === "boolean" ? value : fallback;
  } catch {
    return fallback;
  }
}

export function readAccent(storage: ReadableStorage | null): string {
  try {
    return storage?.getItem(storageKeys.accent) || promptDefaultAccent;
  } catch {
    return promptDefaultAccent;
  }
}

// "#rrggbb" with an opacity, as rgba(); other forms come back unchanged.
export function withAlpha(hex: string, alpha: number): string {
  const m = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(hex);
  if (!m) return hex;
  const [r, g, b] = [m[1]!, m[2]!, m[3]!].map((h) => parseInt(h, 16));
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

// What a failed call shows after its lead text: an error's message or the
// core's text as it came.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export const isMacPlatform = () => typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

// The page style of a prompt, for as long as the prompt is shown.
export function addPageStyle(doc: Document, css: string): () => void {
  const style = doc.createElement("style");
  style.textContent = css;
  doc.head.appendChild(style);
  return () => style.remove();
}

// The accent's readable shades as style properties of a prompt's root
// element, for var(--accent-fill) behind white text and var(--accent-text).
export function accentScope(accent: string): CSSProperties {
  const shades = accentShades(accent);
  return {
    "--accent-fill": shades.fill,
    "--accent-text-light": shades.textLight,
    "--accent-text-dark": shades.textDark,
  } as CSSProperties;
}
