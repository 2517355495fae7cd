// Turning the core's user and page lists into picker items, and the picker's
// search and initials.
import type { PickerItem } from "../../notion/properties";

interface UserEntry {
  id?: string;
  type?: string;
  name?: string | null;
  avatar_url?: string | null;
}

interface TitleRun {
  plain_text?: string;
}

interface PageEntry {
  id?: string;
  properties?: Record<string, { type?: string; title?: TitleRun[] }>;
}

export function usersToItems(results: UserEntry[]): PickerItem[] {
  return results
    .filter((u) => u.type === "person")
    .map((u) => ({ id: String(u.id ?? ""), name: u.name || "Unknown", avatar: u.avatar_url ?? null }));
}

// The plain text of the page's first title property with runs, or "Untitled".
export function pageName(page: PageEntry): string {
  for (const property of Object.values(page.properties ?? {})) {
    if (property?.type === "title" && Array.isArray(property.title) && property.title.length > 0) {
      return property.title.map((run) => run.plain_text ?? "").join("");
    }
  }
  return "Untitled";
}

export function pagesToItems(results: PageEntry[]): PickerItem[] {
  return results.map((p) => ({ id: String(p.id ?? ""), name: pageName(p) }));
}

export function filterItems(items: PickerItem[], search: string): PickerItem[] {
  const needle = search.toLowerCase();
  return items.filter((item) => item.name.toLowerCase().includes(needle));
}

export function initials(name: string): string {
  const trimmed = name.trim();
  const words = trimmed.split(/\s+/).filter(Boolean);
  const letters = words.length >= 2 ? [...words[0]!][0]! + [...words[1]!][0]! : trimmed.slice(0, 2);
  return letters.toUpperCase();
}

// Toggles an item by id: a chosen one is removed, another appended.
export function toggleItem(value: PickerItem[], item: PickerItem): PickerItem[] {
  return value.some((v) => v.id === item.id)
    ? value.filter((v) => v.id !== item.id)
    : [...value, { id: item.id, name: item.name, avatar: item.avatar }];
}
