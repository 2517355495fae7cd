// The form's values as the property values of a new page.
import { splitText } from "./richText";
import type { PropertyType, SchemaProperty } from "./schema";

export interface PickerItem {
  id: string;
  name: string;
  avatar?: string | null;
}

export type FormValue = string | boolean | string[] | PickerItem[];
export type FormValues = Record<string, FormValue | undefined>;

export interface PlainTextItem {
  text: { content: string };
}

export type PropertyValue =
  | { title: PlainTextItem[] }
  | { rich_text: PlainTextItem[] }
  | { number: number }
  | { select: { name: string } }
  | { status: { name: string } }
  | { checkbox: boolean }
  | { multi_select: { name: string }[] }
  | { url: string }
  | { email: string }
  | { phone_number: string }
  | { date: { start: string } }
  | { people: { object: "user"; id: string }[] }
  | { relation: { id: string }[] };

export type NotionProperties = Record<string, PropertyValue>;

const numberPrefix = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/;

// The number at the start of a text, or null when there is none.
function leadingNumber(text: string): number | null {
  const match = numberPrefix.exec(text);
  if (!match) return null;
  const n = Number(match[0]);
  return Number.isFinite(n) ? n : null;
}

const plain = (content: string): PlainTextItem[] => splitText(content).map((piece) => ({ text: { content: piece } }));
const isFilledText = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";
const isNonEmptyList = (v: unknown): v is unknown[] => Array.isArray(v) && v.length > 0;

// A value's text; a list gives its texts joined by commas, as String() does,
// without converting objects that have no text form.
function textOf(v: FormValue): string {
  if (Array.isArray(v)) return v.map((x) => (typeof x === "string" ? x : "")).join(",");
  return typeof v === "object" ? "" : String(v);
}

function propertyValue(type: PropertyType, v: FormValue | undefined): PropertyValue | null {
  switch (type) {
    case "title":
      return { title: plain(v === undefined ? "" : textOf(v)) };
    case "rich_text":
      return v === undefined ? null : { rich_text: plain(textOf(v)) };
    case "number": {
      const n = v === undefined ? null : leadingNumber(textOf(v));
      return n === null ? null : { number: n };
    }
    case "select":
      return typeof v === "string" && v !== "" ? { select: { name: v } } : null;
    case "status":
      return typeof v === "string" && v !== "" ? { status: { name: v } } : null;
    case "checkbox":
      return { checkbox: Boolean(v) };
    case "multi_select":
      return isNonEmptyList(v) ? { multi_select: v.map((x) => ({ name: String(x) })) } : null;
    case "url":
      return isFilledText(v) ? { url: v } : null;
    case "email":
      return isFilledText(v) ? { email: v } : null;
    case "phone_number":
      return isFilledText(v) ? { phone_number: v } : null;
    case "date":
      return isFilledText(v) ? { date: { start: v } } : null;
    case "people":
      return isNonEmptyList(v)
        ? { people: (v as PickerItem[]).map((x) => ({ object: "user" as const, id: x.id })) }
        : null;
    case "relation":
      return isNonEmptyList(v) ? { relation: (v as PickerItem[]).map((x) => ({ id: x.id })) } : null;
    default:
      return isFilledText(v) ? { rich_text: plain(v) } : null;
  }
}

export function buildNotionProperties(values: FormValues, properties: SchemaProperty[]): NotionProperties {
  const result: NotionProperties = {};
  for (const p of properties) {
    const v = values[p.id] ?? undefined;
    const blank =
      v === undefined ||
      (typeof v === "string" &&
        v.trim() === "" &&
        p.type !== "title" &&
        p.type !== "rich_text" &&
        p.type !== "checkbox");
    if (blank && p.type === "checkbox") {
      result[p.name] = { checkbox: false };
      continue;
    }
    if (blank && !p.isRequired) continue;
    const value = propertyValue(p.type, v);
    if (value) result[p.name] = value;
  }
  return result;
}
